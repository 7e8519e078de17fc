#pragma once

#include "ReceiveWatch.h"

// Receive watches on the thread's Qt event loop. What the port says to wait
// on (TSerialPort::Readiness) is handed to Qt's own notifiers; a port that
// offers nothing Qt can wait on is looked at every PollIntervalMs while the
// watch is enabled, and announced when WaitReadable(0) finds a byte.
class TQtReceiveWatchFactory : public TReceiveWatchFactory {
public:
  std::unique_ptr<TReceiveWatch> CreateReceiveWatch(TSerialPort& port) override;
};
