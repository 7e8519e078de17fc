/*
 * Turns one sensor reading into a line of JSON or CSV. Both formats go through templates over
 * arrays of eight, which take the bool array as well as the integer ones. CsvHeader and CsvLine
 * must list the groups in the same order, since a CSV column is known only by its position.
 */
#include "SensorLines.h"

#include <type_traits>

namespace {

template <class T> std::string JsonArray(const std::array<T, 8>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      text += ',';
    // std::to_string would make a bool 1 or 0, where JSON needs true or false.
    if constexpr (std::is_same_v<T, bool>)
      text += items[i] ? "true" : "false";
    else
      text += std::to_string(items[i]);
  }
  return text + "]";
}

template <class T> void CsvFields(std::string& text, const std::array<T, 8>& items) {
  for (const T& item : items) {
    // The comma comes first because the milliseconds already stand in text.
    text += ',';
    text += std::to_string(static_cast<std::int64_t>(item));
  }
}

} // namespace

std::string JsonLine(std::uint32_t ms, const TSensorReading& r) {
  return "{\"ms\":" + std::to_string(ms) + ",\"values\":" + JsonArray(r.Value) +
         ",\"touch\":" + JsonArray(r.Flag) + ",\"phases\":" + JsonArray(r.Phase) +
         ",\"counts\":" + JsonArray(r.Count) + ",\"stopbit\":" + (r.StopBit ? "true" : "false") +
         "}\n";
}

std::string CsvHeader() {
  std::string text = "ms";
  for (const char* name : {"value", "touch", "phase", "count"})
    for (int i = 1; i <= 8; ++i) {
      text += ',';
      text += name;
      text += std::to_string(i);
    }
  return text + ",stopbit\n";
}

std::string CsvLine(std::uint32_t ms, const TSensorReading& r) {
  std::string text = std::to_string(ms);
  CsvFields(text, r.Value);
  CsvFields(text, r.Flag);
  CsvFields(text, r.Phase);
  CsvFields(text, r.Count);
  return text + (r.StopBit ? ",1\n" : ",0\n");
}
