#pragma once

#include "LD70909.h"

#include <array>
#include <cstdint>

// The decoded inputs as the link holds them once it has raised OnData.
// Index 0 is input 1.
struct TSensorReading {
  std::array<std::int32_t, 8> Value{}; // 0 to 1023
  std::array<bool, 8> Flag{};          // a touch sensor pressed
  std::array<std::int32_t, 8> Phase{}; // 0 to 15
  std::array<std::int32_t, 8> Count{}; // running total of rotation steps
  bool StopBit = false;

  bool operator==(const TSensorReading&) const = default;
};

TSensorReading ReadingOf(const TLDInterface& link);
