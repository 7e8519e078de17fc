#pragma once

#include "SerialPort.h"

#include <QObject>
#include <functional>

// Calls a handler from Qt's event loop whenever what a TReadiness names is
// ready and the notifier is enabled: a descriptor that has something to read
// (a QSocketNotifier), or a handle that is signalled (a QWinEventNotifier,
// on Windows). It keeps calling while that lasts. Kind None, and a handle
// where there are none, never call. Created enabled.
//
// The handler may destroy the notifier; Qt's own notifier then goes once the
// loop is back, and says nothing meanwhile.
class TQtReadinessNotifier {
public:
  TQtReadinessNotifier(TReadiness readiness, std::function<void()> handler);
  ~TQtReadinessNotifier();
  TQtReadinessNotifier(const TQtReadinessNotifier&) = delete;
  TQtReadinessNotifier& operator=(const TQtReadinessNotifier&) = delete;

  // False for what Qt cannot wait on here: the handler is never called.
  bool Watching() const { return FNotifier != nullptr; }
  const TReadiness& Readiness() const { return FReadiness; }
  void SetEnabled(bool enabled);

private:
  TReadiness FReadiness;
  QObject* FNotifier = nullptr;
  std::function<void()> FHandler;
};
