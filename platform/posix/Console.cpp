/*
 * Tests standard output for a terminal and changes the process's signal dispositions.
 */
#include "Console.h"

#include <csignal>
#include <initializer_list>
#include <unistd.h>

bool EnableConsoleEscapes() {
  return isatty(STDOUT_FILENO) == 1;
}

void IgnoreBrokenPipe() {
  std::signal(SIGPIPE, SIG_IGN);
}

void EndAsSignalled(int status) {
  for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGPIPE})
    if (status == 128 + signal) {
      // An ignored SIGPIPE would otherwise be raised without effect.
      std::signal(signal, SIG_DFL);
      std::raise(signal);
    }
}
