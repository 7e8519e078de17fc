#include "Endings.h"

#include <QApplication>
#include <QWidget>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int Pipe[2] = {-1, -1};
constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnEndingSignal(int signal) {
  const unsigned char byte = static_cast<unsigned char>(signal);
  // A full pipe holds a signal already; one is enough to end.
  [[maybe_unused]] const ssize_t ignored = write(Pipe[1], &byte, 1);
}

} // namespace

TOrderlyEndings::TOrderlyEndings(QWidget& window) : FWindow(window) {
  if (pipe2(Pipe, O_NONBLOCK | O_CLOEXEC) != 0)
    return;
  FNotifier = std::make_unique<QSocketNotifier>(Pipe[0], QSocketNotifier::Read);
  connect(FNotifier.get(), &QSocketNotifier::activated, this, &TOrderlyEndings::Arrived);
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : EndingSignals)
    sigaction(signal, &action, nullptr);
}

TOrderlyEndings::~TOrderlyEndings() {
  FNotifier.reset();
  for (const int signal : EndingSignals)
    std::signal(signal, SIG_DFL);
  for (int& fd : Pipe)
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
}

void TOrderlyEndings::Arrived() {
  unsigned char signal = 0;
  if (read(Pipe[0], &signal, 1) != 1)
    return;
  // The window first, so that the box gets all-off before anything else
  // goes; then whatever else is open (a message box runs a loop of its own).
  FWindow.close();
  QApplication::closeAllWindows();
  QCoreApplication::exit(128 + signal);
}
