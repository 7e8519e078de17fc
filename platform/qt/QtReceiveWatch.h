#pragma once

#include "ReceiveWatch.h"

// Receive watches on a QSocketNotifier of the thread's event loop, for ports
// that stand on a descriptor (TDescriptorSource).
class TQtReceiveWatchFactory : public TReceiveWatchFactory {
public:
  std::unique_ptr<TReceiveWatch> CreateReceiveWatch(TSerialPort& port) override;
};
