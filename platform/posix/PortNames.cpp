#include "PortNames.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The locks this process holds on the names it published, by lock path.
std::map<std::string, int>& HeldLocks() {
  static std::map<std::string, int> locks;
  return locks;
}

// An environment variable that holds an absolute path, or empty. Relative
// values are ignored, as the XDG base directory rules ask.
std::string AbsoluteEnv(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] != '/')
    return {};
  return value;
}

// Names that stay inside a ports directory when appended to it.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// The user's own, and nobody else may write to it; anyone who could would be
// able to point a port name at a device of their choosing.
bool IsPrivate(const struct stat& info) {
  return info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Where the symbolic link at path leads, whatever its length; empty when it
// is no link or cannot be read.
std::string LinkTarget(const std::string& path) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
    return {};
  std::string target(static_cast<std::size_t>(link.st_size) + 1, '\0');
  const ssize_t length = readlink(path.c_str(), target.data(), target.size());
  target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return target;
}

std::string Parent(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

// The private runtime directory used where XDG_RUNTIME_DIR is not set, in
// the temporary directory, as tmux and ssh-agent keep theirs.
std::string OwnRuntimeDir() {
  std::string tmp = AbsoluteEnv("TMPDIR");
  while (tmp.size() > 1 && tmp.back() == '/')
    tmp.pop_back();
  if (tmp.empty() || tmp == "/")
    tmp = "/tmp";
  return tmp + "/tessaloom-" + std::to_string(geteuid());
}

// A real directory (not a symlink) that is private.
bool IsPrivateDir(const std::string& dir) {
  struct stat info {};
  return lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && IsPrivate(info);
}

// The ports directory itself must be a real directory, not a symlink; its
// parent (tessaloom/) may be reached through links, as ~/.config often is,
// but must be private too, or the ports directory could be swapped under it.
// The own runtime directory lies in a directory anyone may write to, so it
// must be a private directory of its own as well: another user could have
// made it first.
bool IsTrustedDir(const std::string& dir) {
  if (!IsPrivateDir(dir))
    return false;
  struct stat parent {};
  if (stat(Parent(dir).c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode) || !IsPrivate(parent))
    return false;
  return Parent(Parent(dir)) != OwnRuntimeDir() || IsPrivateDir(OwnRuntimeDir());
}

// A symlink that leads to a character device.
bool IsDeviceAlias(const std::string& path) {
  struct stat link {};
  struct stat target {};
  return lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
         stat(path.c_str(), &target) == 0 && S_ISCHR(target.st_mode);
}

std::string LockPath(const std::string& dir, const std::string& name) {
  return dir + "/." + name + ".lock";
}

// Whether the program that published dir/name still runs: it holds the lock
// beside the alias for as long as it does (this process included, as flock
// locks belong to the open file, not the process).
bool PublisherRuns(const std::string& dir, const std::string& name) {
  const int fd = open(LockPath(dir, name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return false;
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

// "COM1".."COM256" in any letter case, without leading zeros: the number, else 0.
int ComNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 6)
    return 0;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
      return 0;
  if (name[3] == '0')
    return 0;
  int number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9')
      return 0;
    number = number * 10 + (name[i] - '0');
  }
  return number <= 256 ? number : 0;
}

// The entry of dir that is the alias of name: name itself, or for COMn the
// same port in another letter case. Empty when there is none.
std::string FindAlias(const std::string& dir, const std::string& name) {
  struct stat info {};
  if (lstat((dir + "/" + name).c_str(), &info) == 0)
    return name;
  const int number = ComNumber(name);
  if (number == 0)
    return {};
  DIR* entries = opendir(dir.c_str());
  if (entries == nullptr)
    return {};
  std::string found;
  while (const dirent* entry = readdir(entries))
    if (ComNumber(entry->d_name) == number) {
      found = entry->d_name;
      break;
    }
  closedir(entries);
  return found;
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
  const auto held = HeldLocks().find(LockPath(dir, name));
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
  const std::string path = LockPath(dir, name);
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

std::string RuntimeDir() {
  const std::string runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
  return runtime.empty() ? OwnRuntimeDir() : runtime;
}

std::string RuntimePortsDir() {
  return RuntimeDir() + "/tessaloom/ports";
}

std::string ConfigPortsDir() {
  std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
  if (config.empty()) {
    const std::string home = AbsoluteEnv("HOME");
    if (home.empty())
      return {};
    config = home + "/.config";
  }
  return config + "/tessaloom/ports";
}

std::string TrimmedPortName(const std::string& name) {
  const std::size_t first = name.find_first_not_of(" \t");
  if (first == std::string::npos)
    return {};
  return name.substr(first, name.find_last_not_of(" \t") - first + 1);
}

TPortLookup LookUpPort(const std::string& typed) {
  TPortLookup lookup;
  TPortFailure& failure = lookup.Failure;
  const std::string name = TrimmedPortName(typed);
  failure.Name = name;
  const auto fail = [&lookup](TPortFault fault, const std::string& path, int error = 0) {
    lookup.Path.clear();
    lookup.Failure.Fault = fault;
    lookup.Failure.Path = path;
    lookup.Failure.Errno = error;
    return lookup;
  };
  if (name.empty() || name.find('\0') != std::string::npos)
    return fail(TPortFault::BadName, {});
  if (name.find('/') != std::string::npos) {
    lookup.Path = name;
    return lookup;
  }
  if (!IsPlainName(name))
    return fail(TPortFault::BadName, {});

  const std::string runtime = RuntimePortsDir();
  std::string stale;
  for (const std::string& dir : {runtime, ConfigPortsDir()}) {
    if (dir.empty())
      continue;
    const std::string entry = FindAlias(dir, name);
    if (entry.empty())
      continue;
    const std::string path = dir + "/" + entry;
    if (!IsTrustedDir(dir))
      return fail(TPortFault::UnsafeAliasDir, dir);
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
      return fail(TPortFault::AliasNotADevice, path);
    failure.Target = LinkTarget(path);
    if (dir == runtime && !PublisherRuns(dir, entry)) {
      stale = path;
      continue;
    }
    struct stat device {};
    if (stat(path.c_str(), &device) != 0)
      return fail(TPortFault::DanglingAlias, path, errno);
    if (!S_ISCHR(device.st_mode))
      return fail(TPortFault::AliasNotADevice, path);
    lookup.Path = path;
    return lookup;
  }
  if (!stale.empty()) {
    // Only the runtime alias was found, so Target is still its own.
    return fail(TPortFault::StaleAlias, stale);
  }
  failure.Target.clear();
  if (const int number = ComNumber(name))
    lookup.Path = "/dev/ttyS" + std::to_string(number - 1);
  else
    lookup.Path = "/dev/" + name;
  return lookup;
}

std::string DevicePathForPort(const std::string& name) {
  return LookUpPort(name).Path;
}

std::vector<std::string> PortAliasNames() {
  std::set<std::string> names;
  const std::string runtime = RuntimePortsDir();
  for (const std::string& dir : {runtime, ConfigPortsDir()}) {
    if (dir.empty() || !IsTrustedDir(dir))
      continue;
    DIR* entries = opendir(dir.c_str());
    if (entries == nullptr)
      continue;
    while (const dirent* entry = readdir(entries)) {
      const std::string name = entry->d_name;
      if (name[0] == '.' || !IsDeviceAlias(dir + "/" + name))
        continue;
      if (dir != runtime || PublisherRuns(dir, name))
        names.insert(name);
    }
    closedir(entries);
  }
  return {names.begin(), names.end()};
}

bool PublishPortAlias(const std::string& name, const std::string& target, std::string& error) {
  if (!IsPlainName(name)) {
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
  if (!MakePrivateDir(Parent(dir), error) || !MakePrivateDir(dir, error) ||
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
  if (!IsPlainName(name))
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

std::vector<TPublishedPort> PublishedElsewhere(const std::string& typed) {
  const std::string name = TrimmedPortName(typed);
  std::vector<TPublishedPort> found;
  if (!IsPlainName(name))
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
    const std::string entry = FindAlias(dir, name);
    if (entry.empty() || !IsDeviceAlias(dir + "/" + entry) || !PublisherRuns(dir, entry))
      continue;
    TPublishedPort port;
    port.Alias = dir + "/" + entry;
    port.Target = LinkTarget(port.Alias);
    port.RuntimeDir = Parent(Parent(dir));
    found.push_back(port);
  }
  return found;
}

std::string PublishedElsewhereText(const std::string& typed) {
  const std::vector<TPublishedPort> found = PublishedElsewhere(typed);
  if (found.empty())
    return {};
  const TPublishedPort& port = found.front();
  const std::string runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
  return "A simulator publishes " + TrimmedPortName(typed) + " as " + port.Alias +
         ", where this program does not look (" +
         (runtime.empty() ? std::string("XDG_RUNTIME_DIR is not set here")
                          : "XDG_RUNTIME_DIR is " + runtime + " here") +
         "): run it with XDG_RUNTIME_DIR=" + port.RuntimeDir +
         (port.Target.empty() ? std::string() : ", or give the port as " + port.Target) + ".";
}
