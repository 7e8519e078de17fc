// Where the window opens, on the screen this test is run with (see
// CMakeLists.txt: a 1280 x 800 desk and a 1024 x 600 netbook), and the
// header's title label.

#include "FakeClock.h"
#include "FakeSerialPort.h"
#include "Main.h"
#include "ManualReceiveWatch.h"
#include "ManualTimer.h"
#include "SensorPlacement.h"
#include "SensorWindow.h"

#include <QScreen>
#include <QScrollBar>
#include <QtTest>

// Checks window placement at two levels. The table-driven slots feed plain rectangles to
// FitOnScreen and PlaceBeside, so their results don't depend on the real screen. The later slots
// build a TForm1 on fakes and measure it, showing it first where the window system's frame
// matters. Qt Test pairs a slot with the _data slot of the same name and runs it once per row. The
// form tests take their expectations from the screen in use, so the same code passes through
// different branches on a large and a small desk.
class PanelPlacementTest : public QObject {
  Q_OBJECT

private slots:
  void fitOnScreen_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("placed");

    // Position and size, so the frame ends at x 225 + 1040 = 1265 and y 116 + 614 = 730; the rows
    // below vary the screen around those two edges.
    const QRect wanted(225, 116, 1040, 614);
    QTest::newRow("fits where it asks") << wanted << QRect(0, 0, 1280, 800) << wanted;
    QTest::newRow("just fits") << wanted << QRect(0, 0, 1265, 730) << wanted;
    // Only the position gives way while the size still fits: 1200 - 1040 = 160 and 700 - 614 = 86.
    QTest::newRow("moved left and up")
        << wanted << QRect(0, 0, 1200, 700) << QRect(160, 86, 1040, 614);
    // 1040 x 614 exceeds 1024 x 600 both ways, so the frame becomes the whole available area.
    QTest::newRow("netbook: moved and made smaller")
        << wanted << QRect(0, 0, 1024, 600) << QRect(0, 0, 1024, 600);
    // The available area starts at y 140, so the top moves down to it; 140 + 614 = 754 still ends
    // above 768.
    QTest::newRow("panel at the top of the screen")
        << wanted << QRect(0, 140, 1366, 628) << QRect(225, 140, 1040, 614);
    QTest::newRow("second screen to the right")
        << QRect(1500, 116, 1040, 614) << QRect(1280, 0, 1920, 1080) << QRect(1500, 116, 1040, 614);
    QTest::newRow("screen starting left of the origin")
        << wanted << QRect(-1024, 0, 1024, 600) << QRect(-1024, 0, 1024, 600);
    // A null rectangle means nothing to fit into, and the frame must come back unchanged rather
    // than shrunk to nothing.
    QTest::newRow("no screen area known") << wanted << QRect() << wanted;
  }

  void fitOnScreen() {
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QRect, placed);
    QCOMPARE(FitOnScreen(frame, available), placed);
  }

  // The sensor window (760 x 680, no smaller than 768 x 491) beside the
  // panel's frame.
  void placeBeside_data() {
    QTest::addColumn<QRect>("first");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<bool>("mayMove");
    QTest::addColumn<QRect>("firstAfter");
    QTest::addColumn<QRect>("second");

    const QRect panel(225, 116, 1040, 614);
    const QSize sensors(760, 680);
    // The wanted width 760 is raised to the least width 768, and an 8 pixel gap follows the
    // panel's right edge: 225 + 1040 + 8 = 1273.
    QTest::newRow("RoomToTheRight") << panel << sensors << QRect(0, 0, 2560, 1440) << true << panel
                                    << QRect(1273, 116, 768, 680);
    // On the right, 1200 + 1040 + 8 + 768 = 3016 passes 2560, so the window goes left: 1200 - 8 -
    // 768 = 424.
    QTest::newRow("RoomToTheLeftOnly")
        << QRect(1200, 116, 1040, 614) << sensors << QRect(0, 0, 2560, 1440) << true
        << QRect(1200, 116, 1040, 614) << QRect(424, 116, 768, 680);
    QTest::newRow("BelowWhenNoSideHasRoom") << panel << sensors << QRect(0, 0, 1280, 1440) << true
                                            << panel << QRect(225, 738, 768, 680);
    // From 1273 to 2100 leaves 827 pixels, less than the wanted 900 but above the least 768, so
    // the width shrinks and the panel stays.
    QTest::newRow("MadeNarrowerToFit") << panel << QSize(900, 680) << QRect(0, 0, 2100, 1000)
                                       << true << panel << QRect(1273, 116, 827, 680);
    QTest::newRow("LevelWithThePanelWhereTheScreenAllows")
        << QRect(225, 600, 1040, 614) << sensors << QRect(0, 0, 2560, 1440) << true
        << QRect(225, 600, 1040, 614) << QRect(1273, 600, 768, 680);
    // Side by side they need 1040 + 8 + 768 = 1816 of 1920 pixels, so the panel moves left just
    // far enough, to 1920 - 1816 = 104.
    QTest::newRow("PanelMovedAsideForBoth")
        << panel << sensors << QRect(0, 0, 1920, 1080) << true << QRect(104, 116, 1040, 614)
        << QRect(1152, 116, 768, 680);
    QTest::newRow("ScreenLeftOfTheOrigin")
        << QRect(-1700, 116, 1040, 614) << sensors << QRect(-1920, 0, 1920, 1080) << true
        << QRect(-1816, 116, 1040, 614) << QRect(-768, 116, 768, 680);
    // With mayMove false the panel keeps its place and an overlap is accepted: least size, in the
    // bottom left corner, at 1080 - 491 = 589.
    QTest::newRow("MaximisedPanelStays")
        << QRect(0, 0, 1920, 1080) << sensors << QRect(0, 0, 1920, 1080) << false
        << QRect(0, 0, 1920, 1080) << QRect(0, 589, 768, 491);
    QTest::newRow("NoRoomForBothKeepsThePanelsTopClear")
        << panel << sensors << QRect(0, 0, 1280, 800) << true << panel << QRect(0, 309, 768, 491);
    // Here even the least size gives way to the available area, while the panel's rectangle is
    // returned untouched.
    QTest::newRow("ScreenSmallerThanTheWindow")
        << QRect(0, 0, 1024, 600) << sensors << QRect(0, 0, 700, 400) << true
        << QRect(0, 0, 1024, 600) << QRect(0, 0, 700, 400);
  }

  void placeBeside() {
    QFETCH(QRect, first);
    QFETCH(QSize, wanted);
    QFETCH(QRect, available);
    QFETCH(bool, mayMove);
    QFETCH(QRect, firstAfter);
    QFETCH(QRect, second);
    const TPlacement placed = PlaceBeside(first, wanted, QSize(768, 491), available, mayMove);
    QCOMPARE(placed.First, firstAfter);
    QCOMPARE(placed.Second, second);
    // Holds for every row, including those where the windows overlap or the least size can't be
    // kept.
    QVERIFY(available.contains(placed.Second));
  }

  // The real windows on this test's screen: apart where the screen holds
  // both, whole on it always; where it was closed when opened again.
  void sensorWindowOpensBesideThePanel() {
    // The fakes are declared before the form so that they are destroyed after it.
    FakeSerialPort port;
    FakeClock clock;
    ManualTimerFactory timers;
    ManualReceiveWatchFactory watches;
    TForm1 form(port, clock, timers, watches);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.ShowSensors();
    TSensorWindow* sensors = form.SensorWindow();
    QVERIFY(QTest::qWaitForWindowExposed(sensors));

    const QRect available = form.screen()->availableGeometry();
    const QRect panel = form.frameGeometry();
    const QRect frame = sensors->frameGeometry();
    QVERIFY(available.contains(panel));
    QVERIFY(available.contains(frame));
    const QSize least = sensors->minimumSizeHint();
    // The 8 is the gap PlaceBeside leaves. On a narrower screen the windows may overlap, so only
    // the containment checks above apply.
    if (available.width() >= panel.width() + 8 + least.width()) {
      QVERIFY2(!frame.intersects(panel), "apart from the panel");
      QCOMPARE(frame.top(), panel.top());
    }

    sensors->close();
    const QPoint elsewhere = available.topLeft() + QPoint(10, 20);
    sensors->move(elsewhere);
    form.ShowSensors();
    QCOMPARE(sensors->frameGeometry().topLeft(), elsewhere);
    // Off every screen (a screen unplugged meanwhile): beside the panel again.
    sensors->close();
    // The panel hasn't moved since the first opening, so placing the window anew must give the
    // same frame, size included.
    sensors->move(available.bottomRight() + QPoint(100, 100));
    form.ShowSensors();
    QCOMPARE(sensors->frameGeometry(), frame);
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
    // The client size without the frame. Margins of 16 x 39, for instance, would make it the 1040
    // x 614 used in the tables.
    const QSize whole(1024, 575);
    const QSize margins = frame.size() - form.size();
    // Such a frame at (225, 116) fits 1280 x 800 but not 1024 x 600, where one visible scroll bar
    // is enough to pass.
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
    // Equal to the size hint, the label neither clips its caption nor takes up spare room.
    QCOMPARE(form.Label1->size(), form.Label1->sizeHint());
    QVERIFY(form.Label1->width() < 173);
  }
};

QTEST_MAIN(PanelPlacementTest)
#include "PanelPlacementTest.moc"
