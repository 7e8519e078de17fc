#pragma once

#include "PortLookup.h"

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
TPortLookup LookUpPort(const std::string& name);
// LookUpPort's path: empty when the name leads to no device.
std::string DevicePathForPort(const std::string& name);

// The aliases a user may pick: those of the config directory and those a
// running program has published, each name once, in name order.
std::vector<std::string> PortAliasNames();

// $XDG_RUNTIME_DIR, or where it is unset or not an absolute path a
// directory of the user's own, OwnRuntimeDir(), which a publisher makes with
// mode 0700 and which must stay private.
std::string RuntimeDir();
// ${TMPDIR:-/tmp}/tessaloom-UID: the private runtime directory used where
// XDG_RUNTIME_DIR is not set, in the temporary directory, as tmux and
// ssh-agent keep theirs.
std::string OwnRuntimeDir();
// RuntimeDir()/tessaloom/ports.
std::string RuntimePortsDir();
// ${XDG_CONFIG_HOME:-$HOME/.config}/tessaloom/ports, or empty without either.
std::string ConfigPortsDir();
// The directories whose changes mean the port list may have changed: where
// a simulator publishes its alias and where the user keeps theirs
// (RuntimePortsDir, ConfigPortsDir), those that can be named at all.
std::vector<std::string> PortAliasDirectories();

// A name that stays inside a ports directory when appended to it: not empty,
// ".", "..", and without "/" or NUL.
bool IsPlainPortName(const std::string& name);
// The entry of dir that is the alias of name: name itself, or for COMn the
// same port in another letter case. Empty when there is none.
std::string FindPortAlias(const std::string& dir, const std::string& name);
