#pragma once

#include "SerialPort.h"

#include <string>

// For a person: what was tried, why it failed and what to do about it, as
// lines of their own (no trailing newline). Looks at the machine as it is
// now: the device's group and whether the user is in it, the serial ports
// that are present. Empty when there is no failure to tell.
std::string PortFailureText(const TPortFailure& failure);

// The same text on one line, for standard error.
std::string PortFailureLine(const TPortFailure& failure);
