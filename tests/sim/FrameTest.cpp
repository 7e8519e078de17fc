/*
 * Checks how input samples turn into bytes and how the model that supplies them moves from frame
 * to frame. The table-driven tests compare one input's two-byte pair, then a whole 19-byte frame,
 * with literal bytes. The model tests apply commands to a TBoxModel and call Step for the samples
 * of the next frame, which EncodeFrame turns into bytes where frames are compared. One Step is one
 * frame of model time, so an extra call shifts the counts and the frame at which readings change.
 */
#include "Frame.h"

#include "BoxModel.h"
#include "LogLines.h"

#include <gtest/gtest.h>
#include <numeric>

namespace {

struct InputCase {
  const char* Name;
  TInputSample Sample;
  std::uint8_t V;
  std::uint8_t L;
};

class InputEncoding : public ::testing::TestWithParam<InputCase> {};

// V holds the value's upper eight bits; L holds its lower two in bits 7 and 6, the position in
// bits 5 to 3, up in bit 2 and the steps in bits 1 and 0. For 1023 and 3 steps up, V is 1023 >> 2
// = 0xFF and L is 0xC0 + 0x04 + 0x03 = 0xC7.
TEST_P(InputEncoding, PairBytes) {
  const auto pair = EncodeInput(GetParam().Sample);
  EXPECT_EQ(pair[0], GetParam().V);
  EXPECT_EQ(pair[1], GetParam().L);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, InputEncoding,
    ::testing::Values(InputCase{"Zero", {0, 0, false, 0}, 0x00, 0x00},
                      InputCase{"FullValueThreeStepsUp", {1023, 3, true, 0}, 0xFF, 0xC7},
                      InputCase{"LowValueBitsGoToTopOfL", {514, 0, false, 0}, 0x80, 0x80},
                      InputCase{"TwoStepsDown", {4, 2, false, 0}, 0x01, 0x02},
                      InputCase{"PositionInBitsFiveToThree", {0, 1, true, 5}, 0x00, 0x2D},
                      InputCase{"ValueFlagByte", {0x2E * 4 + 3, 0, true, 7}, 0x2E, 0xFC}),
    [](const auto& info) { return std::string(info.param.Name); });

// Input i reads value (0x10 + i) * 4, i & 3 steps, up when i & 4: its pair is
// then 0x10 + i, i, which shows where each input lands.
TInputSamples Numbered() {
  TInputSamples samples{};
  for (int i = 0; i < 8; ++i)
    samples[i] = {static_cast<std::uint16_t>((0x10 + i) * 4), static_cast<std::uint8_t>(i & 3),
                  (i & 4) != 0, 0};
  return samples;
}

// Up must be false here for the pairs to be 00 00; when set, it puts 0x04 in L.
TInputSamples Still() {
  TInputSamples samples{};
  for (TInputSample& sample : samples)
    sample.Up = false;
  return samples;
}

struct FrameCase {
  const char* Name;
  bool StopBit;
  TInputSamples Samples;
  const char* Hex;
};

class FrameEncoding : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameEncoding, Bytes) {
  const TFrame frame = EncodeFrame(GetParam().StopBit, GetParam().Samples);
  EXPECT_EQ(HexBytes(FrameBytes(frame)), GetParam().Hex);
  // The last byte brings the sum to 0xFF modulo 256. The numbered pairs add up to 0xB8, so it is
  // 0xFF - 0xB8 = 0x47, or 0x37 once the stop bit adds 0x10.
  EXPECT_EQ(std::accumulate(frame.begin(), frame.end(), 0u) % 256, 0xFFu);
}

// After two leading bytes the inputs come in the order 3, 7, 2, 6, 1, 5, 0, 4.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameEncoding,
    ::testing::Values(FrameCase{"Still", false, Still(),
                                "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF"},
                      FrameCase{"StopBit", true, Still(),
                                "10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 EF"},
                      FrameCase{"InputsInWireOrder", false, Numbered(),
                                "00 00 13 03 17 07 12 02 16 06 11 01 15 05 10 00 14 04 47"},
                      FrameCase{"InputsWithStopBit", true, Numbered(),
                                "10 00 13 03 17 07 12 02 16 06 11 01 15 05 10 00 14 04 37"}),
    [](const auto& info) { return std::string(info.param.Name); });

TBoxCommand On(std::uint8_t mask) {
  return {TBoxCommandKind::OutputsOn, mask, 0};
}
TBoxCommand Power(std::uint8_t mask, std::uint8_t level) {
  return {TBoxCommandKind::SetPower, mask, level};
}

class RotationByPower : public ::testing::TestWithParam<int> {};

// Steps per frame rise with power, count with the direction, and every frame
// that carries steps differs from the one before it.
TEST_P(RotationByPower, StepsFollowPowerAndDirection) {
  const auto level = static_cast<std::uint8_t>(GetParam());
  TBoxModel model;
  model.Apply(On(0x03));
  model.Apply(Power(0x03, level));
  // Only output 1 is reversed, so inputs 0 and 1 count at the same rate in opposite directions.
  model.Apply({TBoxCommandKind::SetDirection, 0x02, 0});

  TFrame previous = EncodeFrame(false, model.Step());
  int stepsA = model.Counts()[0];
  // The Step above was the first of 160 frames. That number makes the total come out whole: 50
  // steps per power level, so 400 at level 8.
  for (int frame = 1; frame < 160; ++frame) {
    const TInputSamples samples = model.Step();
    const TFrame current = EncodeFrame(false, samples);
    EXPECT_LE(samples[0].Steps, 3);
    EXPECT_TRUE(samples[0].Up);
    EXPECT_FALSE(samples[1].Up);
    // At level 1 a frame averages 5/16 of a step, so some frames carry none and may repeat.
    if (samples[0].Steps > 0 || samples[1].Steps > 0) {
      EXPECT_NE(current, previous) << "frame " << frame;
    }
    stepsA += samples[0].Steps;
    previous = current;
  }
  // 5 sixteenths of a step per frame and power level.
  EXPECT_EQ(model.Counts()[0], 160 * 5 * level / 16);
  EXPECT_EQ(stepsA, model.Counts()[0]);
  EXPECT_EQ(model.Counts()[1], -model.Counts()[0]);
  for (int i = 2; i < 8; ++i)
    EXPECT_EQ(model.Counts()[i], 0);
}

// Range leaves out its end, so the levels are 1 to 8.
INSTANTIATE_TEST_SUITE_P(Levels, RotationByPower, ::testing::Range(1, 9));

TEST(BoxModel, FramesRepeatWhileNothingChanges) {
  TBoxModel model;
  const TFrame first = EncodeFrame(false, model.Step());
  // The first Step was frame 1. The loop ends one short of ValueHoldFrames, so the Step after it
  // is the frame on which the readings move.
  for (std::uint64_t frame = 2; frame < TBoxModel::ValueHoldFrames; ++frame)
    ASSERT_EQ(EncodeFrame(false, model.Step()), first) << "frame " << frame;
  // Then the readings move a little, and hold still again.
  const TInputSamples moved = model.Step();
  EXPECT_NE(EncodeFrame(false, moved), first);
  for (int i = 0; i < 8; ++i) {
    EXPECT_NE(moved[i].Value, 200 + 90 * i);
    EXPECT_LE(std::abs(moved[i].Value - (200 + 90 * i)), 10);
  }
  EXPECT_EQ(EncodeFrame(false, model.Step()), EncodeFrame(false, moved));
}

TEST(BoxModel, ValuesStayWithinTenBitsAndBounds) {
  TBoxModel model;
  for (int frame = 0; frame < 48 * 600; ++frame) {
    for (const TInputSample& sample : model.Step()) {
      ASSERT_GE(sample.Value, TBoxModel::ValueLow);
      ASSERT_LE(sample.Value, TBoxModel::ValueHigh);
    }
  }
}

// Bit i of a mask selects output i. Output 0 goes on and off again yet keeps direction 1 and power
// 8, and KeepAlive changes nothing even with every mask bit set.
TEST(BoxModel, OutputCommandsChangeOnlyTheirOutputs) {
  TBoxModel model;
  model.Apply(On(0x05));
  model.Apply(Power(0x04, 5));
  model.Apply({TBoxCommandKind::SetDirections, 0x06, 0});
  model.Apply({TBoxCommandKind::SetDirection, 0x80, 0});
  model.Apply({TBoxCommandKind::OutputsOff, 0x01, 0});
  model.Apply({TBoxCommandKind::KeepAlive, 0xFF, 0});

  const auto& outputs = model.Outputs();
  EXPECT_EQ(outputs[0], (TBoxOutput{false, 1, 8}));
  EXPECT_EQ(outputs[1], (TBoxOutput{false, 0, 8}));
  EXPECT_EQ(outputs[2], (TBoxOutput{true, 0, 5}));
  EXPECT_EQ(outputs[7], (TBoxOutput{false, 0, 8}));
  for (int i = 3; i < 7; ++i)
    EXPECT_EQ(outputs[i], TBoxOutput{});
}

} // namespace
