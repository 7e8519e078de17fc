#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

class QWidget;

// SIGINT, SIGTERM and SIGHUP close the window in order, as its close button
// does (all outputs off first, while connected), and end the event loop with
// 128 + the signal's number. The handler only writes the signal's number to
// a pipe; the rest happens on the event loop. One per program.
class TOrderlyEndings : public QObject {
  Q_OBJECT

public:
  explicit TOrderlyEndings(QWidget& window);
  ~TOrderlyEndings() override;
  TOrderlyEndings(const TOrderlyEndings&) = delete;
  TOrderlyEndings& operator=(const TOrderlyEndings&) = delete;

private:
  void Arrived();

  QWidget& FWindow;
  std::unique_ptr<QSocketNotifier> FNotifier;
};
