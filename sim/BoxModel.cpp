/*
 * Turns stored motor settings into eight sensor readings, one frame at a time. Commands change
 * only the stored outputs; the next Step reads power and direction from them, moves the rotation
 * counts and returns the samples. RestartCounters leaves outputs and drifting values as they are.
 */
#include "BoxModel.h"

TBoxModel::TBoxModel() {
  for (int i = 0; i < 8; ++i) {
    // Starts at 200, 290 and so on up to 830, inside the bounds; even inputs rise first, odd ones
    // fall.
    FValues[i] = static_cast<std::uint16_t>(200 + 90 * i);
    FRising[i] = i % 2 == 0;
  }
}

void TBoxModel::Apply(const TBoxCommand& command) {
  for (int i = 0; i < 8; ++i) {
    if ((command.Mask & (1u << i)) == 0)
      continue;
    TBoxOutput& output = FOutputs[i];
    switch (command.Kind) {
    case TBoxCommandKind::OutputsOff:
      output.On = false;
      break;
    case TBoxCommandKind::OutputsOn:
      output.On = true;
      break;
    case TBoxCommandKind::SetDirections:
    case TBoxCommandKind::SetDirection:
      output.Direction = command.Value;
      break;
    case TBoxCommandKind::SetPower:
      output.Power = command.Value;
      break;
    default:
      return;
    }
  }
}

TInputSamples TBoxModel::Step() {
  ++FFrames;
  const bool valuesMove = FFrames % ValueHoldFrames == 0;
  TInputSamples samples{};
  for (int i = 0; i < 8; ++i) {
    const TBoxOutput& output = FOutputs[i];
    int steps = 0;
    if (output.On) {
      // The remainder carries over, so no rotation is lost: power 5 adds 25 sixteenths, which
      // gives 1 step and leaves 9; the next frame's 34 gives 2 and leaves 2.
      FSixteenths[i] += SixteenthsPerPowerLevel * output.Power;
      steps = FSixteenths[i] / 16;
      FSixteenths[i] %= 16;
    }
    const bool up = output.Direction != 0;
    FCounts[i] += up ? steps : -steps;

    if (valuesMove) {
      // Up and down between the bounds, each input at its own pace.
      const int delta = 2 + i;
      int value = FValues[i] + (FRising[i] ? delta : -delta);
      if (value >= ValueHigh || value <= ValueLow) {
        value = value >= ValueHigh ? ValueHigh : ValueLow;
        FRising[i] = !FRising[i];
      }
      FValues[i] = static_cast<std::uint16_t>(value);
    }

    TInputSample& sample = samples[i];
    sample.Value = FPressed[i] ? PressedValue : FValues[i];
    sample.Steps = static_cast<std::uint8_t>(steps);
    sample.Up = up;
    // The remainder keeps the sign of the count, so 8 is added: count -3 gives -3, then 5.
    sample.Position = static_cast<std::uint8_t>(((FCounts[i] % 8) + 8) % 8);
  }
  return samples;
}

void TBoxModel::SetPressed(int input, bool pressed) {
  if (input >= 0 && input < 8)
    FPressed[input] = pressed;
}

void TBoxModel::RestartCounters() {
  FCounts = {};
  FSixteenths = {};
}
