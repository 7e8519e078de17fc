#pragma once

#include "CommandDecoder.h"

#include <cstdint>
#include <string>

// "A+B+C" for the outputs of a mask, "all" for every output, "none" for none.
std::string OutputList(std::uint8_t mask);
// A command as one line of the log: "C power 5", "A+B+C on", "all off",
// "E direction 1", "greeting", "keep-alive", "byte 3F".
std::string DescribeCommand(const TBoxCommand& command);
// "12.345 " before the text, for milliseconds since the start.
std::string StampedLine(std::int64_t milliseconds, const std::string& text);
// Bytes as upper-case hexadecimal pairs separated by spaces.
std::string HexBytes(const std::string& bytes);
