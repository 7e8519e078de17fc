#pragma once

#include "PortChoice.h"

#include <string>
#include <vector>

// A serial device present on this machine.
struct TSerialDevice {
  std::string Path;   // its stable name where udev made one (/dev/serial/by-id/...), else /dev/NAME
  std::string Kernel; // ttyUSB0, ttyACM0, ttyS0
  std::string Description; // the adapter's maker and model, where it tells them
};

// The serial devices that are present, from /sys/class/tty: those with a
// driver behind them, and of the built-in UARTs (ttyS) only those whose type
// is known, since the kernel makes ttyS0..ttyS31 whether or not they exist.
// Sorted by path. `root` is put before /sys and /dev, for a fake tree.
std::vector<TSerialDevice> SerialDevices(const std::string& root = "");

// "FTDI FT232R USB UART, ttyUSB0": the maker and model, and the kernel name
// where the path does not end in it; empty when there is nothing to add.
std::string SerialDeviceDetails(const TSerialDevice& device);
// "/dev/serial/by-id/usb-FTDI... (FTDI FT232R USB UART, ttyUSB0)".
std::string DescribeSerialDevice(const TSerialDevice& device);

// What the port selector offers after COM1 to COM6: the serial devices that
// are present, then the aliases (PortAliasNames) other than COM1 to COM6.
std::vector<TPortChoice> PortChoices(const std::string& root = "");
