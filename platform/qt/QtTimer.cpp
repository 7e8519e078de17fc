#include "QtTimer.h"

#include <limits>

TQtTimer::TQtTimer() {
  FTimer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&FTimer, &QTimer::timeout, [this] {
    // A copy, so that a handler which destroys this timer does not destroy
    // the function while it runs.
    if (const auto handler = FHandler) {
      handler();
    }
  });
}

void TQtTimer::SetInterval(std::uint32_t milliseconds) {
  const auto limit = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
  FTimer.setInterval(static_cast<int>(milliseconds > limit ? limit : milliseconds));
}

std::uint32_t TQtTimer::Interval() const {
  return static_cast<std::uint32_t>(FTimer.interval());
}

void TQtTimer::SetEnabled(bool enabled) {
  // Enabling a running timer keeps its phase; disabling a stopped one is a no-op.
  if (enabled == FTimer.isActive()) {
    return;
  }
  if (enabled) {
    FTimer.start();
  } else {
    FTimer.stop();
  }
}

bool TQtTimer::Enabled() const {
  return FTimer.isActive();
}

void TQtTimer::SetOnTimer(std::function<void()> handler) {
  FHandler = std::move(handler);
}

std::unique_ptr<TTimer> TQtTimerFactory::CreateTimer() {
  return std::make_unique<TQtTimer>();
}
