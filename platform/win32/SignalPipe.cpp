/*
 * Carries console control events from the thread Windows runs the handler on to the program's
 * loop. The handler sets a bit in Pending and then the event; Take, on the loop's side, clears one
 * bit per call. The state is global because the handler gets no object, and Live lets one pipe at
 * a time own it.
 */
#include "SignalPipe.h"

#include "ConsoleSignals.h"
#include "EmergencyOff.h"

#include <windows.h>

namespace {

// Shared with the control handler's thread: bit n stands for signal n.
std::atomic<std::uint32_t> Caught{0};
std::atomic<std::uint32_t> Pending{0};
std::atomic<bool> Live{false};
std::atomic<HANDLE> Event{nullptr};
HANDLE Released = nullptr; // manual-reset: set while no pipe holds the program

using ConsoleSignals::Bit;

} // namespace

int __stdcall TSignalPipe::ControlEvent(unsigned long type) {
  const int signal = ConsoleSignals::SignalFor(type, Caught);
  // FALSE hands the event to the next handler, in the end Windows' own, which ends the program.
  if (!Live || (Caught & Bit(signal)) == 0)
    return FALSE;
  // The bit comes before the event, so a loop that wakes finds the signal there.
  Pending.fetch_or(Bit(signal));
  if (HANDLE event = Event)
    SetEvent(event);
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    // The emergency write follows whether the pipe was destroyed or the time ran out.
    WaitForSingleObject(Released, 4500);
    WriteEmergencyOff();
  }
  return TRUE;
}

TSignalPipe::TSignalPipe(std::initializer_list<int> caught)
    : TSignalPipe(std::vector<int>(caught)) {}

TSignalPipe::TSignalPipe(const std::vector<int>& caught) {
  bool expected = false;
  if (!Live.compare_exchange_strong(expected, true))
    return;
  // Made once and kept for later pipes; a handler may still be waiting on it when a pipe goes.
  if (!Released)
    Released = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  FEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!FEvent || !Released) {
    Live = false;
    return;
  }
  std::uint32_t bits = 0;
  for (const int signal : caught)
    bits |= Bit(signal);
  Caught = bits;
  // Signals left over from an earlier pipe must not reach this one.
  Pending = 0;
  Event = FEvent;
  ResetEvent(Released);
  // Installed last, when all that the handler reads is in place.
  if (!SetConsoleCtrlHandler(&TSignalPipe::ControlEvent, TRUE)) {
    SetEvent(Released);
    Event = nullptr;
    Caught = 0;
    CloseHandle(FEvent);
    FEvent = nullptr;
    Live = false;
    return;
  }
  FCatching = true;
}

TSignalPipe::~TSignalPipe() {
  if (!FCatching)
    return;
  SetConsoleCtrlHandler(&TSignalPipe::ControlEvent, FALSE);
  Caught = 0;
  Event = nullptr;
  // A close, log-off or shut-down waiting in the handler may now end the
  // program: its part is done.
  SetEvent(Released);
  CloseHandle(FEvent);
  // Last, so that no new pipe can take over the shared state while it is being cleared.
  Live = false;
}

TReadiness TSignalPipe::Readiness() const {
  if (!FCatching)
    return {};
  return {TReadiness::TKind::Handle, reinterpret_cast<std::intptr_t>(FEvent)};
}

// One wake-up may stand for several signals, so call this until it returns 0.
int TSignalPipe::Take() {
  std::uint32_t pending = Pending.load();
  while (pending != 0) {
    // Keeps only the lowest set bit: with signals 2 and 15 waiting, 0x8004 gives 0x0004, hence
    // signal 2.
    const std::uint32_t lowest = pending & (~pending + 1);
    // If the handler added a bit meanwhile, the exchange fails, reloads pending and the lowest is
    // picked again.
    if (Pending.compare_exchange_weak(pending, pending & ~lowest)) {
      int signal = 0;
      while ((1u << signal) != lowest)
        ++signal;
      return signal;
    }
  }
  return 0;
}
