#pragma once

#include "SerialPort.h"

#include <csignal>
#include <initializer_list>
#include <vector>

// Signals turned into bytes on a pipe, for an event loop to watch: the
// handler only writes the signal's number to the pipe (async-signal-safe,
// errno kept as it was), and whoever watches Descriptor() calls Take() on
// the loop's thread. One per process at a time; destroying it puts back
// the actions the signals had before. A call that a caught signal
// interrupts fails with EINTR; it is not restarted.
class TSignalPipe {
public:
  // Catches these signals. If another TSignalPipe is alive, or the pipe or
  // an action cannot be set, it catches none, Descriptor() is -1 and errno
  // tells why.
  explicit TSignalPipe(std::initializer_list<int> caught);
  explicit TSignalPipe(const std::vector<int>& caught);
  ~TSignalPipe();
  TSignalPipe(const TSignalPipe&) = delete;
  TSignalPipe& operator=(const TSignalPipe&) = delete;

  // The pipe's read end, non-blocking and closed on exec; -1 if catching
  // failed.
  int Descriptor() const { return FPipe[0]; }
  // The same, for whatever waits on a TReadiness; None if catching failed.
  TReadiness Readiness() const {
    return FPipe[0] < 0 ? TReadiness{} : TReadiness{TReadiness::TKind::Descriptor, FPipe[0]};
  }
  // The next signal caught, in the order they came; 0 when none waits. A
  // signal that came while the pipe was full is lost, as a repeat of one
  // still waiting would be.
  int Take();

private:
  void Release();

  int FPipe[2] = {-1, -1};
  std::vector<int> FSignals;
  std::vector<struct sigaction> FPrevious;
};

// How many signals a TSignalPipe has caught since the program began, for
// code that cannot wait for the loop to hear of them (a greeting of the box
// that is still going on).
unsigned SignalsCaught();
