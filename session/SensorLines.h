#pragma once

#include "SensorReading.h"

#include <cstdint>
#include <string>

// One JSON object, on one line with its newline, with the CSV's names, for a
// reading taken `ms` milliseconds after the watch or recording began:
// {"ms":1234,"values":[...],"touch":[...],"phases":[...],"counts":[...],"stopbit":false}
std::string JsonLine(std::uint32_t ms, const TSensorReading& reading);
// The one CSV format of the window's recordings and tessaloom-ctl's watch,
// each line with its newline: the header
//   ms,value1..value8,touch1..touch8,phase1..phase8,count1..count8,stopbit
// and lines of whole numbers, touch and the stop bit as 0 or 1.
std::string CsvHeader();
std::string CsvLine(std::uint32_t ms, const TSensorReading& reading);
