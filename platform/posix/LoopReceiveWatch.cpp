#include "LoopReceiveWatch.h"

#include "DescriptorSource.h"

#include <poll.h>

namespace {

class TLoopReceiveWatch : public TReceiveWatch {
public:
  TLoopReceiveWatch(TEventLoop& loop, const TDescriptorSource* source) : FSource(source) {
    FWatch = loop.WatchDescriptor(-1, POLLIN, [this](short) {
      // A copy, so that a handler which destroys this watch does not destroy
      // the function while it runs.
      if (const auto handler = FHandler)
        handler();
    });
    FWatch->SetEnabled(false);
  }

  void SetEnabled(bool enabled) override {
    FEnabled = enabled;
    // The port's descriptor as it is now: it changes with every open.
    const int fd = enabled && FSource ? FSource->Descriptor() : -1;
    if (fd != FWatch->Descriptor())
      FWatch->SetDescriptor(fd);
    FWatch->SetEnabled(fd >= 0);
  }
  bool Enabled() const override { return FEnabled; }
  void SetOnReadable(std::function<void()> handler) override { FHandler = std::move(handler); }

private:
  const TDescriptorSource* FSource;
  std::unique_ptr<TDescriptorWatch> FWatch;
  bool FEnabled = false;
  std::function<void()> FHandler;
};

} // namespace

std::unique_ptr<TReceiveWatch> TLoopReceiveWatchFactory::CreateReceiveWatch(TSerialPort& port) {
  return std::make_unique<TLoopReceiveWatch>(FLoop, dynamic_cast<TDescriptorSource*>(&port));
}
