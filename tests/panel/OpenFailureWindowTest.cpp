// The program's window as app/ builds it, on the system's serial port: each
// open failure shows its reason and remedy under "Could not open serial
// port" and writes them to standard error as one line.

#include "Composition.h"
#include "MessageBox.h"
#include "PortNames.h"
#include "TempEnv.h"

#include <QLineEdit>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the program writes to standard error meanwhile.
class TCapturedStderr {
public:
  // The duplicate of descriptor 2 must be taken before dup2 points it at the temporary file, or
  // nothing could put it back. Flushing first sends text buffered earlier to the real standard
  // error, so it does not show up in the capture.
  TCapturedStderr() : FFile(std::tmpfile()), FSaved(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    dup2(fileno(FFile), STDERR_FILENO);
  }
  ~TCapturedStderr() {
    Restore();
    std::fclose(FFile);
  }
  // Ends the capture before reading, so the text covers only what was written between construction
  // and the first call. A second call rewinds and returns the same text.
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
  // Runs from both Text and the destructor; FSaved at -1 marks the work as done, so the saved
  // descriptor is closed once. The flush comes before dup2 so that buffered output still lands in
  // the file.
  void Restore() {
    if (FSaved < 0)
      return;
    std::fflush(stderr);
    dup2(FSaved, STDERR_FILENO);
    close(FSaved);
    FSaved = -1;
  }
  std::FILE* FFile;
  int FSaved;
};

} // namespace

// Each row runs between init, which sets up a fresh environment and collects message texts in a
// list, and cleanup, which undoes this and ends the holder process if one was started. The test
// types a port name, clicks Button2 and compares the collected message with the captured standard
// error.
class OpenFailureWindowTest : public QObject {
  Q_OBJECT

  std::optional<TTempEnv> env;
  QStringList messages;
  int master = -1;
  QString ptyPath;
  pid_t holder = -1;

  // A pseudo-terminal held open by `sleep`, started before the window tries it.
  bool StartHolder() {
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
      return false;
    ptyPath = ttyname(slave);
    holder = fork();
    if (holder == 0) {
      // The child keeps the slave end open through exec, so the terminal stays in use after the
      // parent closes its own copy.
      dup2(slave, STDIN_FILENO);
      execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(slave);
    // Until exec has given it its name.
    QString comm;
    // Polls for about two seconds at least. Between fork and exec the child still carries the
    // test's own name, and the expected message says "sleep".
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
    messages.clear();
    SetShowMessageHook([this](const QString& text) { messages << text; });
  }

  void cleanup() {
    SetShowMessageHook({});
    // The check matters because kill with -1 would signal every process the test may signal.
    // waitpid then reaps the child.
    if (holder > 0) {
      kill(holder, SIGKILL);
      waitpid(holder, nullptr, 0);
      holder = -1;
    }
    if (master >= 0)
      close(master);
    master = -1;
    env.reset();
  }

  void ShowsWhyAndWhatToDo_data() {
    QTest::addColumn<QString>("name"); // "PTY": the held pseudo-terminal
    QTest::addColumn<QString>("why");  // with PTY and PID for the held one

    QTest::newRow("NoSuchDevice") << "/dev/ttyUSB97"
                                  << "/dev/ttyUSB97: no such device.\n";
    QTest::newRow("ComNameOfAMissingPort") << "COM200"
                                           << "COM200 (/dev/ttyS199): no such device.\n";
    QTest::newRow("NotSerial") << "/dev/null"
                               << "/dev/null: not a serial device.\n";
    QTest::newRow("InUse") << "PTY"
                           << "PTY: in use by sleep (pid PID).\nClose it, then connect again.";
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

    TCapturedStderr err;
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    const QString written = err.Text();

    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].startsWith("Could not open serial port\n\n"), qPrintable(messages[0]));
    QVERIFY2(messages[0].contains(why), qPrintable(messages[0]));
    QCOMPARE(form.Button2->text(), QString("Connect"));

    // The message's line breaks are expected as spaces, so the in-use row looks for "(pid 4242).
    // Close it, then connect again." if the holder's pid is 4242.
    QString line = why;
    line.replace('\n', ' ');
    QVERIFY2(written.startsWith("tessaloom: Could not open serial port: "), qPrintable(written));
    QVERIFY2(written.contains(line), qPrintable(written));
    // One line break in all, and at the end, means exactly one line was written.
    QCOMPARE(written.count('\n'), 1);
    QVERIFY(written.endsWith('\n'));
  }
};

QTEST_MAIN(OpenFailureWindowTest)
#include "OpenFailureWindowTest.moc"
