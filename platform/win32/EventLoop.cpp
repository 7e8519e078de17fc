#include "EventLoop.h"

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

std::uint32_t Bit(int signal) {
  return signal >= 0 && signal < 32 ? 1u << signal : 0;
}

int SignalFor(DWORD type) {
  switch (type) {
  case CTRL_C_EVENT:
    return SIGINT;
  case CTRL_BREAK_EVENT:
    return (Watched & Bit(SIGBREAK)) != 0 ? SIGBREAK : SIGINT;
  case CTRL_CLOSE_EVENT:
    return SIGHUP;
  default: // log-off, shut-down
    return SIGTERM;
  }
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
    : FLoop(&loop), FHandle(handle), FGeneration(loop.FCore.NextGeneration()),
      FHandler(std::move(handler)) {}

THandleWatch::~THandleWatch() {
  if (FLoop)
    FLoop->Forget(this);
}

void THandleWatch::Changed() {
  if (FLoop)
    FGeneration = FLoop->FCore.NextGeneration();
}

void THandleWatch::SetHandle(void* handle) {
  if (handle != FHandle) {
    FHandle = handle;
    Changed();
  }
}

void THandleWatch::SetEnabled(bool enabled) {
  if (enabled != FEnabled) {
    FEnabled = enabled;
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
      FCore(clock ? *clock : *FOwnClock, [this] { FWatches.Compact(); }) {}

TEventLoop::~TEventLoop() {
  // Whatever outlives the loop must not reach back into it.
  for (THandleWatch* watch : FWatches)
    if (watch)
      watch->FLoop = nullptr;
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

  struct TWaited {
    THandleWatch* Watch;
    std::uint64_t Generation;
  };
  std::vector<HANDLE> handles;
  std::vector<TWaited> waited;
  for (THandleWatch* watch : FWatches)
    if (watch && watch->FEnabled && watch->FHandle != nullptr && handles.size() < MaxHandles) {
      handles.push_back(watch->FHandle);
      waited.push_back({watch, watch->FGeneration});
    }

  const DWORD timeout = wait < 0 ? INFINITE : static_cast<DWORD>(wait);
  std::vector<bool> ready(handles.size(), false);
  if (handles.empty()) {
    Sleep(timeout);
  } else {
    const DWORD result =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout);
    if (result == WAIT_FAILED)
      return false;
    if (result < WAIT_OBJECT_0 + handles.size()) {
      // The wait names the first signalled handle only; the later ones are
      // looked at without waiting.
      const std::size_t first = result - WAIT_OBJECT_0;
      ready[first] = true;
      for (std::size_t i = first + 1; i < handles.size(); ++i)
        ready[i] = WaitForSingleObject(handles[i], 0) == WAIT_OBJECT_0;
    }
  }

  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (!ready[i])
      continue;
    THandleWatch* watch = waited[i].Watch;
    // Destroyed, or changed by an earlier handler of this round; a watch made
    // since, even at a destroyed one's address, has a generation of its own.
    if (!FWatches.Contains(watch) || watch->FGeneration != waited[i].Generation)
      continue;
    if (const auto handler = watch->FHandler) {
      round.Busy();
      handler();
    }
  }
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
