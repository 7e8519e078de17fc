#include "LoopReceiveWatch.h"

namespace {

class TLoopReceiveWatch : public TReceiveWatch {
public:
  TLoopReceiveWatch(TEventLoop& loop, TSerialPort& port) : FPort(port) {
    FWatch = loop.WatchHandle(nullptr, [this] { CallHandler(); });
    FWatch->SetEnabled(false);
    FPoll = loop.CreateTimer();
    FPoll->SetInterval(TLoopReceiveWatchFactory::PollIntervalMs);
    FPoll->SetOnTimer([this] {
      if (FPort.WaitReadable(0))
        CallHandler();
    });
    // A handle closed under the watch: the port is looked at instead, and
    // told once, so that its owner finds the line as it is.
    FWatch->SetOnFailed([this] {
      FPoll->SetEnabled(FEnabled);
      CallHandler();
    });
  }

  void SetEnabled(bool enabled) override {
    FEnabled = enabled;
    // The port's handle as it is now: it may change with every open.
    const TReadiness readiness = enabled ? FPort.Readiness() : TReadiness{};
    const bool handled = readiness.Kind == TReadiness::TKind::Handle && readiness.Value != 0 &&
                         readiness.Value != -1;
    void* const handle = handled ? reinterpret_cast<void*>(readiness.Value) : nullptr;
    if (handle != FWatch->Handle())
      FWatch->SetHandle(handle);
    FWatch->SetEnabled(handle != nullptr);
    FPoll->SetEnabled(enabled && !handled);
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
  std::unique_ptr<THandleWatch> FWatch;
  std::unique_ptr<TTimer> FPoll;
  bool FEnabled = false;
  std::function<void()> FHandler;
};

} // namespace

std::unique_ptr<TReceiveWatch> TLoopReceiveWatchFactory::CreateReceiveWatch(TSerialPort& port) {
  return std::make_unique<TLoopReceiveWatch>(FLoop, port);
}
