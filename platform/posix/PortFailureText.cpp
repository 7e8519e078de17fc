#include "PortFailureText.h"

#include "AliasLock.h"
#include "AliasTrust.h"
#include "PortNames.h"
#include "SerialDevices.h"
#include "ShownText.h"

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

// The effective user, as that is whose rights count when a device is opened. An account without a
// passwd entry is shown by its number.
std::string UserName() {
  const passwd* user = getpwuid(geteuid());
  return user != nullptr ? user->pw_name : std::to_string(geteuid());
}

// Asks for the groups this process really has, which were set at login and may lag behind the
// group database. The effective group is compared on its own because POSIX does not promise that
// getgroups lists it.
bool InSessionGroups(gid_t gid) {
  if (getegid() == gid)
    return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  const int count = getgroups(static_cast<int>(groups.size()), groups.data());
  return count > 0 &&
         std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

// Membership on record, whether or not this session has it yet. A user's primary group stands in
// the passwd entry and is often not repeated in gr_mem, so both are searched.
bool InGroupDatabase(const group& entry, const std::string& user) {
  if (const passwd* account = getpwnam(user.c_str());
      account != nullptr && account->pw_gid == entry.gr_gid)
    return true;
  for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member)
    if (user == *member)
      return true;
  return false;
}

std::string PermissionText(const TPortFailure& raw, const TPortFailure& failure) {
  std::string text = Tried(failure) + ": permission denied.";
  struct stat info {};
  if (stat(raw.Path.c_str(), &info) != 0)
    return text + "\nAsk the machine's administrator for access to the device.";
  const std::string user = UserName();
  const group* entry = getgrgid(info.st_gid);
  const std::string groupName =
      entry != nullptr ? ShownText(entry->gr_name) : std::to_string(info.st_gid);
  if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || info.st_gid == 0) {
    const passwd* owner = getpwuid(info.st_uid);
    return text + "\nOnly its owner " +
           (owner != nullptr ? ShownText(owner->pw_name) : std::to_string(info.st_uid)) +
           " may open it.\nAsk the machine's administrator to give the device to a group such as "
           "\"dialout\" (a udev rule), and to add you to that group.";
  }
  text += "\nThe device belongs to the group " + Quoted(groupName);
  if (InSessionGroups(info.st_gid))
    return text + ", which you are in; its permissions do not let the group open it.";
  if (entry != nullptr && InGroupDatabase(*entry, user))
    return text + ", which you (" + ShownText(user) +
           ") have joined since this session began.\nLog out and log in again.";
  return text + ", and you (" + ShownText(user) + ") are not in it.\nJoin it with " +
         Quoted("sudo usermod -aG " + groupName + " " + ShownText(user)) + ", then log in again.";
}

std::string InUseText(const TPortFailure& failure) {
  if (failure.Holder.empty())
    return Tried(failure) + ": in use by another program.\nClose that program, then connect again.";
  // Holder may name several programs separated by commas, and one comma is enough to turn "it"
  // into "them". Of the two hints below at most one is added, ModemManager's first.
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

// For the alias faults LookUpPort stores the path of the link itself in Path, and what the link
// says in Target.
std::string AliasOf(const TPortFailure& failure) {
  return failure.Name + ": its alias " + failure.Path;
}

// failure's fields as they are, for looking at the device; shown's escaped,
// for the text.
std::string FaultText(const TPortFailure& raw, const TPortFailure& failure) {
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
    return PermissionText(raw, failure);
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
    if (struct stat info{}; lstat(raw.Path.c_str(), &info) == 0 && info.st_uid != geteuid())
      return failure.Name + ": the alias directory " + failure.Path + " belongs to another user, " +
             UserNameOf(info.st_uid) +
             ", so its aliases are not followed.\nAsk the machine's administrator to remove it.";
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

namespace {

// A place where runtime directories are made: root's, and if others may
// write to it, sticky (as /tmp is), so that nobody can rename what is in it.
bool IsSystemPlace(const std::string& root) {
  struct stat info {};
  if (stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      (info.st_uid != 0 && info.st_uid != geteuid()))
    return false;
  return (info.st_mode & S_IWOTH) == 0 || (info.st_mode & S_ISVTX) != 0;
}

// A real directory that belongs to owner and that nobody else may write to.
bool IsPrivateTo(const std::string& dir, uid_t owner) {
  struct stat info {};
  return lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == owner &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The user's own runtime directories in runtimeRoot, and those of others that
// this user may look into (root may look into all): runtimeRoot/SUB, SUB
// starting with prefix.
void AddRuntimeDirs(const std::string& runtimeRoot, const std::string& prefix,
                    std::set<std::string>& dirs) {
  if (!IsSystemPlace(runtimeRoot))
    return;
  DIR* entries = opendir(runtimeRoot.c_str());
  if (entries == nullptr)
    return;
  while (const dirent* entry = readdir(entries)) {
    const std::string sub = entry->d_name;
    if (sub[0] != '.' && sub.rfind(prefix, 0) == 0)
      dirs.insert(runtimeRoot + "/" + sub);
  }
  closedir(entries);
}

} // namespace

std::vector<TPublishedPort> PublishedElsewhere(const std::string& typed) {
  const std::string name = TrimmedPortName(typed);
  std::vector<TPublishedPort> found;
  if (!IsPlainPortName(name))
    return found;
  const std::string own = RuntimePortsDir();
  std::set<std::string> runtimes;
  // The runtime directories of this user and, readable for root alone, those
  // of everyone: a box started in a desktop session and a program run under
  // su or sudo see different environments.
  AddRuntimeDirs("/run/user", "", runtimes);
  AddRuntimeDirs("/tmp", "tessaloom-", runtimes);
  AddRuntimeDirs(ParentDir(OwnRuntimeDir()), "tessaloom-", runtimes);
  runtimes.insert(OwnRuntimeDir());
  for (const std::string& runtime : runtimes) {
    const std::string dir = runtime + "/tessaloom/ports";
    // The own one was looked at already, unless another user's stands there.
    if (dir == own && CheckPortsDir(own).Trust != TDirTrust::Foreign)
      continue;
    // Only a directory private to whoever owns it, all the way down, can say
    // whose the name is; anything else is not looked into.
    struct stat top {};
    if (lstat(runtime.c_str(), &top) != 0)
      continue;
    const uid_t owner = top.st_uid;
    const bool temporary = runtime.rfind("/run/user/", 0) != 0;
    if ((temporary && !IsPrivateTo(runtime, owner)) ||
        !IsPrivateTo(runtime + "/tessaloom", owner) || !IsPrivateTo(dir, owner))
      continue;
    TPublishedPort port;
    port.Owner = owner;
    if (owner != geteuid()) {
      // Another user's: named, never followed. Nothing in it is opened.
      struct stat link {};
      if (lstat((dir + "/" + name).c_str(), &link) != 0 || !S_ISLNK(link.st_mode) ||
          link.st_uid != owner || !LockedByAnyone(AliasLockPath(dir, name)))
        continue;
      found.push_back(port);
      continue;
    }
    const std::string entry = FindPortAlias(dir, name);
    if (entry.empty() || !IsDeviceAlias(dir + "/" + entry) || !PublisherRuns(dir, entry))
      continue;
    port.Alias = dir + "/" + entry;
    port.Target = LinkTarget(port.Alias);
    port.RuntimeDir = runtime;
    found.push_back(port);
  }
  // The user's own first: only those can be used.
  std::stable_partition(found.begin(), found.end(),
                        [](const TPublishedPort& port) { return !port.Alias.empty(); });
  return found;
}

std::string PublishedElsewhereText(const std::string& typed) {
  const std::vector<TPublishedPort> found = PublishedElsewhere(typed);
  if (found.empty())
    return {};
  const TPublishedPort& port = found.front();
  const std::string name = ShownText(TrimmedPortName(typed));
  if (port.Alias.empty())
    return "Another user, " + UserNameOf(port.Owner) + ", runs a simulator as " + name +
           "; it is theirs, so it is not used here.";
  const char* set = std::getenv("XDG_RUNTIME_DIR");
  // As RuntimeDir() reads it: a relative value counts as unset.
  const std::string runtime = set != nullptr && set[0] == '/' ? set : "";
  return "A simulator publishes " + name + " as " + ShownText(port.Alias) +
         ", where this program does not look (" +
         (runtime.empty() ? std::string("XDG_RUNTIME_DIR is not set here")
                          : "XDG_RUNTIME_DIR is " + ShownText(runtime) + " here") +
         "): run it with XDG_RUNTIME_DIR=" + ShownText(port.RuntimeDir) +
         (port.Target.empty() ? std::string() : ", or give the port as " + ShownText(port.Target)) +
         ".";
}

namespace {

// A COM name that fell through to its plain device (COM4 to /dev/ttyS3),
// not a path or an alias: a newcomer's starting port with no box started.
std::string SimulatorHint(const std::string& typed, const std::string& path) {
  const std::string name = TrimmedPortName(typed);
  const int number = ComNumber(name);
  if (number == 0 || path != "/dev/ttyS" + std::to_string(number - 1))
    return {};
  return "To try the program without a box, start the simulated box first: \"tessaloom-box "
         "--port " +
         ShownText(name) + "\".";
}

} // namespace

std::string PortFailureText(const TPortFailure& failure) {
  // Names and paths come from outside (the process table, links, sysfs);
  // only the message's own line breaks may start a line.
  TPortFailure shown = failure;
  shown.Name = ShownText(failure.Name);
  shown.Path = ShownText(failure.Path);
  shown.Target = ShownText(failure.Target);
  shown.Holder = ShownText(failure.Holder);
  std::string text = FaultText(failure, shown);
  // A name that fell through to its plain device (COM4 to /dev/ttyS3) while
  // a simulator publishes it where this program does not look.
  const bool plainName = !failure.Name.empty() && failure.Name.find('/') == std::string::npos;
  if (plainName && (failure.Fault == TPortFault::StaleAlias || failure.Target.empty()) &&
      failure.Fault != TPortFault::None && failure.Fault != TPortFault::BadName &&
      failure.Fault != TPortFault::UnsafeAliasDir) {
    if (const std::string elsewhere = PublishedElsewhereText(failure.Name); !elsewhere.empty())
      text += "\n" + elsewhere;
    else if (failure.Fault == TPortFault::NoSuchDevice && failure.Target.empty())
      if (const std::string hint = SimulatorHint(failure.Name, failure.Path); !hint.empty())
        text += "\n" + hint;
  }
  if (!failure.Skipped.empty()) {
    struct stat info {};
    const std::string owner =
        lstat(failure.Skipped.c_str(), &info) == 0 ? ", " + UserNameOf(info.st_uid) : "";
    text += "\nThe alias directory " + ShownText(failure.Skipped) + " belongs to another user" +
            owner + ", so its port names were passed over.";
  }
  return text;
}

std::string PortFailureLine(const TPortFailure& failure) {
  std::string line = PortFailureText(failure);
  // Each newline follows a finished sentence, so a space in its place still reads well.
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

std::string NoAnswerHint(const std::string& name) {
  // Only for a name that had no alias of its own to follow.
  const TPortLookup lookup = LookUpPort(name);
  if (!lookup.Failure.Target.empty())
    return {};
  const std::string elsewhere = PublishedElsewhereText(name);
  return elsewhere.empty() ? SimulatorHint(name, lookup.Path) : elsewhere;
}
