#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

// The outputs' guardian: a small process of the program's own, started as
// the port opens, that holds the port beside the program and one end of a
// socket pair from it. Told "released" (the program has switched the outputs off
// itself, or closes a port on which it switched nothing on), it lets go of
// the port and ends. If the socket closes without that, the program ended
// without running its own ending (kill -9, the out-of-memory killer, _exit
// from a library, a display plugin that gives up): it writes the command to
// the port, puts the line's settings back as the port opened with them and
// ends. It never reads the port and never writes anything else to it; it
// waits in poll(2) with no timeout, so idle it costs nothing. It ignores the
// terminal's and the session's signals (the program ends itself on those)
// and lives in a process group of its own, so that a signal meant for the
// program's job does not take it too.
struct TGuardian {
  pid_t Pid = -1;
  int Socket = -1; // the program's end
};

// The guardian's program as installed beside the running program's
// (../libexec/tessaloom/tessaloom-guard from the directory it runs from, as
// in the build tree); empty where there is none.
std::string GuardianProgram();

// Starts the guardian for the open terminal `port`: `program` run with what
// it needs (at most 255 bytes of command, and the line's settings as they
// are now), so that it keeps none of this process's memory; where `program`
// is empty or cannot be run, a fork of this process. False, with errno set,
// if neither could start.
bool StartGuardian(int port, std::string_view command, TGuardian& guardian,
                   const std::string& program);

// Tells the guardian that the outputs are off, without waiting for it: it
// lets go of the port and ends. Async-signal-safe.
void TellGuardianReleased(int socket);

// Tells it, then waits at most waitMs for it to have let go of the port
// (killing it if it has not), and reaps it. For an orderly close.
void ReleaseGuardian(TGuardian& guardian, int waitMs);

// The byte that means "released".
inline constexpr char GuardianReleased = 'R';

// The guardian's program: the port on descriptor 3, the socket on 4, and on
// the socket first what StartGuardian sent. Runs until it is released or the
// socket closes; returns only if what came first is not that (status 2).
int RunGuardianProgram();
