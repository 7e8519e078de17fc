#include "Composition.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  Q_INIT_RESOURCE(images);
  InstallFontSubstitutes();
  QApplication::setApplicationName("Tessaloom");
  QApplication::setApplicationDisplayName("Tessaloom");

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
  Form1.show();
  if (options.isSet(sensors)) {
    Form1.ShowSensors();
  }
  return QApplication::exec();
}
