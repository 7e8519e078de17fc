// Input the control kinds must end or refuse on their own: a press whose
// release never comes, mouse buttons other than the left, and keys they
// ignore.

#include "ChannelPanel.h"
#include "PictureSlider.h"
#include "PictureSwitch.h"
#include "StaticTextButton.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

namespace {

// Plain colours for the two thumb pictures, so a single pixel in a grab tells which one is drawn.
const QColor kNormal(255, 0, 0);
const QColor kPressed(0, 0, 255);

bool Shows(const QImage& image, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == colour) {
        return true;
      }
    }
  }
  return false;
}

} // namespace

// A window with a line edit outside and, in a channel container, one control
// of each kind.
class ControlInputTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();
  void pressLost_data();
  void pressLost();
  void otherButtonsGiveNoFocus_data();
  void otherButtonsGiveNoFocus();
  void ignoredKeysDoNotScroll_data();
  void ignoredKeysDoNotScroll();

private:
  QPoint ThumbAt() const;
  // On the track near the slider's top, in its own coordinates. A press there steps up only while
  // the thumb stands lower, as it does at 3.
  QPoint AboveThumb() const { return QPoint(FSlider->width() / 2, 4); }

  QWidget* FWindow = nullptr;
  QLineEdit* FEdit = nullptr;
  TChannelPanel* FPanel = nullptr;
  TPictureSwitch* FSwitch = nullptr;
  TPictureSlider* FSlider = nullptr;
  TStaticTextButton* FButton = nullptr;
};

void ControlInputTest::init() {
  FWindow = new QWidget;
  FEdit = new QLineEdit(FWindow);
  FEdit->setGeometry(0, 0, 100, 20);
  FPanel = new TChannelPanel(FWindow);
  FPanel->setGeometry(0, 30, 300, 260);
  FSwitch = new TPictureSwitch(FPanel);
  FSwitch->setGeometry(10, 10, 32, 48);
  FSwitch->SetGlyphOn(SolidIcon(QSize(32, 48), Qt::green));
  FSlider = new TPictureSlider(FPanel);
  FSlider->setGeometry(60, 10, 49, 220);
  FSlider->SetThumbNormal(SolidIcon(QSize(21, 21), kNormal));
  FSlider->SetThumbPressed(SolidIcon(QSize(21, 21), kPressed));
  FSlider->SetValue(3);
  FButton = new TStaticTextButton(FPanel);
  FButton->setGeometry(150, 10, 111, 34);
  FWindow->resize(320, 300);
  QVERIFY(ShowActive(*FWindow));
  // The focus starts outside, so a test can see whether a press moved it into a control.
  FEdit->setFocus();
}

void ControlInputTest::cleanup() {
  delete FWindow;
  FWindow = nullptr;
}

// Walks down the middle column of a grab to the first pixel in either thumb colour and goes 5
// further, into the 21 pixel high picture. The grab is in device pixels and the result in widget
// ones: at ratio 2 a first hit at 60 gives 30 + 5 = 35. Without a hit the result is (0, 0).
QPoint ControlInputTest::ThumbAt() const {
  const QImage image = FSlider->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  const int x = image.width() / 2;
  for (int y = 0; y < image.height(); ++y) {
    const QColor c = image.pixelColor(x, y);
    if (c == kNormal || c == kPressed) {
      return QPoint(FSlider->width() / 2, static_cast<int>(y / ratio) + 5);
    }
  }
  return {};
}

// A press that loses its release ends as a release outside would: nothing is
// raised, the switch goes back, the slider stops and looks released, a late
// release does nothing, and the next press is a fresh one.
void ControlInputTest::pressLost_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("loss");

  // Four kinds by seven losses, less the one skipped, make 27 rows.
  for (const char* kind : {"switch", "slider track", "slider drag", "static text"}) {
    for (const char* loss : {"disabled", "container disabled", "modal box", "window hidden",
                             "window closed", "focus moved", "next press"}) {
      if (QString(kind) == "static text" && QString(loss) == "focus moved") {
        continue; // it never has the focus
      }
      QTest::newRow(qPrintable(QString("%1, %2").arg(kind, loss)))
          << QString(kind) << QString(loss);
    }
  }
}

// Runs in three parts: a press is made and held, its release is lost in the row's way, and a whole
// new click must then work as if nothing had happened. The middle checks are left out for "next
// press", where the old press is still held until the new one arrives.
void ControlInputTest::pressLost() {
  QFETCH(QString, kind);
  QFETCH(QString, loss);

  QSignalSpy switchClicks(FSwitch, &TPictureSwitch::Click);
  QSignalSpy sliderChanges(FSlider, &TPictureSlider::Change);
  QSignalSpy buttonClicks(FButton, &TStaticTextButton::Click);
  TControl* control = kind == "switch"            ? static_cast<TControl*>(FSwitch)
                      : kind.startsWith("slider") ? static_cast<TControl*>(FSlider)
                                                  : static_cast<TControl*>(FButton);

  // The press, held.
  const QPoint inside = control->rect().center();
  if (kind == "slider track") {
    QTest::mousePress(FSlider, Qt::LeftButton, {}, AboveThumb());
    QCOMPARE(FSlider->Value(), 4);
    QVERIFY(FSlider->RepeatTimer()->isActive());
  } else if (kind == "slider drag") {
    QTest::mousePress(FSlider, Qt::LeftButton, {}, ThumbAt());
    // Height 0 lies beyond the place for the highest value, so this one move goes from 3 straight
    // to 7.
    QTest::mouseMove(FSlider, QPoint(FSlider->width() / 2, 0));
    QCOMPARE(FSlider->Value(), 7);
    QVERIFY(Shows(FSlider->grab().toImage(), kPressed));
  } else {
    QTest::mousePress(control, Qt::LeftButton, {}, inside);
  }
  QVERIFY(control->Pressing());
  const int valueHeld = FSlider->Value();

  // Its release is lost.
  if (loss == "disabled") {
    // Enabled again at once: the press must end when the control goes off and not revive when it
    // comes back.
    control->setEnabled(false);
    control->setEnabled(true);
  } else if (loss == "container disabled") {
    FPanel->SetEnabled(false);
    FPanel->SetEnabled(true);
  } else if (loss == "modal box") {
    QDialog box(FWindow);
    box.setModal(true);
    box.show();
    // Checked while the box is still open, so that ending the press is the box's doing and not
    // that of its closing.
    QVERIFY(!control->Pressing());
    box.hide();
  } else if (loss == "window hidden" || loss == "window closed") {
    if (loss == "window hidden") {
      FWindow->hide();
    } else {
      // Closing only hides a window without Qt::WA_DeleteOnClose, so FWindow and its controls stay
      // alive to be shown again.
      FWindow->close();
    }
    QVERIFY(ShowActive(*FWindow));
  } else if (loss == "focus moved") {
    FEdit->setFocus();
  }

  if (loss != "next press") {
    QVERIFY(!control->Pressing());
    QCOMPARE(FSwitch->StateOn(), false);
    QVERIFY(!FSlider->RepeatTimer()->isActive());
    // Asks the stopped timer for one more tick; a step from it would show against valueHeld below.
    FireTimer(FSlider->RepeatTimer());
    QVERIFY2(!Shows(FSlider->grab().toImage(), kPressed), "the thumb looks released");
    // The pointer moves on, and is let go late: nothing follows.
    QTest::mouseMove(control, QPoint(control->width() / 2, control->height() - 1));
    QTest::mouseRelease(control, Qt::LeftButton, {}, inside);
    QCOMPARE(FSlider->Value(), valueHeld);
    // Slider changes are not counted here, because the held press has rightly raised some by now.
    QCOMPARE(switchClicks.count() + buttonClicks.count(), 0);
  }

  // A fresh press and release.
  FSlider->SetValue(3);
  // Drops the changes from the held press and from the SetValue just above, so the count below
  // covers the new press alone.
  sliderChanges.clear();
  const QPoint at = kind.startsWith("slider") ? AboveThumb() : inside;
  QTest::mousePress(control, Qt::LeftButton, {}, at);
  QTest::mouseRelease(control, Qt::LeftButton, {}, at);
  QVERIFY(!control->Pressing());
  if (kind == "switch") {
    // "next press": the lost one is put back first, so this one turns it on.
    QCOMPARE(FSwitch->StateOn(), true);
    // One click even for "next press": the lost press must not add its own.
    QCOMPARE(switchClicks.count(), 1);
  } else if (kind == "static text") {
    QCOMPARE(buttonClicks.count(), 1);
  } else {
    QCOMPARE(sliderChanges.count(), 1);
    QCOMPARE(FSlider->Value(), 4);
    QVERIFY(!FSlider->RepeatTimer()->isActive());
  }
}

void ControlInputTest::otherButtonsGiveNoFocus_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<int>("button");
  QTest::addColumn<bool>("focused");

  QTest::newRow("switch, left") << "switch" << int(Qt::LeftButton) << true;
  QTest::newRow("switch, right") << "switch" << int(Qt::RightButton) << false;
  QTest::newRow("switch, middle") << "switch" << int(Qt::MiddleButton) << false;
  QTest::newRow("switch, back") << "switch" << int(Qt::BackButton) << false;
  QTest::newRow("slider, left") << "slider" << int(Qt::LeftButton) << true;
}

void ControlInputTest::otherButtonsGiveNoFocus() {
  QFETCH(QString, kind);
  QFETCH(int, button);
  QFETCH(bool, focused);

  QWidget* control = kind == "switch" ? static_cast<QWidget*>(FSwitch) : FSlider;
  // Taken with the focus still in the line edit, so a frame left by the press would make the later
  // grab differ.
  const QImage before = control->grab().toImage();
  const auto b = static_cast<Qt::MouseButton>(button);
  QTest::mousePress(control, b, {}, control->rect().center());
  QTest::mouseRelease(control, b, {}, control->rect().center());
  QCOMPARE(QApplication::focusWidget() == control, focused);
  if (!focused) {
    QCOMPARE(FSwitch->StateOn(), false);
    QVERIFY2(control->grab().toImage() == before, "no focus frame");
  }
}

void ControlInputTest::ignoredKeysDoNotScroll_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<int>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

  // A value of the column's exact type: QTest checks the type of what is streamed into a row, so a
  // bare Qt::ShiftModifier, which is an enum value and not a flags value, has to be wrapped in the
  // rows below.
  const Qt::KeyboardModifiers none;
  const std::pair<const char*, Qt::Key> keys[] = {
      {"Left", Qt::Key_Left}, {"Right", Qt::Key_Right},   {"Up", Qt::Key_Up},
      {"Down", Qt::Key_Down}, {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown},
      {"Home", Qt::Key_Home}, {"End", Qt::Key_End},       {"Space", Qt::Key_Space}};
  // Keys the control does act on, such as Space here, are in the table too: used or not, none may
  // reach the scroll area.
  for (const auto& [name, key] : keys) {
    QTest::newRow(qPrintable(QString("switch, %1").arg(name))) << "switch" << int(key) << none;
  }
  QTest::newRow("switch, Shift+Space")
      << "switch" << int(Qt::Key_Space) << Qt::KeyboardModifiers(Qt::ShiftModifier);
  for (const auto& [name, key] : keys) {
    QTest::newRow(qPrintable(QString("slider, %1").arg(name))) << "slider" << int(key) << none;
  }
  QTest::newRow("slider, Shift+Up")
      << "slider" << int(Qt::Key_Up) << Qt::KeyboardModifiers(Qt::ShiftModifier);
  QTest::newRow("slider, Ctrl+End")
      << "slider" << int(Qt::Key_End) << Qt::KeyboardModifiers(Qt::ControlModifier);
}

// In a scroll area whose scroll bars show, as the window's are on a small
// screen.
void ControlInputTest::ignoredKeysDoNotScroll() {
  QFETCH(QString, kind);
  QFETCH(int, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);

  QScrollArea area;
  auto* inside = new QWidget;
  // Larger than the 300 pixel area in both directions, so there is room to scroll either way from
  // 400.
  inside->resize(1200, 1200);
  auto* sw = new TPictureSwitch(inside);
  sw->setGeometry(500, 500, 32, 48);
  auto* slider = new TPictureSlider(inside);
  slider->setGeometry(600, 500, 49, 220);
  slider->SetValue(3);
  area.setWidget(inside);
  area.resize(300, 300);
  QVERIFY(ShowActive(area));
  area.horizontalScrollBar()->setValue(400);
  area.verticalScrollBar()->setValue(400);
  QWidget* control = kind == "switch" ? static_cast<QWidget*>(sw) : slider;
  control->setFocus();
  QCOMPARE(QApplication::focusWidget(), control);

  // Qt offers a key that the focused control ignores to its parents, and the scroll area would
  // scroll on an arrow or page key. The bars must therefore still be at 400.
  QTest::keyClick(control, static_cast<Qt::Key>(key), modifiers);
  QCOMPARE(area.horizontalScrollBar()->value(), 400);
  QCOMPARE(area.verticalScrollBar()->value(), 400);
  QCOMPARE(QApplication::focusWidget(), control);

  // Tab still leaves.
  QTest::keyClick(control, Qt::Key_Tab);
  QVERIFY(QApplication::focusWidget() != control);
}

QTEST_MAIN(ControlInputTest)
#include "ControlInputTest.moc"
