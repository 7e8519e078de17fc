#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// A timer whose ticks are delivered by the owner's event loop, on the one
// thread of the program. Created stopped. Enabling starts it, so that the
// first tick comes one interval later; disabling stops it, and disabling a
// stopped timer does nothing. Setting the interval of a running timer
// restarts it, so that its next tick comes one new interval later. An
// interval of 1 ms means as often as the event loop can.
class TTimer {
public:
  virtual ~TTimer() = default;
  virtual void SetInterval(std::uint32_t milliseconds) = 0;
  virtual std::uint32_t Interval() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetOnTimer(std::function<void()> handler) = 0;
};

class TTimerFactory {
public:
  virtual ~TTimerFactory() = default;
  virtual std::unique_ptr<TTimer> CreateTimer() = 0;
};
