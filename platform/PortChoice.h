#pragma once

#include <string>

// A port the selector offers beyond COM1 to COM6: a serial device present on
// this machine or an alias, with a note for a person ("FTDI FT232R USB UART,
// ttyUSB0"; empty where the name says it all).
struct TPortChoice {
  std::string Name;
  std::string Details;
};
