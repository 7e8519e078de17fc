#pragma once

#include "ReceiveWatch.h"

// Receive watches on the thread's event loop for ports that stand on a
// descriptor (TDescriptorSource): a GLib source of their own where Qt's loop
// runs on GLib, a QSocketNotifier elsewhere.
//
// On GLib a line that has bytes again before anything else stirs is served
// from within the watch's own turn of the loop, waiting on the loop's
// descriptors until its next deadline. It goes back to the loop for any other
// descriptor, a posted event, a TQtTimer started, stopped or reset, or a
// handler that runs a loop of its own; a timer started some other way by the
// handler may come up to 500 ms late.
class TQtReceiveWatchFactory : public TReceiveWatchFactory {
public:
  std::unique_ptr<TReceiveWatch> CreateReceiveWatch(TSerialPort& port) override;
};
