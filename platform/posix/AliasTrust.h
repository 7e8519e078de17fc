#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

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

// How far a ports directory may be believed, looked at without opening
// anything in it.
enum class TDirTrust : unsigned char {
  Missing, // it is not there (nor perhaps the directories above it)
  Trusted, // IsTrustedDir
  Foreign, // it lies in the fallback runtime directory (OwnRuntimeDir), and
           // another user made that first: nothing in it is looked at
  Unsafe,  // not IsTrustedDir: its aliases are refused
};
struct TDirCheck {
  TDirTrust Trust = TDirTrust::Missing;
  std::string Dir; // for Foreign, the fallback runtime directory
  uid_t Owner = 0; // for Foreign, its owner
};
TDirCheck CheckPortsDir(const std::string& dir);

// Opens a file of the user's own (a lock beside an alias) for reading: never
// through a link, never waiting on a FIFO or a device, and only when fstat
// shows a regular file that belongs to the user. -1 otherwise.
int OpenOwnFile(const std::string& path);

// The user name of uid for a message, escaped; "uid N" without an account.
std::string UserNameOf(uid_t uid);
