/*
 * Looks up the serial ports present and words them for display. SerialDevices walks the tty
 * entries in sysfs, drops those without a driver or a /dev node, reads each adapter's description
 * from its parent directories, and then swaps kernel paths for by-id links. The text functions
 * work on the resulting records alone, and PortChoices joins those records with the aliases.
 * Nothing is kept between calls, so each one sees the devices of that moment.
 */
#include "SerialDevices.h"

#include "PortNames.h"
#include "ShownText.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file gives an empty string, which callers take as "not told".
std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
    line.pop_back();
  return line;
}

// The maker and model of the USB device the tty hangs off: the first parent
// in sysfs with a product or manufacturer file.
std::string DescriptionOf(const fs::path& device, const fs::path& devices) {
  std::error_code error;
  // The link has to be resolved first: parent_path only cuts text, so climbing from the unresolved
  // path would stay in class/tty.
  for (fs::path dir = fs::canonical(device, error); !error && dir.has_relative_path();
       dir = dir.parent_path()) {
    // Compares whole path components and stops above the devices directory: with /sys/devices, a
    // climb that reaches /sys ends here.
    const auto [end, _] = std::mismatch(devices.begin(), devices.end(), dir.begin(), dir.end());
    if (end != devices.end())
      break;
    const std::string maker = FirstLine(dir / "manufacturer");
    const std::string model = FirstLine(dir / "product");
    if (!maker.empty() || !model.empty())
      return maker.empty() ? model : model.empty() ? maker : maker + " " + model;
  }
  return {};
}

// A built-in UART the kernel knows only by its slot: type 0 is "unknown".
bool IsEmptyUartSlot(const fs::path& tty) {
  const std::string type = FirstLine(tty / "type");
  return !type.empty() && type == "0";
}

} // namespace

std::vector<TSerialDevice> SerialDevices(const std::string& root) {
  std::vector<TSerialDevice> found;
  const fs::path sys = fs::path(root + "/sys");
  const fs::path dev = fs::path(root + "/dev");
  std::error_code error;
  // Resolved like the device paths it is compared with, or a symlink within root would end every
  // climb at once.
  const fs::path devices = fs::weakly_canonical(sys / "devices", error);
  for (const auto& entry : fs::directory_iterator(sys / "class/tty", error)) {
    const fs::path tty = entry.path();
    const std::string kernel = tty.filename().string();
    std::error_code ignored;
    if (!fs::exists(tty / "device", ignored) || !fs::exists(tty / "device/driver", ignored) ||
        !fs::exists(dev / kernel, ignored))
      continue;
    if (kernel.rfind("ttyS", 0) == 0 && IsEmptyUartSlot(tty))
      continue;
    found.push_back({(dev / kernel).string(), kernel, DescriptionOf(tty / "device", devices)});
  }
  // udev's stable names, where there are any, stand for the kernel's.
  for (const auto& entry : fs::directory_iterator(dev / "serial/by-id", error)) {
    std::error_code ignored;
    // Gives the link's own text, such as ../../ttyUSB0, of which only the last component is used;
    // entries that are not links are skipped.
    const fs::path target = fs::read_symlink(entry.path(), ignored);
    if (ignored)
      continue;
    const std::string kernel = target.filename().string();
    // Only a path that is still the kernel's is replaced, so of several links to one device the
    // first visited stays.
    for (TSerialDevice& device : found)
      if (device.Kernel == kernel && device.Path == (dev / kernel).string())
        device.Path = entry.path().string();
  }
  // Sorted only now, since the by-id step changes the paths.
  std::sort(found.begin(), found.end(),
            [](const TSerialDevice& a, const TSerialDevice& b) { return a.Path < b.Path; });
  return found;
}

// A USB device names its maker and model itself, and its serial number
// goes into the by-id path.
std::string SerialDeviceDetails(const TSerialDevice& device) {
  const bool named = fs::path(device.Path).filename() == device.Kernel;
  if (device.Description.empty())
    return named ? std::string() : ShownText(device.Kernel);
  return ShownText(device.Description) + ", " + ShownText(device.Kernel);
}

std::string DescribeSerialDevice(const TSerialDevice& device) {
  const std::string details = SerialDeviceDetails(device);
  const std::string path = ShownText(device.Path);
  return details.empty() ? path : path + " (" + details + ")";
}

std::vector<TPortChoice> PortChoices(const std::string& root) {
  std::vector<TPortChoice> choices;
  for (const TSerialDevice& device : SerialDevices(root))
    choices.push_back({device.Path, SerialDeviceDetails(device)});
  for (const std::string& alias : PortAliasNames()) {
    // COM1 to COM6 are offered first, whatever they lead to.
    std::string upper = alias;
    for (char& c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // So "com3" is skipped, while COM7 and COM10 stay.
    if (upper.size() == 4 && upper.compare(0, 3, "COM") == 0 && upper[3] >= '1' && upper[3] <= '6')
      continue;
    std::error_code error;
    // Fails when the path is missing or no symlink; the entry then reads just "alias".
    const fs::path target = fs::read_symlink(DevicePathForPort(alias), error);
    choices.push_back(
        {alias, error ? std::string("alias") : "alias of " + ShownText(target.string())});
  }
  return choices;
}
