// The program's window as app/ builds it, on the system's serial port: each
// open failure shows its reason and remedy under "Could not open serial
// port" and writes them to standard error as one line; the selector offers
// the devices and aliases found and follows them; the port that connected
// is remembered for the next start and named in the title.

#include "BoxProcess.h"
#include "Composition.h"
#include "MessageBox.h"
#include "PortAlias.h"
#include "PortNames.h"
#include "Pty.h"
#include "TempEnv.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QSettings>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the program writes to standard error meanwhile.
class TCapturedStderr {
public:
  // Keeps a copy of the old descriptor and then points standard error at a temporary file.
  // Flushing first sends text that was already buffered to its old place and not into the capture.
  TCapturedStderr() : FFile(std::tmpfile()), FSaved(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    dup2(fileno(FFile), STDERR_FILENO);
  }
  // Puts standard error back before the file goes, also when Text was never called.
  ~TCapturedStderr() {
    Restore();
    std::fclose(FFile);
  }
  // Ends the capture and returns all of it. Restoring comes first because it flushes the last text
  // into the file and keeps later output out. A second call returns the same text.
  QString Text() {
    Restore();
    std::rewind(FFile);
    QByteArray bytes;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, FFile)) > 0;)
      bytes.append(buffer, static_cast<qsizetype>(n));
    return QString::fromUtf8(bytes);
  }

private:
  // May run more than once: -1 in FSaved marks the work as done, so the destructor can follow
  // Text. The flush must precede dup2, or buffered text would go to the old standard error.
  void Restore() {
    if (FSaved < 0)
      return;
    std::fflush(stderr);
    dup2(FSaved, STDERR_FILENO);
    close(FSaved);
    FSaved = -1;
  }
  std::FILE* FFile;
  // The former standard error, or -1 once it is back in place.
  int FSaved;
};

} // namespace

// Runs the real program window against the system, with a pseudo-terminal, a simulator process and
// a made-up device tree in place of hardware. init gives each test and each data row its own
// temporary environment and settings directory, so remembered ports and published aliases do not
// carry over. Messages go to a hook and are collected for comparison.
class ProgramWindowTest : public QObject {
  Q_OBJECT

  std::optional<TTempEnv> env;
  QStringList messages;
  std::optional<TPty> pty;
  QString ptyPath;
  // The process that holds the pseudo-terminal, or -1 if there is none.
  pid_t holder = -1;

  // A pseudo-terminal held open by `sleep`, started before the window tries it.
  bool StartHolder() {
    pty.emplace(true);
    if (pty->Path.empty())
      return false;
    ptyPath = QString::fromStdString(pty->Path);
    // The child takes the terminal as its standard input, which stays open across exec. If exec
    // fails it leaves through _exit, so that the exit handlers and buffers copied from the test
    // program are not run a second time.
    holder = fork();
    if (holder == 0) {
      dup2(pty->Slave, STDIN_FILENO);
      execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    // From now on the terminal's slave side is held by the child and not by this process, so the
    // message has to name sleep.
    pty->CloseSlave();
    // Until exec has given it its name.
    QString comm;
    // Up to 2000 tries with a wait of at least 1 ms after each. Before exec the child still bears
    // the test's name, which the window would then report. If fork failed there is no such file
    // and the result is false.
    for (int i = 0; i < 2000 && comm != "sleep\n"; ++i) {
      QFile file(QString("/proc/%1/comm").arg(holder));
      if (file.open(QIODevice::ReadOnly))
        comm = QString::fromUtf8(file.readAll());
      QTest::qWait(1);
    }
    return comm == "sleep\n";
  }

private slots:
  void init() {
    env.emplace();
    QVERIFY(env->Ok());
    // QSettings reads XDG_CONFIG_HOME only once in a process.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString((env->Root() / "config").string()));
    messages.clear();
    // Messages are collected here, so no test has to close a box.
    SetShowMessageHook([this](const QString& text) { messages << text; });
  }

  void cleanup() {
    SetShowMessageHook({});
    // The check for a positive number matters: kill with -1 would signal every process it may
    // reach. waitpid then collects the child, so none is left as a zombie.
    if (holder > 0) {
      kill(holder, SIGKILL);
      waitpid(holder, nullptr, 0);
      holder = -1;
    }
    pty.reset();
    env.reset();
  }

  void ShowsWhyAndWhatToDo_data() {
    QTest::addColumn<QString>("name"); // "PTY": the held pseudo-terminal
    QTest::addColumn<QString>("why");  // with PTY and PID for the held one

    QTest::newRow("NoSuchDevice") << "/dev/ttyUSB97"
                                  << "/dev/ttyUSB97: no such device.\n";
    // COM names count from 1 and ttyS devices from 0, so COM200 is /dev/ttyS199.
    QTest::newRow("ComNameOfAMissingPort") << "COM200"
                                           << "COM200 (/dev/ttyS199): no such device.\n";
    QTest::newRow("NotSerial") << "/dev/null"
                               << "/dev/null: not a serial device.\n";
    QTest::newRow("InUse") << "PTY"
                           << "PTY: in use by sleep (pid PID).\nClose it, then connect again.";
    // Starts in the middle of the path, because the directory before it is temporary and differs
    // from run to run.
    QTest::newRow("StaleSimulatorAlias")
        << "COM4"
        << "/tessaloom/ports/COM4 was published by a simulator that is no longer running.";
  }

  void ShowsWhyAndWhatToDo() {
    QFETCH(QString, name);
    QFETCH(QString, why);
    if (name == "PTY") {
      QVERIFY(StartHolder());
      name = ptyPath;
      // Path and process number are known only now that the holder runs, so they are filled in
      // here.
      why.replace("PTY", ptyPath).replace("PID", QString::number(holder));
    }
    if (QTest::currentDataTag() == QByteArray("StaleSimulatorAlias")) {
      std::string error;
      QVERIFY(PublishPortAlias("COM4", "/dev/null", error));
      RemovePortAlias("COM4", "/elsewhere"); // the lock goes, the link stays
    }

    TPanelProgram program;
    TForm1& form = program.Window();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.ComboBox1->lineEdit()->selectAll();
    QTest::keyClicks(form.ComboBox1->lineEdit(), name);
    QCOMPARE(QString::fromStdString(form.Link()->PortName()), name);

    // The capture spans the click alone. Text ends it before the checks, whose own output would
    // otherwise end up in the file.
    TCapturedStderr err;
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    const QString written = err.Text();

    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].startsWith("Could not open serial port\n\n"), qPrintable(messages[0]));
    QVERIFY2(messages[0].contains(why), qPrintable(messages[0]));
    QCOMPARE(form.Button2->text(), QString("Connect"));

    QString line = why;
    // The line on standard error has spaces where the message has line breaks. Where the reason
    // ends in a break this asks for a space after it, so the remedy must follow on the same line.
    line.replace('\n', ' ');
    QVERIFY2(written.startsWith("tessaloom: Could not open serial port: "), qPrintable(written));
    QVERIFY2(written.contains(line), qPrintable(written));
    QCOMPARE(written.count('\n'), 1);
    QVERIFY(written.endsWith('\n'));
  }

  void RemembersThePortThatConnectedAndNamesItInTheTitle() {
    TBoxProcess box;
    std::string error;
    // A box simulator in a process of its own, answering under the name COM7.
    QVERIFY2(box.Start({"--port", "COM7", "--fast", "--quiet"}, error), error.c_str());
    {
      TPanelProgram program;
      TForm1& form = program.Window();
      // The very first start.
      QCOMPARE(form.ComboBox1->currentText(), QString("COM4"));
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      QCOMPARE(form.windowTitle(), QString("Tessaloom"));
      form.ComboBox1->lineEdit()->selectAll();
      // Typed with a leading space, which must not reach the title or the remembered name.
      QTest::keyClicks(form.ComboBox1->lineEdit(), " COM7");
      QTest::mouseClick(form.Button2, Qt::LeftButton);
      QVERIFY2(form.Link()->Connected(), qPrintable(messages.join(" / ")));
      QCOMPARE(form.windowTitle(), QString("Tessaloom - COM7"));
      // The selector is locked: nothing follows devices and aliases, and
      // what changes meanwhile is there once disconnected.
      QVERIFY(!program.WatchingPorts());
      QVERIFY(program.WatchedDirs().isEmpty());
      QVERIFY(PublishPortAlias("meanwhile", "/dev/null", error));
      QTest::mouseClick(form.Button2, Qt::LeftButton);
      QCOMPARE(form.windowTitle(), QString("Tessaloom"));
      // Watching may resume a little after the click, hence the retry. The alias published while
      // connected is in the list by then, and its removal is noticed without a call to
      // RefreshPorts.
      QTRY_VERIFY(program.WatchingPorts());
      QVERIFY(!program.WatchedDirs().isEmpty());
      QVERIFY(form.ComboBox1->findText("meanwhile") >= 0);
      RemovePortAlias("meanwhile");
      QTRY_VERIFY(form.ComboBox1->findText("meanwhile") < 0);
    }
    const auto file = env->Root() / "config/tessaloom/tessaloom.conf";
    QVERIFY(std::filesystem::exists(file));

    // A second program, built after the first was destroyed at the end of the block above. It
    // takes COM7 from the settings, in the selector and in the link alike.
    TPanelProgram next;
    QCOMPARE(next.Window().ComboBox1->currentText(), QString("COM7"));
    QCOMPARE(QString::fromStdString(next.Window().Link()->PortName()), QString("COM7"));
    QVERIFY(messages.isEmpty());
  }

  void OffersTheDevicesFoundAndFollowsThem() {
    namespace fs = std::filesystem;
    const fs::path tree = env->Root() / "tree";
    // Laid out as in sysfs: the interface directory 1-1:1.0 holds ttyUSB0, and the USB device 1-1
    // above it holds the manufacturer and product texts, two levels up from this path.
    const fs::path device = tree / "sys/devices/pci0/usb1/1-1/1-1:1.0/ttyUSB0";
    const auto plugIn = [&] {
      fs::create_directories(device / "tty/ttyUSB0");
      fs::create_directories(tree / "sys/bus/usb-serial/drivers/ftdi_sio");
      fs::create_directory_symlink(tree / "sys/bus/usb-serial/drivers/ftdi_sio", device / "driver");
      fs::create_directory_symlink(device, device / "tty/ttyUSB0/device");
      std::ofstream(device.parent_path().parent_path() / "manufacturer") << "FTDI\n";
      std::ofstream(device.parent_path().parent_path() / "product") << "FT232R USB UART\n";
      fs::create_directories(tree / "sys/class/tty");
      fs::create_directory_symlink(device / "tty/ttyUSB0", tree / "sys/class/tty/ttyUSB0");
      fs::create_directories(tree / "dev/serial/by-id");
      std::ofstream(tree / "dev/ttyUSB0").flush();
      fs::create_symlink("../../ttyUSB0",
                         tree / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0");
    };
    const QString byId = QString::fromStdString(
        (tree / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0").string());
    std::string error;
    QVERIFY(PublishPortAlias("bench", "/dev/null", error));

    TPanelProgram program(tree.string());
    TForm1& form = program.Window();
    const auto items = [&form] {
      QStringList list;
      for (int i = 0; i < form.ComboBox1->count(); ++i)
        list << form.ComboBox1->itemText(i);
      return list;
    };
    const QStringList standard{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"};
    const QStringList withAlias = standard + QStringList{"bench"};
    // The device comes after the six standard names and before the aliases, although the alias was
    // there first. That makes it item 6, counted from 0.
    const QStringList withDevice = standard + QStringList{byId, "bench"};
    QCOMPARE(items(), withAlias);

    // Plugged in while the window is open: udev reports it where it can,
    // as the kernel does without a udev daemon.
    plugIn();
    // Writing to this file makes the kernel announce a change for a terminal, which the open
    // window should notice. It takes root; without it the list is refreshed by a direct call.
    std::ofstream trigger("/sys/class/tty/tty0/uevent");
    if (trigger && geteuid() == 0) {
      trigger << "change\n";
      trigger.close();
      QTRY_COMPARE_WITH_TIMEOUT(items(), withDevice, 5000);
    } else {
      program.RefreshPorts();
      QCOMPARE(items(), withDevice);
    }
    QCOMPARE(form.ComboBox1->itemData(6, Qt::ToolTipRole).toString(),
             byId + "    FTDI FT232R USB UART, ttyUSB0");

    // A refresh keeps the text and the link's port, and raises no change.
    form.ComboBox1->setCurrentIndex(6);
    // Hands the picked name to the link, as the next line checks.
    form.ComboSwitch();
    QCOMPARE(QString::fromStdString(form.Link()->PortName()), byId);
    // The device is unplugged: it leaves the list, but its name stays in the field and in the
    // link, so a refresh never changes the user's choice.
    fs::remove_all(tree / "sys/class/tty");
    fs::remove_all(tree / "dev");
    program.RefreshPorts();
    QCOMPARE(items(), withAlias);
    QCOMPARE(form.ComboBox1->currentText(), byId);
    QCOMPARE(QString::fromStdString(form.Link()->PortName()), byId);

    // Aliases that come and go meanwhile, as simulators start and end.
    RemovePortAlias("bench");
    // No refresh is called here or below. The program has to notice the alias going and coming by
    // itself, within five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(items(), standard, 5000);
    QVERIFY(PublishPortAlias("late", "/dev/null", error));
    QTRY_COMPARE_WITH_TIMEOUT(items(), standard + QStringList{"late"}, 5000);
    RemovePortAlias("late");
  }
};

QTEST_MAIN(ProgramWindowTest)
#include "ProgramWindowTest.moc"
