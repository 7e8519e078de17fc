/*
 * Ticks go from the QTimer to whatever handler is set at that moment, so SetOnTimer may replace it
 * while the timer runs; the factory hands out stopped timers.
 */
#pragma once

#include "Timer.h"

#include <QTimer>

// TTimer on a QTimer of the thread's event loop.
class TQtTimer : public TTimer {
public:
  TQtTimer();
  void SetInterval(std::uint32_t milliseconds) override;
  std::uint32_t Interval() const override;
  void SetEnabled(bool enabled) override;
  bool Enabled() const override;
  void SetOnTimer(std::function<void()> handler) override;

private:
  QTimer FTimer;
  std::function<void()> FHandler;
};

class TQtTimerFactory : public TTimerFactory {
public:
  std::unique_ptr<TTimer> CreateTimer() override;
};
