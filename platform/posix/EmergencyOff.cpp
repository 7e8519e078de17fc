#include "EmergencyOff.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Plain atomics of int and pointer are lock-free, so a signal handler may read them.
std::atomic<bool> Installed{false};
std::atomic<int> PortFd{-1};
std::atomic<const char*> Command{nullptr};
std::atomic<std::size_t> CommandSize{0};

constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE};
// What each crash signal did before (the default, or a sanitizer's report).
struct sigaction Previous[sizeof CrashSignals / sizeof CrashSignals[0]];

void OnCrash(int signal) {
  WriteEmergencyOff();
  // With the earlier action back, the signal raised again ends the program
  // as the crash would have (a core dump, the same exit status) once this
  // handler returns; a fault re-executed does the same.
  for (std::size_t i = 0; i < sizeof CrashSignals / sizeof CrashSignals[0]; ++i)
    if (CrashSignals[i] == signal)
      sigaction(signal, &Previous[i], nullptr);
  raise(signal);
}

void AtExit() {
  WriteEmergencyOff();
}

} // namespace

void InstallEmergencyOff(std::string_view command) {
  Command = command.data();
  CommandSize = command.size();
  if (Installed.exchange(true))
    return;
  struct sigaction action {};
  action.sa_handler = OnCrash;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < sizeof CrashSignals / sizeof CrashSignals[0]; ++i)
    sigaction(CrashSignals[i], &action, &Previous[i]);
  std::atexit(AtExit);
}

void EmergencyPortOpened(int fd) {
  if (Installed)
    PortFd = fd;
}

void EmergencyPortClosed(int fd) {
  int expected = fd;
  PortFd.compare_exchange_strong(expected, -1);
}

void WriteEmergencyOff() {
  // Taken, so that a second ending (a crash at exit) does not write it again.
  const int fd = PortFd.exchange(-1);
  const char* command = Command;
  if (fd < 0 || command == nullptr)
    return;
  const int saved = errno;
  // Never blocks for long: a line held up by its peer gets half a second.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0)
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::size_t size = CommandSize;
  std::size_t written = 0;
  for (int round = 0; round < 3 && written < size; ++round) {
    const ssize_t n = write(fd, command + written, size - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      break;
    struct pollfd ready {
      fd, POLLOUT, 0
    };
    poll(&ready, 1, 250);
  }
  errno = saved;
}
