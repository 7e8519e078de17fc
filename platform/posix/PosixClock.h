#pragma once

#include "TickClock.h"

// Milliseconds of CLOCK_MONOTONIC, truncated to 32 bits.
class TPosixClock : public TTickClock {
public:
  std::uint32_t Now() override;
};
