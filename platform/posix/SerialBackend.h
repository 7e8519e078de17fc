#pragma once

// The names under which app/ builds this system's serial port and clock.
#include "PosixClock.h"
#include "PosixSerialPort.h"

using TSystemSerialPort = TPosixSerialPort;
using TSystemClock = TPosixClock;
