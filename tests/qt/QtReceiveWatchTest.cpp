// The receive watch on Qt's event loop (a GLib source, or a QSocketNotifier
// where the loop runs without GLib), over a pseudo-terminal: it calls
// while bytes wait, follows the port to its new descriptor, and sleeps
// while the port is closed or the watch is off.

#include "QtReceiveWatch.h"

#include "PosixSerialPort.h"

#include <QtTest>
#include <pty.h>
#include <unistd.h>

class QtReceiveWatchTest : public QObject {
  Q_OBJECT

  int FMaster = -1;
  QString FSlavePath;
  TPosixSerialPort FPort;
  TQtReceiveWatchFactory FWatches;

  void OpenPort() {
    QVERIFY(FPort.Open(FSlavePath.toStdString()));
    TLineSettings settings;
    QVERIFY(FPort.GetSettings(settings));
    QVERIFY(FPort.SetSettings({9600, 8, 0, 0}));
    FPort.SetReadsReturnAtOnce();
  }
  void WriteMaster(const char* bytes) {
    QCOMPARE(write(FMaster, bytes, strlen(bytes)), ssize_t(strlen(bytes)));
  }

private slots:
  void init() {
    int slave = -1;
    QCOMPARE(openpty(&FMaster, &slave, nullptr, nullptr, nullptr), 0);
    FSlavePath = QString::fromLocal8Bit(ttyname(slave));
    close(slave);
  }
  void cleanup() {
    FPort.Close();
    close(FMaster);
  }

  void callsWhileBytesWaitAndFollowsTheReopenedPort() {
    auto watch = FWatches.CreateReceiveWatch(FPort);
    QString read;
    int calls = 0;
    std::size_t perCall = 2;
    watch->SetOnReadable([&] {
      ++calls;
      std::uint8_t bytes[8];
      std::size_t got = 0;
      FPort.Read(bytes, perCall, got);
      read += QString::fromLatin1(reinterpret_cast<const char*>(bytes), int(got));
    });
    OpenPort();
    WriteMaster("abcde");
    QTest::qWait(50);
    QCOMPARE(calls, 0); // created stopped

    watch->SetEnabled(true);
    // Two bytes a call: called again for what is left.
    QVERIFY(QTest::qWaitFor([&] { return read == "abcde"; }, 2000));
    QCOMPARE(calls, 3);

    watch->SetEnabled(false);
    WriteMaster("f");
    QTest::qWait(50);
    QCOMPARE(calls, 3);

    // A new open, and likely a new descriptor: enabling looks again.
    FPort.Close();
    OpenPort();
    perCall = 8;
    WriteMaster("gh");
    watch->SetEnabled(true);
    QVERIFY(QTest::qWaitFor([&] { return read.endsWith("gh"); }, 2000));
  }

  void handlerMayCloseThePortAndDestroyTheWatch() {
    auto watch = FWatches.CreateReceiveWatch(FPort);
    int calls = 0;
    watch->SetOnReadable([&] {
      ++calls;
      FPort.Close();
      watch.reset();
    });
    OpenPort();
    watch->SetEnabled(true);
    WriteMaster("x");
    QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 2000));
    QTest::qWait(50);
    QCOMPARE(calls, 1);
  }

  void portWithoutDescriptorIsNeverAnnounced() {
    TPosixSerialPort closed;
    auto watch = FWatches.CreateReceiveWatch(closed);
    bool called = false;
    watch->SetOnReadable([&] { called = true; });
    watch->SetEnabled(true);
    QVERIFY(watch->Enabled());
    QTest::qWait(30);
    QVERIFY(!called);
  }
};

QTEST_MAIN(QtReceiveWatchTest)
#include "QtReceiveWatchTest.moc"
