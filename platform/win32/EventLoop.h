#pragma once

#include "LoopCore.h"
#include "TickClock.h"
#include "Timer.h"

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The console's close arrives as the hang-up it is on a terminal, under the
// number POSIX gives it, so that a program watches the same signals on both.
#ifndef SIGHUP
#define SIGHUP 1
#endif

class TEventLoop;

// A handle watched by a TEventLoop: an event object, or any other handle
// that WaitForMultipleObjects can wait on. Made by TEventLoop::WatchHandle,
// enabled from the start; destroying it stops the watch, also from inside
// its own handler. The handler runs on the loop's thread each round in which
// the handle is signalled, never inside another handler of the same loop
// unless that handler runs a nested round. An auto-reset event is reset by
// the wait that reports it, and a report taken is always delivered; a
// manual-reset one is reported again every round until it is reset. A handle
// that cannot be waited on (closed under the watch) disables the watch and
// calls its OnFailed handler; the other watches go on.
class THandleWatch : public TLoopWatch {
public:
  ~THandleWatch();

  // A null handle watches nothing. A change made by a handler applies from
  // the next round: a handle reported in this round under the old setting is
  // dropped.
  void SetHandle(void* handle);
  void* Handle() const { return FHandle; }
  void SetHandler(std::function<void()> handler) { FHandler = std::move(handler); }

private:
  friend class TEventLoop;
  THandleWatch(TEventLoop& loop, void* handle, std::function<void()> handler);

  TEventLoop* FLoop;
  void* FHandle;
  std::function<void()> FHandler;
};

// The console's control events turned into calls from the loop, under the
// signal numbers a POSIX program watches: Ctrl-C as SIGINT, Ctrl-Break as
// SIGBREAK where that is watched and SIGINT otherwise, the console closed as
// SIGHUP, log-off and shut-down as SIGTERM. The control handler, on a thread
// of its own, only notes the signal and sets an event that the loop waits
// on. Windows ends the program once the handler of a close, log-off or
// shut-down returns, so that handler waits (up to 4.5 s of the 5 Windows
// gives) until this watch is destroyed, by when the program has switched
// its outputs off, and writes the emergency off in case it has not.
// One per process at a time.
class TSignalWatch {
public:
  ~TSignalWatch();
  TSignalWatch(const TSignalWatch&) = delete;
  TSignalWatch& operator=(const TSignalWatch&) = delete;

private:
  friend class TEventLoop;
  TSignalWatch() = default;

  std::unique_ptr<THandleWatch> FWatch;
};

// What Windows calls, on a thread of its own, for a console event (a
// CTRL_..._EVENT): TRUE when a TSignalWatch takes it. Declared for the tests,
// which play Windows here: Wine sends no console events to a program that
// runs without a console.
int __stdcall ConsoleControlEvent(unsigned long type);

// How many console events a TSignalWatch has taken since the program began,
// for code that cannot wait for the loop to hear of them (a greeting of the
// box that is still going on).
unsigned SignalsCaught();

// An event loop without Qt on WaitForMultipleObjects, for one thread: timers
// (it is the seam's TTimerFactory), handle watches and console events.
//
// Each round waits until a watched handle is signalled, the first enabled
// timer is due, or the round's own time-out has passed, whichever comes
// first; then it calls the handlers of the signalled handles in the order
// they were made, and then those of the timers that are due, earliest first.
// At most MaxHandles handles are waited on in one round (the first ones
// made); a round with nothing to wait for and no time-out sleeps until a
// console event or Wake, using no CPU meanwhile.
//
// The loop's clock is injected, so a test can move it by hand and run
// rounds with a time-out of 0.
//
// Timers and watches may be made, changed and destroyed from any handler,
// and a handler may run a nested round (as a modal dialog would). The loop
// must outlive its timers and watches.
class TEventLoop : public TTimerFactory {
public:
  // MAXIMUM_WAIT_OBJECTS, less the loop's own wake-up.
  static constexpr std::size_t MaxHandles = 63;

  // The clock is borrowed; with none, the loop reads the steady clock.
  explicit TEventLoop(TTickClock* clock = nullptr);
  ~TEventLoop() override;
  TEventLoop(const TEventLoop&) = delete;
  TEventLoop& operator=(const TEventLoop&) = delete;

  // A periodic TTimer whose ticks this loop delivers. Setting the interval
  // of a running timer restarts it: its next tick comes one new interval
  // later. A tick that comes late does not make the next one come early:
  // the next is due one interval after the one missed, or after now if that
  // too has passed.
  std::unique_ptr<TTimer> CreateTimer() override;

  // Watches a handle; see THandleWatch.
  std::unique_ptr<THandleWatch> WatchHandle(void* handle, std::function<void()> handler);

  // Delivers the console events named by the given signals (SIGINT,
  // SIGTERM, SIGHUP, SIGBREAK) as calls of handler from this loop. Null if
  // another TSignalWatch exists or the console handler cannot be installed.
  std::unique_ptr<TSignalWatch> WatchSignals(const std::vector<int>& signals,
                                             std::function<void(int signal)> handler);

  // Runs one round, waiting at most timeoutMs for something to do (-1: no
  // limit of its own). False only if the wait itself failed; a watched
  // handle that fails is the watch's, not the loop's.
  bool RunOnce(int timeoutMs = -1);
  // Ends the round that waits now, or the next one; from any thread.
  void Wake();
  // Runs rounds until Quit is called; returns the code given to Quit.
  int Run();
  // Makes Run return after the current round, also from a handler; called
  // before Run, makes it return at once.
  void Quit(int code = 0);
  bool Quitting() const { return FCore.Quitting(); }

  // The wait that a round would take for the timers alone: milliseconds
  // until the first enabled timer is due (0 if one is due now), -1 if none
  // is enabled.
  int TimerWait();
  // Rounds run so far, and how many of them ran at least one handler.
  std::uint64_t Rounds() const { return FCore.Rounds(); }
  std::uint64_t BusyRounds() const { return FCore.BusyRounds(); }

  std::uint32_t Now();

private:
  friend class THandleWatch;

  void Forget(THandleWatch* watch) { FWatches.Forget(watch, FCore.InRound()); }

  std::unique_ptr<TTickClock> FOwnClock; // made before the core that reads it
  TLoopCore FCore;
  TLoopList<THandleWatch> FWatches;
  void* FWake; // auto-reset: Wake was called
};
