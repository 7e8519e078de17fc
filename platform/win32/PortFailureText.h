#pragma once

#include "SerialPort.h"

#include <string>

// For a person: what was tried, why it failed and what to do about it, as
// lines of their own (no trailing newline). Looks at the machine as it is
// now: the serial ports that Windows lists. Empty when there is no failure
// to tell. Errno holds a Windows error code.
std::string PortFailureText(const TPortFailure& failure);

// The same text on one line, for standard error.
std::string PortFailureLine(const TPortFailure& failure);
