#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <poll.h>
#include <string>
#include <time.h>
#include <unistd.h>

// Up to count bytes from the descriptor, waiting at most `wait` for them all;
// what came by then, short at the descriptor's end or on an error. For the
// test's side of a pseudo-terminal, which hands bytes over asynchronously.
// A master whose terminal end nobody has open yet reads as EIO and polls as
// hung up; as a box would, it waits for the host to open it.
inline std::string ReadUpTo(int fd, std::size_t count, std::chrono::milliseconds wait) {
  using TSteady = std::chrono::steady_clock;
  std::string got;
  const auto deadline = TSteady::now() + wait;
  while (got.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TSteady::now());
    if (left.count() <= 0)
      break;
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR)
      continue;
    if (polled <= 0)
      break;
    char buffer[256];
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
    if (n < 0 && errno == EIO) {
      const timespec pause{0, 2'000'000}; // 2 ms
      nanosleep(&pause, nullptr);
      continue;
    }
    if (n <= 0)
      break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}
