#pragma once

#include <cstdint>

// A millisecond counter. It wraps at 2^32; callers only ever subtract two
// readings as unsigned values, so the wrap is harmless.
class TTickClock {
public:
  virtual ~TTickClock() = default;
  virtual std::uint32_t Now() = 0;
};
