// The window program as app/ builds it, made to do one thing a user would and
// report what the user was shown, for the second-user table:
//   second_user_window connect PORT   Connect on PORT
//   second_user_window record PATH    Record... to PATH in the sensor window
//   second_user_window watch          the alias directories it watches
// Each message box's text goes to standard output as "message: TEXT" (its
// line breaks as " / "), byte for byte as it would be shown.

#include "Composition.h"
#include "MessageBox.h"
#include "SensorWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <string>

namespace {

void Say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const QStringList args = application.arguments();
  if (args.size() < 2) {
    std::fputs("usage: second_user_window connect PORT | record PATH | watch\n", stderr);
    return 2;
  }
  SetShowMessageHook([](const QString& text) {
    QString line = text;
    line.replace('\n', " / ");
    Say("message: " + line.toStdString());
  });
  TPanelProgram program;
  TForm1& form = program.Window();
  const QString what = args[1];
  if (what == "connect" && args.size() == 3) {
    form.SetStartingPort(args[2]);
    form.Button2->click();
    if (form.Link() != nullptr && form.Link()->Connected())
      form.Button2->click();
  } else if (what == "record" && args.size() == 3) {
    form.ShowSensors();
    TSensorWindow* sensors = form.SensorWindow();
    const QString path = args[2];
    sensors->AskRecordFile = [path] { return path; };
    auto* record = sensors->findChild<QPushButton*>("Record");
    record->click();
    if (sensors->Recorder().Recording())
      record->click();
  } else if (what == "watch") {
    for (const QString& dir : program.WatchedDirs())
      Say("watch: " + dir.toStdString());
  } else {
    std::fputs("usage: second_user_window connect PORT | record PATH | watch\n", stderr);
    return 2;
  }
  return 0;
}
