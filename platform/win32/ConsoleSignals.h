#pragma once

#include <csignal>
#include <cstdint>
#include <windows.h>

// The console's close arrives as the hang-up it is on a terminal, under the
// number POSIX gives it, so that a program watches the same signals on both.
#ifndef SIGHUP
#define SIGHUP 1
#endif

// The console's control events under the signal numbers a POSIX program
// watches, for the loop's signal watch and the window's signal pipe alike.
namespace ConsoleSignals {

// Signal n's bit in a set of signals.
inline std::uint32_t Bit(int signal) {
  return signal >= 0 && signal < 32 ? 1u << signal : 0;
}

// Ctrl-C as SIGINT, Ctrl-Break as SIGBREAK where that is watched and SIGINT
// otherwise, the console closed as SIGHUP, log-off and shut-down as SIGTERM.
inline int SignalFor(DWORD type, std::uint32_t watched) {
  switch (type) {
  case CTRL_C_EVENT:
    return SIGINT;
  case CTRL_BREAK_EVENT:
    return (watched & Bit(SIGBREAK)) != 0 ? SIGBREAK : SIGINT;
  case CTRL_CLOSE_EVENT:
    return SIGHUP;
  default: // log-off, shut-down
    return SIGTERM;
  }
}

} // namespace ConsoleSignals
