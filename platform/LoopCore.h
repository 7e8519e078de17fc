#pragma once

#include "TickClock.h"
#include "Timer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TLoopCore;

// What a loop has made and not yet seen destroyed, in the order made. A
// running round walks the list by index, so one destroyed meanwhile leaves a
// hole (null) that is dropped once no round runs.
template <class T> class TLoopList {
public:
  void Add(T* item) { FItems.push_back(item); }
  void Forget(T* item, bool inRound) {
    std::replace(FItems.begin(), FItems.end(), item, static_cast<T*>(nullptr));
    if (!inRound)
      Compact();
  }
  bool Contains(const T* item) const {
    return std::find(FItems.begin(), FItems.end(), item) != FItems.end();
  }
  void Compact() { std::erase(FItems, nullptr); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

private:
  std::vector<T*> FItems;
};

// What a backend's watch (a descriptor, a handle) shares: enabled or not, a
// generation taken at every change, and whom to tell when what it waits on
// fails. Destroying it stops the watch, also from inside its own handler.
class TLoopWatch {
public:
  TLoopWatch(const TLoopWatch&) = delete;
  TLoopWatch& operator=(const TLoopWatch&) = delete;

  void SetEnabled(bool enabled);
  bool Enabled() const { return FEnabled; }
  // Called once what it waits on has failed (a descriptor or handle closed
  // under it): the loop has disabled the watch by then and goes on with the
  // others. The handler may destroy the watch.
  void SetOnFailed(std::function<void()> handler) { FOnFailed = std::move(handler); }

protected:
  explicit TLoopWatch(TLoopCore& loop);
  ~TLoopWatch() = default;
  // What it waits on or for has changed: a report taken before is stale.
  void Changed();

private:
  friend class TLoopCore;
  TLoopCore* FCore;
  bool FEnabled = true;
  std::uint64_t FGeneration;
  std::function<void()> FOnFailed;
};

// A periodic timer of a TLoopCore; see TLoopCore::CreateTimer.
class TLoopTimer : public TTimer {
public:
  explicit TLoopTimer(TLoopCore& loop);
  ~TLoopTimer() override;
  TLoopTimer(const TLoopTimer&) = delete;
  TLoopTimer& operator=(const TLoopTimer&) = delete;

  void SetInterval(std::uint32_t milliseconds) override;
  std::uint32_t Interval() const override { return FInterval; }
  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return FEnabled; }
  void SetOnTimer(std::function<void()> handler) override { FHandler = std::move(handler); }

private:
  friend class TLoopCore;
  void Restart();

  TLoopCore* FLoop;
  std::uint64_t FGeneration;
  std::uint32_t FInterval = 0;
  std::uint32_t FDue = 0;
  bool FEnabled = false;
  std::function<void()> FHandler;
};

// What the event loops without Qt share, whatever they wait on: the clock,
// the timers, the rounds and their depth, Run and Quit. A backend's loop
// holds one and adds the wait on its system and the watches it waits for.
class TLoopCore {
public:
  // compactWatches drops the holes from the backend's own lists once no
  // round runs.
  TLoopCore(TTickClock& clock, std::function<void()> compactWatches);
  ~TLoopCore();
  TLoopCore(const TLoopCore&) = delete;
  TLoopCore& operator=(const TLoopCore&) = delete;

  // A timer whose ticks FireDueTimers delivers. Setting the interval of a
  // running timer restarts it; a tick that comes late does not make the next
  // one come early: the next is due one interval after the one missed, or
  // after now if that too has passed.
  std::unique_ptr<TTimer> CreateTimer();
  // Milliseconds until the first enabled timer is due (0 if one is due now),
  // -1 if none is enabled.
  int TimerWait();
  // The wait for a round: TimerWait, cut to timeoutMs unless that is -1.
  int RoundWait(int timeoutMs);
  // Calls the handlers of the timers due now, earliest first; true if it
  // called any.
  bool FireDueTimers();

  // One round, from construction to destruction; nested ones count too.
  class TRound {
  public:
    explicit TRound(TLoopCore& loop);
    ~TRound();
    TRound(const TRound&) = delete;
    TRound& operator=(const TRound&) = delete;
    // The round ran at least one handler.
    void Busy() { FBusy = true; }

  private:
    TLoopCore& FLoop;
    bool FBusy = false;
  };
  bool InRound() const { return FDepth > 0; }

  // Runs rounds until Quit is called; returns the code given to Quit, or -1
  // once a round returns false. Quit ends every Run that runs when it is
  // called, the nested ones first; called while none runs, it ends the next
  // one at once.
  int Run(const std::function<bool()>& round);
  void Quit(int code);
  bool Quitting() const { return FQuit; }

  // A watch's report as a round took it, delivered later in the round only
  // if the watch is still there, unchanged.
  struct TReport {
    TLoopWatch* Watch;
    std::uint64_t Generation;
  };
  static TReport ReportOf(TLoopWatch& watch) { return {&watch, watch.FGeneration}; }
  // The loop goes first: the watch must not reach back into it.
  static void Detach(TLoopWatch& watch) { watch.FCore = nullptr; }
  // Calls `call` (with the watch) if the report still stands; true if it did.
  template <class TWatch, class TCall>
  bool Deliver(const TLoopList<TWatch>& watches, const TReport& report, TCall&& call) {
    auto* watch = static_cast<TWatch*>(report.Watch);
    if (!watches.Contains(watch) || report.Watch->FGeneration != report.Generation)
      return false;
    call(*watch);
    return true;
  }
  // What the watch waits on has failed: disabled, and its owner told.
  void Fail(TLoopWatch& watch);

  std::uint64_t Rounds() const { return FRounds; }
  std::uint64_t BusyRounds() const { return FBusyRounds; }
  std::uint32_t Now() { return FClock.Now(); }
  // A number no watch or timer of this loop has had: one taken at a watch's
  // every change, compared when its report is handled, drops a stale report,
  // also one for a destroyed watch whose address a new one has taken.
  std::uint64_t NextGeneration() { return ++FGenerations; }

private:
  friend class TLoopTimer;
  void Forget(TLoopTimer* timer) { FTimers.Forget(timer, InRound()); }
  void Compact();

  TTickClock& FClock;
  std::function<void()> FCompactWatches;
  TLoopList<TLoopTimer> FTimers;
  int FDepth = 0; // rounds running, nested ones included
  int FRuns = 0;  // Runs running, nested ones included
  bool FQuit = false;
  int FQuitCode = 0;
  std::uint64_t FRounds = 0;
  std::uint64_t FBusyRounds = 0;
  std::uint64_t FGenerations = 0;
};
