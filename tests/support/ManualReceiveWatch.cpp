/*
 * Lets a test fire receive handlers by hand. The factory and its watches share one registry, so
 * either may go first; a destroyed watch leaves a null in its slot, which keeps the indices of the
 * others.
 */
#include "ManualReceiveWatch.h"

#include <algorithm>

ManualReceiveWatch::ManualReceiveWatch(std::shared_ptr<Registry> registry, TSerialPort& port)
    : FRegistry(std::move(registry)), FPort(port) {}

ManualReceiveWatch::~ManualReceiveWatch() {
  std::replace(FRegistry->Watches.begin(), FRegistry->Watches.end(), this,
               static_cast<ManualReceiveWatch*>(nullptr));
}

bool ManualReceiveWatch::Fire() {
  if (!FEnabled || !FHandler) {
    return false;
  }
  // A copy, because the handler may destroy this watch, and FHandler with it, while it runs.
  const std::function<void()> handler = FHandler;
  handler();
  return true;
}

ManualReceiveWatchFactory::ManualReceiveWatchFactory()
    : FRegistry(std::make_shared<ManualReceiveWatch::Registry>()) {}

std::unique_ptr<TReceiveWatch> ManualReceiveWatchFactory::CreateReceiveWatch(TSerialPort& port) {
  auto watch = std::make_unique<ManualReceiveWatch>(FRegistry, port);
  FRegistry->Watches.push_back(watch.get());
  return watch;
}

ManualReceiveWatch* ManualReceiveWatchFactory::Watch(std::size_t i) const {
  return i < FRegistry->Watches.size() ? FRegistry->Watches[i] : nullptr;
}
