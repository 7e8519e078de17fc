#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>
#include <thread>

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
  // Before the port is closed: from now on no emergency write starts on it,
  // and one that has (on a thread of Windows' own, a crash on another
  // thread) has ended, so that none writes to a handle being closed.
  void Closed(THandle port) {
    THandle expected = port;
    FPort.compare_exchange_strong(expected, None);
    while (FWriters.load() > 0)
      std::this_thread::yield();
  }
  // The port and the command to write to it, or false if there is nothing to
  // write. Taken, so that a second ending (a crash at exit) does not write it
  // again. Until Written, the port is not closed under the writer.
  bool Take(THandle& port, std::string_view& command) {
    // Counted before the port is taken, so that Closed, which takes it away
    // first, sees the writer.
    ++FWriters;
    port = FPort.exchange(None);
    const char* const text = FCommand;
    if (port == None || text == nullptr) {
      --FWriters;
      return false;
    }
    command = std::string_view(text, FCommandSize);
    return true;
  }
  // After a Take that returned true, once the write has ended.
  void Written() { --FWriters; }

private:
  std::atomic<bool> FInstalled{false};
  std::atomic<THandle> FPort{None};
  std::atomic<const char*> FCommand{nullptr};
  std::atomic<std::size_t> FCommandSize{0};
  std::atomic<int> FWriters{0};
};
