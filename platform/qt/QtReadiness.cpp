#include "QtReadiness.h"

#include <QSocketNotifier>
#ifdef Q_OS_WIN
#include <QWinEventNotifier>
#endif

TQtReadinessNotifier::TQtReadinessNotifier(TReadiness readiness, std::function<void()> handler)
    : FReadiness(readiness), FHandler(std::move(handler)) {
  // A copy of the handler for the call, so that one which destroys this
  // notifier does not destroy the function while it runs.
  const auto call = [this] {
    if (const auto copy = FHandler)
      copy();
  };
  switch (readiness.Kind) {
  case TReadiness::TKind::Descriptor:
    if (readiness.Value >= 0) {
      auto* notifier =
          new QSocketNotifier(static_cast<qintptr>(readiness.Value), QSocketNotifier::Read);
      QObject::connect(notifier, &QSocketNotifier::activated, call);
      FNotifier = notifier;
    }
    break;
  case TReadiness::TKind::Handle:
#ifdef Q_OS_WIN
  {
    auto* notifier = new QWinEventNotifier(reinterpret_cast<Qt::HANDLE>(readiness.Value));
    QObject::connect(notifier, &QWinEventNotifier::activated, call);
    FNotifier = notifier;
  }
#endif
  break;
  case TReadiness::TKind::None:
    break;
  }
}

TQtReadinessNotifier::~TQtReadinessNotifier() {
  if (!FNotifier)
    return;
  // It may be the one whose signal is running.
  SetEnabled(false);
  QObject::disconnect(FNotifier, nullptr, nullptr, nullptr);
  FNotifier->deleteLater();
}

void TQtReadinessNotifier::SetEnabled(bool enabled) {
  if (auto* socket = qobject_cast<QSocketNotifier*>(FNotifier))
    socket->setEnabled(enabled);
#ifdef Q_OS_WIN
  if (auto* event = qobject_cast<QWinEventNotifier*>(FNotifier))
    event->setEnabled(enabled);
#endif
}
