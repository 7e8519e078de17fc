#pragma once

#include "SerialPort.h"

#include <string>
#include <vector>

// Maps a port name as the user types it to a device path. Spaces and tabs
// around the name are dropped first.
//  - A name that contains "/" is a path and is used as typed.
//  - A name without "/" is first looked up as an alias, a symlink in
//    RuntimePortsDir() (where the box simulator publishes), then in
//    ConfigPortsDir() (where a user maps "COM4" to a stable
//    /dev/serial/by-id/... path). "COM1" to "COM256" find their alias in any
//    letter case. A name that has an alias is opened through it or not at
//    all: the alias must lie in a directory that belongs to the user and
//    that nobody else may write to, and lead to a character device; the path
//    is then the alias's own path. A runtime alias counts only while the
//    program that published it runs; a stale one is passed over for the
//    config alias, and fails when there is none.
//  - Otherwise "COM1" to "COM256", in any letter case, map to /dev/ttyS0 to
//    /dev/ttyS255, as Wine and Cygwin do, and any other name X to /dev/X.
//    Only the plain decimal numbers count: "COM0", "COM01" and "COM257" are
//    other names and map to /dev/COM0 and so on.
//  - An empty name, ".", ".." and any name holding a NUL byte lead nowhere.
// On failure Path is empty and Failure says why, with the alias in its Path.
struct TPortLookup {
  std::string Path;
  TPortFailure Failure;
};
TPortLookup LookUpPort(const std::string& name);
// LookUpPort's path: empty when the name leads to no device.
std::string DevicePathForPort(const std::string& name);

// The name without the spaces and tabs around it.
std::string TrimmedPortName(const std::string& name);

// The aliases a user may pick: those of the config directory and those a
// running program has published, each name once, in name order.
std::vector<std::string> PortAliasNames();

// $XDG_RUNTIME_DIR, or where it is unset or not an absolute path a
// directory of the user's own, ${TMPDIR:-/tmp}/tessaloom-UID, which
// PublishPortAlias makes with mode 0700 and which must stay private.
std::string RuntimeDir();
// RuntimeDir()/tessaloom/ports.
std::string RuntimePortsDir();
// ${XDG_CONFIG_HOME:-$HOME/.config}/tessaloom/ports, or empty without either.
std::string ConfigPortsDir();

// Makes RuntimePortsDir()/name a symlink to target (an absolute path), so that
// DevicePathForPort(name) finds it. Creates the directories with mode 0700 and
// refuses to use them when they are not the user's own or others may write to
// them. The process holds a lock on RuntimePortsDir()/.name.lock from then on,
// until RemovePortAlias or its end: the alias counts only while it does. An
// alias whose publisher has ended is replaced atomically; one that another
// running process holds is not. The name must not be empty, ".", "..", or
// hold "/" or NUL. On failure returns false and says why in error.
bool PublishPortAlias(const std::string& name, const std::string& target, std::string& error);

// Removes RuntimePortsDir()/name if it is a symlink, and when target is not
// empty only while the link still leads to target, so that an alias that a
// later publisher has put in its place survives. Releases this process's lock
// on the name.
void RemovePortAlias(const std::string& name, const std::string& target = {});

// A port name that a running program publishes in another runtime directory
// than RuntimeDir(): a box started in a desktop session, for a program run
// under su, sudo or ssh, where XDG_RUNTIME_DIR differs or is unset.
struct TPublishedPort {
  std::string Alias;      // the alias's path
  std::string Target;     // where it leads, e.g. /dev/pts/4
  std::string RuntimeDir; // the runtime directory it lies in
};
// Looks in /run/user/* and /tmp/tessaloom-* (those this user may read).
std::vector<TPublishedPort> PublishedElsewhere(const std::string& name);
// What to do about the first of them, on one line; empty when there is none.
std::string PublishedElsewhereText(const std::string& name);
