#pragma once

// What the shared suite of the loops without Qt needs of this system's loop:
// something to wait on (a pipe), made ready, quiet again, or closed under
// the watch.

#include "EventLoop.h"

#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <unistd.h>

struct TLoopTraits {
  static constexpr const char* Name = "Posix";

  class TSource {
  public:
    TSource() { pipe2(FPipe, O_NONBLOCK | O_CLOEXEC); }
    ~TSource() { Close(); }
    TSource(const TSource&) = delete;
    TSource& operator=(const TSource&) = delete;
    void Ready() { [[maybe_unused]] const ssize_t n = write(FPipe[1], "x", 1); }
    void Quiet() {
      char bytes[16];
      while (read(FPipe[0], bytes, sizeof bytes) > 0) {
      }
    }
    // Closed while the watch still waits on it.
    void Close() {
      for (int& fd : FPipe)
        if (fd >= 0) {
          close(fd);
          fd = -1;
        }
    }
    int Descriptor() const { return FPipe[0]; }
    TReadiness Readiness() const { return {TReadiness::TKind::Descriptor, FPipe[0]}; }

  private:
    int FPipe[2] = {-1, -1};
  };

  using TWatch = TDescriptorWatch;
  static std::unique_ptr<TWatch> Watch(TEventLoop& loop, TSource& source,
                                       std::function<void()> handler) {
    return loop.WatchDescriptor(source.Descriptor(), POLLIN,
                                [handler = std::move(handler)](short) { handler(); });
  }
  // A readiness of a kind this loop cannot wait on.
  static TReadiness Foreign() { return {TReadiness::TKind::Handle, 4}; }
};
