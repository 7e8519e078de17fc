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

// How often a TQtTimer of the program's one thread was started, stopped or
// given a new interval: code that waits on behalf of the event loop looks at
// it to see that the loop's next deadline may have moved.
std::uint64_t QtTimerChanges();

class TQtTimerFactory : public TTimerFactory {
public:
  std::unique_ptr<TTimer> CreateTimer() override;
};
