#pragma once

#include <array>
#include <cstdint>
#include <string>

// The decoded inputs after one frame, indexed by input 0 to 7 (typed and
// printed as 1 to 8).
struct TSensorSnapshot {
  std::uint32_t TimeMs = 0; // since the recording began
  std::array<std::int32_t, 8> Values{};
  // The frame's touch flag: the box reports a pressed touch sensor.
  std::array<bool, 8> Touch{};
  std::array<std::int32_t, 8> Phases{};
  std::array<std::int32_t, 8> Counts{};
  bool StopBit = false;
};

// One JSON object, on one line with its newline, with the CSV's names:
// {"ms":1234,"values":[...],"touch":[...],"phases":[...],"counts":[...],"stopbit":false}
std::string JsonLine(const TSensorSnapshot& snapshot);
// The one CSV format of the window's recordings and tessaloom-ctl's watch,
// each line with its newline: the header
//   ms,value1..value8,touch1..touch8,phase1..phase8,count1..count8,stopbit
// and lines of whole numbers, touch and the stop bit as 0 or 1.
std::string CsvHeader();
std::string CsvLine(const TSensorSnapshot& snapshot);

// The table shown on a terminal, TableLines lines with their newlines. With
// redraw it starts by moving the cursor back over the previous table, so it
// is refreshed in place.
inline constexpr int TableLines = 6;
std::string Table(const TSensorSnapshot& snapshot, std::uint64_t frames, bool redraw);
