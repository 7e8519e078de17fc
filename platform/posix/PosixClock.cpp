/*
 * Turns the monotonic clock into a 32-bit millisecond count that wraps about every 49.7 days.
 */
#include "PosixClock.h"

#include <time.h>

std::uint32_t TPosixClock::Now() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                            static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(milliseconds);
}
