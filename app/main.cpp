#include "Composition.h"

#include <QApplication>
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

  TPanelProgram program;
  TForm1& Form1 = program.Window();
  Form1.show();
  return QApplication::exec();
}
