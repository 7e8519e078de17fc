// A bare Qt window of the panel's size that reads a serial line and does
// nothing with what it reads: the running-cost benchmark's reference for
// what reading costs in a Qt program at all. Woken by a QSocketNotifier for
// every write to the line ("frame"), or reading what the line holds every
// MS milliseconds from a QTimer (the floor of reading in batches).
//
//   tessaloom_reference_reader WIDTH HEIGHT DEVICE frame|MS
//
// It runs until it is ended by a signal; its window is titled "Reader".

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

int OpenLine(const char* path) {
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return -1;
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

// Everything the line holds, thrown away.
void Drain(int fd) {
  char buffer[4096];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

} // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: tessaloom_reference_reader WIDTH HEIGHT DEVICE frame|MS\n");
    return 2;
  }
  const int width = QString(argv[1]).toInt();
  const int height = QString(argv[2]).toInt();
  const QString mode = argv[4];
  const int fd = OpenLine(argv[3]);
  if (width <= 0 || height <= 0 || fd < 0 || (mode != "frame" && mode.toInt() <= 0)) {
    std::fprintf(stderr, "tessaloom_reference_reader: no size, no line or no mode\n");
    return 2;
  }

  QMainWindow window;
  window.setWindowTitle("Reader");
  window.setCentralWidget(new QLabel("Reading"));
  window.resize(width, height);
  window.show();

  QSocketNotifier notifier(fd, QSocketNotifier::Read);
  QTimer timer;
  if (mode == "frame") {
    QObject::connect(&notifier, &QSocketNotifier::activated, [fd] { Drain(fd); });
  } else {
    notifier.setEnabled(false);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [fd] { Drain(fd); });
    timer.start(mode.toInt());
  }
  return app.exec();
}
