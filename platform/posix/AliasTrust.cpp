#include "AliasTrust.h"

#include "PortNames.h"

#include <unistd.h>

bool IsPrivate(const struct stat& info) {
  return info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string LinkTarget(const std::string& path) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
    return {};
  std::string target(static_cast<std::size_t>(link.st_size) + 1, '\0');
  const ssize_t length = readlink(path.c_str(), target.data(), target.size());
  target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return target;
}

std::string ParentDir(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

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
  if (stat(ParentDir(dir).c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode) || !IsPrivate(parent))
    return false;
  return ParentDir(ParentDir(dir)) != OwnRuntimeDir() || IsPrivateDir(OwnRuntimeDir());
}

bool IsDeviceAlias(const std::string& path) {
  struct stat link {};
  struct stat target {};
  return lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
         stat(path.c_str(), &target) == 0 && S_ISCHR(target.st_mode);
}
