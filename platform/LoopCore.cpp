#include "LoopCore.h"

#include <limits>

namespace {

// Signed distance from a to b on the wrapping millisecond scale.
std::int32_t Until(std::uint32_t from, std::uint32_t to) {
  return static_cast<std::int32_t>(to - from);
}

} // namespace

TLoopTimer::TLoopTimer(TLoopCore& loop) : FLoop(&loop), FGeneration(loop.NextGeneration()) {}

TLoopTimer::~TLoopTimer() {
  if (FLoop)
    FLoop->Forget(this);
}

void TLoopTimer::SetInterval(std::uint32_t milliseconds) {
  // Far beyond any use, and keeps due times comparable on the wrapping scale.
  FInterval = std::min<std::uint32_t>(milliseconds, std::numeric_limits<std::int32_t>::max());
  if (FEnabled)
    Restart();
}

void TLoopTimer::SetEnabled(bool enabled) {
  if (enabled == FEnabled)
    return;
  FEnabled = enabled;
  if (enabled)
    Restart();
}

// Due one interval from now, and not in a round that found it due before.
// A timer whose loop has gone never comes due.
void TLoopTimer::Restart() {
  if (!FLoop)
    return;
  FDue = FLoop->Now() + FInterval;
  FGeneration = FLoop->NextGeneration();
}

TLoopWatch::TLoopWatch(TLoopCore& loop) : FCore(&loop), FGeneration(loop.NextGeneration()) {}

void TLoopWatch::SetEnabled(bool enabled) {
  if (enabled != FEnabled) {
    FEnabled = enabled;
    Changed();
  }
}

void TLoopWatch::Changed() {
  if (FCore)
    FGeneration = FCore->NextGeneration();
}

void TLoopCore::Fail(TLoopWatch& watch) {
  watch.SetEnabled(false);
  // A copy, so that a handler which destroys the watch does not destroy the
  // function while it runs.
  if (const auto handler = watch.FOnFailed)
    handler();
}

TLoopCore::TLoopCore(TTickClock& clock, std::function<void()> compactWatches)
    : FClock(clock), FCompactWatches(std::move(compactWatches)) {}

TLoopCore::~TLoopCore() {
  // Whatever outlives the loop must not reach back into it.
  for (TLoopTimer* timer : FTimers)
    if (timer)
      timer->FLoop = nullptr;
}

std::unique_ptr<TTimer> TLoopCore::CreateTimer() {
  auto timer = std::make_unique<TLoopTimer>(*this);
  FTimers.Add(timer.get());
  return timer;
}

void TLoopCore::Compact() {
  FTimers.Compact();
  if (FCompactWatches)
    FCompactWatches();
}

int TLoopCore::TimerWait() {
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

int TLoopCore::RoundWait(int timeoutMs) {
  int wait = TimerWait();
  if (timeoutMs >= 0 && (wait < 0 || timeoutMs < wait))
    wait = timeoutMs;
  return wait;
}

bool TLoopCore::FireDueTimers() {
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
    if (!FTimers.Contains(timer) || timer->FGeneration != generation || !timer->FEnabled ||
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

TLoopCore::TRound::TRound(TLoopCore& loop) : FLoop(loop) {
  ++FLoop.FDepth;
  ++FLoop.FRounds;
}

TLoopCore::TRound::~TRound() {
  if (FBusy)
    ++FLoop.FBusyRounds;
  // A running round walks the lists by index; it drops the holes when done.
  if (--FLoop.FDepth == 0)
    FLoop.Compact();
}

int TLoopCore::Run(const std::function<bool()>& round) {
  ++FRuns;
  bool failed = false;
  while (!FQuit && !failed)
    failed = !round();
  // The last of the Runs that Quit ended takes it away.
  if (--FRuns == 0)
    FQuit = false;
  return failed ? -1 : FQuitCode;
}

void TLoopCore::Quit(int code) {
  FQuit = true;
  FQuitCode = code;
}
