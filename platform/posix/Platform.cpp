#include "Platform.h"

std::vector<std::string> PortAliasDirectories() {
  std::vector<std::string> dirs;
  for (std::string dir : {RuntimePortsDir(), ConfigPortsDir()})
    if (!dir.empty())
      dirs.push_back(std::move(dir));
  return dirs;
}

std::string NoAnswerHint(const std::string& name) {
  // Only for a name that had no alias of its own to follow.
  return LookUpPort(name).Failure.Target.empty() ? PublishedElsewhereText(name) : std::string();
}
