#pragma once

#include "SerialPort.h"

#include <cstdint>
#include <functional>
#include <memory>

// Tells the owner of a serial port, from the owner's event loop, that the port
// has bytes to read, so that nothing needs to look while the line is quiet.
// Created stopped. While enabled and the port is open, the handler is called
// whenever a read would return at least one byte, and again on a later turn
// of the loop for as long as bytes remain: a handler that reads only some of
// them is called back for the rest. A port whose line has failed may be
// announced although a read then returns nothing. The handler may disable,
// re-enable or destroy the watch, and may close and reopen the port; enabling
// looks at the port as it is then.
class TReceiveWatch {
public:
  virtual ~TReceiveWatch() = default;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetOnReadable(std::function<void()> handler) = 0;
};

class TReceiveWatchFactory {
public:
  // How often a port that offers nothing to wait on is looked at, in ms.
  static constexpr std::uint32_t PollIntervalMs = 10;

  virtual ~TReceiveWatchFactory() = default;
  // A watch for the given port, which must outlive it. A port that offers
  // nothing this factory can wait on is looked at from time to time instead.
  virtual std::unique_ptr<TReceiveWatch> CreateReceiveWatch(TSerialPort& port) = 0;
};
