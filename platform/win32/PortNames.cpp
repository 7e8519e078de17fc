/*
 * Translates between the port names people type, the paths Windows opens and the ports the
 * registry lists. LookUpPort is the one place that decides whether a name is acceptable, and
 * DevicePathForPort works back from its result. RegistryPorts reads the list afresh on each call,
 * and PortChoices filters that list for the selector.
 */
#include "PortNames.h"

#include <algorithm>
#include <cctype>
#include <windows.h>

namespace {

constexpr std::string_view DevicePrefix = "\\\\.\\";

bool IsComName(const std::string& name) {
  return ComNumber(name) != 0;
}

// "COM" in capitals at the start of a COM name: "com5" as "COM5".
std::string UpperComPrefix(std::string name) {
  // The name must have at least three characters; callers check IsComName first.
  std::transform(name.begin(), name.begin() + 3, name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name;
}

// COM2 before COM10; anything else after the COM ports, by name.
bool PortOrder(const std::string& a, const std::string& b) {
  const bool comA = IsComName(a);
  const bool comB = IsComName(b);
  if (comA != comB)
    return comA;
  // With the same prefix, a shorter name has fewer digits and so a lower number: COM2 has four
  // characters, COM10 five. Names of equal length then compare correctly as text.
  if (comA && a.size() != b.size())
    return a.size() < b.size();
  return a < b;
}

} // namespace

TPortLookup LookUpPort(const std::string& typed) {
  TPortLookup lookup;
  const std::string name = TrimmedPortName(typed);
  lookup.Failure.Name = name;
  const bool bad =
      name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos;
  // The prefix alone, with no device after it, fails the size test and is refused below for its
  // backslashes.
  if (!bad && name.compare(0, DevicePrefix.size(), DevicePrefix) == 0 &&
      name.size() > DevicePrefix.size()) {
    lookup.Path = name;
    return lookup;
  }
  // A slash or a colon is refused as well as a backslash, so "COM5:" is a BadName.
  if (bad || name.find('\\') != std::string::npos || name.find('/') != std::string::npos ||
      name.find(':') != std::string::npos) {
    lookup.Failure.Fault = TPortFault::BadName;
    return lookup;
  }
  // "com5" becomes \\.\COM5, while CNCA0 keeps its letters as typed.
  lookup.Path = std::string(DevicePrefix) + (IsComName(name) ? UpperComPrefix(name) : name);
  return lookup;
}

// A typed \\.\com5 also comes back as "COM5". A failed lookup has an empty path, which does not
// match the prefix and is returned as it is.
std::string DevicePathForPort(const std::string& name) {
  const std::string path = LookUpPort(name).Path;
  if (path.compare(0, DevicePrefix.size(), DevicePrefix) != 0)
    return path;
  const std::string device = path.substr(DevicePrefix.size());
  return IsComName(device) ? UpperComPrefix(device) : path;
}

std::vector<TRegistryPort> RegistryPorts() {
  std::vector<TRegistryPort> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return ports;
  for (DWORD index = 0;; ++index) {
    char device[256];
    DWORD deviceSize = sizeof device;
    BYTE data[256];
    // One byte is held back for the terminator set below, as registry text may be stored without
    // one. Longer data makes the call fail, and that entry is skipped.
    DWORD dataSize = sizeof data - 1;
    DWORD type = 0;
    const LONG result =
        RegEnumValueA(key, index, device, &deviceSize, nullptr, &type, data, &dataSize);
    if (result == ERROR_NO_MORE_ITEMS)
      break;
    if (result != ERROR_SUCCESS || type != REG_SZ)
      continue;
    data[dataSize] = 0;
    std::string name = TrimmedPortName(reinterpret_cast<const char*>(data));
    if (name.empty())
      continue;
    // Of entries with the same port name, the first one read keeps its device.
    if (std::none_of(ports.begin(), ports.end(),
                     [&name](const TRegistryPort& port) { return port.Name == name; }))
      ports.push_back({name, std::string(device, deviceSize)});
  }
  RegCloseKey(key);
  std::sort(ports.begin(), ports.end(), [](const TRegistryPort& a, const TRegistryPort& b) {
    return PortOrder(a.Name, b.Name);
  });
  return ports;
}

std::vector<TPortChoice> PortChoices(const std::string&) {
  std::vector<TPortChoice> choices;
  // The length test picks out single digits: COM6 is left out, COM7 and COM10 stay.
  for (const TRegistryPort& port : RegistryPorts()) {
    // COM1 to COM6 are offered anyway.
    if (IsComName(port.Name) && port.Name.size() == 4 && port.Name[3] <= '6')
      continue;
    // The note is what follows the last backslash: \Device\VCP0 gives VCP0.
    const auto slash = port.Device.find_last_of('\\');
    choices.push_back(
        {port.Name, slash == std::string::npos ? port.Device : port.Device.substr(slash + 1)});
  }
  return choices;
}

std::vector<std::string> PortAliasDirectories() {
  return {};
}
