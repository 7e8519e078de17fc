#pragma once

#include "EventLoop.h"
#include "ReceiveWatch.h"

// Receive watches on a TEventLoop: what a program without Qt hands to the
// link. A port whose Readiness is a handle is waited on with the loop's
// handles; one that offers nothing this loop can wait on is looked at every
// PollIntervalMs while the watch is enabled.
class TLoopReceiveWatchFactory : public TReceiveWatchFactory {
public:
  // The loop is borrowed and must outlive the watches.
  explicit TLoopReceiveWatchFactory(TEventLoop& loop) : FLoop(loop) {}
  std::unique_ptr<TReceiveWatch> CreateReceiveWatch(TSerialPort& port) override;

private:
  TEventLoop& FLoop;
};
