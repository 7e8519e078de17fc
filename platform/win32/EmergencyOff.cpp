#include "EmergencyOff.h"

#include "CommApi.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {

std::atomic<bool> Installed{false};
std::atomic<void*> Port{nullptr};
std::atomic<const char*> Command{nullptr};
std::atomic<std::size_t> CommandSize{0};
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
  Command = command.data();
  CommandSize = command.size();
  if (Installed.exchange(true))
    return;
  PreviousFilter = SetUnhandledExceptionFilter(OnCrash);
  std::signal(SIGABRT, OnAbort);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  std::atexit(AtExit);
}

void EmergencyPortOpened(void* handle) {
  if (Installed)
    Port = handle;
}

void EmergencyPortClosed(void* handle) {
  void* expected = handle;
  Port.compare_exchange_strong(expected, nullptr);
}

void WriteEmergencyOff() {
  // Taken, so that a second ending (a crash at exit) does not write it again.
  void* const handle = Port.exchange(nullptr);
  const char* const command = Command;
  if (handle == nullptr || command == nullptr)
    return;
  const DWORD saved = GetLastError();
  DWORD done = 0;
  WriteOverlapped(handle, reinterpret_cast<const std::uint8_t*>(command),
                  static_cast<DWORD>(CommandSize.load()), 500, done);
  SetLastError(saved);
}
