#include "QtReceiveWatch.h"

#include "DescriptorSource.h"

#include <QSocketNotifier>

namespace {

class TQtReceiveWatch : public TReceiveWatch {
public:
  explicit TQtReceiveWatch(const TDescriptorSource* source) : FSource(source) {}
  ~TQtReceiveWatch() override { Drop(); }
  TQtReceiveWatch(const TQtReceiveWatch&) = delete;
  TQtReceiveWatch& operator=(const TQtReceiveWatch&) = delete;

  void SetEnabled(bool enabled) override {
    FEnabled = enabled;
    // The port's descriptor as it is now: it changes with every open.
    const int fd = enabled && FSource ? FSource->Descriptor() : -1;
    if (FNotifier && FNotifier->socket() != fd)
      Drop();
    if (fd >= 0 && !FNotifier) {
      FNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
      QObject::connect(FNotifier, &QSocketNotifier::activated, [this] {
        // A copy, so that a handler which destroys this watch does not
        // destroy the function while it runs.
        if (const auto handler = FHandler)
          handler();
      });
    }
    if (FNotifier)
      FNotifier->setEnabled(fd >= 0);
  }
  bool Enabled() const override { return FEnabled; }
  void SetOnReadable(std::function<void()> handler) override { FHandler = std::move(handler); }

private:
  // The notifier may be the one whose signal is running: it goes once the
  // loop is back, and says nothing meanwhile.
  void Drop() {
    if (!FNotifier)
      return;
    FNotifier->setEnabled(false);
    QObject::disconnect(FNotifier, nullptr, nullptr, nullptr);
    FNotifier->deleteLater();
    FNotifier = nullptr;
  }

  const TDescriptorSource* FSource;
  QSocketNotifier* FNotifier = nullptr;
  bool FEnabled = false;
  std::function<void()> FHandler;
};

} // namespace

std::unique_ptr<TReceiveWatch> TQtReceiveWatchFactory::CreateReceiveWatch(TSerialPort& port) {
  return std::make_unique<TQtReceiveWatch>(dynamic_cast<TDescriptorSource*>(&port));
}
