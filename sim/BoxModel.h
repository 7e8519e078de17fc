#pragma once

#include "CommandDecoder.h"

#include <array>
#include <cstdint>

// One output as the box holds it.
struct TBoxOutput {
  bool On = false;
  std::uint8_t Direction = 1; // 1 turns the motor so that its sensor counts up
  std::uint8_t Power = 8;     // 1 to 8

  bool operator==(const TBoxOutput&) const = default;
};

// What one input reads in one frame.
struct TInputSample {
  std::uint16_t Value = 0;   // 0 to 1023
  std::uint8_t Steps = 0;    // rotation steps since the last frame, 0 to 3
  bool Up = true;            // the rotation counts up
  std::uint8_t Position = 0; // the sensor's position modulo 8

  bool operator==(const TInputSample&) const = default;
};

using TInputSamples = std::array<TInputSample, 8>;

// The outputs and the inputs they drive. Input i is a rotation sensor turned
// by output i's motor, plus a slowly varying reading. The model moves on one
// step per frame sent, so a box that is held back does not run ahead.
class TBoxModel {
public:
  TBoxModel();

  // Carries out an output command; any other command changes nothing.
  void Apply(const TBoxCommand& command);
  // Moves on by one frame and returns what the inputs then read.
  TInputSamples Step();
  // Sets every rotation count back to zero, as the box does when it wakes.
  void RestartCounters();
  // A pressed input (0 to 7) reads PressedValue, which the frame carries as
  // the touch flag; released, it reads its own value again.
  void SetPressed(int input, bool pressed);

  const std::array<TBoxOutput, 8>& Outputs() const { return FOutputs; }
  // Signed rotation steps of each input since RestartCounters.
  const std::array<std::int64_t, 8>& Counts() const { return FCounts; }
  // The current slowly varying reading of each input.
  const std::array<std::uint16_t, 8>& Values() const { return FValues; }
  std::uint64_t Frames() const { return FFrames; }

  // A motor at power p turns 5p/16 steps per frame: from about a third of a
  // step to two and a half, never a whole number, so the step count of a
  // running motor keeps changing.
  static constexpr int SixteenthsPerPowerLevel = 5;
  // The readings hold still for this many frames, then each moves a little.
  static constexpr std::uint64_t ValueHoldFrames = 48;
  static constexpr std::uint16_t ValueLow = 64;
  static constexpr std::uint16_t ValueHigh = 960;
  // Its upper eight bits are 0x2E, the box's touch flag.
  static constexpr std::uint16_t PressedValue = 0x2E << 2;

private:
  std::array<TBoxOutput, 8> FOutputs{};
  std::array<std::int64_t, 8> FCounts{};
  std::array<int, 8> FSixteenths{}; // fractional steps carried to the next frame
  std::array<std::uint16_t, 8> FValues{};
  std::array<bool, 8> FRising{};
  std::array<bool, 8> FPressed{};
  std::uint64_t FFrames = 0;
};
