#pragma once

#include <QApplication>
#include <QString>
#include <memory>
#include <optional>

// The panel's command line, read before any window or display is touched.
struct TCommandLine {
  // --port: the port selector's starting text; empty keeps the window's own.
  QString Port;
  // --sensors: the sensor window opens with the panel.
  bool Sensors = false;
  // --report-refreshes: the sensor window's refreshes so far on standard
  // error about once a second while frames come, for measuring its rate from
  // outside.
  bool ReportRefreshes = false;
  // Set when the program ends here: after the help or the version (0), or
  // after saying what is wrong with the arguments (2).
  std::optional<int> ExitCode;
};

TCommandLine ReadCommandLine(int argc, char* argv[]);

// The application object, once Qt has a display to open its window on.
// Without one it says so in one line on stderr and ends the program with exit
// code 1, where Qt alone would abort.
std::unique_ptr<QApplication> OpenApplication(int& argc, char* argv[]);
