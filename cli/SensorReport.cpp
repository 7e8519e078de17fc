/*
 * Formats a sensor snapshot as a JSON line, a CSV line or a terminal table. The public functions
 * return the text and write nothing, and no state is kept between calls: the caller says through
 * redraw whether a table is already on screen. The templates let the integer and bool arrays share
 * the same loops.
 */
#include "SensorReport.h"

#include <cstdio>
#include <type_traits>

namespace {

std::string Seconds(std::uint32_t ms) {
  char text[24];
  // The remainder is padded to three digits: 1005 ms gives 1.005, where unpadded it would read
  // 1.5.
  std::snprintf(text, sizeof text, "%u.%03u", ms / 1000, ms % 1000);
  return text;
}

template <class T> std::string JsonArray(const std::array<T, 8>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      text += ',';
    // std::to_string would turn a bool into 1 or 0, which JSON takes for numbers.
    if constexpr (std::is_same_v<T, bool>)
      text += items[i] ? "true" : "false";
    else
      text += std::to_string(items[i]);
  }
  return text + "]";
}

template <class T> void CsvFields(std::string& text, const std::array<T, 8>& items) {
  for (const T& item : items) {
    text += ',';
    text += std::to_string(static_cast<std::int64_t>(item));
  }
}

// A row of the table: its name, then eight columns of eight characters, so
// that "pressed" beside "pressed" keeps a space between.
template <class T, class Show>
std::string Row(const char* name, const std::array<T, 8>& items, Show show) {
  char cell[32];
  std::snprintf(cell, sizeof cell, "%-6s", name);
  std::string text = cell;
  for (const T& item : items) {
    // The width pads but does not cut, so a value longer than eight characters shifts the rest of
    // its row.
    std::snprintf(cell, sizeof cell, "%8s", show(item).c_str());
    text += cell;
  }
  // Erase what a longer earlier line left on the right.
  return text + "\x1b[K\n";
}

std::string Number(std::int32_t value) {
  return std::to_string(value);
}

} // namespace

std::string JsonLine(const TSensorSnapshot& s) {
  return "{\"ms\":" + std::to_string(s.TimeMs) + ",\"values\":" + JsonArray(s.Values) +
         ",\"touch\":" + JsonArray(s.Touch) + ",\"phases\":" + JsonArray(s.Phases) +
         ",\"counts\":" + JsonArray(s.Counts) + ",\"stopbit\":" + (s.StopBit ? "true" : "false") +
         "}\n";
}

std::string CsvHeader() {
  std::string text = "ms";
  // Grouped by name, value1 to value8 before touch1, to match the order of CsvLine's CsvFields
  // calls.
  for (const char* name : {"value", "touch", "phase", "count"})
    for (int i = 1; i <= 8; ++i) {
      text += ',';
      text += name;
      text += std::to_string(i);
    }
  return text + ",stopbit\n";
}

std::string CsvLine(const TSensorSnapshot& s) {
  std::string text = std::to_string(s.TimeMs);
  CsvFields(text, s.Values);
  CsvFields(text, s.Touch);
  CsvFields(text, s.Phases);
  CsvFields(text, s.Counts);
  return text + (s.StopBit ? ",1\n" : ",0\n");
}

std::string Table(const TSensorSnapshot& s, std::uint64_t frames, bool redraw) {
  std::string text;
  // Moves up TableLines lines, so the five rows and the time line below must add up to that 6, or
  // a redraw starts on the wrong line.
  if (redraw)
    text = "\x1b[" + std::to_string(TableLines) + "F";
  const std::array<std::int32_t, 8> inputs{1, 2, 3, 4, 5, 6, 7, 8};
  text += Row("input", inputs, Number);
  text += Row("value", s.Values, Number);
  text += Row("count", s.Counts, Number);
  text += Row("phase", s.Phases, Number);
  text += Row("touch", s.Touch, [](bool touch) { return std::string(touch ? "pressed" : "-"); });
  text += "time " + Seconds(s.TimeMs) + " s   stop bit " + (s.StopBit ? "1" : "0") + "   frames " +
          std::to_string(frames) + "\x1b[K\n";
  return text;
}
