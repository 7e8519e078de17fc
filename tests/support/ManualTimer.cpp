/*
 * Lets a test fire timers by hand. Factory and timers share a registry that lives until the last
 * of them goes; a destroyed timer nulls its slot and logs its index, so later indices do not
 * shift.
 */
#include "ManualTimer.h"

ManualTimer::ManualTimer(std::shared_ptr<Registry> registry, std::size_t index)
    : FRegistry(std::move(registry)), FIndex(index) {}

ManualTimer::~ManualTimer() {
  FRegistry->Timers[FIndex] = nullptr;
  FRegistry->Destroyed.push_back(FIndex);
}

void ManualTimer::SetEnabled(bool enabled) {
  if (enabled != FEnabled) {
    FEnabledHistory.push_back(enabled);
    if (enabled) {
      ++FStarts;
    }
  }
  FEnabled = enabled;
}

bool ManualTimer::Fire() {
  if (!FEnabled || !FHandler) {
    return false;
  }
  // Running a copy keeps the callable alive if the handler destroys this timer.
  const std::function<void()> handler = FHandler;
  handler();
  return true;
}

ManualTimerFactory::ManualTimerFactory() : FRegistry(std::make_shared<ManualTimer::Registry>()) {}

std::unique_ptr<TTimer> ManualTimerFactory::CreateTimer() {
  // The size before push_back is the slot this timer gets, which its destructor later clears.
  auto timer = std::make_unique<ManualTimer>(FRegistry, FRegistry->Timers.size());
  FRegistry->Timers.push_back(timer.get());
  return timer;
}

std::size_t ManualTimerFactory::Created() const {
  return FRegistry->Timers.size();
}

ManualTimer* ManualTimerFactory::Timer(std::size_t i) const {
  return i < FRegistry->Timers.size() ? FRegistry->Timers[i] : nullptr;
}

const std::vector<std::size_t>& ManualTimerFactory::Destroyed() const {
  return FRegistry->Destroyed;
}
