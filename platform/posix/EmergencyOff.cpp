#include "EmergencyOff.h"

#include "EmergencyState.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constinit TEmergencyState<int, -1> State;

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
  if (!State.Install(command))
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
  State.Opened(fd);
}

void EmergencyPortClosed(int fd) {
  State.Closed(fd);
}

void WriteEmergencyOff() {
  int fd = -1;
  std::string_view command;
  if (!State.Take(fd, command))
    return;
  const int saved = errno;
  // Never blocks for long: a line held up by its peer gets half a second.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0)
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::size_t size = command.size();
  std::size_t written = 0;
  for (int round = 0; round < 3 && written < size; ++round) {
    const ssize_t n = write(fd, command.data() + written, size - written);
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
  State.Written();
  errno = saved;
}
