#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A process that has a device open, as /proc shows it.
struct TDeviceHolder {
  pid_t Pid = 0;
  std::string Program; // /proc/PID/comm, e.g. "picocom"
  pid_t Parent = 0;
};

// The processes other than `except` with an open descriptor on the character
// device `device` (its st_rdev). Processes whose descriptors this user may
// not read (another user's, without privilege) are not seen. The outputs'
// guardian of `except` or of another holder is left out: it goes with its
// program, and only that program is there to be closed.
std::vector<TDeviceHolder> DeviceHolders(dev_t device, pid_t except,
                                         const std::string& proc = "/proc");

// "picocom (pid 4321)", several joined with ", ".
std::string DescribeHolders(const std::vector<TDeviceHolder>& holders);
