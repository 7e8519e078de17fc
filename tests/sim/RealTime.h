#pragma once

// For the tests that run with the simulator in real time: a clock that can
// be moved ahead, and waits that keep stepping meanwhile.

#include "PosixClock.h"

#include <chrono>
#include <cstdint>
#include <functional>

// The real clock, which a test can move ahead to stand for a silence that
// has been checked for a while but need not be waited out in full.
class TOffsetClock : public TTickClock {
public:
  std::uint32_t Now() override {
    if (BeforeEachReading)
      BeforeEachReading();
    return FReal.Now() + Offset;
  }
  std::uint32_t Offset = 0;
  std::function<void()> BeforeEachReading;

private:
  TPosixClock FReal;
};

// Calls step until done() holds or the time is up; true if it held.
inline bool Within(int milliseconds, const std::function<bool()>& done,
                   const std::function<void()>& step) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    step();
  }
  return true;
}

// Calls step for the given time.
inline void For(int milliseconds, const std::function<void()>& step) {
  Within(
      milliseconds, [] { return false; }, step);
}
