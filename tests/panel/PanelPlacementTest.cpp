// Where the window opens, on the screen this test is run with (see
// CMakeLists.txt: a 1280 x 800 desk and a 1024 x 600 netbook), and the
// header's title label.

#include "FakeClock.h"
#include "FakeSerialPort.h"
#include "Main.h"
#include "ManualReceiveWatch.h"
#include "ManualTimer.h"

#include <QScreen>
#include <QScrollBar>
#include <QtTest>

// Checks the placement arithmetic on its own, then a real window against the screen the test runs
// on. FitOnScreen is fed plain rectangles row by row, while the other tests build a TForm1 on fake
// port, clock, timers and watches. Those fakes are declared before the form, so they are destroyed
// after it.
class PanelPlacementTest : public QObject {
  Q_OBJECT

private slots:
  void fitOnScreen_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("placed");

    const QRect wanted(225, 116, 1040, 614);
    QTest::newRow("fits where it asks") << wanted << QRect(0, 0, 1280, 800) << wanted;
    // The right edge is 225 + 1040 = 1265 and the bottom 116 + 614 = 730, so one pixel less either
    // way would force a move.
    QTest::newRow("just fits") << wanted << QRect(0, 0, 1265, 730) << wanted;
    // The size is kept and the corner moves just far enough: 1200 - 1040 = 160 and 700 - 614 = 86.
    QTest::newRow("moved left and up")
        << wanted << QRect(0, 0, 1200, 700) << QRect(160, 86, 1040, 614);
    QTest::newRow("netbook: moved and made smaller")
        << wanted << QRect(0, 0, 1024, 600) << QRect(0, 0, 1024, 600);
    // The area starts at y = 140, below the wanted 116, so only the top moves; 140 + 614 = 754
    // still ends above 768.
    QTest::newRow("panel at the top of the screen")
        << wanted << QRect(0, 140, 1366, 628) << QRect(225, 140, 1040, 614);
    QTest::newRow("second screen to the right")
        << QRect(1500, 116, 1040, 614) << QRect(1280, 0, 1920, 1080) << QRect(1500, 116, 1040, 614);
    QTest::newRow("screen starting left of the origin")
        << wanted << QRect(-1024, 0, 1024, 600) << QRect(-1024, 0, 1024, 600);
    // An empty area leaves the frame as it was asked for.
    QTest::newRow("no screen area known") << wanted << QRect() << wanted;
  }

  void fitOnScreen() {
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QRect, placed);
    QCOMPARE(FitOnScreen(frame, available), placed);
  }

  void windowOpensOnTheScreen() {
    FakeSerialPort port;
    FakeClock clock;
    ManualTimerFactory timers;
    ManualReceiveWatchFactory watches;
    TForm1 form(port, clock, timers, watches);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QRect available = form.screen()->availableGeometry();
    const QRect frame = form.frameGeometry();
    QVERIFY2(available.contains(frame), qPrintable(QString("frame %1,%2 %3x%4 on %5x%6")
                                                       .arg(frame.x())
                                                       .arg(frame.y())
                                                       .arg(frame.width())
                                                       .arg(frame.height())
                                                       .arg(available.width())
                                                       .arg(available.height())));
    const QSize whole(1024, 575);
    // The frame includes the window manager's borders and the form's size does not; the difference
    // is added so that the branch tests the whole decorated window. Without borders, 225 + 1024 =
    // 1249 fits a width of 1280 but not 1024.
    const QSize margins = frame.size() - form.size();
    if (available.contains(QRect(QPoint(225, 116), whole + margins))) {
      QCOMPARE(frame.topLeft(), QPoint(225, 116));
      QCOMPARE(form.size(), whole);
    } else {
      // G, H, Start and Lock are reached through the scroll bars.
      QVERIFY(form.ScrollBox->horizontalScrollBar()->isVisible() ||
              form.ScrollBox->verticalScrollBar()->isVisible());
    }
  }

  void titleFitsItsCaption() {
    FakeSerialPort port;
    FakeClock clock;
    ManualTimerFactory timers;
    ManualReceiveWatchFactory watches;
    TForm1 form(port, clock, timers, watches);
    QCOMPARE(form.Label1->pos(), QPoint(426, 18));
    // The form is never shown here, so the label must already have its final size once the
    // constructor returns.
    QCOMPARE(form.Label1->size(), form.Label1->sizeHint());
    QVERIFY(form.Label1->width() < 173);
  }
};

QTEST_MAIN(PanelPlacementTest)
#include "PanelPlacementTest.moc"
