#include "LoopReceiveWatch.h"

#include <poll.h>

namespace {

class TLoopReceiveWatch : public TReceiveWatch {
public:
  TLoopReceiveWatch(TEventLoop& loop, TSerialPort& port) : FPort(port) {
    FWatch = loop.WatchDescriptor(-1, POLLIN, [this](short) { CallHandler(); });
    FWatch->SetEnabled(false);
    // A descriptor closed under the watch: the port is looked at instead,
    // and told once, so that its owner finds the line as it is.
    FWatch->SetOnFailed([this] {
      FPoll->SetEnabled(FEnabled);
      CallHandler();
    });
    FPoll = loop.CreateTimer();
    FPoll->SetInterval(TLoopReceiveWatchFactory::PollIntervalMs);
    FPoll->SetOnTimer([this] {
      if (FPort.WaitReadable(0))
        CallHandler();
    });
  }

  // The port's descriptor is read only here, so a port that was closed and opened again needs
  // another SetEnabled(true).
  void SetEnabled(bool enabled) override {
    FEnabled = enabled;
    // What the port offers now: it changes with every open.
    const TReadiness readiness = enabled ? FPort.Readiness() : TReadiness{};
    // A negative descriptor counts as none. Descriptor 5 is watched and the timer stays off; with
    // -1 the watch is off and the timer looks instead.
    const bool descriptor = readiness.Kind == TReadiness::TKind::Descriptor && readiness.Value >= 0;
    const int fd = descriptor ? static_cast<int>(readiness.Value) : -1;
    if (fd != FWatch->Descriptor())
      FWatch->SetDescriptor(fd);
    FWatch->SetEnabled(fd >= 0);
    FPoll->SetEnabled(enabled && !descriptor);
  }
  bool Enabled() const override { return FEnabled; }
  void SetOnReadable(std::function<void()> handler) override { FHandler = std::move(handler); }

private:
  void CallHandler() {
    // A copy, so that a handler which destroys this watch does not destroy
    // the function while it runs.
    if (const auto handler = FHandler)
      handler();
  }

  TSerialPort& FPort;
  std::unique_ptr<TDescriptorWatch> FWatch;
  std::unique_ptr<TTimer> FPoll;
  bool FEnabled = false;
  std::function<void()> FHandler;
};

} // namespace

std::unique_ptr<TReceiveWatch> TLoopReceiveWatchFactory::CreateReceiveWatch(TSerialPort& port) {
  return std::make_unique<TLoopReceiveWatch>(FLoop, port);
}
