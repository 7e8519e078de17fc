// The real window on the event loop's timers, connected to the simulated box
// over a pseudo-terminal: damaged streams never reach the user as a message
// box and never cost the connection.

#include "FaultSupport.h"
#include "Main.h"
#include "MessageBox.h"
#include "PosixClock.h"
#include "PosixSerialPort.h"
#include "QtReceiveWatch.h"
#include "QtTimer.h"

#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace {

// The window with its link on a real port, the box behind it, and what the
// user and the link's events would have seen.
class TWindowRig {
public:
  ~TWindowRig() {
    Form.reset();
    SetShowMessageHook({});
  }

  bool Start(const std::vector<std::string>& arguments, std::string& error) {
    if (!Env.Ok()) {
      error = "no temporary directory";
      return false;
    }
    if (!Box.Start(arguments, error))
      return false;
    SetShowMessageHook([this](const QString& text) { Shown << text; });
    Form = std::make_unique<TForm1>(Port, Clock, Timers, Watches);
    TLDInterface& link = *Form->Link();
    // The window's own handler still runs; the test only listens in.
    link.OnError = [this, shown = link.OnError](std::uint8_t code) {
      Codes.push_back(code);
      shown(code);
    };
    // The window leaves OnData unassigned.
    link.OnData = [this, &link] {
      ++Frames;
      for (int i = 0; i < 8; ++i)
        if (link.SensorValue()[i] < 0 || link.SensorValue()[i] > 1023 ||
            link.RotationPhase()[i] < 0 || link.RotationPhase()[i] > 15)
          ++OutOfRange;
    };
    Form->show();
    return QTest::qWaitForWindowExposed(Form.get());
  }

  TLDInterface& Link() const { return *Form->Link(); }

  // Connects by the button and switches output A on, so that its motor turns
  // and every frame differs from the one before.
  bool ConnectAndTurnA() {
    QTest::mouseClick(Form->Button2, Qt::LeftButton);
    if (!Link().Connected())
      return false;
    QTest::mouseClick(Form->RxSwitch1, Qt::LeftButton);
    return !Port.Writes.empty() && Port.Writes.back() == "\x91\x01" &&
           QTest::qWaitFor([this] { return Frames >= 5; }, kPatienceMs);
  }
  long long CountOf(int code) const { return std::count(Codes.begin(), Codes.end(), code); }

  TTempEnv Env;
  TBoxProcess Box;
  TPosixSerialPort Real;
  TPosixClock Clock;
  TCountingPort Port{Real, Clock};
  TQtTimerFactory Timers;
  TQtReceiveWatchFactory Watches;
  std::unique_ptr<TForm1> Form;
  QStringList Shown;
  std::vector<int> Codes;
  int Frames = 0;
  int OutOfRange = 0;
};

} // namespace

class WindowFault : public QObject {
  Q_OBJECT

private slots:
  void garbageFloodAtLineRate();
  void storm_data();
  void storm();
};

void WindowFault::garbageFloodAtLineRate() {
  TWindowRig rig;
  std::string error;
  // At 960 bytes a second, as a real line delivers them.
  QVERIFY2(rig.Start({"--quiet"}, error), error.c_str());
  QVERIFY(rig.ConnectAndTurnA());

  // The stream stops; once half a second passes without a byte, the last
  // frame is in and nothing of it is left over. Streaming, a frame comes
  // every 20 ms, so even a loaded machine does not pause that long.
  QVERIFY(rig.Box.Type("pause"));
  QElapsedTimer quiet;
  quiet.start();
  std::uint64_t seen = rig.Port.BytesRead;
  const auto quietForHalfASecond = [&] {
    if (rig.Port.BytesRead != seen) {
      seen = rig.Port.BytesRead;
      quiet.restart();
    }
    return quiet.elapsed() >= 500;
  };
  QTRY_VERIFY_WITH_TIMEOUT(quietForHalfASecond(), kPatienceMs);
  QVERIFY(rig.Link().RxBuffer().empty());

  // Ten seconds of random bytes.
  const std::size_t codesBefore = rig.Codes.size();
  const int framesBefore = rig.Frames;
  const std::uint64_t start = rig.Port.BytesRead;
  rig.Port.Received.clear();
  QElapsedTimer flood;
  flood.start();
  QVERIFY(rig.Box.Type("garbage 9600"));
  QTRY_VERIFY_WITH_TIMEOUT(rig.Port.BytesRead >= start + 9600, 3 * kPatienceMs);
  const qint64 took = flood.elapsed();

  QVERIFY(rig.Link().Connected());
  QCOMPARE(rig.Form->Button2->text(), QString("Disconnect"));
  QCOMPARE(rig.Shown, QStringList());
  // Paced, not poured: 9600 bytes at 960 a second.
  QVERIFY2(took >= 9000, qPrintable(QString::number(took)));
  const std::vector<int> during(rig.Codes.begin() + codesBefore, rig.Codes.end());
  const auto framing = std::count(during.begin(), during.end(), 4);
  const auto checksum = std::count(during.begin(), during.end(), 3);
  // Random bytes pass framing and checksum about once in eight million
  // windows; such a window is a frame, and may carry the stop bit.
  const std::size_t chance = ValidFrameWindows(rig.Port.Received);
  const auto stop = std::count(during.begin(), during.end(), 5);
  QCOMPARE(static_cast<std::size_t>(framing + checksum + stop), during.size());
  QVERIFY(static_cast<std::size_t>(stop) <= chance);
  QVERIFY(static_cast<std::size_t>(rig.Frames - framesBefore) <= chance);
  QVERIFY(framing > 0);
  QCOMPARE(rig.OutOfRange, 0);
  qInfo(
      "flood: %llu bytes in %lld ms, %lld framing and %lld checksum rejections, %zu chance frames",
      static_cast<unsigned long long>(rig.Port.BytesRead - start), took,
      static_cast<long long>(framing), static_cast<long long>(checksum), chance);

  // The keep-alive held the box awake: the stream comes back.
  QVERIFY(rig.Box.Type("resume"));
  const int after = rig.Frames;
  QTRY_VERIFY_WITH_TIMEOUT(rig.Frames > after + 5, kPatienceMs);
  QVERIFY(rig.Link().Connected());
  QCOMPARE(rig.Shown, QStringList());

  QTest::mouseClick(rig.Form->Button2, Qt::LeftButton);
  QVERIFY(!rig.Link().Connected());
  QCOMPARE(rig.Shown, QStringList());
  QCOMPARE(rig.Box.Quit().value_or(-1), 0);
}

void WindowFault::storm_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<int>("code");
  QTest::newRow("checksum") << "badsum" << 3;
  QTest::newRow("stop bit") << "stopbit" << 5;
}

void WindowFault::storm() {
  QFETCH(QString, command);
  QFETCH(int, code);
  TWindowRig rig;
  std::string error;
  // At the line rate, so that each command lands on the next frame: a box
  // that outruns the link would have queued a backlog of good frames ahead.
  QVERIFY2(rig.Start({"--quiet"}, error), error.c_str());
  QVERIFY(rig.ConnectAndTurnA());

  // Each one lands on a frame of its own.
  constexpr int Rounds = 50;
  for (int i = 1; i <= Rounds; ++i) {
    QVERIFY(rig.Box.Type(command.toStdString()));
    QTRY_VERIFY_WITH_TIMEOUT(rig.CountOf(code) == i, kPatienceMs);
  }
  const int before = rig.Frames;
  QTRY_VERIFY_WITH_TIMEOUT(rig.Frames > before + 20, kPatienceMs);

  QCOMPARE(rig.CountOf(code), static_cast<long long>(Rounds));
  QCOMPARE(rig.Codes.size(), static_cast<std::size_t>(Rounds));
  QVERIFY(rig.Link().Connected());
  QCOMPARE(rig.Shown, QStringList());
  QCOMPARE(rig.OutOfRange, 0);
  // An even number of toggles leaves the bit as it began.
  QCOMPARE(rig.Link().StopBit(), false);

  QTest::mouseClick(rig.Form->Button2, Qt::LeftButton);
  QVERIFY(!rig.Link().Connected());
  QCOMPARE(rig.Shown, QStringList());
  QCOMPARE(rig.Box.Quit().value_or(-1), 0);
}

QTEST_MAIN(WindowFault)
#include "WindowFaultTest.moc"
