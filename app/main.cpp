#include "Composition.h"

#include "CommandLine.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

int main(int argc, char* argv[]) {
  const TCommandLine commandLine = ReadCommandLine(argc, argv);
  if (commandLine.ExitCode)
    return *commandLine.ExitCode;
  const auto app = OpenApplication(argc, argv);
  Q_INIT_RESOURCE(images);
  InstallFontSubstitutes();
  QApplication::setApplicationName("Tessaloom");
  QApplication::setApplicationDisplayName("Tessaloom");

  QApplication::setDesktopFileName(TESSALOOM_APP_ID);

  QIcon icon;
  for (const QString& file : QDir(":/images").entryList({"icon_*.png"}))
    icon.addFile(":/images/" + file);
  QApplication::setWindowIcon(icon);

  TPanelProgram program;
  TForm1& Form1 = program.Window();
  if (!commandLine.Port.isEmpty())
    Form1.SetStartingPort(commandLine.Port);
  Form1.show();
  return QApplication::exec();
}
