#pragma once

#include <array>
#include <cstdint>
#include <string>

// The decoded inputs after one frame, indexed by input 0 to 7 (typed and
// printed as 1 to 8).
struct TSensorSnapshot {
  std::uint32_t TimeMs = 0; // since the connection was made
  std::array<std::int32_t, 8> Values{};
  std::array<bool, 8> Flags{};
  std::array<std::int32_t, 8> Phases{};
  std::array<std::int32_t, 8> Counts{};
  bool StopBit = false;
};

// One JSON object, on one line with its newline:
// {"time":1.234,"values":[...],"flags":[...],"phases":[...],"counts":[...],"stop":false}
std::string JsonLine(const TSensorSnapshot& snapshot);
// The CSV header line and one line of values, each with its newline.
std::string CsvHeader();
std::string CsvLine(const TSensorSnapshot& snapshot);

// The table shown on a terminal, TableLines lines with their newlines. With
// redraw it starts by moving the cursor back over the previous table, so it
// is refreshed in place.
inline constexpr int TableLines = 6;
std::string Table(const TSensorSnapshot& snapshot, std::uint64_t frames, bool redraw);
