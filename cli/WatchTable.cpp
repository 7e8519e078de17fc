#include "WatchTable.h"

#include <cstdio>

namespace {

std::string Seconds(std::uint32_t ms) {
  char text[24];
  std::snprintf(text, sizeof text, "%u.%03u", ms / 1000, ms % 1000);
  return text;
}

// A row of the table: its name, then eight columns of eight characters, so
// that "pressed" beside "pressed" keeps a space between.
template <class T, class Show>
std::string Row(const char* name, const std::array<T, 8>& items, Show show) {
  char cell[32];
  std::snprintf(cell, sizeof cell, "%-6s", name);
  std::string text = cell;
  for (const T& item : items) {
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

std::string Table(std::uint32_t ms, const TSensorReading& r, std::uint64_t frames, bool redraw) {
  std::string text;
  if (redraw)
    text = "\x1b[" + std::to_string(TableLines) + "F";
  const std::array<std::int32_t, 8> inputs{1, 2, 3, 4, 5, 6, 7, 8};
  text += Row("input", inputs, Number);
  text += Row("value", r.Value, Number);
  text += Row("count", r.Count, Number);
  text += Row("phase", r.Phase, Number);
  text += Row("touch", r.Flag, [](bool touch) { return std::string(touch ? "pressed" : "-"); });
  text += "time " + Seconds(ms) + " s   stop bit " + (r.StopBit ? "1" : "0") + "   frames " +
          std::to_string(frames) + "\x1b[K\n";
  return text;
}
