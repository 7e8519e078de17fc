/*
 * Finds who has a character device open by walking the numbered directories under proc and the
 * descriptors of each process. The full list is gathered first, then guard processes that merely
 * accompany another holder are taken out. A process whose descriptors cannot be listed is passed
 * over, so an empty result does not prove that the device is free.
 */
#include "DeviceHolders.h"

#include "ShownText.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

// Also turns away ".", ".." and the empty string, so atol is given digits only.
bool IsNumber(const char* text) {
  if (*text == '\0')
    return false;
  for (; *text != '\0'; ++text)
    if (*text < '0' || *text > '9')
      return false;
  return true;
}

bool HoldsDevice(const std::string& fdDir, dev_t device) {
  DIR* fds = opendir(fdDir.c_str());
  if (fds == nullptr)
    return false;
  bool holds = false;
  while (const dirent* entry = readdir(fds)) {
    if (!IsNumber(entry->d_name))
      continue;
    // Compared by device number, not by path, so a device opened through another name is found
    // too.
    struct stat info {};
    // stat follows /proc/PID/fd/N to the open file itself.
    if (stat((fdDir + "/" + entry->d_name).c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
        info.st_rdev == device) {
      holds = true;
      break;
    }
  }
  closedir(fds);
  return holds;
}

// The parent's pid from /proc/PID/stat, after the name in parentheses
// (which may hold anything, parentheses too); 0 where it cannot be read.
pid_t ParentOf(const std::string& dir) {
  std::ifstream stat(dir + "/stat");
  std::string line;
  std::getline(stat, line);
  // For "12 (a) b) S 7" the last parenthesis is at 8, the search from 10 finds the space at 11,
  // and the parent read is 7.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos)
    return 0;
  // ") S 1234 ..."
  std::size_t at = line.find(' ', close + 2);
  if (at == std::string::npos)
    return 0;
  return static_cast<pid_t>(std::atol(line.c_str() + at + 1));
}

} // namespace

std::vector<TDeviceHolder> DeviceHolders(dev_t device, pid_t except, const std::string& proc) {
  std::vector<TDeviceHolder> holders;
  DIR* processes = opendir(proc.c_str());
  if (processes == nullptr)
    return holders;
  while (const dirent* entry = readdir(processes)) {
    if (!IsNumber(entry->d_name))
      continue;
    const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
    const std::string dir = proc + "/" + entry->d_name;
    if (pid == except || !HoldsDevice(dir + "/fd", device))
      continue;
    TDeviceHolder holder;
    holder.Pid = pid;
    // If the process has ended meanwhile, Program stays empty and Parent is 0; the entry is kept.
    std::ifstream comm(dir + "/comm");
    std::getline(comm, holder.Program);
    holder.Parent = ParentOf(dir);
    holders.push_back(holder);
  }
  closedir(processes);
  // Needs the complete list, since a guard may be read before its parent. The excepted process is
  // never in that list, so it is compared separately: with except 100, a guard whose parent is 100
  // is left out.
  const auto guardsAnother = [&](const TDeviceHolder& holder) {
    if (holder.Program != "tessaloom-guard")
      return false;
    if (holder.Parent == except)
      return true;
    return std::any_of(holders.begin(), holders.end(),
                       [&](const TDeviceHolder& other) { return other.Pid == holder.Parent; });
  };
  std::vector<TDeviceHolder> shown;
  for (const TDeviceHolder& holder : holders)
    if (!guardsAnother(holder))
      shown.push_back(holder);
  return shown;
}

std::string DescribeHolders(const std::vector<TDeviceHolder>& holders) {
  std::string text;
  for (const TDeviceHolder& holder : holders) {
    if (!text.empty())
      text += ", ";
    // Any process may give itself any name, escape bytes included.
    text += (holder.Program.empty() ? std::string("a program") : ShownText(holder.Program)) +
            " (pid " + std::to_string(holder.Pid) + ")";
  }
  return text;
}
