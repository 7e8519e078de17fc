#include "EventLoop.h"

#include "PosixClock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <unistd.h>

namespace {

// Signed distance from a to b on the wrapping millisecond scale.
std::int32_t Until(std::uint32_t from, std::uint32_t to) {
  return static_cast<std::int32_t>(to - from);
}

} // namespace

class TLoopTimer : public TTimer {
public:
  explicit TLoopTimer(TEventLoop& loop) : FLoop(&loop), FGeneration(loop.NextGeneration()) {}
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
      Restart();
  }
  std::uint32_t Interval() const override { return FInterval; }
  void SetEnabled(bool enabled) override {
    if (enabled == FEnabled)
      return;
    FEnabled = enabled;
    if (enabled)
      Restart();
  }
  bool Enabled() const override { return FEnabled; }
  void SetOnTimer(std::function<void()> handler) override { FHandler = std::move(handler); }

  // Due one interval from now, and not in a round that found it due before.
  void Restart() {
    FDue = FLoop->Now() + FInterval;
    FGeneration = FLoop->NextGeneration();
  }

  TEventLoop* FLoop;
  std::uint64_t FGeneration;
  std::uint32_t FInterval = 0;
  std::uint32_t FDue = 0;
  bool FEnabled = false;
  std::function<void()> FHandler;
};

TDescriptorWatch::TDescriptorWatch(TEventLoop& loop, int fd, short events,
                                   std::function<void(short)> handler)
    : FLoop(&loop), FFd(fd), FEvents(events), FGeneration(loop.NextGeneration()),
      FHandler(std::move(handler)) {}

TDescriptorWatch::~TDescriptorWatch() {
  if (FLoop)
    FLoop->Forget(this);
}

void TDescriptorWatch::Changed() {
  if (FLoop)
    FGeneration = FLoop->NextGeneration();
}

void TDescriptorWatch::SetDescriptor(int fd) {
  if (fd != FFd) {
    FFd = fd;
    Changed();
  }
}

void TDescriptorWatch::SetEvents(short events) {
  if (events != FEvents) {
    FEvents = events;
    Changed();
  }
}

void TDescriptorWatch::SetEnabled(bool enabled) {
  if (enabled != FEnabled) {
    FEnabled = enabled;
    Changed();
  }
}

TSignalWatch::~TSignalWatch() = default;

TEventLoop::TEventLoop(TTickClock* clock) : FClock(clock) {
  if (FClock == nullptr) {
    FOwnClock = std::make_unique<TPosixClock>();
    FClock = FOwnClock.get();
  }
}

TEventLoop::~TEventLoop() {
  // Whatever outlives the loop must not reach back into it.
  for (TDescriptorWatch* watch : FWatches)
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

std::unique_ptr<TDescriptorWatch> TEventLoop::WatchDescriptor(int fd, short events,
                                                              std::function<void(short)> handler) {
  std::unique_ptr<TDescriptorWatch> watch(
      new TDescriptorWatch(*this, fd, events, std::move(handler)));
  FWatches.push_back(watch.get());
  return watch;
}

std::unique_ptr<TSignalWatch> TEventLoop::WatchSignals(const std::vector<int>& signals,
                                                       std::function<void(int)> handler) {
  std::unique_ptr<TSignalWatch> watch(new TSignalWatch);
  watch->FPipe = std::make_unique<TSignalPipe>(signals);
  TSignalPipe& pipe = *watch->FPipe;
  if (pipe.Descriptor() < 0)
    return nullptr;
  watch->FWatch =
      WatchDescriptor(pipe.Descriptor(), POLLIN, [&pipe, handler = std::move(handler)](short) {
        while (const int signal = pipe.Take())
          if (handler)
            handler(signal);
      });
  return watch;
}

void TEventLoop::Forget(TDescriptorWatch* watch) {
  std::replace(FWatches.begin(), FWatches.end(), watch, static_cast<TDescriptorWatch*>(nullptr));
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
  struct TDue {
    std::uint32_t When;
    TLoopTimer* Timer;
    std::uint64_t Generation;
  };
  std::vector<TDue> due;
  for (TLoopTimer* timer : FTimers)
    if (timer && timer->FEnabled && Until(now, timer->FDue) <= 0)
      due.push_back({timer->FDue, timer, timer->FGeneration});
  std::stable_sort(due.begin(), due.end(), [now](const TDue& a, const TDue& b) {
    return Until(now, a.When) < Until(now, b.When);
  });
  bool fired = false;
  for (const auto& [when, timer, generation] : due) {
    // An earlier handler may have destroyed, stopped or restarted it, or
    // made a new timer where it lay.
    if (std::find(FTimers.begin(), FTimers.end(), timer) == FTimers.end() ||
        timer->FGeneration != generation || !timer->FEnabled || timer->FDue != when)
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

  struct TPolled {
    TDescriptorWatch* Watch;
    std::uint64_t Generation;
  };
  std::vector<pollfd> fds;
  std::vector<TPolled> polled;
  for (TDescriptorWatch* watch : FWatches)
    if (watch && watch->FEnabled && watch->FFd >= 0) {
      fds.push_back({watch->FFd, watch->FEvents, 0});
      polled.push_back({watch, watch->FGeneration});
    }

  const int ready = poll(fds.data(), fds.size(), wait);
  if (ready < 0 && errno != EINTR)
    return false;

  bool busy = false;
  for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
    if (fds[i].revents == 0)
      continue;
    TDescriptorWatch* watch = polled[i].Watch;
    // Destroyed, or changed by an earlier handler of this round; a watch made
    // since, even at a destroyed one's address, has a generation of its own.
    if (std::find(FWatches.begin(), FWatches.end(), watch) == FWatches.end() ||
        watch->FGeneration != polled[i].Generation)
      continue;
    if (const auto handler = watch->FHandler) {
      busy = true;
      handler(fds[i].revents);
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
