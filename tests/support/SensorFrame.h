#pragma once

#include <array>
#include <cstdint>
#include <string>

// Builds the 19-byte frames the box streams, for tests and benchmarks.

// The value byte V and low byte L of one input.
struct SensorPair {
  std::uint8_t V = 0;
  std::uint8_t L = 0;
};

// Frame offset of each input's pair, indexed by input number.
inline constexpr std::array<int, 8> kSensorOffset = {14, 10, 6, 2, 16, 12, 8, 4};

// Sets the last byte of a 19-byte frame so that all 19 sum to 0xFF.
inline void SealFrame(std::string& frame) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 18; ++i) {
    sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(frame[i]));
  }
  frame[18] = static_cast<char>(0xFF - sum);
}

// A frame with the given status byte and pairs (indexed by input), byte 1
// zero and its checksum.
inline std::string MakeFrame(std::uint8_t status, const std::array<SensorPair, 8>& inputs = {}) {
  std::string frame(19, '\0');
  frame[0] = static_cast<char>(status);
  for (int i = 0; i < 8; ++i) {
    frame[kSensorOffset[i]] = static_cast<char>(inputs[i].V);
    frame[kSensorOffset[i] + 1] = static_cast<char>(inputs[i].L);
  }
  SealFrame(frame);
  return frame;
}

// A frame with one input's pair set and the others zero.
inline std::string MakeFrame(std::uint8_t status, int input, SensorPair pair) {
  std::array<SensorPair, 8> inputs{};
  inputs[input] = pair;
  return MakeFrame(status, inputs);
}
