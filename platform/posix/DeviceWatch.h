#pragma once

#include "SerialPort.h"

struct udev;
struct udev_monitor;

// Tells when a serial device comes or goes, through udev: its descriptor
// (Readiness) becomes readable, and TakeEvents then says whether a tty was among what
// arrived. Where no udev daemon runs (a container), the kernel's own events
// are taken instead, which come before any /dev/serial/by-id link would.
class TDeviceWatch {
public:
  TDeviceWatch();
  ~TDeviceWatch();
  TDeviceWatch(const TDeviceWatch&) = delete;
  TDeviceWatch& operator=(const TDeviceWatch&) = delete;

  // The monitor's descriptor; None when there is nothing to watch with.
  TReadiness Readiness() const;
  // Reads every event that has arrived, without waiting.
  bool TakeEvents();

private:
  udev* FUdev = nullptr;
  udev_monitor* FMonitor = nullptr;
};
