#include "LoopReceiveWatch.h"

namespace {

class TLoopReceiveWatch : public TReceiveWatch {
public:
  TLoopReceiveWatch(TEventLoop& loop, const TSerialPort& port) : FPort(port) {
    FWatch = loop.WatchHandle(nullptr, [this] {
      // A copy, so that a handler which destroys this watch does not destroy
      // the function while it runs.
      if (const auto handler = FHandler)
        handler();
    });
    FWatch->SetEnabled(false);
  }

  void SetEnabled(bool enabled) override {
    FEnabled = enabled;
    // The port's handle as it is now: it may change with every open.
    const TReadiness readiness = FPort.Readiness();
    void* const handle = enabled && readiness.Kind == TReadiness::TKind::Handle
                             ? reinterpret_cast<void*>(readiness.Value)
                             : nullptr;
    if (handle != FWatch->Handle())
      FWatch->SetHandle(handle);
    FWatch->SetEnabled(handle != nullptr);
  }
  bool Enabled() const override { return FEnabled; }
  void SetOnReadable(std::function<void()> handler) override { FHandler = std::move(handler); }

private:
  const TSerialPort& FPort;
  std::unique_ptr<THandleWatch> FWatch;
  bool FEnabled = false;
  std::function<void()> FHandler;
};

} // namespace

std::unique_ptr<TReceiveWatch> TLoopReceiveWatchFactory::CreateReceiveWatch(TSerialPort& port) {
  return std::make_unique<TLoopReceiveWatch>(FLoop, port);
}
