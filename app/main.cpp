#include "Composition.h"
#include "EmergencyOff.h"
#include "Endings.h"
#include "LD70909.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

int main(int argc, char* argv[]) {
  // Before anything can open the port: a crash, or exit() when the display
  // goes away, still switches the outputs off.
  InstallEmergencyOff(AllOutputsOff);
  QApplication app(argc, argv);
  Q_INIT_RESOURCE(images);
  InstallFontSubstitutes();
  // The display name follows from this. Set on its own, Qt would append it
  // to every window title: "Tessaloom - COM4 — Tessaloom".
  QApplication::setApplicationName("Tessaloom");

  QIcon icon;
  icon.addFile(":/images/icon.jpg");
  icon.addFile(":/images/icon_256.jpg");
  QApplication::setWindowIcon(icon);

  QCommandLineParser options;
  options.setApplicationDescription("Control panel for the eight-output serial interface box.");
  options.addHelpOption();
  const QCommandLineOption sensors("sensors", "Open the sensor window with the panel.");
  options.addOption(sensors);
  options.process(app);

  TPanelProgram program;
  TForm1& Form1 = program.Window();
  TOrderlyEndings endings(Form1);
  Form1.show();
  if (options.isSet(sensors)) {
    Form1.ShowSensors();
  }
  return QApplication::exec();
}
