/*
 * Probes a publisher's lock file without waiting; one that cannot be opened counts as no
 * publisher.
 */
#include "AliasLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

std::string AliasLockPath(const std::string& dir, const std::string& name) {
  return dir + "/." + name + ".lock";
}

bool PublisherRuns(const std::string& dir, const std::string& name) {
  const int fd = open(AliasLockPath(dir, name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return false;
  // A shared request, so that readers probing at the same time do not refuse each other.
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}
