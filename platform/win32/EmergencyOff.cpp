#include "EmergencyOff.h"

#include "CommApi.h"
#include "EmergencyState.h"

#include <csignal>
#include <cstdlib>

namespace {

constinit TEmergencyState<void*, nullptr> State;
LPTOP_LEVEL_EXCEPTION_FILTER PreviousFilter = nullptr;

LONG WINAPI OnCrash(EXCEPTION_POINTERS* exception) {
  WriteEmergencyOff();
  // Then as the crash would have gone: a debugger's or Windows' report.
  return PreviousFilter != nullptr ? PreviousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int signal) {
  WriteEmergencyOff();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Called only where no handler installed later took the event: Windows then
// ends the program as soon as this returns.
BOOL WINAPI OnConsoleEvent(DWORD) {
  WriteEmergencyOff();
  return FALSE;
}

void AtExit() {
  WriteEmergencyOff();
}

} // namespace

void InstallEmergencyOff(std::string_view command) {
  if (!State.Install(command))
    return;
  PreviousFilter = SetUnhandledExceptionFilter(OnCrash);
  std::signal(SIGABRT, OnAbort);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  std::atexit(AtExit);
}

void EmergencyPortOpened(void* handle) {
  State.Opened(handle);
}

void EmergencyPortClosed(void* handle) {
  State.Closed(handle);
}

void WriteEmergencyOff() {
  void* handle = nullptr;
  std::string_view command;
  if (!State.Take(handle, command))
    return;
  const DWORD saved = GetLastError();
  DWORD done = 0;
  WriteOverlapped(handle, reinterpret_cast<const std::uint8_t*>(command.data()),
                  static_cast<DWORD>(command.size()), 500, done);
  State.Written();
  SetLastError(saved);
}
