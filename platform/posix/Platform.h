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

using TSystemSerialPort = TPosixSerialPort;
using TSystemClock = TPosixClock;
