/*
 * Builds the text of log lines and keeps no state between calls. DescribeCommand relies on
 * OutputList for the mask and on HexBytes for a skipped byte, and StampedLine puts the time before
 * a finished text.
 */
#include "LogLines.h"

#include <cstdio>

std::string OutputList(std::uint8_t mask) {
  if (mask == 0xFF)
    return "all";
  if (mask == 0)
    return "none";
  std::string list;
  // Bit 0 is A and bit 7 is H, so mask 0x05 gives "A+C".
  for (int i = 0; i < 8; ++i) {
    if ((mask & (1u << i)) == 0)
      continue;
    if (!list.empty())
      list += '+';
    list += static_cast<char>('A' + i);
  }
  return list;
}

std::string HexBytes(const std::string& bytes) {
  std::string text;
  char pair[4];
  for (const char c : bytes) {
    // The cast to an unsigned byte comes first: where char is signed, 0xFF would otherwise widen
    // to FFFFFFFF and be cut short by pair.
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(static_cast<std::uint8_t>(c)));
    if (!text.empty())
      text += ' ';
    text += pair;
  }
  return text;
}

std::string DescribeCommand(const TBoxCommand& command) {
  const std::string outputs = OutputList(command.Mask);
  switch (command.Kind) {
  case TBoxCommandKind::Greeting:
    return "greeting";
  case TBoxCommandKind::KeepAlive:
    return "keep-alive";
  case TBoxCommandKind::OutputsOff:
    return outputs + " off";
  case TBoxCommandKind::OutputsOn:
    return outputs + " on";
  case TBoxCommandKind::SetDirections:
  case TBoxCommandKind::SetDirection:
    return outputs + " direction " + std::to_string(command.Value);
  case TBoxCommandKind::SetPower:
    return outputs + " power " + std::to_string(command.Value);
  case TBoxCommandKind::Skipped:
    break;
  }
  return "byte " + HexBytes(std::string(1, static_cast<char>(command.Value)));
}

std::string StampedLine(std::int64_t milliseconds, const std::string& text) {
  // A negative time would put a minus sign on the remainder as well as on the seconds.
  if (milliseconds < 0)
    milliseconds = 0;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(milliseconds / 1000),
                static_cast<long long>(milliseconds % 1000));
  return stamp + text;
}
