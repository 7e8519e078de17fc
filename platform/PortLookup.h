#pragma once

#include "SerialPort.h"

#include <cctype>
#include <string>

// What a port name as the user types it leads to: the device path to open,
// or, with Path empty, why it leads nowhere. Each backend's PortNames.h says
// how its LookUpPort maps names.
struct TPortLookup {
  std::string Path;
  TPortFailure Failure;
};
TPortLookup LookUpPort(const std::string& name);

// The name without the spaces and tabs around it.
inline std::string TrimmedPortName(const std::string& name) {
  const std::size_t first = name.find_first_not_of(" \t");
  if (first == std::string::npos)
    return {};
  return name.substr(first, name.find_last_not_of(" \t") - first + 1);
}

// "COM1" to "COM256" in any letter case, without leading zeros: the number;
// 0 for any other name.
inline int ComNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 6)
    return 0;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
      return 0;
  if (name[3] == '0')
    return 0;
  int number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9')
      return 0;
    number = number * 10 + (name[i] - '0');
  }
  return number <= 256 ? number : 0;
}
