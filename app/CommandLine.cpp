#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

void Print(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

void Fail(const QString& what) {
  Print(stderr, "tessaloom: " + what + "\n");
}

// The display Qt will look for, or why there is none. Platforms that need no
// display (offscreen, vnc, eglfs, ...) need no check.
QString MissingDisplay() {
  const QString display = qEnvironmentVariable("DISPLAY");
  const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  bool wantsX = platform.isEmpty(), wantsWayland = platform.isEmpty();
  // A list such as "wayland;xcb" is tried in order; options follow a colon.
  for (const QString& entry : platform.split(';', Qt::SkipEmptyParts)) {
    const QString name = entry.section(':', 0, 0).trimmed();
    wantsX = wantsX || name == "xcb";
    wantsWayland = wantsWayland || name.startsWith("wayland");
  }
  if (!wantsX && !wantsWayland)
    return {};
  if ((wantsX && !display.isEmpty()) || (wantsWayland && !wayland.isEmpty()))
    return {};
  if (wantsX && wantsWayland)
    return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set; start it in a desktop session "
           "(or under xvfb-run)";
  return wantsX ? QString("no display: QT_QPA_PLATFORM asks for xcb and DISPLAY is not set")
                : QString("no display: QT_QPA_PLATFORM asks for wayland and WAYLAND_DISPLAY is "
                          "not set");
}

// What Qt says while the application object connects to the display, held back
// so that a failure reads as one line.
struct THeldMessage {
  bool FromPlatform; // said by the display platform (the qt.qpa categories)
  QString Text;
};
std::vector<THeldMessage> HeldMessages;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const bool fromPlatform = context.category && qstrncmp(context.category, "qt.qpa", 6) == 0;
  if (type != QtFatalMsg) {
    HeldMessages.push_back({fromPlatform, qFormatLogMessage(type, context, message)});
    return;
  }
  // What the platform said is the cause ("could not connect to display :9"),
  // the fatal message only the consequence.
  QString cause = message;
  for (const THeldMessage& held : HeldMessages) {
    if (held.FromPlatform) {
      cause = held.Text;
      break;
    }
  }
  const QString display = qEnvironmentVariable("DISPLAY", qEnvironmentVariable("WAYLAND_DISPLAY"));
  Fail("cannot open the display " + display + " (" + cause.section('\n', 0, 0).trimmed() + ")");
  // Qt is half initialised: leave at once, with no destructors and no abort.
  _exit(1);
}

} // namespace

TCommandLine ReadCommandLine(int argc, char* argv[]) {
  // The parser's help text needs an application object; this one opens no
  // display and is gone before the real one is made. It gets its own copy of
  // argv, which it may rearrange.
  std::vector<char*> arguments(argv, argv + argc);
  arguments.push_back(nullptr);
  QCoreApplication core(argc, arguments.data());
  QCoreApplication::setApplicationName("tessaloom");
  QCoreApplication::setApplicationVersion(TESSALOOM_VERSION);

  QCommandLineParser parser;
  parser.setApplicationDescription("Control panel for an eight-output serial interface box.\n"
                                   "See man tessaloom for the window and the port names.");
  // Not addHelpOption: its --help-all lists Qt's own options, which the panel
  // does not take.
  const QCommandLineOption help({"h", "help"}, "Shows this help and exits.");
  const QCommandLineOption version({"V", "version"}, "Shows the version and exits.");
  // The short flag of the first versions, as tessaloom-ctl's is -V now.
  QCommandLineOption oldVersion("v");
  oldVersion.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(help);
  parser.addOption(version);
  parser.addOption(oldVersion);
  const QCommandLineOption port("port",
                                "Starts with <name> in the port selector: COM1 to COM256, a "
                                "device name such as ttyUSB0, or a path.",
                                "name");
  parser.addOption(port);
  const QCommandLineOption sensors("sensors", "Opens the sensor window with the panel.");
  parser.addOption(sensors);
  const QCommandLineOption refreshes(
      "report-refreshes",
      "Writes the sensor window's refreshes so far to standard error about once a second while "
      "connected, for measuring its refresh rate.");
  parser.addOption(refreshes);

  TCommandLine result;
  if (!parser.parse(QCoreApplication::arguments())) {
    Fail(parser.errorText() + " (try --help)");
    result.ExitCode = 2;
  } else if (parser.isSet(help)) {
    Print(stdout, parser.helpText() +
                      "\nExit status: 0 the window was closed (or the help or the version was "
                      "printed),\n1 no display to open the window on, 2 a wrong command line, "
                      "129, 130 and 143\nended by SIGHUP, Ctrl-C (SIGINT) or SIGTERM, with all "
                      "outputs off.\n");
    result.ExitCode = 0;
  } else if (parser.isSet(version) || parser.isSet(oldVersion)) {
    Print(stdout, "tessaloom " TESSALOOM_VERSION "\n");
    result.ExitCode = 0;
  } else if (!parser.positionalArguments().isEmpty()) {
    Fail("unexpected argument " + parser.positionalArguments().front() + " (try --help)");
    result.ExitCode = 2;
  } else if (parser.isSet(port) && parser.value(port).isEmpty()) {
    Fail("--port needs a name, such as COM4 or /dev/ttyUSB0");
    result.ExitCode = 2;
  } else {
    result.Port = parser.value(port);
    result.Sensors = parser.isSet(sensors);
    result.ReportRefreshes = parser.isSet(refreshes);
  }
  return result;
}

std::unique_ptr<QApplication> OpenApplication(int& argc, char* argv[]) {
  if (const QString missing = MissingDisplay(); !missing.isEmpty()) {
    Fail(missing);
    std::exit(1);
  }
  const QtMessageHandler previous = qInstallMessageHandler(HoldMessage);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  for (const THeldMessage& held : HeldMessages)
    Print(stderr, held.Text + "\n");
  HeldMessages.clear();
  return app;
}
