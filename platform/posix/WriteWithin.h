#pragma once

#include <cerrno>
#include <cstddef>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Writes the bytes to fd, made non-blocking, for at most `ms` milliseconds:
// a line held up by flow control or its peer cannot keep the caller.
// Async-signal-safe, for the crash handler and the guardian after fork().
// The bytes written.
inline std::size_t WriteWithin(int fd, const char* bytes, std::size_t size, int ms) {
  const auto nowMs = [] {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  };
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0)
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const long deadline = nowMs() + ms;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, bytes + written, size - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      break;
    const long left = deadline - nowMs();
    if (left <= 0)
      break;
    struct pollfd ready {
      fd, POLLOUT, 0
    };
    poll(&ready, 1, static_cast<int>(left));
  }
  return written;
}
