/*
 * Waits in poll(2) for descriptors and due timers, then calls their handlers on the thread that
 * runs the round. RunOnce copies the enabled watches into a poll array, passes each non-zero
 * result through FCore to its watch, and fires the due timers last. Signals take the same path,
 * through a watch on a pipe's descriptor. The caller owns the watches and the loop keeps bare
 * pointers to them, so the destructor on either side cuts the link to the other.
 */
#include "EventLoop.h"

#include "PosixClock.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

TDescriptorWatch::TDescriptorWatch(TEventLoop& loop, int fd, short events,
                                   std::function<void(short)> handler)
    : TLoopWatch(loop.FCore), FLoop(&loop), FFd(fd), FEvents(events), FHandler(std::move(handler)) {
}

TDescriptorWatch::~TDescriptorWatch() {
  if (FLoop)
    FLoop->Forget(this);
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

TSignalWatch::~TSignalWatch() = default;

TEventLoop::TEventLoop(TTickClock* clock)
    : FOwnClock(clock ? nullptr : std::make_unique<TPosixClock>()),
      FCore(clock ? *clock : *FOwnClock, [this] { FWatches.Compact(); }) {}

TEventLoop::~TEventLoop() {
  // Whatever outlives the loop must not reach back into it.
  for (TDescriptorWatch* watch : FWatches)
    if (watch) {
      watch->FLoop = nullptr;
      TLoopCore::Detach(*watch);
    }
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

std::unique_ptr<TDescriptorWatch> TEventLoop::WatchDescriptor(int fd, short events,
                                                              std::function<void(short)> handler) {
  std::unique_ptr<TDescriptorWatch> watch(
      new TDescriptorWatch(*this, fd, events, std::move(handler)));
  FWatches.Add(watch.get());
  return watch;
}

std::unique_ptr<TSignalWatch> TEventLoop::WatchSignals(const std::vector<int>& signals,
                                                       std::function<void(int)> handler) {
  std::unique_ptr<TSignalWatch> watch(new TSignalWatch);
  watch->FPipe = std::make_unique<TSignalPipe>(signals);
  TSignalPipe& pipe = *watch->FPipe;
  // No watch has been added to the loop yet, so returning here leaves nothing to undo there.
  if (pipe.Descriptor() < 0)
    return nullptr;
  // The handler may hold the pipe by reference because the pipe lives on the heap and FWatch is
  // destroyed before FPipe. One wake-up can stand for several signals, so it takes them until Take
  // gives 0.
  watch->FWatch =
      WatchDescriptor(pipe.Descriptor(), POLLIN, [&pipe, handler = std::move(handler)](short) {
        while (const int signal = pipe.Take())
          if (handler)
            handler(signal);
      });
  return watch;
}

bool TEventLoop::RunOnce(int timeoutMs) {
  TLoopCore::TRound round(FCore);
  const int wait = FCore.RoundWait(timeoutMs);

  // Both vectors grow together, so fds[i] and polled[i] belong to the same watch even where slots
  // are skipped.
  std::vector<pollfd> fds;
  std::vector<TLoopCore::TReport> polled;
  for (TDescriptorWatch* watch : FWatches)
    if (watch && watch->Enabled() && watch->FFd >= 0) {
      fds.push_back({watch->FFd, watch->FEvents, 0});
      polled.push_back(TLoopCore::ReportOf(*watch));
    }

  const int ready = poll(fds.data(), fds.size(), wait);
  // After EINTR ready is -1: the delivery loop is skipped, but due timers still run and the round
  // counts as successful.
  if (ready < 0 && errno != EINTR)
    return false;

  for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
    const short revents = fds[i].revents;
    if (revents == 0)
      continue;
    // Destroyed, or changed by an earlier handler of this round; a watch made
    // since, even at a destroyed one's address, has a generation of its own.
    FCore.Deliver(FWatches, polled[i], [&](TDescriptorWatch& watch) {
      // The handler is called through a copy, so it can destroy its own watch or replace FHandler
      // while it runs.
      round.Busy();
      // Not open: reported every round until it is dropped.
      if ((revents & POLLNVAL) != 0)
        FCore.Fail(watch);
      else if (const auto handler = watch.FHandler)
        handler(revents);
    });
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
