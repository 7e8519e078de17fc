#pragma once

#include "EventLoop.h"
#include "ReceiveWatch.h"

// Receive watches on a TEventLoop, for ports whose Readiness is a handle:
// what a program without Qt hands to the link.
class TLoopReceiveWatchFactory : public TReceiveWatchFactory {
public:
  // The loop is borrowed and must outlive the watches.
  explicit TLoopReceiveWatchFactory(TEventLoop& loop) : FLoop(loop) {}
  std::unique_ptr<TReceiveWatch> CreateReceiveWatch(TSerialPort& port) override;

private:
  TEventLoop& FLoop;
};
