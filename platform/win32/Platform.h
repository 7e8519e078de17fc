#pragma once

// What every program takes from the system, on Windows; the programs
// without Qt add LoopPlatform.h.
#include "DeviceWatch.h"
#include "EmergencyOff.h"
#include "PortFailureText.h"
#include "PortNames.h"
#include "SignalPipe.h"
#include "Win32Clock.h"
#include "Win32SerialPort.h"

using TSystemSerialPort = TWin32SerialPort;
using TSystemClock = TWin32Clock;

// What to add when the box on this port never answered; Windows has no
// published port names to point at.
inline std::string NoAnswerHint(const std::string&) {
  return {};
}
