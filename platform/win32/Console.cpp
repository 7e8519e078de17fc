#include "Console.h"

#include <cerrno>
#include <windows.h>

bool EnableConsoleEscapes() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (output == INVALID_HANDLE_VALUE || output == nullptr || GetConsoleMode(output, &mode) == 0)
    return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0)
    return true;
  return SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int WriteErrno(int error) {
  const DWORD cause = GetLastError();
  // Windows says "the pipe is being closed", Wine "no process is on the other end".
  return cause == ERROR_NO_DATA || cause == ERROR_BROKEN_PIPE || cause == ERROR_PIPE_NOT_CONNECTED
             ? EPIPE
             : error;
}
