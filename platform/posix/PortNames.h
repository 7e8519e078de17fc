#pragma once

#include <string>

// Maps a port name as the user types it to a device path.
//  - A name that contains "/" is a path and is used as typed.
//  - A name without "/" is first looked up as a symlink in RuntimePortsDir()
//    (where the box simulator publishes), then in ConfigPortsDir() (where a
//    user maps "COM4" to a stable /dev/serial/by-id/... path). A directory is
//    used only when it belongs to the user and nobody else may write to it,
//    and a link only when it leads to a character device; the path returned
//    is then the link's own path.
//  - Otherwise "COM1" to "COM256", in any letter case, map to /dev/ttyS0 to
//    /dev/ttyS255, as Wine and Cygwin do, and any other name X to /dev/X.
//    Only the plain decimal numbers count: "COM0", "COM01" and "COM257" are
//    other names and map to /dev/COM0 and so on.
//  - An empty name, ".", ".." and any name holding a NUL byte map to "",
//    which no port opens.
std::string DevicePathForPort(const std::string& name);

// $XDG_RUNTIME_DIR/tessaloom/ports, or empty when XDG_RUNTIME_DIR is unset
// or not an absolute path.
std::string RuntimePortsDir();
// ${XDG_CONFIG_HOME:-$HOME/.config}/tessaloom/ports, or empty without either.
std::string ConfigPortsDir();

// Makes RuntimePortsDir()/name a symlink to target (an absolute path), so that
// DevicePathForPort(name) finds it. Creates the directories with mode 0700 and
// refuses to use them when they are not the user's own or others may write to
// them. An existing link of that name is replaced atomically. The name must
// not be empty, ".", "..", or hold "/" or NUL. On failure returns false and
// says why in error.
bool PublishPortAlias(const std::string& name, const std::string& target, std::string& error);

// Removes RuntimePortsDir()/name if it is a symlink, and when target is not
// empty only while the link still leads to target, so that an alias that a
// later publisher has put in its place survives.
void RemovePortAlias(const std::string& name, const std::string& target = {});
