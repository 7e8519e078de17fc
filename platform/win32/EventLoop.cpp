#include "EventLoop.h"

#include "EmergencyOff.h"
#include "Win32Clock.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <windows.h>

namespace {

// Signed distance from a to b on the wrapping millisecond scale.
std::int32_t Until(std::uint32_t from, std::uint32_t to) {
  return static_cast<std::int32_t>(to - from);
}

// Shared with the console control handler, which runs on a thread that
// Windows starts: bit n stands for signal n.
std::atomic<std::uint32_t> Watched{0};
std::atomic<std::uint32_t> Pending{0};
std::atomic<bool> WatchLive{false};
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
  Pending.fetch_or(Bit(signal));
  SetEvent(WakeEvent);
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    WaitForSingleObject(ReleasedEvent, 4500);
    WriteEmergencyOff();
  }
  return TRUE;
}

class TLoopTimer : public TTimer {
public:
  explicit TLoopTimer(TEventLoop& loop) : FLoop(&loop) {}
  ~TLoopTimer() override {
    if (FLoop)
      FLoop->Forget(this);
  }
  TLoopTimer(const TLoopTimer&) = delete;
  TLoopTimer& operator=(const TLoopTimer&) = delete;

  void SetInterval(std::uint32_t milliseconds) override {
    // Far beyond any use, and keeps due times comparable on the wrapping scale.
    FInterval = std::min<std::uint32_t>(milliseconds, std::numeric_limits<std::int32_t>::max());
    if (FEnabled)
      FDue = FLoop->Now() + FInterval;
  }
  std::uint32_t Interval() const override { return FInterval; }
  void SetEnabled(bool enabled) override {
    if (enabled == FEnabled)
      return;
    FEnabled = enabled;
    if (enabled)
      FDue = FLoop->Now() + FInterval;
  }
  bool Enabled() const override { return FEnabled; }
  void SetOnTimer(std::function<void()> handler) override { FHandler = std::move(handler); }

  TEventLoop* FLoop;
  std::uint32_t FInterval = 0;
  std::uint32_t FDue = 0;
  bool FEnabled = false;
  std::function<void()> FHandler;
};

THandleWatch::THandleWatch(TEventLoop& loop, void* handle, std::function<void()> handler)
    : FLoop(&loop), FHandle(handle), FHandler(std::move(handler)) {}

THandleWatch::~THandleWatch() {
  if (FLoop)
    FLoop->Forget(this);
}

void THandleWatch::SetHandle(void* handle) {
  if (handle != FHandle) {
    FHandle = handle;
    ++FGeneration;
  }
}

void THandleWatch::SetEnabled(bool enabled) {
  if (enabled != FEnabled) {
    FEnabled = enabled;
    ++FGeneration;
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

TEventLoop::TEventLoop(TTickClock* clock) : FClock(clock) {
  if (FClock == nullptr) {
    FOwnClock = std::make_unique<TWin32Clock>();
    FClock = FOwnClock.get();
  }
}

TEventLoop::~TEventLoop() {
  // Whatever outlives the loop must not reach back into it.
  for (THandleWatch* watch : FWatches)
    if (watch)
      watch->FLoop = nullptr;
  for (TLoopTimer* timer : FTimers)
    if (timer)
      timer->FLoop = nullptr;
}

std::uint32_t TEventLoop::Now() {
  return FClock->Now();
}

std::unique_ptr<TTimer> TEventLoop::CreateTimer() {
  auto timer = std::make_unique<TLoopTimer>(*this);
  FTimers.push_back(timer.get());
  return timer;
}

std::unique_ptr<THandleWatch> TEventLoop::WatchHandle(void* handle, std::function<void()> handler) {
  std::unique_ptr<THandleWatch> watch(new THandleWatch(*this, handle, std::move(handler)));
  FWatches.push_back(watch.get());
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

void TEventLoop::Forget(THandleWatch* watch) {
  std::replace(FWatches.begin(), FWatches.end(), watch, static_cast<THandleWatch*>(nullptr));
  Compact();
}

void TEventLoop::Forget(TLoopTimer* timer) {
  std::replace(FTimers.begin(), FTimers.end(), timer, static_cast<TLoopTimer*>(nullptr));
  Compact();
}

void TEventLoop::Compact() {
  // A running round walks the lists by index; it drops the holes when done.
  if (FDepth > 0)
    return;
  std::erase(FWatches, nullptr);
  std::erase(FTimers, nullptr);
}

int TEventLoop::TimerWait() {
  const std::uint32_t now = Now();
  std::int32_t wait = -1;
  for (const TLoopTimer* timer : FTimers)
    if (timer && timer->FEnabled) {
      const std::int32_t left = std::max<std::int32_t>(Until(now, timer->FDue), 0);
      if (wait < 0 || left < wait)
        wait = left;
    }
  return wait;
}

bool TEventLoop::FireDueTimers() {
  const std::uint32_t now = Now();
  // Due now, earliest first; a timer enabled or restarted by one of these
  // handlers is due one interval from now, so it waits for a later round.
  std::vector<std::pair<std::uint32_t, TLoopTimer*>> due;
  for (TLoopTimer* timer : FTimers)
    if (timer && timer->FEnabled && Until(now, timer->FDue) <= 0)
      due.emplace_back(timer->FDue, timer);
  std::stable_sort(due.begin(), due.end(), [now](const auto& a, const auto& b) {
    return Until(now, a.first) < Until(now, b.first);
  });
  bool fired = false;
  for (const auto& [when, timer] : due) {
    // An earlier handler may have destroyed, stopped or restarted it.
    if (std::find(FTimers.begin(), FTimers.end(), timer) == FTimers.end() || !timer->FEnabled ||
        timer->FDue != when)
      continue;
    timer->FDue += std::max<std::uint32_t>(timer->FInterval, 1);
    if (Until(now, timer->FDue) <= 0)
      timer->FDue = now + std::max<std::uint32_t>(timer->FInterval, 1);
    // A copy, so that a handler which destroys its timer does not destroy
    // the function while it runs.
    if (const auto handler = timer->FHandler) {
      fired = true;
      handler();
    }
  }
  return fired;
}

bool TEventLoop::RunOnce(int timeoutMs) {
  ++FDepth;
  struct TDepth {
    TEventLoop& Loop;
    ~TDepth() {
      --Loop.FDepth;
      Loop.Compact();
    }
  } depth{*this};
  ++FRounds;

  int wait = TimerWait();
  if (timeoutMs >= 0 && (wait < 0 || timeoutMs < wait))
    wait = timeoutMs;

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

  bool busy = false;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (!ready[i])
      continue;
    THandleWatch* watch = waited[i].Watch;
    // Destroyed, or changed by an earlier handler of this round.
    if (std::find(FWatches.begin(), FWatches.end(), watch) == FWatches.end() ||
        watch->FGeneration != waited[i].Generation)
      continue;
    if (const auto handler = watch->FHandler) {
      busy = true;
      handler();
    }
  }
  if (FireDueTimers())
    busy = true;
  if (busy)
    ++FBusyRounds;
  return true;
}

int TEventLoop::Run() {
  while (!FQuit)
    if (!RunOnce(-1))
      return -1;
  FQuit = false;
  return FQuitCode;
}

void TEventLoop::Quit(int code) {
  FQuit = true;
  FQuitCode = code;
}
