#pragma once

// Everything that app/, panel/ and cli/ take from the system, on Windows.
#include "Console.h"
#include "DeviceWatch.h"
#include "EmergencyOff.h"
#include "EventLoop.h"
#include "LoopReceiveWatch.h"
#include "PortFailureText.h"
#include "PortNames.h"
#include "Win32Clock.h"
#include "Win32SerialPort.h"

using TSystemSerialPort = TWin32SerialPort;
using TSystemClock = TWin32Clock;

// What to add when the box on this port never answered; Windows has no
// published port names to point at.
inline std::string NoAnswerHint(const std::string&) {
  return {};
}
