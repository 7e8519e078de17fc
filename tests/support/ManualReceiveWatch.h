#pragma once

#include "ReceiveWatch.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

// A receive watch that calls its handler only when a test calls Fire(), as
// an event loop would once bytes have come.
class ManualReceiveWatch : public TReceiveWatch {
public:
  struct Registry {
    std::vector<ManualReceiveWatch*> Watches;
  };

  ManualReceiveWatch(std::shared_ptr<Registry> registry, TSerialPort& port);
  ~ManualReceiveWatch() override;
  ManualReceiveWatch(const ManualReceiveWatch&) = delete;
  ManualReceiveWatch& operator=(const ManualReceiveWatch&) = delete;

  void SetEnabled(bool enabled) override { FEnabled = enabled; }
  bool Enabled() const override { return FEnabled; }
  void SetOnReadable(std::function<void()> handler) override { FHandler = std::move(handler); }

  // Runs the handler once if the watch is enabled and has one; returns
  // whether it ran. The handler may destroy this watch.
  bool Fire();
  TSerialPort& Port() const { return FPort; }

private:
  std::shared_ptr<Registry> FRegistry;
  TSerialPort& FPort;
  bool FEnabled = false;
  std::function<void()> FHandler;
};

class ManualReceiveWatchFactory : public TReceiveWatchFactory {
public:
  ManualReceiveWatchFactory();
  std::unique_ptr<TReceiveWatch> CreateReceiveWatch(TSerialPort& port) override;

  std::size_t Created() const { return FRegistry->Watches.size(); }
  // The i-th watch made, or nullptr once it has been destroyed.
  ManualReceiveWatch* Watch(std::size_t i = 0) const;

private:
  std::shared_ptr<ManualReceiveWatch::Registry> FRegistry;
};
