#include "QtTimer.h"

#include <QElapsedTimer>
#include <QTest>

// These few run on the real clock, with bounds wide enough for a loaded
// machine: the event loop's timer is what is being checked.
class QtTimerTest : public QObject {
  Q_OBJECT

private slots:
  void createdStopped();
  void firstTickOneIntervalAfterEnabling();
  void enablingARunningTimerKeepsItsPhase();
  void settingTheIntervalRestartsAndTicksRepeat();
  void disablingStops();
  void aHandlerMayDestroyItsTimer();
};

void QtTimerTest::createdStopped() {
  TQtTimerFactory factory;
  const std::unique_ptr<TTimer> timer = factory.CreateTimer();
  QVERIFY(!timer->Enabled());
  timer->SetInterval(1900);
  QCOMPARE(timer->Interval(), 1900u);
  QVERIFY(!timer->Enabled());
  timer->SetEnabled(false); // stopping a stopped timer does nothing
  QVERIFY(!timer->Enabled());
}

void QtTimerTest::firstTickOneIntervalAfterEnabling() {
  TQtTimer timer;
  QElapsedTimer clock;
  qint64 firstTick = -1;
  timer.SetOnTimer([&] {
    if (firstTick < 0) {
      firstTick = clock.elapsed();
    }
  });
  timer.SetInterval(60);
  clock.start();
  timer.SetEnabled(true);
  QVERIFY(timer.Enabled());
  QTRY_VERIFY_WITH_TIMEOUT(firstTick >= 0, 5000);
  QVERIFY2(firstTick >= 60, qPrintable(QString("first tick after %1 ms").arg(firstTick)));
}

void QtTimerTest::enablingARunningTimerKeepsItsPhase() {
  TQtTimer timer;
  QElapsedTimer clock;
  qint64 firstTick = -1;
  timer.SetOnTimer([&] {
    if (firstTick < 0) {
      firstTick = clock.elapsed();
    }
  });
  timer.SetInterval(1000);
  clock.start();
  timer.SetEnabled(true);
  QTest::qWait(500);
  QCOMPARE(firstTick, -1);
  const qint64 enabledAgain = clock.elapsed();
  timer.SetEnabled(true);
  QTRY_VERIFY_WITH_TIMEOUT(firstTick >= 0, 5000);
  // A restart could tick no sooner than an interval after enabledAgain; the
  // kept phase ticks at 1000 ms, so only a delay of 500 ms or more on a loaded
  // machine would blur the two.
  QVERIFY2(firstTick < enabledAgain + 1000,
           qPrintable(QString("first tick after %1 ms, enabled again after %2 ms")
                          .arg(firstTick)
                          .arg(enabledAgain)));
}

void QtTimerTest::settingTheIntervalRestartsAndTicksRepeat() {
  TQtTimer timer;
  QElapsedTimer clock;
  QList<qint64> ticks;
  timer.SetOnTimer([&] { ticks.append(clock.elapsed()); });
  timer.SetInterval(1000);
  clock.start();
  timer.SetEnabled(true);
  QTest::qWait(300);
  const qint64 restarted = clock.elapsed();
  timer.SetInterval(200);
  QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 5000);
  // Restarted: no tick before 200 ms after the change, and the first well
  // before the old interval's 1000 ms unless the machine stalls for 500 ms.
  QVERIFY2(
      ticks[0] >= restarted + 200 && ticks[0] < 1000,
      qPrintable(
          QString("first tick after %1 ms, restarted after %2 ms").arg(ticks[0]).arg(restarted)));
  // Each later tick one interval on, never sooner.
  QVERIFY2(ticks[2] >= restarted + 3 * 200,
           qPrintable(QString("third tick after %1 ms").arg(ticks[2])));
}

void QtTimerTest::disablingStops() {
  TQtTimer timer;
  int ticks = 0;
  timer.SetOnTimer([&] { ++ticks; });
  timer.SetInterval(1);
  timer.SetEnabled(true);
  QTRY_VERIFY(ticks > 0);
  timer.SetEnabled(false);
  QVERIFY(!timer.Enabled());
  const int stoppedAt = ticks;
  QTest::qWait(30);
  QCOMPARE(ticks, stoppedAt);
}

void QtTimerTest::aHandlerMayDestroyItsTimer() {
  auto timer = std::make_unique<TQtTimer>();
  int ticks = 0;
  timer->SetOnTimer([&] {
    ++ticks;
    timer.reset();
  });
  timer->SetInterval(1);
  timer->SetEnabled(true);
  QTRY_VERIFY(!timer);
  QTest::qWait(20);
  QCOMPARE(ticks, 1);
}

QTEST_MAIN(QtTimerTest)
#include "QtTimerTest.moc"
