#include "Endings.h"

#include <QApplication>
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <cstring>

TOrderlyEndings::TOrderlyEndings(QWidget& window)
    : FWindow(window), FPipe({SIGINT, SIGTERM, SIGHUP}) {
  if (FPipe.Readiness().Kind == TReadiness::TKind::None) {
    std::fprintf(stderr,
                 "tessaloom: cannot catch Ctrl-C and the signals that end the program (%s); "
                 "end it with its window's close button, which switches the outputs off.\n",
                 std::strerror(errno));
    return;
  }
  FNotifier = std::make_unique<TQtReadinessNotifier>(FPipe.Readiness(), [this] { Arrived(); });
}

TOrderlyEndings::~TOrderlyEndings() {
  // Before the pipe closes.
  FNotifier.reset();
}

void TOrderlyEndings::Arrived() {
  int first = 0;
  while (const int signal = FPipe.Take())
    if (first == 0)
      first = signal;
  if (first == 0 || FStatus != 0)
    return;
  FStatus = 128 + first;
  // The window first, so that the box gets all-off before anything else
  // goes; then whatever else is open (a message box runs a loop of its own).
  FWindow.close();
  QApplication::closeAllWindows();
  // Every loop that runs now returns, the nested ones first, and one that a
  // handler below on the stack opens after that returns at once.
  QCoreApplication::exit(FStatus);
}
