#include "DeviceWatch.h"

#include <libudev.h>
#include <unistd.h>

TDeviceWatch::TDeviceWatch() : FUdev(udev_new()) {
  if (FUdev == nullptr)
    return;
  // udevd announces a device once its links and permissions are in place.
  const bool daemon = access("/run/udev/control", F_OK) == 0;
  FMonitor = udev_monitor_new_from_netlink(FUdev, daemon ? "udev" : "kernel");
  if (FMonitor == nullptr)
    return;
  if (udev_monitor_filter_add_match_subsystem_devtype(FMonitor, "tty", nullptr) < 0 ||
      udev_monitor_enable_receiving(FMonitor) < 0) {
    udev_monitor_unref(FMonitor);
    FMonitor = nullptr;
  }
}

TDeviceWatch::~TDeviceWatch() {
  if (FMonitor != nullptr)
    udev_monitor_unref(FMonitor);
  if (FUdev != nullptr)
    udev_unref(FUdev);
}

TReadiness TDeviceWatch::Readiness() const {
  if (FMonitor == nullptr)
    return {};
  return {TReadiness::TKind::Descriptor, udev_monitor_get_fd(FMonitor)};
}

bool TDeviceWatch::TakeEvents() {
  if (FMonitor == nullptr)
    return false;
  bool any = false;
  // The monitor's socket does not block: this ends with the queue.
  while (udev_device* device = udev_monitor_receive_device(FMonitor)) {
    any = true;
    udev_device_unref(device);
  }
  return any;
}
