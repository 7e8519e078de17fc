/*
 * Checks a slider with the values 0 to 7 through its drawn thumb, its Change signal and its repeat
 * timer. init measures where the thumb is drawn at both ends, and Y turns positions in value units
 * into pointer heights from that, so the tests hold no layout numbers of their own. Most tests set
 * a start value, then call Track, then send input and compare the recorded values with an expected
 * list. Track has to come after the start value is set, or that change would be recorded too.
 */
#include "PictureSlider.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <cmath>

// The fixture finds where the thumb stands for each value from what the
// slider draws, and drives the pointer to those places.
class PictureSliderTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();
  void thumbStandsAtEqualDistances();
  void drag_data();
  void drag();
  void trackPress_data();
  void trackPress();
  void doubleClick_data();
  void doubleClick();
  void keys_data();
  void keys();
  void wheelDoesNothingAndStopsThere();
  void setValue_data();
  void setValue();
  void thumbLook();
  void disabledTakesNoInput();
  void aBoxOpenedByAChangeStopsTheRepeat();
  void pressTakesFocusAndTabReachesIt();

private:
  qreal ThumbCentreY();
  // Pointer height for a position in value units (3.5 is halfway between 3
  // and 4), measured from the drawn thumb.
  int Y(qreal position) const;
  void Track(); // records Value at every Change

  // Owns the edit and the slider as its children, so deleting it in cleanup removes them as well.
  QWidget* FWindow = nullptr;
  QLineEdit* FEdit = nullptr;
  TPictureSlider* FSlider = nullptr;
  qreal FBottom = 0; // thumb centre at the minimum
  qreal FTop = 0;    // thumb centre at the maximum
  QList<int> FSeen;
};

namespace {
// Two plain opaque colours, so that a pixel of the thumb can be recognised by exact comparison and
// its two looks told apart.
const QColor kNormal(255, 0, 0);
const QColor kPressed(0, 0, 255);
} // namespace

void PictureSliderTest::init() {
  FWindow = new QWidget;
  FEdit = new QLineEdit(FWindow);
  FSlider = new TPictureSlider(FWindow);
  FSlider->setGeometry(20, 30, 49, 220);
  FSlider->SetThumbNormal(SolidIcon(QSize(21, 21), kNormal));
  FSlider->SetThumbPressed(SolidIcon(QSize(21, 21), kPressed));
  FWindow->resize(100, 280);
  QVERIFY(ShowActive(*FWindow));

  // Measures both ends before any test runs, since Y works from FBottom and FTop.
  FSlider->SetValue(0);
  FBottom = ThumbCentreY();
  FSlider->SetValue(7);
  FTop = ThumbCentreY();
  // Heights grow downwards, so the minimum at the bottom has the larger one.
  QVERIFY(FBottom > FTop);
  // One test object serves all the tests, so values recorded by the last one would otherwise
  // remain.
  FSeen.clear();
}

void PictureSliderTest::cleanup() {
  delete FWindow;
  FWindow = nullptr;
}

// Scans the middle column of the drawn slider for the first and last pixel in a thumb colour and
// returns the point halfway between, or -1 if there is none. The grab is in device pixels, so the
// result is divided by the ratio: rows 100 to 120 give 110, or 55 on a screen at 2x.
qreal PictureSliderTest::ThumbCentreY() {
  const QImage image = FSlider->grab().toImage();
  const int x = image.width() / 2;
  int first = -1;
  int last = -1;
  for (int y = 0; y < image.height(); ++y) {
    const QColor c = image.pixelColor(x, y);
    if (c == kNormal || c == kPressed) {
      last = y;
      if (first < 0) {
        first = y;
      }
    }
  }
  if (first < 0) {
    return -1;
  }
  return (first + last) / 2.0 / image.devicePixelRatio();
}

// A straight line through the two measured ends. With FBottom 200 and FTop 25, position 3 gives
// 200 - 175 * 3 / 7 = 125. Positions outside 0 to 7 carry on along the line, so 7.4 gives 15,
// above the thumb's highest place.
int PictureSliderTest::Y(qreal position) const {
  return static_cast<int>(std::lround(FBottom + (FTop - FBottom) * position / 7.0));
}

// Call it once in a test: a second call would add a second connection and record each change
// twice. The connection goes with the slider in cleanup.
void PictureSliderTest::Track() {
  connect(FSlider, &TPictureSlider::Change, this, [this] { FSeen << FSlider->Value(); });
}

void PictureSliderTest::thumbStandsAtEqualDistances() {
  QList<qreal> centres;
  for (int value = 0; value <= 7; ++value) {
    FSlider->SetValue(value);
    centres << ThumbCentreY();
  }
  QVERIFY2(centres.first() > FSlider->height() / 2, "minimum at the bottom");
  const qreal spacing = (centres.first() - centres.last()) / 7.0;
  QVERIFY(spacing > 20);
  for (int value = 1; value <= 7; ++value) {
    // Allows one pixel, as the thumb can only be drawn at whole pixels while the even spacing need
    // not be whole.
    QVERIFY2(std::abs(centres[value - 1] - centres[value] - spacing) <= 1.0,
             qPrintable(QString("step to %1").arg(value)));
  }
}

// The path is in value units, and seen lists the value at each Change, so a move that keeps the
// value adds nothing.
void PictureSliderTest::drag_data() {
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("grabOffset"); // from the thumb's centre
  QTest::addColumn<QList<qreal>>("path");
  QTest::addColumn<QList<int>>("seen");

  QTest::newRow("one up") << 3 << 0 << QList<qreal>{4} << QList<int>{4};
  // 3.4 is still nearest to 3, 3.6 gives 4, 4.4 keeps it and 4.6 gives 5: four moves, two changes.
  QTest::newRow("nearest value at every move")
      << 3 << 0 << QList<qreal>{3.4, 3.6, 4.4, 4.6} << QList<int>{4, 5};
  QTest::newRow("a fast move passes over values") << 0 << 0 << QList<qreal>{6.9} << QList<int>{7};
  QTest::newRow("never leaving the start raises nothing")
      << 5 << 0 << QList<qreal>{5.3, 4.7, 5.0} << QList<int>{};
  QTest::newRow("away and back") << 5 << 0 << QList<qreal>{6, 5} << QList<int>{6, 5};
  // 9 is held at 7, 8 changes nothing more, and -3 is held at 0.
  QTest::newRow("beyond both ends clamps") << 6 << 0 << QList<qreal>{9, 8, -3} << QList<int>{7, 0};
  // 9 pixels off centre is still on the 21-pixel thumb. Were that offset kept during the drag, 1.4
  // would count as about 1.7 and give 2 instead of 1.
  QTest::newRow("grabbed at its edge: the pointer decides")
      << 2 << 9 << QList<qreal>{2.0, 2.6, 1.4} << QList<int>{3, 1};
}

void PictureSliderTest::drag() {
  QFETCH(int, start);
  QFETCH(int, grabOffset);
  QFETCH(QList<qreal>, path);
  QFETCH(QList<int>, seen);

  FSlider->SetValue(start);
  Track();
  const int x = FSlider->width() / 2;
  QTest::mousePress(FSlider, Qt::LeftButton, {}, QPoint(x, Y(start) + grabOffset));
  // Taking hold of the thumb must not move the value, even when it is grabbed off centre.
  QCOMPARE(FSlider->Value(), start);
  for (const qreal position : path) {
    QTest::mouseMove(FSlider, QPoint(x, Y(position)));
  }
  QTest::mouseRelease(FSlider, Qt::LeftButton, {}, QPoint(x, Y(path.last())));
  QCOMPARE(FSeen, seen);
  QVERIFY(!FSlider->RepeatTimer()->isActive());
}

void PictureSliderTest::trackPress_data() {
  QTest::addColumn<int>("start");
  QTest::addColumn<qreal>("pointer");
  QTest::addColumn<int>("x"); // -1: the middle, over the track
  QTest::addColumn<int>("ticks");
  QTest::addColumn<qreal>("moveTo"); // NaN: the pointer stays
  QTest::addColumn<QList<int>>("seen");

  // NaN marks no move, since any ordinary number could be a position.
  const qreal stay = qQNaN();
  QTest::newRow("one step at once") << 3 << 6.1 << -1 << 0 << stay << QList<int>{4};
  // The press itself steps to 4, two ticks give 5 and 6, and the other three do nothing because
  // the thumb has reached the pointer at 6.1.
  QTest::newRow("repeats until the thumb reaches the pointer")
      << 3 << 6.1 << -1 << 5 << stay << QList<int>{4, 5, 6};
  QTest::newRow("repeats until the top") << 3 << 7.4 << -1 << 6 << stay << QList<int>{4, 5, 6, 7};
  QTest::newRow("downwards to the bottom") << 3 << -0.3 << -1 << 5 << stay << QList<int>{2, 1, 0};
  // The press gives 4 and the first tick 5. Then the pointer goes back to 4.0, and the repeat must
  // not turn round to follow it.
  QTest::newRow("pointer moved back behind the thumb")
      << 3 << 6.1 << -1 << 3 << 4.0 << QList<int>{4, 5};
  // The press gives 2 and the first tick 3, where the pointer is. After the move to 6.0 the next
  // three ticks must go on to 6, so reaching the pointer does not end the repeat for good.
  QTest::newRow("pointer moved further on")
      << 1 << 3.0 << -1 << 4 << 6.0 << QList<int>{2, 3, 4, 5, 6};
  QTest::newRow("at the top a press passes no end") << 7 << 7.4 << -1 << 2 << stay << QList<int>{};
  // x = 2 misses the thumb, which is 21 pixels wide in the middle of 49, but the pointer is
  // neither above nor below it, so there is no direction to step in.
  QTest::newRow("beside the thumb at its height") << 3 << 3.0 << 2 << 2 << stay << QList<int>{};
}

void PictureSliderTest::trackPress() {
  QFETCH(int, start);
  QFETCH(qreal, pointer);
  QFETCH(int, x);
  QFETCH(int, ticks);
  QFETCH(qreal, moveTo);
  QFETCH(QList<int>, seen);

  FSlider->SetValue(start);
  Track();
  QCOMPARE(FSlider->RepeatTimer()->interval(), 400);
  const int px = x < 0 ? FSlider->width() / 2 : x;
  QTest::mousePress(FSlider, Qt::LeftButton, {}, QPoint(px, Y(pointer)));
  for (int tick = 0; tick < ticks; ++tick) {
    // The move comes between the first and second tick, so a row with a moveTo needs at least two
    // ticks.
    if (tick == 1 && !qIsNaN(moveTo)) {
      QTest::mouseMove(FSlider, QPoint(px, Y(moveTo)));
    }
    FireTimer(FSlider->RepeatTimer());
  }
  QTest::mouseRelease(FSlider, Qt::LeftButton, {}, QPoint(px, Y(pointer)));
  QCOMPARE(FSeen, seen);
  QVERIFY2(!FSlider->RepeatTimer()->isActive(), "the release stops the repeat");
}

void PictureSliderTest::doubleClick_data() {
  QTest::addColumn<bool>("onThumb");
  QTest::addColumn<QList<int>>("seen");

  QTest::newRow("on the track: one step") << false << QList<int>{4};
  QTest::newRow("on the thumb: no drag") << true << QList<int>{};
}

void PictureSliderTest::doubleClick() {
  QFETCH(bool, onThumb);
  QFETCH(QList<int>, seen);

  FSlider->SetValue(3);
  Track();
  const int x = FSlider->width() / 2;
  const QPoint at(x, onThumb ? Y(3) : Y(6.1));
  // A real double click begins with an ordinary click, which makes the one step expected on the
  // track. The double-click event after it must add none.
  QTest::mousePress(FSlider, Qt::LeftButton, {}, at);
  QTest::mouseRelease(FSlider, Qt::LeftButton, {}, at);
  QTest::mouseDClick(FSlider, Qt::LeftButton, {}, at);
  QVERIFY(!FSlider->RepeatTimer()->isActive());
  // Moved before the last release: a double click on the thumb must not have begun a drag.
  QTest::mouseMove(FSlider, QPoint(x, Y(6)));
  QTest::mouseRelease(FSlider, Qt::LeftButton, {}, QPoint(x, Y(6)));
  QCOMPARE(FSeen, seen);
}

void PictureSliderTest::keys_data() {
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<QList<int>>("seen");

  const Qt::KeyboardModifiers none;
  QTest::newRow("down from 7") << 7 << int(Qt::Key_Down) << none << QList<int>{6};
  QTest::newRow("up at 7") << 7 << int(Qt::Key_Up) << none << QList<int>{};
  QTest::newRow("end at 7") << 7 << int(Qt::Key_End) << none << QList<int>{};
  QTest::newRow("home from 7") << 7 << int(Qt::Key_Home) << none << QList<int>{0};
  QTest::newRow("down at 0") << 0 << int(Qt::Key_Down) << none << QList<int>{};
  QTest::newRow("up from 0") << 0 << int(Qt::Key_Up) << none << QList<int>{1};
  QTest::newRow("end from 0") << 0 << int(Qt::Key_End) << none << QList<int>{7};
  // Qt marks keypad keys with a modifier of their own. It must not block the key as Shift, Ctrl
  // and Alt do.
  QTest::newRow("keypad up") << 3 << int(Qt::Key_Up) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                             << QList<int>{4};
  QTest::newRow("shift+up") << 3 << int(Qt::Key_Up) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                            << QList<int>{};
  QTest::newRow("ctrl+down") << 3 << int(Qt::Key_Down) << Qt::KeyboardModifiers(Qt::ControlModifier)
                             << QList<int>{};
  QTest::newRow("alt+home") << 3 << int(Qt::Key_Home) << Qt::KeyboardModifiers(Qt::AltModifier)
                            << QList<int>{};
  // As on a QSlider: Right and Left as Up and Down, a page two steps.
  QTest::newRow("right") << 3 << int(Qt::Key_Right) << none << QList<int>{4};
  QTest::newRow("left") << 3 << int(Qt::Key_Left) << none << QList<int>{2};
  QTest::newRow("right at 7") << 7 << int(Qt::Key_Right) << none << QList<int>{};
  // Two steps, but a single Change with the final value: 5, not 4 and then 5.
  QTest::newRow("page up") << 3 << int(Qt::Key_PageUp) << none << QList<int>{5};
  // 6 + 2 is held at 7, which is still a change. The same key at 7 raises nothing.
  QTest::newRow("page up near the top") << 6 << int(Qt::Key_PageUp) << none << QList<int>{7};
  QTest::newRow("page up at 7") << 7 << int(Qt::Key_PageUp) << none << QList<int>{};
  QTest::newRow("page down") << 3 << int(Qt::Key_PageDown) << none << QList<int>{1};
  QTest::newRow("page down near 0") << 1 << int(Qt::Key_PageDown) << none << QList<int>{0};
  QTest::newRow("shift+page up") << 3 << int(Qt::Key_PageUp)
                                 << Qt::KeyboardModifiers(Qt::ShiftModifier) << QList<int>{};
  QTest::newRow("plus") << 3 << int(Qt::Key_Plus) << none << QList<int>{};
}

void PictureSliderTest::keys() {
  QFETCH(int, start);
  QFETCH(int, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(QList<int>, seen);

  FSlider->SetValue(start);
  FSlider->setFocus();
  Track();
  QTest::keyClick(FSlider, static_cast<Qt::Key>(key), modifiers);
  QCOMPARE(FSeen, seen);
}

void PictureSliderTest::wheelDoesNothingAndStopsThere() {
  int parentWheels = 0;
  // Counts wheel events that reach the window. It returns false to let them through, so counting
  // does not alter how they are handled.
  struct TCounter : QObject {
    int* FCount;
    explicit TCounter(int* count) : FCount(count) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Wheel) {
        ++*FCount;
      }
      return false;
    }
  } counter(&parentWheels);
  // Qt hands a wheel event that a widget ignores to its parent, so a count of 0 shows that the
  // slider accepted it.
  FWindow->installEventFilter(&counter);

  FSlider->SetValue(3);
  FSlider->setFocus();
  Track();
  const QPointF at(FSlider->width() / 2.0, Y(3));
  // 120 is one notch of an ordinary wheel. From 3 there is room both ways, so a reaction to either
  // direction would show.
  for (const int delta : {120, -120}) {
    QWheelEvent wheel(at, FSlider->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel); // so that Qt would pass it on if ignored
    QApplication::sendEvent(FSlider, &wheel);
  }
  QCOMPARE(FSlider->Value(), 3);
  QCOMPARE(FSeen, QList<int>{});
  QCOMPARE(parentWheels, 0);
}

void PictureSliderTest::setValue_data() {
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("set");
  QTest::addColumn<int>("stored");
  QTest::addColumn<int>("changes");

  QTest::newRow("same value") << 7 << 7 << 7 << 0;
  // 9 is held at 7, the value already there, so no Change is raised: the comparison must come
  // after the limiting.
  QTest::newRow("above the maximum at 7") << 7 << 9 << 7 << 0;
  QTest::newRow("below the minimum from 3") << 3 << -1 << 0 << 1;
  QTest::newRow("ordinary") << 3 << 5 << 5 << 1;
  QTest::newRow("far below at 0") << 0 << -100000 << 0 << 0;
  // The largest int, to show that limiting the value does not overflow.
  QTest::newRow("far above") << 2 << 2147483647 << 7 << 1;
}

void PictureSliderTest::setValue() {
  QFETCH(int, start);
  QFETCH(int, set);
  QFETCH(int, stored);
  QFETCH(int, changes);

  FSlider->SetValue(start);
  Track();
  FSlider->SetValue(set);
  QCOMPARE(FSlider->Value(), stored);
  QCOMPARE(FSeen.size(), changes);
  if (changes > 0) {
    QCOMPARE(FSeen.first(), stored); // stored before the event
  }
}

void PictureSliderTest::thumbLook() {
  FSlider->SetValue(3);
  const QPoint centre(FSlider->width() / 2, Y(3));
  // Grabs afresh at each call, as the look changes between calls. The centre is multiplied by the
  // ratio because the image is in device pixels.
  const auto colourAtThumb = [&] {
    const QImage image = FSlider->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(QPoint(centre.x() * ratio, centre.y() * ratio));
  };
  QCOMPARE(colourAtThumb(), kNormal);
  QTest::mousePress(FSlider, Qt::LeftButton, {}, centre);
  QCOMPARE(colourAtThumb(), kPressed);
  QTest::mouseRelease(FSlider, Qt::LeftButton, {}, centre);
  QCOMPARE(colourAtThumb(), kNormal);
  // Disabled, the normal thumb in the disabled look of every kind.
  FSlider->setEnabled(false);
  // One pixel of the thumb's colour greyed by the shared function gives the expected colour, so
  // the test holds no fixed grey.
  QImage grey(1, 1, QImage::Format_ARGB32);
  grey.fill(kNormal);
  TControl::GreyOut(grey);
  QCOMPARE(colourAtThumb(), grey.pixelColor(0, 0));
}

void PictureSliderTest::disabledTakesNoInput() {
  FSlider->SetValue(3);
  FSlider->setFocus();
  FSlider->setEnabled(false);
  Track();
  const int x = FSlider->width() / 2;
  // Tries each way in by turn: the track, a drag of the thumb, then a key.
  QTest::mousePress(FSlider, Qt::LeftButton, {}, QPoint(x, Y(6.1)));
  QVERIFY(!FSlider->RepeatTimer()->isActive());
  QTest::mouseRelease(FSlider, Qt::LeftButton, {}, QPoint(x, Y(6.1)));
  QTest::mousePress(FSlider, Qt::LeftButton, {}, QPoint(x, Y(3)));
  QTest::mouseMove(FSlider, QPoint(x, Y(5)));
  QTest::mouseRelease(FSlider, Qt::LeftButton, {}, QPoint(x, Y(5)));
  QTest::keyClick(FSlider, Qt::Key_Up);
  QCOMPARE(FSeen, QList<int>{});
  // The slider had the focus before it was disabled, so it must also have given it up.
  QVERIFY(!FSlider->hasFocus());

  // Disabled in the middle of a held track press: the repeat stops.
  FSlider->setEnabled(true);
  QTest::mousePress(FSlider, Qt::LeftButton, {}, QPoint(x, Y(6.1)));
  FSlider->setEnabled(false);
  QVERIFY(!FSlider->RepeatTimer()->isActive());
  // The press stepped from 3 to 4 at once. It is the only entry, as the input sent while disabled
  // recorded nothing.
  QCOMPARE(FSeen, QList<int>{4});
}

// A change handler that shows a message box takes the mouse away; the release
// never reaches the slider, which must not go on stepping under the box.
void PictureSliderTest::aBoxOpenedByAChangeStopsTheRepeat() {
  FSlider->SetValue(3);
  Track();
  // A local, so it is gone before cleanup deletes its parent window.
  QDialog box(FWindow);
  box.setModal(true);
  // Uses show, not exec, so the press returns and the test can go on. Connected after Track, it
  // opens the box once the value has been recorded.
  connect(FSlider, &TPictureSlider::Change, &box, [&] { box.show(); });
  QTest::mousePress(FSlider, Qt::LeftButton, {}, QPoint(FSlider->width() / 2, Y(6.1)));
  QVERIFY(box.isVisible());
  // Ticks that come after the box has opened must not step the slider any further.
  FireTimer(FSlider->RepeatTimer());
  FireTimer(FSlider->RepeatTimer());
  QCOMPARE(FSeen, QList<int>{4});
  QVERIFY(!FSlider->RepeatTimer()->isActive());
}

void PictureSliderTest::pressTakesFocusAndTabReachesIt() {
  FSlider->SetValue(3);
  FEdit->setFocus();
  const QImage unfocused = FSlider->grab().toImage();
  QTest::mousePress(FSlider, Qt::LeftButton, {}, QPoint(FSlider->width() / 2, Y(6.1)));
  QTest::mouseRelease(FSlider, Qt::LeftButton, {}, QPoint(FSlider->width() / 2, Y(6.1)));
  QCOMPARE(QApplication::focusWidget(), FSlider);
  // Back to 3, where the first picture was taken, so that the thumb stands in the same place and
  // only the focus can make the two differ.
  FSlider->SetValue(3);
  QVERIFY2(FSlider->grab().toImage() != unfocused, "a focus rectangle is drawn");

  FEdit->setFocus();
  // The slider is created right after the edit, so it is the next stop for Tab.
  QTest::keyClick(FEdit, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), FSlider);
}

QTEST_MAIN(PictureSliderTest)
#include "PictureSliderTest.moc"
