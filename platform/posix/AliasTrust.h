#pragma once

#include <string>
#include <sys/stat.h>

// Whether a port alias, and the directory it lies in, may be believed: a
// directory that someone else can write to could point a port name at a
// device of their choosing.

// The user's own, and nobody else may write to it.
bool IsPrivate(const struct stat& info);
// A real directory (not a symlink) that is private.
bool IsPrivateDir(const std::string& dir);
// A ports directory whose aliases count: a private real directory in a
// private parent (reached through links or not), and inside the own runtime
// directory only while that is private too.
bool IsTrustedDir(const std::string& dir);
// A symlink that leads to a character device.
bool IsDeviceAlias(const std::string& path);
// Where the symbolic link at path leads, whatever its length; empty when it
// is no link or cannot be read.
std::string LinkTarget(const std::string& path);
// The path up to its last "/".
std::string ParentDir(const std::string& path);
