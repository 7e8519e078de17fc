#include "CommandLine.h"
#include "Composition.h"
#include "Endings.h"
#include "FileIconEngine.h"
#include "LD70909.h"
#include "Platform.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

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
  return endings.ExitStatus(QApplication::exec());
}
