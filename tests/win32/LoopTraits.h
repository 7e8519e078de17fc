#pragma once

// What the shared suite of the loops without Qt needs of this system's loop:
// something to wait on (a manual-reset event), made ready, quiet again, or
// closed under the watch.

#include "EventLoop.h"

#include <functional>
#include <memory>
#include <windows.h>

struct TLoopTraits {
  static constexpr const char* Name = "Win32";

  class TSource {
  public:
    TSource() : FEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~TSource() { Close(); }
    TSource(const TSource&) = delete;
    TSource& operator=(const TSource&) = delete;
    void Ready() { SetEvent(FEvent); }
    void Quiet() { ResetEvent(FEvent); }
    // Closed while the watch still waits on it.
    void Close() {
      if (FEvent != nullptr)
        CloseHandle(FEvent);
      FEvent = nullptr;
    }
    HANDLE Handle() const { return FEvent; }
    TReadiness Readiness() const {
      return {TReadiness::TKind::Handle, reinterpret_cast<std::intptr_t>(FEvent)};
    }

  private:
    HANDLE FEvent;
  };

  using TWatch = THandleWatch;
  static std::unique_ptr<TWatch> Watch(TEventLoop& loop, TSource& source,
                                       std::function<void()> handler) {
    return loop.WatchHandle(source.Handle(), std::move(handler));
  }
  // A readiness of a kind this loop cannot wait on.
  static TReadiness Foreign() { return {TReadiness::TKind::Descriptor, 4}; }
};
