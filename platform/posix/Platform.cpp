#include "Platform.h"

std::vector<std::string> PortAliasDirectories() {
  std::vector<std::string> dirs;
  for (std::string dir : {RuntimePortsDir(), ConfigPortsDir()})
    if (!dir.empty())
      dirs.push_back(std::move(dir));
  return dirs;
}
