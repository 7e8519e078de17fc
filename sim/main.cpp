// tessaloom-box: a simulated control box on a pseudo-terminal.

#include "Console.h"
#include "ShownText.h"
#include "Simulator.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int StopPipe[2] = {-1, -1};

void OnSignal(int signal) {
  const unsigned char byte = static_cast<unsigned char>(signal);
  // Nothing to do if the pipe is full: one byte is enough to stop.
  [[maybe_unused]] const ssize_t ignored = write(StopPipe[1], &byte, 1);
}

// Lines carry paths and names from outside (the runtime directory, typed words).
void WriteLine(std::FILE* stream, const std::string& line) {
  std::fputs(ShownText(line).c_str(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

} // namespace

int main(int argc, char** argv) {
  TSimOptions options;
  std::string error;
  if (!ParseArguments(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "tessaloom-box: %s (try --help)\n", ShownText(error).c_str());
    return 2;
  }
  if (options.Help) {
    std::fputs(ProgramHelp().c_str(), stdout);
    return 0;
  }
  if (options.Version) {
    std::fputs("tessaloom-box " TESSALOOM_VERSION "\n", stdout);
    return 0;
  }

  if (pipe2(StopPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::perror("tessaloom-box: pipe");
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // Started in the background of a script (make run), the box leaves
    // Ctrl-C to the panel, which still has to send all-off to it, and is
    // stopped by the script afterwards.
    struct sigaction inherited {};
    if (signal == SIGINT && sigaction(signal, nullptr, &inherited) == 0 &&
        inherited.sa_handler == SIG_IGN)
      continue;
    sigaction(signal, &action, nullptr);
  }
  // A closed log pipe is an error on write, not the end; reading the terminal
  // from the background is an error on read, not a stop.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTTIN, SIG_IGN);

  TSimulatorSetup setup;
  setup.PortName = options.Port;
  setup.Fast = options.Fast;
  setup.Quiet = options.Quiet;
  setup.WatchdogMs = options.WatchdogMs;
  setup.Seed = static_cast<std::uint32_t>(getpid());
  setup.ConsoleFd = STDIN_FILENO;
  setup.StopFd = StopPipe[0];

  TSimulator simulator(
      setup, [](const std::string& line) { WriteLine(stdout, line); },
      [](const std::string& line) { WriteLine(stderr, line); });
  if (!simulator.Start())
    return 1;
  for (const TConsoleCommand& command : options.StartCommands)
    simulator.Perform(command);
  simulator.Run();
  return 0;
}
