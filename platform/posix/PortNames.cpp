/*
 * Turns what a user types as a port into a device path, and lists the aliases that can be offered
 * instead. The environment is read anew on each call to find two alias directories, a runtime one
 * and a configured one, and nothing is cached between calls. A lookup tries the runtime directory
 * first, then the configured one, and falls back to a plain /dev path when neither has an entry.
 * Listing applies the same trust and publisher checks, but skips what fails them where a lookup
 * reports a fault.
 */
#include "PortNames.h"

#include "AliasLock.h"
#include "AliasTrust.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <set>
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

} // namespace

bool IsPlainPortName(const std::string& name) {
  // The length 2 is given because a plain literal would end at its NUL, and only "/" would be
  // searched for.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

std::string OwnRuntimeDir() {
  std::string tmp = AbsoluteEnv("TMPDIR");
  // With TMPDIR=/var/tmp/ and user 1000 this ends as /var/tmp/tessaloom-1000. A lone "/" survives
  // the loop and is then replaced by /tmp.
  while (tmp.size() > 1 && tmp.back() == '/')
    tmp.pop_back();
  if (tmp.empty() || tmp == "/")
    tmp = "/tmp";
  return tmp + "/tessaloom-" + std::to_string(geteuid());
}

std::string FindPortAlias(const std::string& dir, const std::string& name) {
  struct stat info {};
  // lstat does not follow the link, so a dangling alias is still found and LookUpPort can report
  // it.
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

TPortLookup LookUpPort(const std::string& typed) {
  TPortLookup lookup;
  TPortFailure& failure = lookup.Failure;
  const std::string name = TrimmedPortName(typed);
  failure.Name = name;
  // Name and Target stay as they are, so a failure after the link was read still tells where it
  // led.
  const auto fail = [&lookup](TPortFault fault, const std::string& path, int error = 0) {
    lookup.Path.clear();
    lookup.Failure.Fault = fault;
    lookup.Failure.Path = path;
    lookup.Failure.Errno = error;
    return lookup;
  };
  // The NUL check comes before the one for "/", since a path holding a NUL would be cut short when
  // passed on as a C string.
  if (name.empty() || name.find('\0') != std::string::npos)
    return fail(TPortFault::BadName, {});
  if (name.find('/') != std::string::npos) {
    lookup.Path = name;
    return lookup;
  }
  if (!IsPlainPortName(name))
    return fail(TPortFault::BadName, {});

  const std::string runtime = RuntimePortsDir();
  std::string stale;
  for (const std::string& dir : {runtime, ConfigPortsDir()}) {
    if (dir.empty())
      continue;
    const std::string entry = FindPortAlias(dir, name);
    if (entry.empty())
      continue;
    const std::string path = dir + "/" + entry;
    // Checked only once the directory has an entry for the name, so an untrusted directory without
    // one does not block the lookup.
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
    // Unlike the lstat above, stat follows the link: it fails if the target is gone.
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
  // The set merges a name present in both directories and gives the sorted order.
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

std::vector<std::string> PortAliasDirectories() {
  std::vector<std::string> dirs;
  // Taken by value because the list's elements are const and could not be moved from.
  for (std::string dir : {RuntimePortsDir(), ConfigPortsDir()})
    if (!dir.empty())
      dirs.push_back(std::move(dir));
  return dirs;
}
