#pragma once

#include "SerialPort.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <vector>

// SIGHUP, the console closed, has the number POSIX gives it.
#ifndef SIGHUP
#define SIGHUP 1
#endif

// The console's control events noted for an event loop to pick up, under the
// signal numbers a POSIX program catches: Ctrl-C as SIGINT, Ctrl-Break as
// SIGBREAK where that is caught and SIGINT otherwise, the console closed as
// SIGHUP, log-off and shut-down as SIGTERM. The control handler, on a thread
// that Windows starts, only notes the signal and sets an event
// (Readiness()); whoever watches it calls Take() on the loop's thread.
// Windows ends the program once the handler of a close, log-off or shut-down
// returns, so that handler waits (up to 4.5 s of the 5 Windows gives) until
// the pipe is destroyed, by when the program has switched its outputs off.
// A window program without a console gets none of these: its log-off and
// shut-down come to its windows. One per process at a time.
class TSignalPipe {
public:
  // Catches these signals. If another TSignalPipe is alive, or the event or
  // the handler cannot be set, it catches none and Readiness() is None.
  explicit TSignalPipe(std::initializer_list<int> caught);
  explicit TSignalPipe(const std::vector<int>& caught);
  ~TSignalPipe();
  TSignalPipe(const TSignalPipe&) = delete;
  TSignalPipe& operator=(const TSignalPipe&) = delete;

  // An auto-reset event, set when a signal waits; None if catching failed.
  TReadiness Readiness() const;
  // The next signal caught, lowest number first; 0 when none waits. A repeat
  // of one still waiting is one.
  int Take();

  // What Windows calls on a control event; public for the tests, which play
  // the events Wine never sends to a program without a console.
  static int __stdcall ControlEvent(unsigned long type);

private:
  void* FEvent = nullptr;
  bool FCatching = false;
};
