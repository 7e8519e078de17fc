#include "QtReceiveWatch.h"

#include "QtReadiness.h"

#include <QTimer>

namespace {

class TQtReceiveWatch : public TReceiveWatch {
public:
  explicit TQtReceiveWatch(TSerialPort& port) : FPort(port) {}
  ~TQtReceiveWatch() override { StopPolling(); }
  TQtReceiveWatch(const TQtReceiveWatch&) = delete;
  TQtReceiveWatch& operator=(const TQtReceiveWatch&) = delete;

  void SetEnabled(bool enabled) override {
    FEnabled = enabled;
    if (!enabled) {
      if (FNotifier)
        FNotifier->SetEnabled(false);
      StopPolling();
      return;
    }
    // What the port offers now: it changes with every open.
    const TReadiness readiness = FPort.Readiness();
    if (FNotifier && FNotifier->Readiness() != readiness)
      FNotifier.reset();
    if (!FNotifier && readiness.Kind != TReadiness::TKind::None)
      FNotifier = std::make_unique<TQtReadinessNotifier>(readiness, [this] { CallHandler(); });
    if (FNotifier && FNotifier->Watching()) {
      FNotifier->SetEnabled(true);
      StopPolling();
    } else
      StartPolling();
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
  void StartPolling() {
    if (FPoll)
      return;
    FPoll = new QTimer;
    FPoll->setInterval(static_cast<int>(TQtReceiveWatchFactory::PollIntervalMs));
    QObject::connect(FPoll, &QTimer::timeout, [this] {
      if (FPort.WaitReadable(0))
        CallHandler();
    });
    FPoll->start();
  }
  // The timer may be the one whose signal is running: it goes once the loop
  // is back, and says nothing meanwhile.
  void StopPolling() {
    if (!FPoll)
      return;
    FPoll->stop();
    QObject::disconnect(FPoll, nullptr, nullptr, nullptr);
    FPoll->deleteLater();
    FPoll = nullptr;
  }

  TSerialPort& FPort;
  std::unique_ptr<TQtReadinessNotifier> FNotifier;
  QTimer* FPoll = nullptr;
  bool FEnabled = false;
  std::function<void()> FHandler;
};

} // namespace

std::unique_ptr<TReceiveWatch> TQtReceiveWatchFactory::CreateReceiveWatch(TSerialPort& port) {
  return std::make_unique<TQtReceiveWatch>(port);
}
