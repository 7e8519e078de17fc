#pragma once

#include <array>
#include <cstdint>

// The direction and power that A to E are given on every connection, so that
// the box starts where the window's starting pictures show it.
struct TStartingOutput {
  std::uint8_t Output; // 0 for A
  std::uint8_t Direction;
  std::uint8_t Power; // 1 to 8
};

inline constexpr std::array<TStartingOutput, 5> StartingOutputs{
    {{0, 0, 8}, {1, 1, 6}, {2, 0, 5}, {3, 0, 4}, {4, 1, 7}}};
