/*
 * Gives steady-clock milliseconds in 32 bits, which wrap to zero after about 49.7 days.
 */
#include "Win32Clock.h"

#include <chrono>

std::uint32_t TWin32Clock::Now() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}
