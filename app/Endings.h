#pragma once

#include "Platform.h"
#include "QtReadiness.h"

#include <QObject>
#include <memory>

class QWidget;

// SIGINT, SIGTERM and SIGHUP close the window in order, as its close button
// does (all outputs off first, while connected), and end the event loop with
// 128 + the signal's number. The handler only writes the signal's number to
// a pipe; the rest happens on the event loop, also on a nested one (a
// message box, a file dialog), which it ends too. One per program.
class TOrderlyEndings : public QObject {
  Q_OBJECT

public:
  explicit TOrderlyEndings(QWidget& window);
  ~TOrderlyEndings() override;
  TOrderlyEndings(const TOrderlyEndings&) = delete;
  TOrderlyEndings& operator=(const TOrderlyEndings&) = delete;

  // What the program exits with once the event loop has returned `status`:
  // 128 + the number of the signal that ended it, if one did. Qt's own quit
  // when the last window has closed may reach the loop after the signal's
  // exit and leave 0 there.
  int ExitStatus(int status) const { return FStatus != 0 ? FStatus : status; }

private:
  void Arrived();

  QWidget& FWindow;
  TSignalPipe FPipe;
  std::unique_ptr<TQtReadinessNotifier> FNotifier;
  int FStatus = 0; // 128 + the first signal's number once one has come
};
