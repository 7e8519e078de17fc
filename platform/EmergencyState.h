#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

// What the emergency off of either system keeps: the command and the port
// that is open (a descriptor or a handle, None when there is none). Only
// lock-free atomics, so that a signal handler or a thread of Windows' own may
// read it; constant-initialized, so that it is there before any constructor
// of the program runs.
template <class THandle, THandle None> class TEmergencyState {
public:
  // Keeps the command; true only the first time, when the caller installs
  // its handlers.
  bool Install(std::string_view command) {
    FCommand = command.data();
    FCommandSize = command.size();
    return !FInstalled.exchange(true);
  }
  void Opened(THandle port) {
    if (FInstalled)
      FPort = port;
  }
  void Closed(THandle port) {
    THandle expected = port;
    FPort.compare_exchange_strong(expected, None);
  }
  // The port and the command to write to it, or false if there is nothing to
  // write. Taken, so that a second ending (a crash at exit) does not write it
  // again.
  bool Take(THandle& port, std::string_view& command) {
    port = FPort.exchange(None);
    const char* const text = FCommand;
    if (port == None || text == nullptr)
      return false;
    command = std::string_view(text, FCommandSize);
    return true;
  }

private:
  std::atomic<bool> FInstalled{false};
  std::atomic<THandle> FPort{None};
  std::atomic<const char*> FCommand{nullptr};
  std::atomic<std::size_t> FCommandSize{0};
};
