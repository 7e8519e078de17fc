#include "PortFailureText.h"

#include "AliasLock.h"
#include "AliasTrust.h"
#include "PortNames.h"
#include "SerialDevices.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// "COM4 (/dev/ttyS3)", or the path alone where it is what was typed.
std::string Tried(const TPortFailure& failure) {
  if (failure.Name.empty() || failure.Name == failure.Path)
    return failure.Path;
  if (failure.Path.empty())
    return failure.Name;
  return failure.Name + " (" + failure.Path + ")";
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

std::string PresentPorts() {
  const std::vector<TSerialDevice> devices = SerialDevices();
  if (devices.empty())
    return "No serial port is present on this machine: plug the adapter in and check its cable.";
  std::string text = "Serial ports present: ";
  for (std::size_t i = 0; i < devices.size(); ++i)
    text += (i > 0 ? ", " : "") + DescribeSerialDevice(devices[i]);
  return text + ".";
}

std::string UserName() {
  const passwd* user = getpwuid(geteuid());
  return user != nullptr ? user->pw_name : std::to_string(geteuid());
}

bool InSessionGroups(gid_t gid) {
  if (getegid() == gid)
    return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  const int count = getgroups(static_cast<int>(groups.size()), groups.data());
  return count > 0 &&
         std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

bool InGroupDatabase(const group& entry, const std::string& user) {
  if (const passwd* account = getpwnam(user.c_str());
      account != nullptr && account->pw_gid == entry.gr_gid)
    return true;
  for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member)
    if (user == *member)
      return true;
  return false;
}

std::string PermissionText(const TPortFailure& failure) {
  std::string text = Tried(failure) + ": permission denied.";
  struct stat info {};
  if (stat(failure.Path.c_str(), &info) != 0)
    return text + "\nAsk the machine's administrator for access to the device.";
  const std::string user = UserName();
  const group* entry = getgrgid(info.st_gid);
  const std::string groupName = entry != nullptr ? entry->gr_name : std::to_string(info.st_gid);
  if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || info.st_gid == 0) {
    const passwd* owner = getpwuid(info.st_uid);
    return text + "\nOnly its owner " +
           (owner != nullptr ? owner->pw_name : std::to_string(info.st_uid)) +
           " may open it.\nAsk the machine's administrator to give the device to a group such as "
           "\"dialout\" (a udev rule), and to add you to that group.";
  }
  text += "\nThe device belongs to the group " + Quoted(groupName);
  if (InSessionGroups(info.st_gid))
    return text + ", which you are in; its permissions do not let the group open it.";
  if (entry != nullptr && InGroupDatabase(*entry, user))
    return text + ", which you (" + user +
           ") have joined since this session began.\nLog out and log in again.";
  return text + ", and you (" + user + ") are not in it.\nJoin it with " +
         Quoted("sudo usermod -aG " + groupName + " " + user) + ", then log in again.";
}

std::string InUseText(const TPortFailure& failure) {
  if (failure.Holder.empty())
    return Tried(failure) + ": in use by another program.\nClose that program, then connect again.";
  std::string text = Tried(failure) + ": in use by " + failure.Holder + ".\nClose " +
                     (failure.Holder.find(',') == std::string::npos ? "it" : "them") +
                     ", then connect again.";
  if (failure.Holder.find("ModemManager") != std::string::npos)
    text += " ModemManager probes every new serial adapter; stop it with "
            "\"sudo systemctl stop ModemManager\".";
  else if (failure.Holder.find("brltty") != std::string::npos)
    text += " brltty takes serial adapters it mistakes for braille displays; remove it with "
            "\"sudo apt-get remove brltty\".";
  return text;
}

std::string AliasOf(const TPortFailure& failure) {
  return failure.Name + ": its alias " + failure.Path;
}

std::string FaultText(const TPortFailure& failure) {
  switch (failure.Fault) {
  case TPortFault::None:
    return {};
  case TPortFault::BadName:
    if (failure.Name.empty())
      return "No port name was given.\nType or pick one, such as COM4 or /dev/ttyUSB0.";
    return Quoted(failure.Name) +
           " is not a port name.\nType or pick one, such as COM4 or /dev/ttyUSB0.";
  case TPortFault::NoSuchDevice:
    return Tried(failure) + ": no such device.\n" + PresentPorts();
  case TPortFault::PermissionDenied:
    return PermissionText(failure);
  case TPortFault::InUse:
    return InUseText(failure);
  case TPortFault::NotSerial:
    return Tried(failure) + ": not a serial device.\n" + PresentPorts();
  case TPortFault::SettingsRefused:
    return Tried(failure) +
           ": the device refused the line settings (9600 baud, 8 data bits, no parity, 1 stop "
           "bit).\nIt may not be a serial port that the box can use; try another port or adapter.";
  case TPortFault::DanglingAlias:
    return AliasOf(failure) + " leads to " + failure.Target +
           ", which is not there.\nPlug the adapter in, or change or remove the alias.";
  case TPortFault::AliasNotADevice:
    return AliasOf(failure) +
           " does not lead to a serial device.\nMake it a symbolic link to the device, such as "
           "/dev/serial/by-id/NAME.";
  case TPortFault::UnsafeAliasDir:
    return failure.Name + ": the alias directory " + failure.Path +
           " must belong to you and be writable by nobody else, so its aliases are not "
           "followed.\nMake it private with " +
           Quoted("chmod 700 " + failure.Path) + ".";
  case TPortFault::StaleAlias:
    return AliasOf(failure) +
           " was published by a simulator that is no longer running.\nStart tessaloom-box "
           "again, or pick another port.";
  case TPortFault::Other:
    break;
  }
  return Tried(failure) + ": " + std::strerror(failure.Errno) + ".";
}

} // namespace

std::vector<TPublishedPort> PublishedElsewhere(const std::string& typed) {
  const std::string name = TrimmedPortName(typed);
  std::vector<TPublishedPort> found;
  if (!IsPlainPortName(name))
    return found;
  const std::string own = RuntimePortsDir();
  std::set<std::string> dirs;
  // The runtime directories of this user and, readable for root alone, those
  // of everyone: a box started in a desktop session and a program run under
  // su or sudo see different environments.
  for (const char* root : {"/run/user", "/tmp"}) {
    DIR* entries = opendir(root);
    if (entries == nullptr)
      continue;
    while (const dirent* entry = readdir(entries)) {
      const std::string sub = entry->d_name;
      if (sub[0] == '.')
        continue;
      if (std::string_view(root) == "/run/user" || sub.rfind("tessaloom-", 0) == 0)
        dirs.insert(std::string(root) + "/" + sub + "/tessaloom/ports");
    }
    closedir(entries);
  }
  dirs.insert(OwnRuntimeDir() + "/tessaloom/ports");
  for (const std::string& dir : dirs) {
    if (dir == own)
      continue;
    const std::string entry = FindPortAlias(dir, name);
    if (entry.empty() || !IsDeviceAlias(dir + "/" + entry) || !PublisherRuns(dir, entry))
      continue;
    TPublishedPort port;
    port.Alias = dir + "/" + entry;
    port.Target = LinkTarget(port.Alias);
    port.RuntimeDir = ParentDir(ParentDir(dir));
    found.push_back(port);
  }
  return found;
}

std::string PublishedElsewhereText(const std::string& typed) {
  const std::vector<TPublishedPort> found = PublishedElsewhere(typed);
  if (found.empty())
    return {};
  const TPublishedPort& port = found.front();
  const char* set = std::getenv("XDG_RUNTIME_DIR");
  // As RuntimeDir() reads it: a relative value counts as unset.
  const std::string runtime = set != nullptr && set[0] == '/' ? set : "";
  return "A simulator publishes " + TrimmedPortName(typed) + " as " + port.Alias +
         ", where this program does not look (" +
         (runtime.empty() ? std::string("XDG_RUNTIME_DIR is not set here")
                          : "XDG_RUNTIME_DIR is " + runtime + " here") +
         "): run it with XDG_RUNTIME_DIR=" + port.RuntimeDir +
         (port.Target.empty() ? std::string() : ", or give the port as " + port.Target) + ".";
}

std::string PortFailureText(const TPortFailure& failure) {
  std::string text = FaultText(failure);
  // A name that fell through to its plain device (COM4 to /dev/ttyS3) while
  // a simulator publishes it where this program does not look.
  const bool plainName = !failure.Name.empty() && failure.Name.find('/') == std::string::npos;
  if (plainName && (failure.Fault == TPortFault::StaleAlias || failure.Target.empty()) &&
      failure.Fault != TPortFault::None && failure.Fault != TPortFault::BadName &&
      failure.Fault != TPortFault::UnsafeAliasDir) {
    if (const std::string elsewhere = PublishedElsewhereText(failure.Name); !elsewhere.empty())
      text += "\n" + elsewhere;
  }
  return text;
}

std::string PortFailureLine(const TPortFailure& failure) {
  std::string line = PortFailureText(failure);
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

std::string NoAnswerHint(const std::string& name) {
  // Only for a name that had no alias of its own to follow.
  return LookUpPort(name).Failure.Target.empty() ? PublishedElsewhereText(name) : std::string();
}
