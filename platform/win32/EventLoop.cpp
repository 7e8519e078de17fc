#include "EventLoop.h"

#include "ConsoleSignals.h"
#include "EmergencyOff.h"
#include "Win32Clock.h"

#include <atomic>
#include <windows.h>

namespace {

// Shared with the console control handler, which runs on a thread that
// Windows starts: bit n stands for signal n.
std::atomic<std::uint32_t> Watched{0};
std::atomic<std::uint32_t> Pending{0};
std::atomic<bool> WatchLive{false};
std::atomic<unsigned> Caught{0};
HANDLE WakeEvent = nullptr;     // manual-reset: a signal is pending
HANDLE ReleasedEvent = nullptr; // manual-reset: no watch, the program has done its part

using ConsoleSignals::Bit;

int SignalFor(DWORD type) {
  return ConsoleSignals::SignalFor(type, Watched);
}

} // namespace

int __stdcall ConsoleControlEvent(unsigned long type) {
  const int signal = SignalFor(type);
  if (!WatchLive || (Watched & Bit(signal)) == 0)
    return FALSE;
  Caught.fetch_add(1);
  Pending.fetch_or(Bit(signal));
  SetEvent(WakeEvent);
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    WaitForSingleObject(ReleasedEvent, 4500);
    WriteEmergencyOff();
  }
  return TRUE;
}

unsigned SignalsCaught() {
  return Caught.load();
}

THandleWatch::THandleWatch(TEventLoop& loop, void* handle, std::function<void()> handler)
    : TLoopWatch(loop.FCore), FLoop(&loop), FHandle(handle), FHandler(std::move(handler)) {}

THandleWatch::~THandleWatch() {
  if (FLoop)
    FLoop->Forget(this);
}

void THandleWatch::SetHandle(void* handle) {
  if (handle != FHandle) {
    FHandle = handle;
    Changed();
  }
}

TSignalWatch::~TSignalWatch() {
  Watched = 0;
  WatchLive = false;
  FWatch.reset();
  // The handler stays installed (removing it while it waits would be a
  // race); it passes every event on from now on.
  SetEvent(ReleasedEvent);
}

TEventLoop::TEventLoop(TTickClock* clock)
    : FOwnClock(clock ? nullptr : std::make_unique<TWin32Clock>()),
      FCore(clock ? *clock : *FOwnClock, [this] { FWatches.Compact(); }),
      FWake(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

TEventLoop::~TEventLoop() {
  // Whatever outlives the loop must not reach back into it.
  for (THandleWatch* watch : FWatches)
    if (watch) {
      watch->FLoop = nullptr;
      TLoopCore::Detach(*watch);
    }
  if (FWake != nullptr)
    CloseHandle(FWake);
}

void TEventLoop::Wake() {
  if (FWake != nullptr)
    SetEvent(FWake);
}

std::uint32_t TEventLoop::Now() {
  return FCore.Now();
}

std::unique_ptr<TTimer> TEventLoop::CreateTimer() {
  return FCore.CreateTimer();
}

int TEventLoop::TimerWait() {
  return FCore.TimerWait();
}

std::unique_ptr<THandleWatch> TEventLoop::WatchHandle(void* handle, std::function<void()> handler) {
  std::unique_ptr<THandleWatch> watch(new THandleWatch(*this, handle, std::move(handler)));
  FWatches.Add(watch.get());
  return watch;
}

std::unique_ptr<TSignalWatch> TEventLoop::WatchSignals(const std::vector<int>& signals,
                                                       std::function<void(int)> handler) {
  if (WatchLive.exchange(true))
    return nullptr;
  // Made once for the process: the console handler may still use them after
  // a watch has gone.
  static const bool made = [] {
    WakeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ReleasedEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    return WakeEvent != nullptr && ReleasedEvent != nullptr &&
           SetConsoleCtrlHandler(ConsoleControlEvent, TRUE) != 0;
  }();
  if (!made) {
    WatchLive = false;
    return nullptr;
  }
  std::uint32_t mask = 0;
  for (const int signal : signals)
    mask |= Bit(signal);
  ResetEvent(ReleasedEvent);
  Pending = 0;
  ResetEvent(WakeEvent);
  Watched = mask;
  std::unique_ptr<TSignalWatch> watch(new TSignalWatch);
  watch->FWatch = WatchHandle(WakeEvent, [handler = std::move(handler)] {
    // Reset before taking, so that a signal noted meanwhile wakes the next round.
    ResetEvent(WakeEvent);
    const std::uint32_t pending = Pending.exchange(0);
    for (int signal = 0; signal < 32; ++signal)
      if ((pending & Bit(signal)) != 0 && handler)
        handler(signal);
  });
  return watch;
}

bool TEventLoop::RunOnce(int timeoutMs) {
  TLoopCore::TRound round(FCore);
  const int wait = FCore.RoundWait(timeoutMs);

  std::vector<HANDLE> handles;
  std::vector<TLoopCore::TReport> waited;
  for (THandleWatch* watch : FWatches)
    if (watch && watch->Enabled() && watch->FHandle != nullptr && handles.size() < MaxHandles) {
      handles.push_back(watch->FHandle);
      waited.push_back(TLoopCore::ReportOf(*watch));
    }
  // Last, so that the first signalled handle the wait names is a watch's
  // whenever one is; it is what wakes a round with nothing else to wait for.
  const std::size_t watched = handles.size();
  if (FWake != nullptr)
    handles.push_back(FWake);

  const DWORD timeout = wait < 0 ? INFINITE : static_cast<DWORD>(wait);
  DWORD result = WAIT_TIMEOUT;
  if (handles.empty())
    Sleep(timeout == INFINITE ? 0 : timeout); // no wake-up could be made: never for ever
  else
    result =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout);

  // The wait names the first signalled handle only, and has reset it if it
  // is an auto-reset event; the later ones are looked at one by one, each
  // just before its handler would run, so that a report taken is delivered.
  // A failed wait means that a handle cannot be waited on: each is looked
  // at, and the one that fails is dropped with its owner told.
  std::size_t first = watched;
  if (result < WAIT_OBJECT_0 + watched)
    first = result - WAIT_OBJECT_0;
  else if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + watched)
    first = result - WAIT_ABANDONED_0;
  else if (result == WAIT_FAILED)
    first = 0;
  bool dropped = false;
  for (std::size_t i = first; i < watched; ++i) {
    // Destroyed, or changed by an earlier handler of this round; a watch made
    // since, even at a destroyed one's address, has a generation of its own.
    FCore.Deliver(FWatches, waited[i], [&](THandleWatch& watch) {
      const DWORD state =
          i == first && result != WAIT_FAILED ? WAIT_OBJECT_0 : WaitForSingleObject(handles[i], 0);
      if (state == WAIT_FAILED) {
        round.Busy();
        dropped = true;
        FCore.Fail(watch);
      } else if (state == WAIT_OBJECT_0 || state == WAIT_ABANDONED_0) {
        if (const auto handler = watch.FHandler) {
          round.Busy();
          handler();
        }
      }
    });
  }
  if (result == WAIT_FAILED && !dropped)
    return false;
  if (FCore.FireDueTimers())
    round.Busy();
  return true;
}

int TEventLoop::Run() {
  return FCore.Run([this] { return RunOnce(-1); });
}

void TEventLoop::Quit(int code) {
  FCore.Quit(code);
}
