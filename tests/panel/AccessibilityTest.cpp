// The window as a screen reader and the keyboard reach it: every channel
// control through its accessible interface, the keys that work the buttons,
// and the one look of the controls that take no input, with the link on a fake port, a fake clock
// and timers that tick only when fired.

#include "Accessible.h"
#include "PanelRig.h"
#include "SensorWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOption>
#include <QToolTip>
#include <QtTest>
#include <memory>

namespace {

// An accessibility event as "object what", into `events`.
void RecordEvent(QStringList* events, QAccessibleEvent* event) {
  // What Say has a screen reader speak: "said words".
  if (event->type() == QAccessible::ObjectShow && event->accessibleInterface() &&
      event->accessibleInterface()->role() == QAccessible::Notification) {
    *events << "said " + event->accessibleInterface()->text(QAccessible::Name);
    return;
  }
  // Qt can send an event for a bare interface that has no QObject behind it. The name below is
  // read from the object, so such an event is left out.
  if (!event->object()) {
    return;
  }
  const QString name = event->object()->objectName();
  switch (event->type()) {
  case QAccessible::StateChanged: {
    // changedStates() tells which states flipped, not what they are now. "X checked" is therefore
    // recorded for switching off as well as on, and "X disabled" for becoming available too: right
    // after connecting, the test expects "RxSwitch1 disabled" although the switch has just been
    // enabled.
    const QAccessible::State changed =
        static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    if (changed.checked) {
      *events << name + " checked";
    }
    // Not an else: one event may carry both flips and then leaves two entries, "checked" before
    // "disabled".
    if (changed.disabled) {
      *events << name + " disabled";
    }
    break;
  }
  case QAccessible::ValueChanged:
    *events << name + " value " +
                   static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
    break;
  case QAccessible::NameChanged:
    *events << name + " name";
    break;
  case QAccessible::DescriptionChanged:
    *events << name + " description";
    break;
  // Focus and other events leave no entry, so a test may move the focus and still compare the
  // whole list exactly.
  default:
    break;
  }
}

} // namespace

// Each slot gets its own window: QtTest calls init before and cleanup after every test function
// and every data row. Steps are written as strings, so that one table can hold what a screen
// reader does beside what the user does, and Do turns them into calls on the control that W finds
// and Reader opens.
class AccessibilityTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TPanelRig> rig;

  // Finds a control at any depth by its object name. A name that matches nothing ends the whole
  // program through qFatal, so callers use the result without a null check.
  QWidget* W(const QString& name) const {
    auto* w = rig->Form->findChild<QWidget*>(name);
    if (!w) {
      qFatal("no control %s", qPrintable(name));
    }
    return w;
  }

  // The interface belongs to Qt's accessibility cache, not to the caller: do not delete it, and do
  // not use it after its widget is gone. Its state and text are asked of the live control, so one
  // pointer can be kept across connecting and locking.
  static QAccessibleInterface* Reader(QWidget* w) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    if (!face) {
      qFatal("no accessible interface for %s", qPrintable(w->objectName()));
    }
    return face;
  }

  // Leaves a connected window with an empty write record, so that what a test compares later holds
  // just the bytes of its own steps. A failing QVERIFY here returns from this helper alone; the
  // test is marked failed, but its caller goes on.
  void ConnectToBox() {
    rig->PressConnect();
    QVERIFY(rig->Connected());
    rig->Port.ClearRecords();
  }

  // One step, by a screen reader ("toggle X", "press X", "increase X",
  // "decrease X", "value X 4") or by the user ("click X", "key X Up").
  void Do(const QString& step) {
    // Split at single blanks: "value RxSlider4 6" gives the verb, the control's name and "6".
    // "value" and "key" need the third word, the other verbs ignore it.
    const QStringList p = step.split(' ');
    QWidget* w = W(p[1]);
    QAccessibleInterface* face = Reader(w);
    if (p[0] == "toggle") {
      face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    } else if (p[0] == "press") {
      face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    } else if (p[0] == "increase") {
      face->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    } else if (p[0] == "decrease") {
      face->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    } else if (p[0] == "value") {
      // Passed on as a double and without limiting, so that rows such as 6.6, 0 and 99 test the
      // control's own rounding and bounds.
      face->valueInterface()->setCurrentValue(p[2].toDouble());
    } else if (p[0] == "click") {
      QTest::mouseClick(w, Qt::LeftButton);
    } else if (p[0] == "key") {
      // The key words a step may use. A word that is not listed looks up as key value 0 instead of
      // ending in qFatal, so add a new key here before using it in a row.
      static const QHash<QString, Qt::Key> keys = {
          {"Up", Qt::Key_Up},      {"Down", Qt::Key_Down},     {"Home", Qt::Key_Home},
          {"End", Qt::Key_End},    {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown},
          {"Left", Qt::Key_Left},  {"Right", Qt::Key_Right},   {"Return", Qt::Key_Return},
          {"Space", Qt::Key_Space}};
      QTest::keyClick(w, keys.value(p[2]));
    } else {
      qFatal("bad step %s", qPrintable(step));
    }
  }

  // The writes the steps bring, in a window made for them.
  QStringList WritesOf(bool connect, const QStringList& steps) {
    // A row calls this twice, and both runs must start from the same untouched window. The old rig
    // is destroyed first because the assignment in init builds the new one before it lets go of
    // the old, and two windows would exist for a moment.
    cleanup();
    init();
    // Without connecting, the window stays as it is at program start, with the channel controls
    // disabled.
    if (connect) {
      ConnectToBox();
    }
    for (const QString& step : steps) {
      Do(step);
    }
    return HexWrites(rig->Port.Writes);
  }

private slots:
  void init() { rig = std::make_unique<TPanelRig>(); }

  // Destroys the window with all its controls; widget and interface pointers taken from this rig
  // are dead from here on.
  void cleanup() { rig.reset(); }

  // One row per control: three for each of the channels A to H, then Start and Lock, 26 in all.
  // The streamed values must follow the order of the columns.
  void controls_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    // A switch or button: 1 checked, 0 not; a slider: the power it tells.
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("tip");
    const QString toggle = QAccessibleActionInterface::toggleAction();
    const QString press = QAccessibleActionInterface::pressAction();
    const QString increase = QAccessibleActionInterface::increaseAction();
    // The state the window starts in, by channel from A: a 1 is a direction to the right, so B and
    // E start right. The powers are those told to the user, 1 to 8, so D starts at 4.
    const int direction[8] = {0, 1, 0, 0, 1, 0, 0, 0};
    const int power[8] = {8, 6, 5, 4, 7, 8, 8, 8};
    // The directions continue the numbering of the outputs: i = 2 is channel C, with output
    // RxSwitch3, direction RxSwitch11 and power RxSlider3.
    for (int i = 0; i < 8; ++i) {
      const QString letter(QChar('A' + i));
      const QString way = direction[i] ? "right" : "left";
      QTest::newRow(qPrintable("Output " + letter))
          << QString("RxSwitch%1").arg(i + 1) << int(QAccessible::CheckBox) << "Output " + letter
          << QString() << 0 << toggle << "Output " + letter + ": off";
      QTest::newRow(qPrintable("Direction of " + letter))
          << QString("RxSwitch%1").arg(i + 9) << int(QAccessible::CheckBox)
          << "Direction of " + letter << way << direction[i] << toggle
          << "Direction of " + letter + ": " + way;
      QTest::newRow(qPrintable("Power of " + letter))
          << QString("RxSlider%1").arg(i + 1) << int(QAccessible::Slider) << "Power of " + letter
          << QString() << power[i] << increase
          << QString("Power of %1: %2").arg(letter).arg(power[i]);
    }
    // The two buttons have the role of a check box, so that their pressed state can be read, but
    // their first action is press and not toggle.
    QTest::newRow("Start") << "StaticText1" << int(QAccessible::CheckBox) << "Start"
                           << "A to E stopped" << 0 << press << "Start: A to E stopped";
    QTest::newRow("Lock") << "StaticText2" << int(QAccessible::CheckBox) << "Lock"
                          << "unlocked" << 0 << press << "Lock: unlocked";
  }

  // Found by role and name, readable, unavailable until connected and while
  // locked (but for the two buttons); the tooltip tells name and value.
  void controls() {
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(int, value);
    QFETCH(QString, action);
    QFETCH(QString, tip);

    QAccessibleInterface* face = Reader(W(control));
    QCOMPARE(int(face->role()), role);
    QCOMPARE(face->text(QAccessible::Name), name);
    QCOMPARE(face->text(QAccessible::Description), description);
    // W returns a plain QWidget, so the cast relies on every control named in the rows being a
    // TControl.
    QCOMPARE(static_cast<TControl*>(W(control))->ToolTipText(), tip);
    // For a widget without an accessible description Qt's interface gives the tooltip property
    // instead. A text set there would be read out a second time, hence the tooltip's words are
    // kept in ToolTipText().
    QVERIFY2(W(control)->toolTip().isEmpty(), "not read again as a description");
    QVERIFY2(face->state().disabled, "unavailable before Connect");
    // value(0) gives an empty string for an empty list, so a control without actions fails the
    // comparison instead of reading past the end.
    QCOMPARE(face->actionInterface()->actionNames().value(0), action);
    const bool isSlider = role == QAccessible::Slider;
    if (isSlider) {
      // The power, as sent to the box.
      QAccessibleValueInterface* v = face->valueInterface();
      QVERIFY(v);
      // The accessible value is one above the slider's own: at the start D reads 4 here, while
      // RxSlider4->Value() is 3, as the disconnected rows further down check.
      QCOMPARE(v->currentValue().toInt(), value);
      QCOMPARE(face->text(QAccessible::Value), QString::number(value));
      QCOMPARE(v->minimumValue().toInt(), 1);
      QCOMPARE(v->maximumValue().toInt(), 8);
      QCOMPARE(v->minimumStepSize().toInt(), 1);
      // Only the first two actions are compared; further ones may follow them.
      QCOMPARE(face->actionInterface()->actionNames().mid(0, 2),
               (QStringList{QAccessibleActionInterface::increaseAction(),
                            QAccessibleActionInterface::decreaseAction()}));
    } else {
      QVERIFY(face->state().checkable);
      // For a direction, checked means right: the row of B expects 1 and the description "right".
      QCOMPARE(bool(face->state().checked), value == 1);
    }

    ConnectToBox();
    QVERIFY(!face->state().disabled);
    QVERIFY(face->state().focusable);
    Do("click StaticText2"); // Lock
    // Locking takes away every control in the rows except Start, so that running outputs can still
    // be stopped, and Lock itself, which has to undo it.
    QCOMPARE(bool(face->state().disabled), control != "StaticText1" && control != "StaticText2");
  }

  // Start and Lock read pressed while A to E run or while locked, and say
  // so in words; the caption stays the name.
  void buttonsReadPressed() {
    ConnectToBox();
    QAccessibleInterface* start = Reader(rig->Form->StaticText1);
    Do("press StaticText1");
    QVERIFY(start->state().checked);
    QCOMPARE(start->text(QAccessible::Name), QString("Stop"));
    QCOMPARE(start->text(QAccessible::Description), QString("A to E running"));
    QCOMPARE(rig->Form->StaticText1->ToolTipText(), QString("Stop: A to E running"));
    // Pressed again, the same control stops the outputs and reads unpressed, so the check of Lock
    // that follows starts with nothing running.
    Do("press StaticText1");
    QVERIFY(!start->state().checked);
    Do("press StaticText2");
    QVERIFY(Reader(rig->Form->StaticText2)->state().checked);
    // The tooltip joins name and description. The name is the caption and tells what the next
    // press does, "Unlock"; the description tells the present state, "locked".
    QCOMPARE(rig->Form->StaticText2->ToolTipText(), QString("Unlock: locked"));
  }

  // Each row holds the same intent twice, once as screen reader steps and once as user steps, with
  // the one list of writes both must bring. The two lists need not match step for step, only in
  // what is sent.
  void actionsSendWhatTheUserWould_data() {
    QTest::addColumn<bool>("connect");
    QTest::addColumn<QStringList>("reader");
    QTest::addColumn<QStringList>("user");
    QTest::addColumn<QStringList>("writes");
    auto row = [](const char* name, bool connect, QStringList reader, QStringList user,
                  QStringList writes) {
      QTest::newRow(name) << connect << reader << user << writes;
    };
    // In these rows the second byte is the channel's bit, A being 01: C is the third, so 1 << 2
    // gives 04, D gives 08 and H gives 80.
    row("switch C on and off", true, {"toggle RxSwitch3", "toggle RxSwitch3"},
        {"click RxSwitch3", "click RxSwitch3"}, {"91 04", "90 04"});
    // B starts to the right, so this one toggle turns it left.
    row("direction of B", true, {"toggle RxSwitch10"}, {"click RxSwitch10"}, {"94 02"});
    // A screen reader sets the power, 1 to 8.
    row("power of D a step up", true, {"value RxSlider4 5"}, {"key RxSlider4 Up"}, {"B4 08"});
    // In the power rows the first byte is B0 plus the power less one: power 5 is B4, power 1 is B0
    // and power 8 is B7.
    row("power of D to the bottom", true, {"value RxSlider4 1"}, {"key RxSlider4 Home"}, {"B0 08"});
    // A value of 0 is raised to the lowest power, 1, and sends the same bytes as the row before.
    row("power of D below the bottom", true, {"value RxSlider4 0"}, {"key RxSlider4 Home"},
        {"B0 08"});
    // A page is two steps: from 4 down to 2, which is B1, and back up to 4, which is B3.
    row("power of D a page down and up", true, {"value RxSlider4 2", "value RxSlider4 4"},
        {"key RxSlider4 PageDown", "key RxSlider4 PageUp"}, {"B1 08", "B3 08"});
    row("power of D by Left and Right", true, {"decrease RxSlider4", "increase RxSlider4"},
        {"key RxSlider4 Left", "key RxSlider4 Right"}, {"B2 08", "B3 08"});
    // A starts at 8, so End and a value of 8 change nothing, and a slider that does not move sends
    // nothing. The row after it brings 99 down to 8 with the same result.
    row("power of A to its value", true, {"value RxSlider1 8"}, {"key RxSlider1 End"}, {});
    row("power of A beyond the top", true, {"value RxSlider1 99"}, {"key RxSlider1 Up"}, {});
    // Rounded, not cut off: 6.6 becomes 7 and sends B6, where cutting would give 6 and B5. The
    // user gets there with one step down from 8.
    row("power of A in between", true, {"value RxSlider1 6.6"}, {"key RxSlider1 Down"}, {"B6 01"});
    row("increase and decrease", true, {"decrease RxSlider8", "increase RxSlider8"},
        {"key RxSlider8 Down", "key RxSlider8 Up"}, {"B6 80", "B7 80"});
    row("start and stop", true, {"press StaticText1", "press StaticText1"},
        {"click StaticText1", "click StaticText1"}, kStartFive + kStopFive);
    // Locking itself sends nothing, and no step after it does. RxSwitch11 is the direction of C,
    // so an output, a direction and a power are all tried.
    row("locked", true,
        {"press StaticText2", "toggle RxSwitch3", "toggle RxSwitch11", "value RxSlider4 6",
         "increase RxSlider4"},
        {"click StaticText2", "click RxSwitch3", "click RxSwitch11", "key RxSlider4 Up"}, {});
    // Start keeps working under the lock, so the writes are the same as in the row without the
    // lock in between.
    row("stop while locked", true, {"press StaticText1", "press StaticText2", "press StaticText1"},
        {"click StaticText1", "click StaticText2", "click StaticText1"}, kStartFive + kStopFive);
    row("disconnected", false,
        {"toggle RxSwitch3", "toggle RxSwitch10", "value RxSlider4 6", "press StaticText1",
         "press StaticText2"},
        {"click RxSwitch3", "click RxSwitch10", "key RxSlider4 Up", "click StaticText1",
         "click StaticText2"},
        {});
  }

  // A screen reader's action or value sends the bytes the user's click or
  // key sends, and nothing where the user could do nothing.
  void actionsSendWhatTheUserWould() {
    QFETCH(bool, connect);
    QFETCH(QStringList, reader);
    QFETCH(QStringList, user);
    QFETCH(QStringList, writes);

    // The user's run is checked by itself first, so a failure shows which of the two strayed from
    // the expected bytes.
    const QStringList byUser = WritesOf(connect, user);
    QCOMPARE(byUser, writes);
    const QStringList byReader = WritesOf(connect, reader);
    QCOMPARE(byReader, writes);
    // The rig left over here is the one the screen reader's steps ran in; the user's was destroyed
    // when the second run began. No writes is not enough when disconnected: the controls must not
    // have moved either. B still points right, D is still at power 4 (Value() 3) and both captions
    // are unchanged.
    if (!connect) {
      QCOMPARE(rig->Form->RxSwitch3->StateOn(), false);
      QCOMPARE(rig->Form->RxSwitch10->StateOn(), true);
      QCOMPARE(rig->Form->RxSlider4->Value(), 3);
      QCOMPARE(rig->Form->StaticText1->Caption(), QString("Start"));
      QCOMPARE(rig->Form->StaticText2->Caption(), QString("Lock"));
    }
  }

  // Changes that come by themselves reach a screen reader: a reset after
  // lost contact, the captions, the channel area going off.
  void changesAreAnnounced() {
    QStringList events;
    // The hook keeps a reference to the local list, which is why it is taken out again at the end
    // of the test.
    SetAnnounceHook([&](QAccessibleEvent& event) { RecordEvent(&events, &event); });

    ConnectToBox();
    QVERIFY(events.contains("RxSwitch1 disabled"));
    QVERIFY(events.contains("StaticText2 disabled"));
    QVERIFY(events.contains("said Connected to COM4"));
    Do("toggle RxSwitch11");
    Do("value RxSlider4 6");
    Do("press StaticText1");
    QVERIFY(events.contains("RxSwitch11 checked"));
    QVERIFY(events.contains("RxSwitch11 description"));
    // The direction of C was changed through its interface without having the focus. That records
    // the change of state and description, but must not interrupt the user with spoken words.
    QVERIFY2(!events.contains("said right"), "not said where the user is not");
    QVERIFY(events.contains("RxSlider4 value 6"));
    QVERIFY(events.contains("StaticText1 name"));
    QVERIFY(events.contains("StaticText1 checked"));
    for (int i = 1; i <= 5; ++i) {
      QVERIFY(events.contains(QString("RxSwitch%1 checked").arg(i)));
    }
    // Where the user is, the new direction is said in words.
    events.clear();
    // A's direction starts left, so one Space turns it right. The list was cleared just before and
    // focus events are not recorded, so the exact comparison below covers the key press alone,
    // order included.
    rig->Form->RxSwitch9->setFocus();
    Do("key RxSwitch9 Space");
    QCOMPARE(events, (QStringList{"RxSwitch9 checked", "RxSwitch9 description", "said right"}));

    events.clear();
    ManualTimer* poll = rig->Timers.Timer(1);
    QVERIFY(poll);
    // The clock has to move before the timer fires: the timer ticks only on Fire, and this tick
    // must find that the time has passed without an answer.
    rig->Clock.Advance(1001);
    poll->Fire();
    QCOMPARE(rig->Messages.size(), 1);
    QVERIFY(rig->Messages[0].startsWith("No contact with the Lego Brick\n"));
    QVERIFY(!rig->Form->Link()->Connected());
    // What was changed above goes back to its start: outputs A to E off, the direction of C to the
    // left, the power of D from 6 to 4. Then the channel area becomes unavailable.
    for (const char* expected : {"RxSwitch1 checked", "RxSwitch5 checked", "RxSwitch11 checked",
                                 "RxSlider4 value 4", "RxSwitch1 disabled", "RxSlider8 disabled",
                                 "StaticText1 disabled", "said Disconnected"}) {
      QVERIFY2(events.contains(expected), expected);
    }
    // Output F was never switched on, so the reset has nothing to change on it and must stay
    // silent.
    QVERIFY2(!events.contains("RxSwitch6 checked"), "only what changed");
    // Both entries are known to be in the list from the loop above, so neither index is -1 and the
    // comparison really is about their order.
    QVERIFY2(events.indexOf("said Disconnected") > events.indexOf("RxSlider4 value 4"),
             "said once the window is reset");

    SetAnnounceHook({});
  }

  // At start "Connect" has the focus and shows it, as after a Tab, without
  // a key pressed first.
  void focusShowsAtStart() {
    QCOMPARE(QApplication::focusWidget(), rig->Form->Button2);
    QStyleOptionButton option;
    // initFrom fills the option from the widget as it does for painting. The keyboard flag comes
    // from an attribute of the window which Qt otherwise sets on a key such as Tab; without it,
    // some styles draw no focus frame.
    option.initFrom(rig->Form->Button2);
    QVERIFY(option.state & QStyle::State_HasFocus);
    QVERIFY(option.state & QStyle::State_KeyboardFocusChange);
  }

  // Return in the port field presses Connect; Tab reaches "Start"/"Stop"
  // and "Lock" after the sliders, and Space or Return works them.
  void keyboardReach() {
    // Does not use ConnectToBox, since the Return key is what has to connect here. The answer is
    // fed beforehand and the fake clock is driven meanwhile, so that connecting can come to its
    // end while QTRY_VERIFY runs the event loop.
    rig->Port.Feed("$$$");
    rig->Port.DriveClock(rig->Clock, 0, 1);
    rig->Form->ComboBox1->setFocus();
    QTest::keyClick(rig->Form->ComboBox1->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY(rig->Form->Link()->Connected());
    rig->Port.StopDrivingClock();
    QCOMPARE(rig->Form->Button2->text(), QString("Disconnect"));
    rig->Port.ClearRecords();

    rig->Form->RxSlider8->setFocus();
    QTest::keyClick(rig->Form->RxSlider8, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), rig->Form->StaticText1);
    QTest::keyClick(rig->Form->StaticText1, Qt::Key_Space);
    QCOMPARE(rig->Form->StaticText1->Caption(), QString("Stop"));
    QTest::keyClick(rig->Form->StaticText1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), rig->Form->StaticText2);
    QTest::keyClick(rig->Form->StaticText2, Qt::Key_Return);
    QCOMPARE(rig->Form->StaticText2->Caption(), QString("Unlock"));
    // The lock is on at this point, so going back and stopping with Return also shows that Start
    // stays reachable and works while locked.
    QTest::keyClick(rig->Form->StaticText2, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), rig->Form->StaticText1);
    QTest::keyClick(rig->Form->StaticText1, Qt::Key_Return);
    QCOMPARE(rig->Form->StaticText1->Caption(), QString("Start"));
    // One start by Space and one stop by Return; locking in between added nothing.
    QCOMPARE(HexWrites(rig->Port.Writes), kStartFive + kStopFive);

    // Unlocked again, a direction picture by the keyboard, as a click.
    QTest::keyClick(rig->Form->StaticText1, Qt::Key_Tab);
    // A disabled control cannot take the focus, so without unlocking first the Tab from RxSwitch8
    // would pass over the direction pictures.
    QTest::keyClick(rig->Form->StaticText2, Qt::Key_Space);
    rig->Port.ClearRecords();
    rig->Form->RxSwitch8->setFocus();
    QTest::keyClick(rig->Form->RxSwitch8, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), rig->Form->RxSwitch9);
    QTest::keyClick(rig->Form->RxSwitch9, Qt::Key_Return);
    QCOMPARE(rig->Form->RxSwitch9->StateOn(), true);
    // One write for one key press; a key handled twice would turn the direction back and leave
    // two.
    QCOMPARE(HexWrites(rig->Port.Writes).size(), 1);
  }

  // The sensor window: the inputs read as a table, the counters with their
  // words, the plot in a sentence.
  void sensorWindowIsReadable() {
    rig->Form->ShowSensors();
    TSensorWindow* sensors = rig->Form->SensorWindow();
    QVERIFY(sensors);
    TSensorReading reading;
    // Index 2 is the input shown as 3. Its four quantities differ, so a mixed-up column would
    // show.
    reading.Value[2] = 517;
    reading.Flag[2] = true;
    reading.Phase[2] = 9;
    reading.Count[2] = -42;
    sensors->Table()->SetReading(reading);

    QAccessibleInterface* face = Reader(sensors->Table());
    QCOMPARE(face->role(), QAccessible::Table);
    QCOMPARE(face->text(QAccessible::Name), QString("Inputs"));
    QAccessibleTableInterface* table = face->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 8);
    QCOMPARE(table->columnCount(), 5);
    QStringList heads;
    for (int c = 0; c < table->columnCount(); ++c) {
      heads << table->columnDescription(c);
    }
    QCOMPARE(heads, (QStringList{"Input", "Value", "Touch", "Phase", "Count"}));
    QCOMPARE(table->rowDescription(2), QString("Input 3"));
    QStringList row;
    for (int c = 0; c < 5; ++c) {
      row << table->cellAt(2, c)->text(QAccessible::Name);
    }
    QCOMPARE(row, (QStringList{"3", "517", "pressed", "9", "-42"}));
    // Index 3 has no touch, and its cell is empty instead of saying so, which spares the listener
    // a word in every row.
    QCOMPARE(table->cellAt(3, 2)->text(QAccessible::Name), QString()); // no touch
    QCOMPARE(face->childCount(), 40);
    // Children are numbered row by row, five to a row: row 2, column 1 is 2 * 5 + 1 = 11, and 8
    // rows make the 40 children above. The header cells are not among them.
    QCOMPARE(face->indexOfChild(table->cellAt(2, 1)), 11);
    QCOMPARE(table->cellAt(2, 1)->tableCellInterface()->rowIndex(), 2);
    // Rows run from 0 to 7; one past the last gives null, not some other cell.
    QVERIFY(!table->cellAt(8, 0));
    // The cell has been asked for before and must now tell the new value, not the text it had
    // then.
    reading.Value[2] = 3;
    sensors->Table()->SetReading(reading);
    QCOMPARE(table->cellAt(2, 1)->text(QAccessible::Name), QString("3"));

    auto* good = sensors->findChild<QLabel*>("GoodFrames");
    QVERIFY(good);
    // A bare number means nothing when read alone. The relation leads from the number's label to
    // the one with its words, and there must be just one.
    const auto labels = Reader(good)->relations(QAccessible::Label);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels[0].first->text(QAccessible::Name), QString("Good frames:"));

    QAccessibleInterface* plot = Reader(sensors->Plot());
    QCOMPARE(plot->role(), QAccessible::Chart);
    QCOMPARE(plot->text(QAccessible::Description),
             QString("Values of inputs 1, 2, 3, 4, 5, 6, 7, 8 over the last 30 seconds"));
    // Starts at 1, so input 1 keeps its curve and only index 4, input 5, stays with it: hence "1,
    // 5" below.
    for (int i = 1; i < 8; ++i) {
      sensors->Plot()->SetShown(i, i == 4);
    }
    sensors->Plot()->SetQuantity(TSensorPlot::TQuantity::Counts);
    QCOMPARE(plot->text(QAccessible::Description),
             QString("Rotation counts of inputs 1, 5 over the last 30 seconds"));
  }

  // The table in the Tab order: the arrows move its current cell, which a
  // screen reader is taken to, within the table; each cell has its column's
  // head. The status line and the counters are reached by Tab too.
  void sensorTableByKeyboard() {
    rig->Form->ShowSensors();
    TSensorWindow* sensors = rig->Form->SensorWindow();
    TSensorTable* table = sensors->Table();
    QVERIFY(table->focusPolicy() & Qt::TabFocus);
    for (const char* name : {"Status", "StopBit", "GoodFrames", "StopBitChanges"}) {
      QVERIFY2(sensors->findChild<QLabel*>(name)->focusPolicy() & Qt::TabFocus, name);
    }
    QStringList cells;
    // Records the child number of each focus event sent for the table. It is row * 5 + column, the
    // same numbering as in indexOfChild.
    SetAnnounceHook([&](QAccessibleEvent& event) {
      if (event.type() == QAccessible::Focus && event.object() == table) {
        cells << QString::number(event.child());
      }
    });
    table->setFocus();
    // Waits, since the focus and its announcement may come only once the event loop runs. Entering
    // the table announces the current cell, 0.
    QTRY_COMPARE(cells, QStringList{"0"});
    // Key, then the cell: its row, and its column of Input, Value, Touch,
    // Phase, Count.
    const QList<std::pair<Qt::Key, QString>> moves = {
        {Qt::Key_Up, "0 0"},    {Qt::Key_Left, "0 0"},    {Qt::Key_Down, "1 0"},
        {Qt::Key_Right, "1 1"}, {Qt::Key_End, "1 4"},     {Qt::Key_Right, "1 4"},
        {Qt::Key_Home, "1 0"},  {Qt::Key_PageDown, "1 0"}};
    for (const auto& [key, where] : moves) {
      QTest::keyClick(table, key);
      QCOMPARE(QString("%1 %2").arg(table->CurrentRow()).arg(table->CurrentColumn()), where);
    }
    // From row 1 six steps reach the last row; the seventh must stay there.
    for (int i = 0; i < 7; ++i) {
      QTest::keyClick(table, Qt::Key_Down);
    }
    QCOMPARE(table->CurrentRow(), 7);
    // One announcement per move, none where the cell stayed.
    QCOMPARE(cells, (QStringList{"0", "5", "6", "9", "5", "10", "15", "20", "25", "30", "35"}));
    SetAnnounceHook({});

    QAccessibleTableInterface* reader = Reader(table)->tableInterface();
    QAccessibleInterface* current = reader->cellAt(7, 0);
    QVERIFY(current->state().focused);
    QVERIFY(!reader->cellAt(6, 0)->state().focused);
    QCOMPARE(Reader(table)->focusChild(), current);
    const auto heads = reader->cellAt(2, 1)->tableCellInterface()->columnHeaderCells();
    QCOMPARE(heads.size(), 1);
    QCOMPARE(heads[0]->role(), QAccessible::ColumnHeader);
    QCOMPARE(heads[0]->text(QAccessible::Name), QString("Value"));
  }

  // No noise: every column named, the logo once, nothing read unnamed.
  void nothingUnnamedIsRead() {
    // Until the window is shown its controls count as invisible, and the walk below would skip
    // them all.
    rig->Form->show();
    QStringList unnamed;
    QStringList logos;
    // Walks the whole tree breadth first. Children are queued before the test for invisibility, so
    // a visible part below an invisible one is still looked at.
    QList<QAccessibleInterface*> pending{Reader(rig->Form.get())};
    while (!pending.isEmpty()) {
      QAccessibleInterface* face = pending.takeFirst();
      for (int i = 0; i < face->childCount(); ++i) {
        pending << face->child(i);
      }
      if (face->state().invisible) {
        continue;
      }
      const QString name = face->text(QAccessible::Name);
      if (name == "Logo") {
        logos << name;
      }
      const QAccessible::Role role = face->role();
      // Only roles that are decoration or mere containers are collected; a control without a name
      // is not caught here.
      if (name.isEmpty() && (role == QAccessible::Graphic || role == QAccessible::Border ||
                             role == QAccessible::Grouping || role == QAccessible::Pane)) {
        unnamed << (face->object() ? face->object()->objectName() : QString("?"));
      }
    }
    QCOMPARE(logos.size(), 1);
    // Containers without a name are allowed. What fails is a picture or shape from the form's
    // design that is read without one.
    for (const QString& name : unnamed) {
      QVERIFY2(!name.startsWith("Shape") && !name.startsWith("Image"), qPrintable(name));
    }
    QCOMPARE(Reader(rig->Form->Shape30)->text(QAccessible::Name), QString("Output E"));
  }

  // Every control's tooltip: its name and its present value, as it is when
  // the tooltip shows.
  void tooltipsTellNameAndValue() {
    // Sends the tooltip event straight to the control instead of waiting for the mouse to rest on
    // it, and returns what is then shown. The text is thus made at the moment of asking, with the
    // value of that moment.
    const auto tip = [](QWidget* w) {
      QToolTip::hideText();
      QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
      QCoreApplication::sendEvent(w, &help);
      return QToolTip::text();
    };
    rig->Form->show();
    QCOMPARE(tip(rig->Form->Button2), QString("Connect: not connected"));
    QCOMPARE(tip(rig->Form->ComboBox1), QString("Port: COM4"));
    QCOMPARE(tip(rig->Form->Button3), QString("Sensors: not shown"));
    ConnectToBox();
    QCOMPARE(tip(rig->Form->Button2), QString("Disconnect: connected to COM4"));
    QCOMPARE(tip(rig->Form->RxSwitch3), QString("Output C: off"));
    Do("click RxSwitch3");
    QCOMPARE(tip(rig->Form->RxSwitch3), QString("Output C: on"));
    Do("click RxSwitch10");
    QCOMPARE(tip(rig->Form->RxSwitch10), QString("Direction of B: left"));
    Do("key RxSlider4 Up");
    QCOMPARE(tip(rig->Form->RxSlider4), QString("Power of D: 5"));
    Do("click StaticText2");
    QCOMPARE(tip(rig->Form->StaticText2), QString("Unlock: locked"));
    for (QWidget* w : QList<QWidget*>{rig->Form->Button2, rig->Form->RxSwitch3,
                                      rig->Form->RxSlider4, rig->Form->StaticText1}) {
      QVERIFY2(w->toolTip().isEmpty(), "not read again as a description");
    }

    rig->Form->ShowSensors();
    TSensorWindow* sensors = rig->Form->SensorWindow();
    QCOMPARE(tip(sensors->findChild<QLabel*>("Status")), QString("Connection: Connected"));
    QCOMPARE(tip(sensors->findChild<QCheckBox*>("Legend3")), QString("Input 3: shown"));
    QCOMPARE(tip(sensors->findChild<QPushButton*>("Record")),
             QString("Record...: Not recording\nOne CSV line for each new frame, up to 50 a "
                     "second; a box whose readings stand still sends fewer."));
    // The event is at point (2, 2), so it asks for the cell there: input 1, column "Input", whose
    // content is 1.
    QCOMPARE(tip(sensors->Table()), QString("Input 1, Input: 1"));
    QCOMPARE(tip(rig->Form->Button3), QString("Sensors: shown"));
  }

  // Before Connect and while locked, every switch and slider of every column
  // shows its enabled picture washed grey; unlocked, the enabled picture.
  void disabledLookInEveryColumn() {
    // The picture lists below run in step with this one, by index, so all of them must be filled
    // in its order.
    QList<QWidget*> controls;
    for (int i = 1; i <= 16; ++i) {
      controls << W(QString("RxSwitch%1").arg(i));
    }
    for (int i = 1; i <= 8; ++i) {
      controls << W(QString("RxSlider%1").arg(i));
    }
    const auto look = [](QWidget* w) {
      return w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    // GreyOut changes the image it is given. Taking it by value keeps the enabled picture intact
    // for the later comparisons.
    const auto grey = [](QImage image) {
      TControl::GreyOut(image);
      return image;
    };
    QList<QImage> beforeConnect;
    for (QWidget* w : controls) {
      beforeConnect << look(w);
    }
    ConnectToBox();
    QList<QImage> enabled;
    for (QWidget* w : controls) {
      enabled << look(w);
    }
    Do("click StaticText2"); // Lock
    for (int i = 0; i < controls.size(); ++i) {
      const QByteArray name = controls[i]->objectName().toLatin1();
      // Guards the two checks below: had the enabled picture no colour to lose, they would hold
      // even for a control that never turns grey.
      QVERIFY2(enabled[i] != grey(enabled[i]), name.constData());
      // Works because connecting moves no switch or slider; the picture before it differs only in
      // being washed grey.
      QVERIFY2(beforeConnect[i] == grey(enabled[i]), name.constData());
      QVERIFY2(look(controls[i]) == grey(enabled[i]), name.constData());
    }
    Do("click StaticText2"); // Unlock
    for (int i = 0; i < controls.size(); ++i) {
      QVERIFY2(look(controls[i]) == enabled[i], qPrintable(controls[i]->objectName()));
    }
  }

  // Return works a focused push button as Space does: Connect, Sensors and
  // Record...; once per press, not while held, not with Ctrl.
  void returnPressesFocusedButtons() {
    // The box's answer is ready before the first key, so if Ctrl+Return did press the button, it
    // could connect and would be noticed.
    rig->Port.Feed("$$$");
    rig->Port.DriveClock(rig->Clock, 0, 1);
    rig->Form->Button2->setFocus();
    QTest::keyClick(rig->Form->Button2, Qt::Key_Return, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QVERIFY(!rig->Form->Link()->Connected());
    QTest::keyClick(rig->Form->Button2, Qt::Key_Return);
    QTRY_VERIFY(rig->Form->Link()->Connected());
    rig->Port.StopDrivingClock();
    // The last argument marks the event as an auto-repeat. The button reads "Disconnect" by now,
    // so a repeat taken for a press would break the connection.
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(rig->Form->Button2, &held);
    QCoreApplication::processEvents();
    QVERIFY2(rig->Form->Link()->Connected(), "a held key's repeat does nothing");

    // Enter on the keypad is a key of its own in Qt and arrives with the keypad modifier, so it is
    // tried besides Return.
    QTest::keyClick(rig->Form->Button3, Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_VERIFY(rig->Form->SensorWindow() && rig->Form->SensorWindow()->isVisible());
    int asked = 0;
    // Takes the place of the question for a file name, so the test can count how often it is asked
    // without a dialog opening.
    rig->Form->SensorWindow()->AskRecordFile = [&asked] {
      ++asked;
      return QString();
    };
    auto* record = rig->Form->SensorWindow()->findChild<QPushButton*>("Record");
    QVERIFY(record);
    QTest::keyClick(record, Qt::Key_Return);
    QTRY_COMPARE(asked, 1);
  }

  // Disconnected, Return in the port field tries the port once per press.
  void returnInThePortFieldTriesOnce() {
    // Every try now fails with one message, so the messages count the tries.
    rig->Port.FailOpen = true;
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    rig->Form->ComboBox1->setFocus();
    QCoreApplication::sendEvent(rig->Form->ComboBox1->lineEdit(), &held);
    QCoreApplication::processEvents();
    QVERIFY(rig->Messages.isEmpty());
    QTest::keyClick(rig->Form->ComboBox1->lineEdit(), Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_COMPARE(rig->Messages, QStringList{"Could not open serial port"});
    // Gives a second try, were one queued by the same key press, the chance to run and add its
    // message before the count is checked.
    QCoreApplication::processEvents();
    QCOMPARE(rig->Messages.size(), 1);
  }
};

// Makes the main function with its QApplication, which runs the private slots. As the class with
// Q_OBJECT stands in a .cpp, its moc output has to be included here at the end, after the class.
QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
