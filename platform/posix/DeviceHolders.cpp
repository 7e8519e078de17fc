#include "DeviceHolders.h"

#include "ShownText.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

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
    std::ifstream comm(dir + "/comm");
    std::getline(comm, holder.Program);
    holders.push_back(holder);
  }
  closedir(processes);
  return holders;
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
