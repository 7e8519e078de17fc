#include "AliasLock.h"

#include "AliasTrust.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

std::string AliasLockPath(const std::string& dir, const std::string& name) {
  return dir + "/." + name + ".lock";
}

bool PublisherRuns(const std::string& dir, const std::string& name) {
  // A FIFO planted in its place would hold a blocking open for ever.
  const int fd = OpenOwnFile(AliasLockPath(dir, name));
  if (fd < 0)
    return false;
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

bool LockedByAnyone(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  // The kernel's own list of every lock: "1: FLOCK ADVISORY WRITE 957 fe:00:10958269 0 EOF",
  // the device's major and minor number in hex.
  std::ifstream locks("/proc/locks");
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, " %02x:%02x:%lu ", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long>(info.st_ino));
  for (std::string line; std::getline(locks, line);)
    if (line.find(" FLOCK ") != std::string::npos && (line + " ").find(wanted) != std::string::npos)
      return true;
  return false;
}
