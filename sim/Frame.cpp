/*
 * Packs eight samples into the fixed frame: each input becomes two bytes, placed in the order of
 * FrameInputOrder, and the checksum goes in last because it covers the bytes before it.
 */
#include "Frame.h"

std::array<std::uint8_t, 2> EncodeInput(const TInputSample& sample) {
  const unsigned value = sample.Value & 0x3FFu;
  const auto v = static_cast<std::uint8_t>(value >> 2);
  // Value 290, position 5, counting up, 2 steps: V is 72 and L is 128 + 40 + 4 + 2 = 174.
  const auto l = static_cast<std::uint8_t>(((value & 3u) << 6) | ((sample.Position & 7u) << 3) |
                                           (sample.Up ? 4u : 0u) | (sample.Steps & 3u));
  return {v, l};
}

std::uint8_t FrameChecksum(const TFrame& frame) {
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < frame.size(); ++i)
    sum += frame[i];
  return static_cast<std::uint8_t>(0xFFu - (sum & 0xFFu));
}

TFrame EncodeFrame(bool stopBit, const TInputSamples& samples) {
  TFrame frame{};
  frame[0] = stopBit ? 0x10 : 0x00;
  frame[1] = 0x00;
  for (std::size_t k = 0; k < FrameInputOrder.size(); ++k) {
    const auto pair = EncodeInput(samples[FrameInputOrder[k]]);
    frame[2 + 2 * k] = pair[0];
    frame[3 + 2 * k] = pair[1];
  }
  frame[18] = FrameChecksum(frame);
  return frame;
}

std::string FrameBytes(const TFrame& frame) {
  return std::string(reinterpret_cast<const char*>(frame.data()), frame.size());
}
