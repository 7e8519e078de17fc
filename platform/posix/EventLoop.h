#pragma once

#include "LoopCore.h"
#include "SignalPipe.h"
#include "TickClock.h"
#include "Timer.h"

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TEventLoop;

// A descriptor watched by a TEventLoop. Made by TEventLoop::WatchDescriptor,
// enabled from the start; destroying it stops the watch, also from inside its
// own handler. The handler gets the poll(2) revents (POLLIN, POLLOUT, POLLHUP,
// POLLERR) and runs on the loop's thread, never inside another handler of the
// same loop unless that handler runs a nested round. A descriptor that is not
// open (POLLNVAL) disables the watch and calls its OnFailed handler instead.
class TDescriptorWatch : public TLoopWatch {
public:
  ~TDescriptorWatch();

  // A negative descriptor watches nothing. A change made by a handler applies
  // from the next round: revents of this round for the old descriptor or
  // events are dropped. Setting what is set already changes nothing; a
  // descriptor closed and reopened under the same number must be set to -1
  // in between for its old revents to be dropped.
  void SetDescriptor(int fd);
  int Descriptor() const { return FFd; }
  // POLLIN, POLLOUT or both; 0 watches only for POLLHUP and POLLERR.
  void SetEvents(short events);
  short Events() const { return FEvents; }
  void SetHandler(std::function<void(short revents)> handler) { FHandler = std::move(handler); }

private:
  friend class TEventLoop;
  TDescriptorWatch(TEventLoop& loop, int fd, short events, std::function<void(short)> handler);

  TEventLoop* FLoop;
  int FFd;
  short FEvents;
  std::function<void(short)> FHandler;
};

// Signals turned into calls from the loop: a TSignalPipe, whose descriptor
// the loop watches, calling the handler on its thread. One per process at a
// time, TSignalPipes included; destroying it puts back the signals' previous
// actions.
class TSignalWatch {
public:
  ~TSignalWatch();
  TSignalWatch(const TSignalWatch&) = delete;
  TSignalWatch& operator=(const TSignalWatch&) = delete;

private:
  friend class TEventLoop;
  TSignalWatch() = default;

  std::unique_ptr<TSignalPipe> FPipe;
  std::unique_ptr<TDescriptorWatch> FWatch; // goes first, while the pipe is open
};

// An event loop without Qt on poll(2), for one thread: timers (it is the
// seam's TTimerFactory), descriptor watches and signals.
//
// Each round waits until a watched descriptor is ready, the first enabled
// timer is due, or the round's own time-out has passed, whichever comes
// first; then it calls the handlers of the ready descriptors in the order
// they were made, and then those of the timers that are due, earliest first.
// A round with nothing to wait for and no time-out waits until a signal or
// a descriptor wakes it, using no CPU meanwhile.
//
// The loop's clock is injected, so a test can move it by hand and run
// rounds with a time-out of 0.
//
// Timers and watches may be made, changed and destroyed from any handler,
// and a handler may run a nested round (as a modal dialog would). The loop
// must outlive its timers and watches.
class TEventLoop : public TTimerFactory {
public:
  // The clock is borrowed; with none, the loop reads CLOCK_MONOTONIC.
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

  // Watches fd for events; see TDescriptorWatch.
  std::unique_ptr<TDescriptorWatch> WatchDescriptor(int fd, short events,
                                                    std::function<void(short revents)> handler);

  // Delivers the given signals (SIGINT, SIGTERM, ...) as calls of handler from
  // this loop. Null if another TSignalWatch or TSignalPipe exists or the pipe
  // cannot be made (errno tells why).
  std::unique_ptr<TSignalWatch> WatchSignals(const std::vector<int>& signals,
                                             std::function<void(int signal)> handler);

  // Runs one round, waiting at most timeoutMs for something to do (-1: no
  // limit of its own). False only if poll(2) failed other than by EINTR.
  bool RunOnce(int timeoutMs = -1);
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
  friend class TDescriptorWatch;

  void Forget(TDescriptorWatch* watch) { FWatches.Forget(watch, FCore.InRound()); }

  std::unique_ptr<TTickClock> FOwnClock; // made before the core that reads it
  TLoopCore FCore;
  TLoopList<TDescriptorWatch> FWatches;
};
