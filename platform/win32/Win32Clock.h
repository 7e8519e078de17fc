#pragma once

#include "TickClock.h"

// Milliseconds of the steady clock (QueryPerformanceCounter), truncated to
// 32 bits: GetTickCount64 moves in steps of about 16 ms.
class TWin32Clock : public TTickClock {
public:
  std::uint32_t Now() override;
};
