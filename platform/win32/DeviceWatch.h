#pragma once

#include "SerialPort.h"

// Tells when a serial device comes or goes. Windows would say so with
// WM_DEVICECHANGE to a window; a program without one has nothing to wait
// on, and the port selector looks again when it is opened.
class TDeviceWatch {
public:
  TReadiness Readiness() const { return {}; }
  bool TakeEvents() { return false; }
};
