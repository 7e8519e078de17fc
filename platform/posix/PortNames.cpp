#include "PortNames.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

std::string Parent(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

// The ports directory itself must be a real directory, not a symlink; its
// parent (tessaloom/) may be reached through links, as ~/.config often is,
// but must be private too, or the ports directory could be swapped under it.
bool IsTrustedDir(const std::string& dir) {
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !IsPrivate(info))
    return false;
  struct stat parent {};
  return stat(Parent(dir).c_str(), &parent) == 0 && S_ISDIR(parent.st_mode) && IsPrivate(parent);
}

// dir/name when it is a symlink that leads to a character device.
bool IsDeviceAlias(const std::string& path) {
  struct stat link {};
  struct stat target {};
  return lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
         stat(path.c_str(), &target) == 0 && S_ISCHR(target.st_mode);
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

} // namespace

std::string RuntimePortsDir() {
  const std::string runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
  return runtime.empty() ? std::string() : runtime + "/tessaloom/ports";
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

std::string DevicePathForPort(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos)
    return {};
  if (name.find('/') != std::string::npos)
    return name;
  if (!IsPlainName(name))
    return {};
  for (const std::string& dir : {RuntimePortsDir(), ConfigPortsDir()}) {
    if (dir.empty() || !IsTrustedDir(dir))
      continue;
    const std::string path = dir + "/" + name;
    if (IsDeviceAlias(path))
      return path;
  }
  if (const int number = ComNumber(name))
    return "/dev/ttyS" + std::to_string(number - 1);
  return "/dev/" + name;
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
  if (dir.empty()) {
    error = "XDG_RUNTIME_DIR is not set to an absolute path";
    return false;
  }
  if (!MakePrivateDir(Parent(dir), error) || !MakePrivateDir(dir, error))
    return false;

  // Made under a temporary name and renamed, so a reader never sees a
  // half-made alias and a stale one left by a crash is simply replaced.
  const std::string path = dir + "/" + name;
  const std::string temporary = dir + "/." + name + "." + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0) {
    error = SystemError("cannot create", temporary);
    return false;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    error = SystemError("cannot create", path);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

void RemovePortAlias(const std::string& name, const std::string& target) {
  const std::string dir = RuntimePortsDir();
  if (!IsPlainName(name) || dir.empty())
    return;
  const std::string path = dir + "/" + name;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
    return;
  if (!target.empty()) {
    std::string current(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), current.data(), current.size());
    if (length < 0 || current.compare(0, static_cast<std::size_t>(length), target) != 0 ||
        static_cast<std::size_t>(length) != target.size())
      return;
  }
  unlink(path.c_str());
}
