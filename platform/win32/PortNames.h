#pragma once

#include "PortChoice.h"
#include "PortLookup.h"

#include <string>
#include <vector>

// Maps a port name as the user types it to a device path. Spaces and tabs
// around the name are dropped first.
//  - "COM1" to "COM256", in any letter case, map to \\.\COM1 to \\.\COM256,
//    which Windows opens whether or not the number is below ten.
//  - A name that begins with \\.\ is a device path and is used as typed.
//  - Any other name X without a backslash maps to \\.\X, as a virtual port
//    driver may name its ports (CNCA0).
//  - An empty name, ".", "..", a name holding a NUL byte or any other
//    backslash leads nowhere: Failure says BadName.
// On failure Path is empty and Failure says why.
TPortLookup LookUpPort(const std::string& name);
// The device as a person knows it, for messages: "COM5" for " com5", which
// Windows opens as \\.\COM5; LookUpPort's path for any other name; empty
// when the name leads to no device.
std::string DevicePathForPort(const std::string& name);

// A serial port that Windows lists as present.
struct TRegistryPort {
  std::string Name;   // COM5
  std::string Device; // the driver's device: \Device\Serial0, \Device\VCP0
};
// The ports under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, in number order
// (COM2 before COM10), each once.
std::vector<TRegistryPort> RegistryPorts();

// What the port selector offers after COM1 to COM6: the present ports beyond
// those, with their device's name as the note. The root is for the POSIX
// build's fake device tree and is not used here.
std::vector<TPortChoice> PortChoices(const std::string& deviceRoot = {});

// The directories whose changes mean the port list may have changed: none,
// as Windows has no port aliases.
std::vector<std::string> PortAliasDirectories();
