#pragma once

#include <string>

// Maps a port name as the user types it to a device path.
//  - A name that contains "/" is a path and is used as typed.
//  - A name without "/" is first looked up as a symlink in RuntimePortsDir()
//    (where the box simulator publishes), then in ConfigPortsDir() (where a
//    user maps "COM4" to a stable /dev/serial/by-id/... path). A directory is
//    used only when it belongs to the user and nobody else may write to it,
//    and a link only when it leads to a character device.
//  - Otherwise "COM1" to "COM256", in any letter case, map to /dev/ttyS0 to
//    /dev/ttyS255, as Wine and Cygwin do, and any other name X to /dev/X.
std::string DevicePathForPort(const std::string& name);

// $XDG_RUNTIME_DIR/tessaloom/ports, or empty when XDG_RUNTIME_DIR is unset.
std::string RuntimePortsDir();
// ${XDG_CONFIG_HOME:-$HOME/.config}/tessaloom/ports, or empty without either.
std::string ConfigPortsDir();
