// The receive watch on Qt's event loop, over a pseudo-terminal: it calls
// while bytes wait, follows the port to its new descriptor, and sleeps
// while the port is closed or the watch is off. A port with nothing to wait
// on is a fake one, looked at from time to time.

#include "QtReceiveWatch.h"

#include "FakeSerialPort.h"
#include "PosixSerialPort.h"
#include "Pty.h"
#include "QtTimer.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

// What the handler does, once, amid a line kept busy.
enum class TAmid {
  PostEvent,
  OtherDescriptor,
  NewDescriptor,
  NestedLoopThenNewDescriptor,
  StartSeamTimer,
  DestroyWatch
};
Q_DECLARE_METATYPE(TAmid)

class QtReceiveWatchTest : public QObject {
  Q_OBJECT

  TPty FPty;
  TPosixSerialPort FPort;
  TQtReceiveWatchFactory FWatches;

  void OpenPort() {
    QVERIFY(FPort.Open(FPty.Path));
    TLineSettings settings;
    QVERIFY(FPort.GetSettings(settings));
    QVERIFY(FPort.SetSettings({9600, 8, 0, 0}));
    FPort.SetReadsReturnAtOnce();
  }
  // Runs the event loop as the program does, waiting for events, until
  // quit or for at most ms.
  static void RunLoop(QEventLoop& loop, int ms) {
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  void WriteMaster(const char* bytes) {
    QCOMPARE(write(FPty.Master, bytes, strlen(bytes)), ssize_t(strlen(bytes)));
  }

private slots:
  void init() { QVERIFY(FPty.Open()); }
  void cleanup() {
    FPort.Close();
    FPty.CloseMaster();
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

  // The handler puts a byte back for every byte it takes, so that the line
  // never falls quiet until it stops; whatever else it sets going must still
  // happen promptly, not when the line rests.
  void busyLineLeavesOtherWorkPrompt_data() {
    QTest::addColumn<TAmid>("amid");
    QTest::newRow("PostedEvent") << TAmid::PostEvent;
    QTest::newRow("OtherDescriptor") << TAmid::OtherDescriptor;
    QTest::newRow("NewDescriptor") << TAmid::NewDescriptor;
    QTest::newRow("NestedLoopThenNewDescriptor") << TAmid::NestedLoopThenNewDescriptor;
    QTest::newRow("SeamTimerStarted") << TAmid::StartSeamTimer;
    QTest::newRow("WatchDestroyed") << TAmid::DestroyWatch;
  }
  void busyLineLeavesOtherWorkPrompt() {
    QFETCH(TAmid, amid);
    auto watch = FWatches.CreateReceiveWatch(FPort);
    int pipeFds[2];
    QCOMPARE(pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
    QSocketNotifier other(pipeFds[0], QSocketNotifier::Read);
    other.setEnabled(amid == TAmid::OtherDescriptor);
    std::unique_ptr<QSocketNotifier> later;
    TQtTimer seamTimer;
    seamTimer.SetInterval(1);

    QEventLoop loop;
    QElapsedTimer clock;
    int calls = 0;
    int doneAt = -1; // calls when the other work ran
    qint64 tookMs = -1;
    bool feeding = true;
    const auto done = [&] {
      if (doneAt < 0) {
        doneAt = calls;
        tookMs = clock.elapsed();
      }
      loop.quit();
    };
    const auto takeByte = [&] {
      char c;
      (void)!read(pipeFds[0], &c, 1);
      done();
    };
    connect(&other, &QSocketNotifier::activated, this, takeByte);
    seamTimer.SetOnTimer([&] {
      seamTimer.SetEnabled(false);
      done();
    });
    watch->SetOnReadable([&] {
      ++calls;
      std::uint8_t byte;
      std::size_t got = 0;
      FPort.Read(&byte, 1, got);
      if (calls == 20) {
        clock.start();
        switch (amid) {
        case TAmid::PostEvent:
          QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
          break;
        case TAmid::OtherDescriptor:
          QCOMPARE(write(pipeFds[1], "x", 1), ssize_t(1));
          break;
        case TAmid::NewDescriptor:
        case TAmid::NestedLoopThenNewDescriptor:
          later = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
          connect(later.get(), &QSocketNotifier::activated, this, takeByte);
          // A loop of its own here takes the news of the new descriptor.
          if (amid == TAmid::NestedLoopThenNewDescriptor)
            QCoreApplication::processEvents();
          QCOMPARE(write(pipeFds[1], "x", 1), ssize_t(1));
          break;
        case TAmid::StartSeamTimer:
          seamTimer.SetEnabled(true);
          break;
        case TAmid::DestroyWatch:
          // Bytes wait still, and nothing else stirs.
          WriteMaster("b");
          watch.reset();
          QTimer::singleShot(20, this, done);
          return;
        }
      }
      if (feeding && got == 1)
        WriteMaster("b");
    });
    OpenPort();
    watch->SetEnabled(true);
    WriteMaster("a");
    // The line stays busy for up to 2 s: what was set going must not wait for it.
    RunLoop(loop, 2000);
    feeding = false;
    QVERIFY2(doneAt >= 0, "the other work waited for the line to rest");
    // The timer after its 1 ms, within what a loaded machine may add;
    // anything else on the loop's very next turn.
    if (amid == TAmid::StartSeamTimer)
      QVERIFY2(tookMs < 300, qPrintable(QString("after %1 ms").arg(tookMs)));
    else
      QVERIFY2(doneAt <= 21, qPrintable(QString("after %1 calls").arg(doneAt)));
    if (amid == TAmid::DestroyWatch)
      QCOMPARE(calls, 20);
    close(pipeFds[0]);
    close(pipeFds[1]);
  }

  // A timer set before the line went busy still comes at its time.
  void busyLineLeavesTimersOnTime() {
    auto watch = FWatches.CreateReceiveWatch(FPort);
    bool feeding = true;
    watch->SetOnReadable([&] {
      std::uint8_t byte;
      std::size_t got = 0;
      FPort.Read(&byte, 1, got);
      if (feeding && got == 1)
        WriteMaster("b");
    });
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    qint64 firedAt = -1;
    connect(&timer, &QTimer::timeout, this, [&] {
      firedAt = clock.elapsed();
      loop.quit();
    });
    OpenPort();
    watch->SetEnabled(true);
    clock.start();
    timer.start(30);
    WriteMaster("a");
    RunLoop(loop, 2000);
    feeding = false;
    QVERIFY2(firedAt >= 30, "fired early");
    // Within what a loaded machine may add, not when the line rests.
    QVERIFY2(firedAt < 300, qPrintable(QString("fired at %1 ms").arg(firedAt)));
  }

  // A port that offers nothing this loop can wait on is still read while
  // the watch is enabled, and only while a read would bring something.
  void portWithoutReadinessIsLookedAt_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<qintptr>("value");
    QTest::newRow("Nothing") << int(TReadiness::TKind::None) << qintptr(-1);
    QTest::newRow("NoDescriptor") << int(TReadiness::TKind::Descriptor) << qintptr(-1);
#ifndef Q_OS_WIN
    QTest::newRow("HandleWithoutHandles") << int(TReadiness::TKind::Handle) << qintptr(4);
#endif
  }
  void portWithoutReadinessIsLookedAt() {
    QFETCH(int, kind);
    QFETCH(qintptr, value);
    TOfferingPort port({static_cast<TReadiness::TKind>(kind), value});
    QVERIFY(port.Open("COM1"));
    auto watch = FWatches.CreateReceiveWatch(port);
    std::string read;
    int calls = 0;
    watch->SetOnReadable([&] {
      ++calls;
      std::uint8_t bytes[2];
      std::size_t got = 0;
      port.Read(bytes, sizeof bytes, got);
      read.append(reinterpret_cast<const char*>(bytes), got);
    });
    port.Feed("abcde");
    QTest::qWait(50);
    QCOMPARE(calls, 0); // created stopped

    watch->SetEnabled(true);
    QVERIFY(QTest::qWaitFor([&] { return read == "abcde"; }, 2000));
    QTest::qWait(50);
    QCOMPARE(calls, 3); // none once all is read

    watch->SetEnabled(false);
    port.Feed("f");
    QTest::qWait(50);
    QCOMPARE(calls, 3);

    // Enabled again, it may go on being looked at; destroyed from its own
    // handler, it says nothing more.
    watch->SetOnReadable([&] {
      ++calls;
      watch.reset();
    });
    watch->SetEnabled(true);
    QVERIFY(QTest::qWaitFor([&] { return calls == 4; }, 2000));
    QTest::qWait(50);
    QCOMPARE(calls, 4);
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
