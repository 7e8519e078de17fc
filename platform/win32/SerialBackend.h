#pragma once

// The names under which the programs build this system's serial port and clock.
#include "Win32Clock.h"
#include "Win32SerialPort.h"

using TSystemSerialPort = TWin32SerialPort;
using TSystemClock = TWin32Clock;
