#pragma once

#include "ReceiveWatch.h"

// Receive watches on the thread's event loop for ports that stand on a
// descriptor (TDescriptorSource): a GLib source of their own where Qt's loop
// runs on GLib, a QSocketNotifier elsewhere.
class TQtReceiveWatchFactory : public TReceiveWatchFactory {
public:
  std::unique_ptr<TReceiveWatch> CreateReceiveWatch(TSerialPort& port) override;
};
