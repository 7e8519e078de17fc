#pragma once

#include "TickClock.h"

#include <cstdint>

// A millisecond clock that moves only when told to. Arithmetic is unsigned
// 32-bit, so advancing past 0xFFFFFFFF wraps as the real tick counter does.
class FakeClock : public TTickClock {
public:
  explicit FakeClock(std::uint32_t start = 0) : FNow(start) {}

  std::uint32_t Now() override {
    ++FReadings;
    return FNow;
  }

  void Set(std::uint32_t now) { FNow = now; }
  void Advance(std::uint32_t milliseconds) { FNow += milliseconds; }
  // The current time without counting a reading.
  std::uint32_t Peek() const { return FNow; }
  // How often Now() has been called.
  std::uint64_t Readings() const { return FReadings; }

private:
  std::uint32_t FNow;
  std::uint64_t FReadings = 0;
};
