/*
 * Plays user and code actions on a picture switch and checks its final state, how many clicks it
 * raised and what state a click handler saw each time. The cases are table rows whose steps are
 * words parted by spaces; one test function turns each word into an event or a call on the switch.
 * Window, edit and switch are built anew before each row and deleted after it, so no row depends
 * on another. A separate test covers focus by mouse and by Tab.
 */
#include "PictureSwitch.h"

#include "TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>

class PictureSwitchTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();
  void input_data();
  void input();
  void pressTakesFocusAndTabReachesIt();

private:
  QWidget* FWindow = nullptr;
  QLineEdit* FEdit = nullptr;
  TPictureSwitch* FSwitch = nullptr;
};

void PictureSwitchTest::init() {
  FWindow = new QWidget;
  // Made before the switch because Qt's tab chain follows the order of creation: this puts the
  // switch next after the edit, which the Tab test relies on.
  FEdit = new QLineEdit(FWindow);
  FSwitch = new TPictureSwitch(FWindow);
  FSwitch->setGeometry(20, 40, 32, 48);
  FSwitch->SetGlyphOn(SolidIcon(QSize(32, 48), Qt::green));
  FWindow->resize(120, 120);
  // The focus checks need an active window. If this fails, Qt Test does not run the test function.
  QVERIFY(ShowActive(*FWindow));
}

void PictureSwitchTest::cleanup() {
  // The window is the parent of the edit and the switch, so this deletes them too; init() sets
  // their pointers again.
  delete FWindow;
  FWindow = nullptr;
}

// Each step is one user or code action; the table gives the state at the end
// and, for each click raised, the state the click handler saw.
void PictureSwitchTest::input_data() {
  QTest::addColumn<bool>("startOn");
  QTest::addColumn<QString>("steps");
  QTest::addColumn<bool>("endOn");
  QTest::addColumn<QString>("seenAtClicks");

  QTest::newRow("click turns on") << false << "press release" << true << "1";
  QTest::newRow("click turns off") << true << "press release" << false << "0";
  // The state changes on the press but the click comes with the release, so the last column is
  // empty here.
  QTest::newRow("press alone toggles at once") << false << "press" << true << "";
  QTest::newRow("release outside puts it back") << false << "press release-outside" << false << "";
  // Qt delivers the second press of a double click as a double-click event. The first pair turns
  // the switch on and the second off, hence 1 and then 0.
  QTest::newRow("double click is two clicks")
      << false << "press release dblclick release" << false << "10";
  QTest::newRow("right button does nothing") << false << "right-press right-release" << false << "";
  QTest::newRow("middle button does nothing")
      << true << "middle-press middle-release" << true << "";
  QTest::newRow("right click while held changes nothing")
      << false << "press right-press right-release release" << true << "1";
  QTest::newRow("space toggles and clicks") << false << "space" << true << "1";
  QTest::newRow("space twice") << false << "space space" << false << "10";
  QTest::newRow("held space toggles once") << false << "space space-repeat" << true << "1";
  QTest::newRow("ctrl+space does nothing") << false << "ctrl-space" << false << "";
  QTest::newRow("return toggles and clicks") << false << "enter" << true << "1";
  QTest::newRow("keypad enter toggles and clicks") << true << "keypad-enter" << false << "0";
  QTest::newRow("space while held does nothing")
      << false << "press space release-outside" << false << "";
  QTest::newRow("other keys do nothing") << false << "a-key shift-enter" << false << "";
  QTest::newRow("set from code raises nothing") << false << "code-on" << true << "";
  QTest::newRow("same value from code") << true << "code-on" << true << "";
  // The press shows on and the code sets off. The release outside must then leave it off; toggling
  // back once more would end on.
  QTest::newRow("code during a press settles it")
      << false << "press code-off release-outside" << false << "";
  // The press already shows off, so the code sets what is shown. That still ends the press:
  // disabling no longer puts the switch back to on.
  QTest::newRow("code setting the state shown during a press settles it")
      << true << "press code-off disable" << false << "";
  QTest::newRow("disabled while held puts it back")
      << false << "press disable enable release" << false << "";
  QTest::newRow("disabled takes no input")
      << false << "disable press release space dblclick release" << false << "";
}

void PictureSwitchTest::input() {
  QFETCH(bool, startOn);
  QFETCH(QString, steps);
  QFETCH(bool, endOn);
  QFETCH(QString, seenAtClicks);

  FSwitch->SetStateOn(startOn);
  FSwitch->setFocus();
  QString seen;
  QObject scope; // ends the connection with this function
  // Reads the state inside the handler, which proves that it is already final when Click is
  // raised.
  connect(FSwitch, &TPictureSwitch::Click, &scope,
          [&] { seen += FSwitch->StateOn() ? QLatin1Char('1') : QLatin1Char('0'); });
  QSignalSpy clicks(FSwitch, &TPictureSwitch::Click);

  const QPoint inside = FSwitch->rect().center();
  // For the 32 by 48 switch this is (40, 24), 8 pixels past its right edge.
  const QPoint outside(FSwitch->width() + 8, FSwitch->height() / 2);
  // Words need exactly one space between them: a double space gives an empty step, which fails as
  // unknown.
  for (const QString& step : steps.split(QLatin1Char(' '))) {
    if (step == "press") {
      QTest::mousePress(FSwitch, Qt::LeftButton, {}, inside);
    } else if (step == "release") {
      QTest::mouseRelease(FSwitch, Qt::LeftButton, {}, inside);
    } else if (step == "release-outside") {
      QTest::mouseRelease(FSwitch, Qt::LeftButton, {}, outside);
    } else if (step == "dblclick") {
      QTest::mouseDClick(FSwitch, Qt::LeftButton, {}, inside);
    } else if (step == "right-press") {
      QTest::mousePress(FSwitch, Qt::RightButton, {}, inside);
    } else if (step == "right-release") {
      QTest::mouseRelease(FSwitch, Qt::RightButton, {}, inside);
    } else if (step == "middle-press") {
      QTest::mousePress(FSwitch, Qt::MiddleButton, {}, inside);
    } else if (step == "middle-release") {
      QTest::mouseRelease(FSwitch, Qt::MiddleButton, {}, inside);
    } else if (step == "space") {
      QTest::keyClick(FSwitch, Qt::Key_Space);
    } else if (step == "space-repeat") {
      // Built by hand to set the last argument, which marks the press as an auto-repeat.
      QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
      QCoreApplication::sendEvent(FSwitch, &repeat);
    } else if (step == "ctrl-space") {
      QTest::keyClick(FSwitch, Qt::Key_Space, Qt::ControlModifier);
    } else if (step == "enter") {
      QTest::keyClick(FSwitch, Qt::Key_Return);
    } else if (step == "keypad-enter") {
      QTest::keyClick(FSwitch, Qt::Key_Enter, Qt::KeypadModifier);
    } else if (step == "shift-enter") {
      QTest::keyClick(FSwitch, Qt::Key_Return, Qt::ShiftModifier);
    } else if (step == "a-key") {
      QTest::keyClick(FSwitch, Qt::Key_A);
    } else if (step == "code-on") {
      FSwitch->SetStateOn(true);
    } else if (step == "code-off") {
      FSwitch->SetStateOn(false);
    } else if (step == "disable") {
      FSwitch->setEnabled(false);
    } else if (step == "enable") {
      FSwitch->setEnabled(true);
    } else {
      QFAIL(qPrintable("unknown step " + step));
    }
  }

  QCOMPARE(FSwitch->StateOn(), endOn);
  QCOMPARE(seen, seenAtClicks);
  // One digit stands for one click, so the length is the expected count: "10" means two.
  QCOMPARE(clicks.count(), seenAtClicks.size());
}

void PictureSwitchTest::pressTakesFocusAndTabReachesIt() {
  FEdit->setFocus();
  QCOMPARE(QApplication::focusWidget(), FEdit);
  QTest::mousePress(FSwitch, Qt::LeftButton, {}, FSwitch->rect().center());
  // Checked before the release, so it is the press that must give the focus.
  QCOMPARE(QApplication::focusWidget(), FSwitch);
  QTest::mouseRelease(FSwitch, Qt::LeftButton, {}, FSwitch->rect().center());

  FEdit->setFocus();
  QTest::keyClick(FEdit, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), FSwitch);
}

QTEST_MAIN(PictureSwitchTest)
#include "PictureSwitchTest.moc"
