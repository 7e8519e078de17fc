/*
 * Drives a single push button through Qt Test: mouse and key events go in, and the click signal,
 * the focus and the grabbed pixels are what gets checked. Qt calls init before each test function
 * and again before each data row, so every case starts with a fresh window holding a line edit and
 * a green button. The edit gives Tab a place to start from and the focus a place to stay when the
 * button is clicked. Pixel checks read grabbed images in device pixels, so logical offsets are
 * multiplied by the pixel ratio.
 */
#include "StaticTextButton.h"

#include "TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <algorithm>
#include <cmath>

class StaticTextButtonTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();
  void mouse_data();
  void mouse();
  void keys_data();
  void keys();
  void tabReachesItAClickDoesNot();
  void edgeFollowsBevel_data();
  void edgeFollowsBevel();
  void edgeWhereTheContainerCutsIt();
  void captionCentredAtTheTop();

private:
  // Owns the edit and the button as its Qt children, so it is the one object to delete.
  QWidget* FWindow = nullptr;
  QLineEdit* FEdit = nullptr;
  TStaticTextButton* FButton = nullptr;
};

// The edit is created before the button because Qt's default tab order is creation order: one Tab
// from the edit has to land on the button. The window must become active, or focus would not move;
// when that fails, Qt Test does not run the test function.
void StaticTextButtonTest::init() {
  FWindow = new QWidget;
  FEdit = new QLineEdit(FWindow);
  FButton = new TStaticTextButton(FWindow);
  FButton->setGeometry(10, 40, 237, 34);
  FButton->SetCaption("Start");
  FButton->SetColor(QColor(0x00, 0x80, 0x00));
  FWindow->resize(260, 90);
  QVERIFY(ShowActive(*FWindow));
}

// Deleting the window leaves the other two pointers stale until the next init sets them again.
void StaticTextButtonTest::cleanup() {
  delete FWindow;
  FWindow = nullptr;
}

void StaticTextButtonTest::mouse_data() {
  QTest::addColumn<QString>("steps");
  QTest::addColumn<int>("clicks");

  QTest::newRow("left click") << "press release" << 1;
  QTest::newRow("released outside") << "press release-outside" << 0;
  QTest::newRow("pressed alone") << "press" << 0;
  QTest::newRow("release without its press") << "release" << 0;
  QTest::newRow("right click") << "right-press right-release" << 0;
  // Qt reports the second press of a double click as a double-click event, so that step stands in
  // for a press and its release has to give the second click.
  QTest::newRow("double click is two clicks") << "press release dblclick release" << 2;
  QTest::newRow("two clicks") << "press release press release" << 2;
}

void StaticTextButtonTest::mouse() {
  QFETCH(QString, steps);
  QFETCH(int, clicks);

  QSignalSpy spy(FButton, &TStaticTextButton::Click);
  const QPoint inside = FButton->rect().center();
  // Ten pixels below the button, at y 44 for a height of 34.
  const QPoint outside(FButton->width() / 2, FButton->height() + 10);
  for (const QString& step : steps.split(QLatin1Char(' '))) {
    if (step == "press") {
      QTest::mousePress(FButton, Qt::LeftButton, {}, inside);
    } else if (step == "release") {
      QTest::mouseRelease(FButton, Qt::LeftButton, {}, inside);
    } else if (step == "release-outside") {
      QTest::mouseRelease(FButton, Qt::LeftButton, {}, outside);
    } else if (step == "dblclick") {
      QTest::mouseDClick(FButton, Qt::LeftButton, {}, inside);
    } else if (step == "right-press") {
      QTest::mousePress(FButton, Qt::RightButton, {}, inside);
    } else if (step == "right-release") {
      QTest::mouseRelease(FButton, Qt::RightButton, {}, inside);
    } else {
      // A misspelt step would otherwise pass unnoticed in the rows that expect 0 clicks.
      QFAIL(qPrintable("unknown step " + step));
    }
  }
  QCOMPARE(spy.count(), clicks);
}

void StaticTextButtonTest::keys_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<bool>("autoRepeat");
  QTest::addColumn<int>("clicks");

  QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier) << false << 1;
  QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << 1;
  QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << 1;
  // Only the repeated press is sent, without the first one, hence 0.
  QTest::newRow("held space clicks once") << int(Qt::Key_Space) << int(Qt::NoModifier) << true << 0;
  QTest::newRow("ctrl+return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << 0;
  QTest::newRow("a letter") << int(Qt::Key_S) << int(Qt::NoModifier) << false << 0;
  QTest::newRow("an arrow") << int(Qt::Key_Down) << int(Qt::NoModifier) << false << 0;
}

// Focused by Tab, the keys that press a button click it, once per press;
// disabled, nothing does.
void StaticTextButtonTest::keys() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(bool, autoRepeat);
  QFETCH(int, clicks);

  FEdit->setFocus();
  QTest::keyClick(FEdit, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), FButton);
  QSignalSpy spy(FButton, &TStaticTextButton::Click);
  // Built by hand, since the test sets the auto-repeat flag and reads afterwards whether the event
  // was accepted.
  QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), autoRepeat);
  QCoreApplication::sendEvent(FButton, &press);
  QCOMPARE(spy.count(), clicks);
  QVERIFY2(press.isAccepted(), "no key goes on to scroll the window behind");

  FButton->setEnabled(false);
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  QCoreApplication::sendEvent(FButton, &again);
  // The spy is still counting from before, so an unchanged total means the disabled button added
  // nothing: 1 stays 1 in the space row.
  QCOMPARE(spy.count(), clicks);
}

void StaticTextButtonTest::tabReachesItAClickDoesNot() {
  QSignalSpy spy(FButton, &TStaticTextButton::Click);
  // Focus starts on the edit, so a click that took it would show below.
  FEdit->setFocus();
  QTest::mouseClick(FButton, Qt::LeftButton);
  QCOMPARE(spy.count(), 1);
  QCOMPARE(QApplication::focusWidget(), FEdit);

  // The focus shows as a frame inside the soft edge.
  const QImage unfocused = FButton->grab().toImage();
  QTest::keyClick(FEdit, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), FButton);
  QVERIFY(FButton->grab().toImage() != unfocused);
  QTest::keyClick(FButton, Qt::Key_Tab);
  QCOMPARE(FButton->grab().toImage(), unfocused);
}

void StaticTextButtonTest::edgeFollowsBevel_data() {
  QTest::addColumn<bool>("raised");
  QTest::newRow("raised") << true;
  QTest::newRow("lowered") << false;
}

void StaticTextButtonTest::edgeFollowsBevel() {
  QFETCH(bool, raised);

  FButton->SetBevelInner(raised ? TStaticTextButton::bvRaised : TStaticTextButton::bvLowered);
  const QImage image = FButton->grab().toImage();
  const int w = image.width();
  const int h = image.height();
  const int ratio = qRound(image.devicePixelRatio());
  const auto lightness = [&](int x, int y) { return image.pixelColor(x, y).lightness(); };
  // Three logical pixels up from the bottom, clear of the caption at the top and of the edge: row
  // 31 of 34 at ratio 1.
  const int background = lightness(w / 2, h - 3 * ratio);
  // Each sum pairs one vertical with one horizontal edge, so light from the top left makes this
  // one the larger.
  const int topLeft = lightness(0, h / 2) + lightness(w / 3, 0);
  const int bottomRight = lightness(w - 1, h / 2) + lightness(w / 3, h - 1);
  QVERIFY2((topLeft > bottomRight) == raised, "lit from the top left when raised");
  // One pixel: just inside the edge is the background again.
  QCOMPARE(lightness(ratio, h / 2), background);
  QCOMPARE(lightness(w - 1 - ratio, h / 2), background);
}

// The layout lets the buttons run past the channel area's bottom: the edge
// is drawn where the container cuts the box, enabled or greyed.
void StaticTextButtonTest::edgeWhereTheContainerCutsIt() {
  FButton->move(10, 60); // 34 high in a window of 90: 30 show
  for (const bool enabled : {true, false}) {
    FButton->setEnabled(enabled);
    const QImage image = FWindow->grab().toImage();
    const int ratio = qRound(image.devicePixelRatio());
    const auto lightness = [&](int y) {
      return image.pixelColor((10 + 100) * ratio, y * ratio).lightness();
    };
    // The window's last row is 89, which is row 29 of the button; its own last row, 33, lies
    // outside. Row 85 is plain face to compare with.
    const int face = lightness(85);
    const int cut = lightness(89);
    QVERIFY2(std::abs(cut - face) > 20,
             qPrintable(QString("the bottom edge (%1) on the face (%2)").arg(cut).arg(face)));
  }
}

void StaticTextButtonTest::captionCentredAtTheTop() {
  QFont font("DejaVu Sans");
  font.setPixelSize(14);
  FButton->setFont(font);
  const QImage image = FButton->grab().toImage();
  const QColor background(0x00, 0x80, 0x00);
  // The bounds start inside out, so the first caption pixel sets all four; with none found, right
  // stays -1.
  int left = image.width();
  int right = -1;
  int top = image.height();
  int bottom = -1;
  // Two pixels are left out on each side so that the edge is not taken for caption.
  for (int y = 2; y < image.height() - 2; ++y) {
    for (int x = 2; x < image.width() - 2; ++x) {
      if (image.pixelColor(x, y) != background) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  QVERIFY2(right >= 0, "the caption is drawn");
  // The gap below must be more than twice the gap above. With a height of 34, a caption on rows 3
  // to 16 gives 3 < 8 and passes; one on rows 10 to 23 gives 10 < 5 and fails.
  QVERIFY2(top < (image.height() - 1 - bottom) / 2, "set at the top, not centred");
  const int leftGap = left;
  const int rightGap = image.width() - 1 - right;
  QVERIFY2(std::abs(leftGap - rightGap) <= 2 * image.devicePixelRatio(),
           qPrintable(QString("gaps %1 and %2").arg(leftGap).arg(rightGap)));
}

QTEST_MAIN(StaticTextButtonTest)
#include "StaticTextButtonTest.moc"
