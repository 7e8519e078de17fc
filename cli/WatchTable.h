#pragma once

#include "SensorReading.h"

#include <cstdint>
#include <string>

// The table watch shows on a terminal, TableLines lines with their newlines,
// for a reading `ms` milliseconds into the watch. With redraw it starts by
// moving the cursor back over the previous table, so it is refreshed in place.
inline constexpr int TableLines = 6;
std::string Table(std::uint32_t ms, const TSensorReading& reading, std::uint64_t frames,
                  bool redraw);
