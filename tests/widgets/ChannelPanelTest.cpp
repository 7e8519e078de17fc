/*
 * Checks that a panel switched off through SetEnabled blocks clicks, keys and focus for the
 * controls inside it, however deeply nested, while leaving their own enabled state alone. Each
 * test gets a fresh window from init, sends simulated input to the controls, and reads back their
 * signals, values, drawn pictures and the focus widget. The line edit outside the panel is the
 * place where focus should land when the panel gives it up. Switching the panel on again must
 * bring back input, look and Tab order.
 */
#include "ChannelPanel.h"

#include "PictureSlider.h"
#include "PictureSwitch.h"
#include "StaticTextButton.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>

// A window with one focusable control outside the panel and, inside it, one
// control of each kind, one of them in a nested container.
class ChannelPanelTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();
  void input_data();
  void input();
  void controlsKeepTheirStateAndLookDisabled();
  void focusLeavesAndStaysOut();
  void focusLeavesWhenNothingOutsideTakesIt();
  void controlsAddedWhileDisabled();
  void movedOutOfThePanel();

private:
  QWidget* FWindow = nullptr;
  QLineEdit* FEdit = nullptr;
  TChannelPanel* FPanel = nullptr;
  TPictureSwitch* FSwitch = nullptr;
  TPictureSlider* FSlider = nullptr;
  TStaticTextButton* FButton = nullptr;
};

// QtTest runs this before each test and each data row. The order of creation matters: Qt's Tab
// order follows it, so Tab from FEdit comes to FSwitch first, which focusLeavesAndStaysOut
// expects.
void ChannelPanelTest::init() {
  FWindow = new QWidget;
  FEdit = new QLineEdit(FWindow);
  FEdit->setGeometry(0, 0, 100, 20);
  FPanel = new TChannelPanel(FWindow);
  FPanel->setGeometry(0, 30, 300, 260);
  FSwitch = new TPictureSwitch(FPanel);
  FSwitch->setGeometry(10, 10, 32, 48);
  // A plain widget between panel and slider, so a panel that handled only its direct children
  // would fail.
  auto* column = new QWidget(FPanel);
  column->setGeometry(60, 0, 60, 240);
  FSlider = new TPictureSlider(column);
  FSlider->setGeometry(5, 10, 49, 220);
  FSlider->SetValue(3);
  FButton = new TStaticTextButton(FPanel);
  FButton->setGeometry(150, 10, 111, 34);
  FWindow->resize(320, 300);
  QVERIFY(ShowActive(*FWindow));
}

void ChannelPanelTest::cleanup() {
  delete FWindow;
  FWindow = nullptr;
}

void ChannelPanelTest::input_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<bool>("panelEnabled");

  for (const char* action :
       {"switch click", "switch space", "slider track press", "slider key", "static text click"}) {
    QTest::newRow(qPrintable(QString("%1, panel enabled").arg(action))) << action << true;
    QTest::newRow(qPrintable(QString("%1, panel disabled").arg(action))) << action << false;
  }
}

// Each action reacts in an enabled panel and does nothing in a disabled one.
void ChannelPanelTest::input() {
  QFETCH(QString, action);
  QFETCH(bool, panelEnabled);

  QSignalSpy switchClicks(FSwitch, &TPictureSwitch::Click);
  QSignalSpy sliderChanges(FSlider, &TPictureSlider::Change);
  QSignalSpy buttonClicks(FButton, &TStaticTextButton::Click);
  FPanel->SetEnabled(panelEnabled);
  QCOMPARE(FPanel->Enabled(), panelEnabled);

  if (action == "switch click") {
    QTest::mouseClick(FSwitch, Qt::LeftButton);
  } else if (action == "switch space") {
    QTest::keyClick(FSwitch, Qt::Key_Space);
  } else if (action == "slider track press") {
    // 5 pixels from the top lies above the thumb at 3, so the press steps to 4 and starts the
    // repeat. The timer is checked before the release, which would stop it.
    QTest::mousePress(FSlider, Qt::LeftButton, {}, QPoint(FSlider->width() / 2, 5));
    QCOMPARE(FSlider->RepeatTimer()->isActive(), panelEnabled);
    QTest::mouseRelease(FSlider, Qt::LeftButton, {}, QPoint(FSlider->width() / 2, 5));
  } else if (action == "slider key") {
    QTest::keyClick(FSlider, Qt::Key_Up);
  } else if (action == "static text click") {
    QTest::mouseClick(FButton, Qt::LeftButton);
  }

  // Summed over the three controls, so 1 also proves that the other two stayed quiet.
  const int reactions = switchClicks.count() + sliderChanges.count() + buttonClicks.count();
  QCOMPARE(reactions, panelEnabled ? 1 : 0);
  QCOMPARE(FSwitch->StateOn(), panelEnabled && action.startsWith("switch"));
  QCOMPARE(FSlider->Value(), panelEnabled && action.startsWith("slider") ? 4 : 3);
  if (!panelEnabled) {
    // With nothing focused, focusWidget is null, and isAncestorOf then answers false.
    QVERIFY2(!FPanel->isAncestorOf(QApplication::focusWidget()), "a press gives no focus");
  }
}

void ChannelPanelTest::controlsKeepTheirStateAndLookDisabled() {
  const QImage switchLook = FSwitch->grab().toImage();
  const QImage buttonLook = FButton->grab().toImage();
  // The button has a greyed look of its own (its colour would vanish).
  FButton->setEnabled(false);
  // QImage compares unequal across formats, so the grabs are brought to one format before they are
  // compared.
  const QImage greyButton = FButton->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  FButton->setEnabled(true);
  FSlider->setEnabled(false); // locked before the panel goes off
  const QImage sliderLocked = FSlider->grab().toImage();

  FPanel->SetEnabled(false);
  // QWidget's own setEnabled would have spread to the children; here isEnabled must still read
  // true.
  QVERIFY(FSwitch->isEnabled());
  QVERIFY(!FSlider->isEnabled());
  QVERIFY(FButton->isEnabled());
  // The disabled look, as if each had been disabled itself.
  QImage greySwitch = switchLook;
  TControl::GreyOut(greySwitch);
  QCOMPARE(FSwitch->grab().toImage().convertToFormat(QImage::Format_ARGB32), greySwitch);
  QCOMPARE(FButton->grab().toImage().convertToFormat(QImage::Format_ARGB32), greyButton);
  // Locked on its own account already, the slider must not be greyed a second time.
  QCOMPARE(FSlider->grab().toImage(), sliderLocked);

  FPanel->SetEnabled(true);
  QVERIFY(FSwitch->isEnabled());
  QVERIFY2(!FSlider->isEnabled(), "its own state survives");
  QCOMPARE(FSwitch->focusPolicy(), Qt::TabFocus);
  QCOMPARE(FButton->focusPolicy(), Qt::TabFocus);
  QCOMPARE(FSwitch->grab().toImage(), switchLook);
  QCOMPARE(FButton->grab().toImage(), buttonLook);
}

void ChannelPanelTest::focusLeavesAndStaysOut() {
  FSlider->setFocus();
  QCOMPARE(QApplication::focusWidget(), FSlider);
  FPanel->SetEnabled(false);
  QCOMPARE(QApplication::focusWidget(), FEdit);

  // With the panel's controls out of the Tab order, FEdit is the only stop and Tab comes back to
  // it.
  QTest::keyClick(FEdit, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), FEdit);
  QTest::mouseClick(FSwitch, Qt::LeftButton);
  QCOMPARE(QApplication::focusWidget(), FEdit);

  // Set from code, the focus is pushed out again.
  FSwitch->setFocus();
  // Retried, as the focus may be pushed out only once the event loop has run.
  QTRY_COMPARE(QApplication::focusWidget(), FEdit);

  FPanel->SetEnabled(true);
  QTest::keyClick(FEdit, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), FSwitch);
}

void ChannelPanelTest::focusLeavesWhenNothingOutsideTakesIt() {
  // Leaves no widget in the window able to take the focus, so the panel cannot simply hand it on.
  FEdit->setEnabled(false);
  FSwitch->setFocus();
  FPanel->SetEnabled(false);
  QVERIFY(!FPanel->isAncestorOf(QApplication::focusWidget()));
  QVERIFY(!FSwitch->hasFocus());
}

void ChannelPanelTest::controlsAddedWhileDisabled() {
  FPanel->SetEnabled(false);
  auto* nest = new QWidget(FPanel);
  nest->setGeometry(0, 100, 60, 80);
  auto* late = new TPictureSwitch(nest);
  late->setGeometry(0, 0, 32, 48);
  late->show();
  nest->show();
  // Lets Qt deliver the events posted for the new children before input is tried on them.
  QCoreApplication::processEvents();

  QSignalSpy clicks(late, &TPictureSwitch::Click);
  QTest::mouseClick(late, Qt::LeftButton);
  QTest::keyClick(late, Qt::Key_Space);
  QCOMPARE(clicks.count(), 0);
  QVERIFY(!late->StateOn());
  QVERIFY(!late->hasFocus());

  FPanel->SetEnabled(true);
  QTest::mouseClick(late, Qt::LeftButton);
  QCOMPARE(clicks.count(), 1);
  // TabFocus alone gives no focus on a click, so the switch must take it itself when pressed.
  QVERIFY(late->hasFocus());
}

void ChannelPanelTest::movedOutOfThePanel() {
  FPanel->SetEnabled(false);
  FSwitch->setParent(FWindow);
  // setParent hides a widget, so it has to be shown again. The panel stays off: the switch must
  // work because it has left.
  FSwitch->show();
  QSignalSpy clicks(FSwitch, &TPictureSwitch::Click);
  QTest::mouseClick(FSwitch, Qt::LeftButton);
  QCOMPARE(clicks.count(), 1);
  QCOMPARE(FSwitch->focusPolicy(), Qt::TabFocus);
}

QTEST_MAIN(ChannelPanelTest)
#include "ChannelPanelTest.moc"
