#include "CommandLine.h"
#include "Composition.h"
#include "Console.h"
#include "Endings.h"
#include "FileIconEngine.h"
#include "LD70909.h"
#include "Platform.h"
#include "SensorWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QIcon>
#include <cstdio>

namespace {

// A line on standard error about once a second while frames come, with the
// sensor window's refreshes so far and the time since this began, from its
// first opening on. Written on a frame's event, so that measuring adds no
// wakeup of its own to what is measured.
void ReportRefreshes(TForm1& window) {
  QElapsedTimer since;
  since.start();
  QObject::connect(&window, &TForm1::DataArrived, &window,
                   [&window, since, last = qint64(-1000)]() mutable {
                     const TSensorWindow* sensors = window.SensorWindow();
                     const qint64 now = since.elapsed();
                     if (!sensors || now - last < 1000)
                       return;
                     last = now;
                     std::fprintf(stderr, "tessaloom: sensor window refreshes %llu at %lld ms\n",
                                  static_cast<unsigned long long>(sensors->Refreshes()),
                                  static_cast<long long>(now));
                     std::fflush(stderr);
                   });
}

} // namespace

int main(int argc, char* argv[]) {
  const TCommandLine commandLine = ReadCommandLine(argc, argv);
  if (commandLine.ExitCode)
    return *commandLine.ExitCode;
  // Before anything can open the port: a crash, or exit() when the display
  // goes away, still switches the outputs off.
  InstallEmergencyOff(AllOutputsOff);
  // A recording into a pipe whose reader has gone is a failed write that
  // stops the recording, not a signal that ends the program.
  IgnoreBrokenPipe();
  // On X, each flush through shared memory is answered by the server, and
  // the answer wakes Qt's X thread and then the loop: with the sensor window
  // drawing 50 frames a second, three wakeups a frame instead of one. What
  // it draws is a few small rectangles, as cheap to send over the socket.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
    qputenv("QT_XCB_NO_MITSHM", "1");
  const auto app = OpenApplication(argc, argv);
  Q_INIT_RESOURCE(images);
  InstallFontSubstitutes();
  // The display name follows from this. Set on its own, Qt would append it
  // to every window title: "Tessaloom - COM4 — Tessaloom".
  QApplication::setApplicationName("Tessaloom");

  QApplication::setDesktopFileName(TESSALOOM_APP_ID);

  // Every size a window manager shows, read from its file for each window
  // that opens and not kept: held, the eight took a third of a megabyte.
  // The 512 px one is there for the installed theme only.
  auto* iconFiles = new TFileIconEngine;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
    iconFiles->addFile(QString(":/images/icon_%1.png").arg(size), QSize(size, size), QIcon::Normal,
                       QIcon::Off);
  const QIcon icon(iconFiles);
  QApplication::setWindowIcon(icon);

  TPanelProgram program;
  TForm1& Form1 = program.Window();
  if (!commandLine.Port.isEmpty())
    Form1.SetStartingPort(commandLine.Port);
  TOrderlyEndings endings(Form1);
  Form1.show();
  if (commandLine.Sensors)
    Form1.ShowSensors();
  if (commandLine.ReportRefreshes)
    ReportRefreshes(Form1);
  return endings.ExitStatus(QApplication::exec());
}
