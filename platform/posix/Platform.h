#pragma once

// This system's side of the seam, under the names every backend gives them,
// for every program: the serial port and clock, the ports the selector
// offers and why one failed to open, the watch for adapters that come and
// go, all-off at a crash, and signals as bytes on a pipe. The programs
// without Qt add LoopPlatform.h.

#include "DeviceWatch.h"
#include "EmergencyOff.h"
#include "PortChoice.h"
#include "PortFailureText.h"
#include "PortNames.h"
#include "PosixClock.h"
#include "PosixSerialPort.h"
#include "SerialDevices.h"
#include "SignalPipe.h"

#include <string>
#include <vector>

using TSystemSerialPort = TPosixSerialPort;
using TSystemClock = TPosixClock;

// The directories whose changes mean the port list may have changed: where
// a simulator publishes its alias and where the user keeps theirs
// (RuntimePortsDir, ConfigPortsDir), those that can be named at all.
std::vector<std::string> PortAliasDirectories();

// What to add when the box on this port never answered: where a simulator
// publishes the name where this program did not look, or nothing.
std::string NoAnswerHint(const std::string& name);
