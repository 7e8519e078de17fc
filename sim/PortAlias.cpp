#include "PortAlias.h"

#include "AliasLock.h"
#include "AliasTrust.h"
#include "PortNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The locks this process holds on the names it published, by lock path.
std::map<std::string, int>& HeldLocks() {
  static std::map<std::string, int> locks;
  return locks;
}

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Creates dir with mode 0700 unless it exists, then checks it is private.
bool MakePrivateDir(const std::string& dir, std::string& error) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = SystemError("cannot create", dir);
    return false;
  }
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0) {
    error = SystemError("cannot inspect", dir);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = dir + " is not a directory";
    return false;
  }
  if (!IsPrivate(info)) {
    error = dir + " must belong to you and be writable by nobody else";
    return false;
  }
  return true;
}

void ReleaseLock(const std::string& dir, const std::string& name) {
  const auto held = HeldLocks().find(AliasLockPath(dir, name));
  if (held == HeldLocks().end())
    return;
  close(held->second);
  HeldLocks().erase(held);
}

// Takes dir/.name.lock for this process, unless it holds it already; refused
// while another running process holds it. The file keeps the holder's pid
// for the message. It is never removed, so that no two processes can each
// lock a file of that name.
bool TakeLock(const std::string& dir, const std::string& name, std::string& error) {
  const std::string path = AliasLockPath(dir, name);
  if (HeldLocks().count(path) != 0)
    return true;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = SystemError("cannot create", path);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char pid[32] = {};
    const ssize_t got = pread(fd, pid, sizeof pid - 1, 0);
    error = "the port name " + name + " is published by another running program";
    if (got > 0)
      error += " (pid " + std::string(pid, static_cast<std::size_t>(got)) + ")";
    close(fd);
    return false;
  }
  const std::string own = std::to_string(getpid());
  // The pid is for the message only; the lock is what counts.
  [[maybe_unused]] const bool noted =
      ftruncate(fd, 0) == 0 &&
      pwrite(fd, own.data(), own.size(), 0) == static_cast<ssize_t>(own.size());
  HeldLocks()[path] = fd;
  return true;
}

} // namespace

bool PublishPortAlias(const std::string& name, const std::string& target, std::string& error) {
  if (!IsPlainPortName(name)) {
    error = "a port alias needs a name without \"/\", other than \".\" and \"..\"";
    return false;
  }
  if (target.empty() || target[0] != '/' || target.find('\0') != std::string::npos) {
    error = "a port alias must lead to an absolute path";
    return false;
  }
  const std::string dir = RuntimePortsDir();
  if (RuntimeDir() == OwnRuntimeDir() && !MakePrivateDir(RuntimeDir(), error))
    return false;
  if (!MakePrivateDir(ParentDir(dir), error) || !MakePrivateDir(dir, error) ||
      !TakeLock(dir, name, error))
    return false;

  // Made under a temporary name and renamed, so a reader never sees a
  // half-made alias and a stale one left by a crash is simply replaced.
  const std::string path = dir + "/" + name;
  const std::string temporary = dir + "/." + name + "." + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0) {
    error = SystemError("cannot create", temporary);
    ReleaseLock(dir, name);
    return false;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    error = SystemError("cannot create", path);
    unlink(temporary.c_str());
    ReleaseLock(dir, name);
    return false;
  }
  return true;
}

void RemovePortAlias(const std::string& name, const std::string& target) {
  const std::string dir = RuntimePortsDir();
  if (!IsPlainPortName(name))
    return;
  // Released first: a link that another publisher has put in place stays,
  // and so does a link left without its lock, which then counts as stale.
  ReleaseLock(dir, name);
  const std::string path = dir + "/" + name;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
    return;
  if (!target.empty() && LinkTarget(path) != target)
    return;
  unlink(path.c_str());
}
