#pragma once

#include "Timer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A timer that ticks only when a test calls Fire().
class ManualTimer : public TTimer {
public:
  struct Registry;

  ManualTimer(std::shared_ptr<Registry> registry, std::size_t index);
  ~ManualTimer() override;
  ManualTimer(const ManualTimer&) = delete;
  ManualTimer& operator=(const ManualTimer&) = delete;

  void SetInterval(std::uint32_t milliseconds) override {
    FInterval = milliseconds;
    // A running timer starts over, as the seam has it.
    if (FEnabled) {
      ++FStarts;
    }
  }
  std::uint32_t Interval() const override { return FInterval; }
  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return FEnabled; }
  void SetOnTimer(std::function<void()> handler) override { FHandler = std::move(handler); }

  bool HasHandler() const { return static_cast<bool>(FHandler); }
  // Runs the handler once if the timer is enabled and has one; returns whether
  // it ran. The handler may destroy this timer: nothing here touches it after.
  bool Fire();
  // Position in the factory's creation order.
  std::size_t Index() const { return FIndex; }
  // Each change of Enabled, in order (setting the state it already has is
  // not a change).
  const std::vector<bool>& EnabledHistory() const { return FEnabledHistory; }
  // How often the timer has been started: enabled, or given an interval while
  // running. A test that knows the time of the last start knows when a real
  // timer would tick.
  std::size_t Starts() const { return FStarts; }

private:
  std::shared_ptr<Registry> FRegistry;
  std::size_t FIndex;
  std::uint32_t FInterval = 0;
  bool FEnabled = false;
  std::size_t FStarts = 0;
  std::function<void()> FHandler;
  std::vector<bool> FEnabledHistory;
};

// Creates ManualTimers and keeps track of them. Timers and factory may be
// destroyed in either order.
class ManualTimerFactory : public TTimerFactory {
public:
  ManualTimerFactory();
  std::unique_ptr<TTimer> CreateTimer() override;

  // Number of timers created so far.
  std::size_t Created() const;
  // The i-th timer created, or nullptr once it has been destroyed.
  ManualTimer* Timer(std::size_t i) const;
  // Creation indices of the destroyed timers, in the order they went.
  const std::vector<std::size_t>& Destroyed() const;

private:
  std::shared_ptr<ManualTimer::Registry> FRegistry;
};

struct ManualTimer::Registry {
  std::vector<ManualTimer*> Timers;
  std::vector<std::size_t> Destroyed;
};
