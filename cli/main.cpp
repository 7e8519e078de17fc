// tessaloom-ctl: drives the control box from a shell or a script.

#include "CtlCommand.h"
#include "CtlSession.h"
#include "LD70909.h"
#include "LoopPlatform.h"
#include "QueuedOutput.h"
#include "ShownText.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Lines carry names from outside: a script's words, a process, a link.
void Complain(const std::string& line) {
  WriteAll(STDERR_FILENO, "tessaloom-ctl: " + ShownText(line) + "\n");
}

// A script's text, from the file or, for "-", standard input, refused when it
// is longer than maxBytes.
bool ReadScript(const std::string& name, std::size_t maxBytes, std::string& text,
                std::string& error) {
  const int fd = name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  char chunk[8192];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      error = std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0)
      break;
    text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > maxBytes) {
      error = "longer than " + std::to_string(maxBytes) + " bytes";
      ok = false;
      break;
    }
  }
  if (fd != STDIN_FILENO)
    close(fd);
  return ok;
}

// "COM4" (/dev/pts/3): the name as given and the device it leads to.
std::string PortLabel(const std::string& name) {
  const std::string path = DevicePathForPort(name);
  std::string label = "\"" + name + "\"";
  if (!path.empty() && path != name)
    label += " (" + path + ")";
  return label;
}

std::string SignalName(int signal) {
  switch (signal) {
  case SIGINT:
    return "interrupted";
  case SIGTERM:
    return "terminated";
  case SIGHUP:
    return "hung up";
  default:
    return "signal " + std::to_string(signal);
  }
}

// Connects, runs the commands and returns the exit status once all outputs
// are off and the port is closed.
int Run(TCtlInvocation& invocation) {
  TCtlSetup setup;
  setup.Port = invocation.Port;
  setup.PortLabel = PortLabel(invocation.Port);
  setup.Format = invocation.Format;
  // The table redraws itself with escape sequences.
  setup.Terminal = EnableConsoleEscapes();

  // The loop's timers and watches, the port and the clock outlive the link,
  // whose destructor still writes to the port.
  TSystemClock clock;
  TEventLoop loop(&clock);
  TLoopReceiveWatchFactory watches(loop);
  TSystemSerialPort port;
  TLDInterface link(port, clock, loop, watches);
  setup.OpenFailureReason = [&port] { return PortFailureLine(port.LastFailure()); };
  setup.NoAnswerHint = [name = invocation.Port] { return NoAnswerHint(name); };
  setup.SignalCame = [] { return SignalsCaught() != 0; };
  // What it prints never holds the loop that keeps the box safe.
  TQueuedOutput out(STDOUT_FILENO);
  TQueuedOutput err(STDERR_FILENO);
  const auto complain = [&err](const std::string& line) {
    err.Print("tessaloom-ctl: " + ShownText(line) + "\n");
  };
  bool behindSaid = false;
  TCtlSession session(
      link, loop, clock, setup, std::move(invocation.Commands),
      [&](const std::string& text) {
        const std::uint64_t dropped = out.Dropped();
        const int error = out.Print(text);
        if (out.Dropped() > dropped && !behindSaid) {
          behindSaid = true;
          complain("standard output is not read fast enough: lines are dropped");
        }
        return error;
      },
      complain);
  session.OnFinished = [&loop] { loop.Quit(); };
  // Before connecting, so that Ctrl-C during the greeting still ends with
  // all outputs off.
  const auto signals = loop.WatchSignals({SIGINT, SIGTERM, SIGHUP}, [&session](int signal) {
    session.Interrupt(128 + signal, SignalName(signal) + ": all outputs off");
  });
  if (!signals)
    complain(std::string("cannot watch for Ctrl-C: ") + std::strerror(errno));

  session.Begin();
  // A loop that fails cannot keep the box alive: no success to report.
  if (!session.Finished() && loop.Run() < 0 && !session.Finished())
    session.Interrupt(ceLost, std::string("the event loop failed (") + std::strerror(errno) +
                                  "): all outputs off");
  if (out.Dropped() > 0)
    complain("standard output fell behind: " + std::to_string(out.Dropped()) + " lines dropped");
  // The box is off: what is queued may go out now, for a while.
  if (!out.Finish())
    complain("standard output is not read: the lines still queued are lost");
  err.Finish();
  return session.ExitStatus();
}

} // namespace

int main(int argc, char** argv) {
  TCtlInvocation invocation;
  // The words of the shell it is started from.
  constexpr const TCtlShell& shell = CommandPromptShell ? CommandPrompt : PosixShell;
  if (const auto error = ParseInvocation(std::vector<std::string>(argv + 1, argv + argc),
                                         ReadScript, invocation, shell)) {
    for (const std::string& line : error->Lines())
      Complain(line);
    return ceUsage;
  }
  if (invocation.Help)
    return WriteAll(STDOUT_FILENO, CtlHelp(shell)) == 0 ? ceDone : ceOutput;
  if (invocation.Version)
    return WriteAll(STDOUT_FILENO, "tessaloom-ctl " TESSALOOM_VERSION "\n") == 0 ? ceDone
                                                                                 : ceOutput;

  // Before anything can open the port: a crash still switches the outputs off.
  InstallEmergencyOff(AllOutputsOff);
  IgnoreBrokenPipe();
  const int status = Run(invocation);
  // Ended by a signal, with the outputs off.
  EndAsSignalled(status);
  return status;
}
