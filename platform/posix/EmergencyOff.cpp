#include "EmergencyOff.h"

#include "EmergencyState.h"
#include "Guardian.h"
#include "WriteWithin.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constinit TEmergencyState<int, -1> State;
std::string_view Command;
// The guardian's program; empty where there is none, and each guardian is a
// fork of this process.
std::string GuardianPath;

// The guardian of the port that is open, started and released on the thread
// that opens and closes the port; its socket also for the handlers, which
// tell it that the outputs are off.
TGuardian Guardian;
int GuardedPort = -1;
std::atomic<int> GuardianSocket{-1};
// How long an orderly close waits for the guardian to let go of the port.
constexpr int ReleaseWaitMs = 500;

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
  Command = command;
  GuardianPath = GuardianProgram();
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
  if (Command.empty())
    return;
  if (Guardian.Pid >= 0) {
    GuardianSocket = -1;
    ReleaseGuardian(Guardian, ReleaseWaitMs);
  }
  if (!StartGuardian(fd, Command, Guardian, GuardianPath)) {
    std::fprintf(stderr,
                 "%s: cannot start the outputs' guardian (%s): should this program be killed, "
                 "the outputs stay as they are.\n",
                 program_invocation_short_name, std::strerror(errno));
    return;
  }
  GuardedPort = fd;
  GuardianSocket = Guardian.Socket;
}

void EmergencyPortClosed(int fd) {
  // No handler touches the guardian's socket after this.
  State.Closed(fd);
  if (Guardian.Pid < 0 || fd != GuardedPort)
    return;
  GuardianSocket = -1;
  ReleaseGuardian(Guardian, ReleaseWaitMs);
  GuardedPort = -1;
}

void WriteEmergencyOff() {
  int fd = -1;
  std::string_view command;
  if (!State.Take(fd, command))
    return;
  const int saved = errno;
  // Never blocks for long: a line held up by its peer gets half a second.
  WriteWithin(fd, command.data(), command.size(), 500);
  // Written or not, this was the program's own ending: the guardian lets go
  // rather than writing it a second time.
  TellGuardianReleased(GuardianSocket.load());
  State.Written();
  errno = saved;
}
