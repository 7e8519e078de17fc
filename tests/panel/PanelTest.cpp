// The main window driven through its controls, with the link on a fake port,
// a fake clock and timers that tick only when fired.

#include "PanelRig.h"
#include "ProtocolBytes.h"

#include <QAccessible>
#include <QLineEdit>
#include <QMetaObject>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

// The writes that follow the greeting on a connection, as hex text and in order. The two-byte ones
// carry the starting sliders of outputs A to E: the low digit of the first byte is the slider's
// value and the second byte has the output's bit set. RxSlider2 at 5 gives B5 02 and RxSlider5 at
// 6 gives B6 10, so a new starting value in kStartingPositions has to be matched here.
const QStringList kStartup = {"48",    "B7 01", "41",    "B5 02", "4A",
                              "B4 04", "4B",    "B3 08", "44",    "B6 10"};

// The explanations under "No contact": the box never answered, or it fell silent.
const QString kNoAnswer = "No contact with the Lego Brick\n\nNo answer to five greetings on COM4.\n"
                          "Is the box switched on and the cable in? Is COM4 the port the box is "
                          "on?";
// Compared as a whole, line breaks and quotes included. "More than a second" is the limit that
// connectionEnds probes: 1000 ms of silence keep the connection, 1001 ms end it.
const QString kContactLost = "No contact with the Lego Brick\n\nNothing received from COM4 for "
                             "more than a second.\nIs the cable still in and the box switched "
                             "on? Press \"Connect\" to try again.";

} // namespace

// Qt Test calls the private slots in turn, with init before and cleanup after each test and each
// row of its data, so a test starts with a new window and new fakes. A slot whose name ends in
// _data supplies the rows for the slot without that ending. Most tests connect through
// ConnectToBox, work the controls through Do or QTest, and then compare the writes the port
// recorded, the state of the controls and the messages shown.
class PanelTest : public QObject {
  Q_OBJECT

  std::unique_ptr<FakeSerialPort> port;
  // The form gets the port, this clock and both factories by reference. They are declared before
  // it, so that destruction in reverse order also ends the form first.
  std::unique_ptr<FakeClock> clock;
  std::unique_ptr<ManualTimerFactory> timers;
  std::unique_ptr<ManualReceiveWatchFactory> watches;
  std::unique_ptr<TForm1> form;
  // Texts handed to the message hook since init, oldest first.
  QStringList messages;
  // Button2's caption at the moment each message was shown.
  QStringList captionsAtMessage;

  // Finds a control by its object name and by type T. The result is never null, so callers use it
  // unchecked: a misspelt name or a control of another type ends the whole run with the name
  // printed, since that is a mistake in the test and not in the window.
  template <class T = QWidget> T* W(const QString& name) const {
    auto* w = form->findChild<T*>(name);
    if (!w) {
      qFatal("no control %s", qPrintable(name));
    }
    return w;
  }

  // The link's deadline timer, the second it makes, whose tick reads what
  // has come and checks for silence; null, with a warning, if it is missing.
  ManualTimer* PollTimer() const {
    // Timers are numbered from 0 in the order they were made. A new timer made ahead of this one
    // would shift the number, and connectionEnds counts on the same order.
    ManualTimer* t = timers->Timer(1);
    if (!t) {
      qWarning("the link made no second (deadline) timer; it made %zu", timers->Created());
    }
    return t;
  }

  // Presses Connect with a box that answers the greeting; returns the writes
  // after the greeting.
  void ConnectToBox() {
    // The answer has to be waiting before the click, because the whole connect runs inside
    // mouseClick and leaves the test no chance to feed the port in between. For the same reason
    // the port moves the clock meanwhile. Afterwards the clock stands still again, so that later
    // tests of silence can count exact milliseconds.
    port->Feed("$$$");
    port->DriveClock(*clock, 0, 1);
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    port->StopDrivingClock();
    QVERIFY(form->Link()->Connected());
  }

  // Gives the writes behind the first greeting as hex text; with no greeting on record the list is
  // empty. After an earlier connection the records must be cleared first, or that connection's
  // writes are returned too.
  QStringList WritesAfterGreeting() const {
    std::vector<std::string> after;
    bool greeted = false;
    for (const std::string& w : port->Writes) {
      if (greeted) {
        after.push_back(w);
      }
      // Set after the test above, so the greeting itself is left out: greeting, 48, B7 01 gives 48
      // and B7 01.
      greeted = greeted || w == kGreeting;
    }
    return HexWrites(after);
  }

  // Every switch and slider where it starts, and so where every way of
  // ending a connection puts it back: 1 and 0 are a switch on and off.
  struct TPosition {
    // The object name, as W looks it up.
    const char* Name;
    // For a slider its value from 0 to 7, for a switch 1 or 0.
    int Value;
  };
  // RxSwitch1 to 8 switch the outputs A to H on and off, RxSwitch9 to 16 set their direction, and
  // RxSlider1 to 8 their power. The directions of B and E start on. No slider starts at 0, which
  // MoveEveryControl relies on when it moves them all there.
  static constexpr TPosition kStartingPositions[] = {
      {"RxSwitch1", 0},  {"RxSwitch2", 0},  {"RxSwitch3", 0},  {"RxSwitch4", 0},  {"RxSwitch5", 0},
      {"RxSwitch6", 0},  {"RxSwitch7", 0},  {"RxSwitch8", 0},  {"RxSwitch9", 0},  {"RxSwitch10", 1},
      {"RxSwitch11", 0}, {"RxSwitch12", 0}, {"RxSwitch13", 1}, {"RxSwitch14", 0}, {"RxSwitch15", 0},
      {"RxSwitch16", 0}, {"RxSlider1", 7},  {"RxSlider2", 5},  {"RxSlider3", 4},  {"RxSlider4", 3},
      {"RxSlider5", 6},  {"RxSlider6", 7},  {"RxSlider7", 7},  {"RxSlider8", 7},
  };

  // Reads a slider and a switch through one number, so that the table above can hold both.
  int PositionOf(const QString& name) const {
    // The cast gives null for a switch, which then falls through to the line below. A control that
    // is neither ends the run in W.
    if (auto* slider = qobject_cast<TPictureSlider*>(W(name))) {
      return slider->Value();
    }
    return W<TPictureSwitch>(name)->StateOn() ? 1 : 0;
  }

  // Names the first control that is out of place, with the value found and the value wanted.
  void CheckStartingPositions() {
    for (const TPosition& p : kStartingPositions) {
      QVERIFY2(
          PositionOf(p.Name) == p.Value,
          qPrintable(
              QString("%1 is at %2, not %3").arg(p.Name).arg(PositionOf(p.Name)).arg(p.Value)));
    }
  }

  // Moves every switch and slider away from where it starts: by the user
  // where the channel area takes input, else from code.
  void MoveEveryControl() {
    // The panel's own flag decides, not that of the controls: while disconnected they still report
    // themselves enabled although input does not reach them.
    const bool byUser = form->Panel2->Enabled();
    for (const TPosition& p : kStartingPositions) {
      if (auto* slider = qobject_cast<TPictureSlider*>(W(p.Name))) {
        // Both ways end at 0: the Home key goes to the bottom of the slider.
        byUser ? Do(QString("key %1 Home").arg(p.Name)) : slider->SetValue(0);
      } else if (byUser) {
        Do(QString("click %1").arg(p.Name));
      } else {
        // The opposite of the starting state: RxSwitch10 starts at 1 and is switched off,
        // RxSwitch9 starts at 0 and is switched on.
        W<TPictureSwitch>(p.Name)->SetStateOn(p.Value == 0);
      }
      // Without this a control that never moved would later pass as one that was put back.
      QVERIFY2(PositionOf(p.Name) != p.Value, p.Name);
    }
  }

  // The window's side of having no connection: Button2 offers to connect, its Tag is 0 where a
  // connection makes it 1, the channel area takes no input and the port can be chosen again.
  void CheckDisconnected() {
    QCOMPARE(form->Button2->text(), QString("Connect"));
    QCOMPARE(form->Button2->property("Tag").toInt(), 0);
    QCOMPARE(form->Panel2->Enabled(), false);
    QCOMPARE(form->ComboBox1->isEnabled(), true);
  }

  // One step of a small script: "click X", "rclick X", "key X Down",
  // "set X 3", "track X top", "release X top", "repeat X".
  void Do(const QString& step) {
    // Words are parted by one space: the action, the control's name and, for some actions, an
    // argument. "key" and "set" need the third word.
    const QStringList p = step.split(' ');
    QWidget* w = W(p[1]);
    if (p[0] == "click") {
      QTest::mouseClick(w, Qt::LeftButton);
    } else if (p[0] == "rclick") {
      QTest::mouseClick(w, Qt::RightButton);
    } else if (p[0] == "key") {
      // The key names a step may use.
      static const QHash<QString, Qt::Key> keys = {
          {"Up", Qt::Key_Up}, {"Down", Qt::Key_Down}, {"Home", Qt::Key_Home}, {"End", Qt::Key_End}};
      QTest::keyClick(w, keys.value(p[2]));
    } else if (p[0] == "set") {
      // Goes past the mouse and keyboard, as a call from the program would. The slider limits the
      // value itself, so a step may ask for 9.
      qobject_cast<TPictureSlider*>(w)->SetValue(p[2].toInt());
    } else if (p[0] == "track") {
      // Pressed in the middle, 2 pixels below the upper edge, which is on the track above the
      // thumb as long as the slider is not near its top. The button stays down until a "release"
      // step.
      QTest::mousePress(w, Qt::LeftButton, {}, QPoint(w->width() / 2, 2));
    } else if (p[0] == "release") {
      QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(w->width() / 2, 2));
    } else if (p[0] == "repeat") {
      // Plays one expiry of the timer that repeats a held press, without waiting for it. The
      // direct connection runs its handlers before the call returns, so the next step sees the new
      // value.
      QMetaObject::invokeMethod(qobject_cast<TPictureSlider*>(w)->RepeatTimer(), "timeout",
                                Qt::DirectConnection);
    } else {
      qFatal("bad step %s", qPrintable(step));
    }
  }

private slots:
  // The fakes come first because the form's constructor takes them, and the hook is set before the
  // form is built so that a message raised while building is caught as well; startingState checks
  // that there is none.
  void init() {
    port = std::make_unique<FakeSerialPort>();
    clock = std::make_unique<FakeClock>(5000);
    timers = std::make_unique<ManualTimerFactory>();
    watches = std::make_unique<ManualReceiveWatchFactory>();
    messages.clear();
    captionsAtMessage.clear();
    // Takes the texts in place of the program's message box. Button2's caption is read at that
    // very moment, which lets connectionEnds tell whether the window was reset before or after the
    // message.
    SetShowMessageHook([this](const QString& text) {
      messages << text;
      captionsAtMessage << form->Button2->text();
    });
    form = std::make_unique<TForm1>(*port, *clock, *timers, *watches);
    form->show();
    // The clicks and geometry checks need a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }

  // The form goes first: if still connected, its destructor writes to the port and gives up its
  // timers, so these must still exist. The hook holds a pointer to this object and is taken out
  // once the form is gone.
  void cleanup() {
    form.reset();
    SetShowMessageHook({});
    timers.reset();
    clock.reset();
    port.reset();
  }

  void layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("tag");
    // A tag of -1 stands for a control whose Tag is not checked.
    auto row = [](const QString& name, const char* kind, QRect rect, int tag = -1) {
      QTest::newRow(qPrintable(name)) << name << QString(kind) << rect << tag;
    };
    row("Panel1", "QWidget", {0, 0, 1024, 58});
    row("Button2", "QPushButton", {16, 18, 111, 22}, 0);
    row("ComboBox1", "TPortSelector", {142, 18, 109, 21});
    row("Button3", "QPushButton", {266, 18, 111, 22});
    row("Image13", "TPicture", {927, 21, 16, 16});
    row("Image14", "TPicture", {944, 21, 62, 16});
    row("Panel2", "TChannelPanel", {0, 58, 1024, 460});
    // From left to right, the frames around outputs A to H; their numbers do not follow the
    // columns.
    const char* shapes[8] = {"Shape5",  "Shape31", "Shape32", "Shape33",
                             "Shape30", "Shape24", "Shape25", "Shape23"};
    // Listed and not computed, because the columns are not evenly spaced: the frames step by 125
    // pixels once, from 16 to 141, and by 126 after that, while the on/off switches step by 126
    // throughout.
    const int shapeLeft[8] = {16, 141, 267, 393, 519, 645, 771, 897};
    const int switchLeft[8] = {34, 160, 286, 412, 538, 664, 790, 916};
    const int imageLeft[8] = {71, 196, 322, 448, 574, 700, 826, 952};
    const int dirLeft[8] = {35, 160, 286, 412, 538, 664, 790, 916};
    const int sliderLeft[8] = {47, 172, 298, 424, 550, 676, 802, 928};
    for (int i = 0; i < 8; ++i) {
      row(shapes[i], "QFrame", {shapeLeft[i], 16, 111, 397});
      // The Tag is the output's index from 0 and is shared by its three controls. For i = 2 these
      // are RxSwitch3, RxSwitch11 and RxSlider3, all with Tag 2.
      row(QString("RxSwitch%1").arg(i + 1), "TPictureSwitch", {switchLeft[i], 32, 32, 48}, i);
      row(QString("Image%1").arg(i + 1), "TPicture", {imageLeft[i], 40, 32, 32});
      row(QString("RxSwitch%1").arg(i + 9), "TPictureSwitch", {dirLeft[i], 90, 72, 72}, i);
      row(QString("RxSlider%1").arg(i + 1), "TPictureSlider", {sliderLeft[i], 176, 49, 220}, i);
    }
    row("StaticText1", "TStaticTextButton", {393, 429, 237, 34});
    row("StaticText2", "TStaticTextButton", {897, 429, 111, 34});
  }

  void layout() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, rect);
    QFETCH(int, tag);
    QWidget* w = W(name);
    // Compares the exact class, where a lookup by type would accept a derived one too.
    QCOMPARE(QString(w->metaObject()->className()), kind);
    QCOMPARE(w->geometry(), rect);
    if (tag >= 0) {
      QCOMPARE(w->property("Tag").toInt(), tag);
    }
  }

  void window() {
    QCOMPARE(form->windowTitle(), QString("Tessaloom"));
    QCOMPARE(form->ScrollBox->viewport()->size(), QSize(1024, 575));
    QCOMPARE(form->palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
    QCOMPARE(form->Panel1->palette().color(QPalette::Window), QColor(0x43, 0x43, 0x43));
    QCOMPARE(form->StaticText1->Color(), QColor(0x00, 0x80, 0x00));
    QCOMPARE(form->StaticText2->Color(), QColor(0x43, 0x43, 0x43));
    QCOMPARE(form->Label1->font().bold(), true);
    QCOMPARE(form->Label1->font().pointSize(), 12);
    QCOMPARE(form->StaticText1->font().pointSize(), 15);
  }

  // More room than designed (a tiling compositor's): the header spans it,
  // the channel area keeps its size in the middle of what is left over.
  void resizingWidensTheHeaderAndCentresTheChannels() {
    // Wider by 276 and higher by 125 than the designed 1024 by 575. The channel area moves by half
    // of each, rounded down: its left edge is at 138 and its top at 58 + 62 = 120.
    form->resize(1300, 700);
    // The layout follows the resize through the event loop, so the first check after it has to
    // retry.
    QTRY_COMPARE(form->Panel1->width(), 1300);
    QCOMPARE(form->Panel2->geometry(), QRect((1300 - 1024) / 2, 58 + (700 - 575) / 2, 1024, 460));
    QVERIFY(!form->ScrollBox->horizontalScrollBar()->isVisible());

    // Smaller than designed in both directions: nothing shrinks, and both scroll bars give access
    // to the rest.
    form->resize(800, 400);
    QTRY_VERIFY(form->ScrollBox->horizontalScrollBar()->isVisible());
    QVERIFY(form->ScrollBox->verticalScrollBar()->isVisible());
    QCOMPARE(form->Panel1->width(), 1024);
    QCOMPARE(form->Panel2->geometry(), QRect(0, 58, 1024, 460));
  }

  void startingState() {
    CheckStartingPositions();
    CheckDisconnected();
    QCOMPARE(form->StaticText1->Caption(), QString("Start"));
    QCOMPARE(form->StaticText2->Caption(), QString("Lock"));
    QCOMPARE(form->ComboBox1->currentText(), QString("COM4"));
    QCOMPARE(form->Link()->PortName(), std::string("COM4"));
    // Building the window raised no handler: nothing opened, nothing recorded.
    QVERIFY(port->OpenedNames.empty());
    QVERIFY(port->Writes.empty());
    // The link still holds 0 for the power although RxSlider1 stands at 7, which would be on
    // record as 8 had its handler run.
    for (const TOutputState& o : form->Link()->Outputs()) {
      QCOMPARE(int(o.Power), 0);
    }
    QVERIFY(messages.isEmpty());
  }

  // Before a connection the panel as a whole holds input back. This differs from "Lock", which
  // disables the controls one by one, as lockDisablesChannelControls shows.
  void disabledChannelAreaIgnoresInput() {
    QTest::mouseClick(form->RxSwitch1, Qt::LeftButton);
    QTest::keyClick(form->RxSlider1, Qt::Key_Down);
    QTest::mouseClick(form->StaticText1, Qt::LeftButton);
    QCOMPARE(form->RxSwitch1->StateOn(), false);
    QCOMPARE(form->RxSlider1->Value(), 7);
    QCOMPARE(form->StaticText1->Caption(), QString("Start"));
    QVERIFY(form->RxSwitch1->isEnabled()); // its own state is kept
  }

  void tabOrder() {
    ConnectToBox();
    QStringList order;
    QWidget* w = form->Button2;
    // The focus chain is a ring through all widgets of the window, so the walk ends where it
    // began. Widgets that Tab does not stop at are passed over, and so are the selector's inner
    // widgets, which would otherwise list it twice.
    do {
      if ((w->focusPolicy() & Qt::TabFocus) && w->parentWidget() != form->ComboBox1) {
        order << w->objectName();
      }
      w = w->nextInFocusChain();
    } while (w != form->Button2);
    QStringList expected = {"Button2", "ComboBox1", "Button3"};
    // Tab goes across the window in rows: the on/off switches of A to H, then their direction
    // switches, then the sliders.
    for (int i = 1; i <= 16; ++i) {
      expected << QString("RxSwitch%1").arg(i);
    }
    for (int i = 1; i <= 8; ++i) {
      expected << QString("RxSlider%1").arg(i);
    }
    expected << "StaticText1"
             << "StaticText2";
    QCOMPARE(order, expected);
  }

  void connectFailure_data() {
    QTest::addColumn<bool>("portMissing");
    QTest::addColumn<bool>("connectedBefore");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("greetings");
    // With no open port there is nothing to greet, hence 0 greetings.
    QTest::newRow("port missing") << true << false << "Could not open serial port" << 0;
    QTest::newRow("no box") << false << false << kNoAnswer << 5;
    // A connection made and ended by the user earlier is not a lost one.
    QTest::newRow("no box after a connection") << false << true << kNoAnswer << 5;
  }

  void connectFailure() {
    QFETCH(bool, portMissing);
    QFETCH(bool, connectedBefore);
    QFETCH(QString, message);
    QFETCH(int, greetings);
    // The earlier connection is made and ended by the button. Its records are cleared, or its own
    // greeting would be counted with the five expected below.
    if (connectedBefore) {
      ConnectToBox();
      QTest::mouseClick(form->Button2, Qt::LeftButton);
      port->ClearRecords();
    }
    // Set after the earlier connection, which needs a port that opens.
    port->FailOpen = portMissing;
    // Needed again because ConnectToBox stops the clock at its end. With a clock that stands still
    // the wait for an answer would not run out.
    port->DriveClock(*clock, 0, 1);
    const std::uint32_t before = clock->Peek();
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    QCOMPARE(messages, QStringList{message});
    QCOMPARE(int(std::count(port->Writes.begin(), port->Writes.end(), kGreeting)), greetings);
    if (portMissing) {
      QCOMPARE(clock->Peek(), before); // at once
    } else {
      QVERIFY(clock->Peek() - before >= 1000); // five attempts of 200 ms
    }
    CheckDisconnected();
    QVERIFY(!port->IsOpen());
  }

  // What the program adds under "No answer", such as a simulator publishing
  // the name elsewhere, is said for a box that never answered only.
  void noAnswerTakesTheProgramsExplanation() {
    QStringList asked;
    // Asked with the name of the port. Its text follows the standard explanation after a line
    // break, and the single entry in "asked" shows that it is called once for the five greetings.
    form->ExplainNoAnswer = [&asked](const std::string& port) {
      asked << QString::fromStdString(port);
      return "A simulator publishes " + port + " elsewhere.";
    };
    port->DriveClock(*clock, 0, 1);
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    QCOMPARE(messages, QStringList{kNoAnswer + "\nA simulator publishes COM4 elsewhere."});
    QCOMPARE(asked, QStringList{"COM4"});
  }

  // Connecting sends kStartup and nothing more: no slider command goes to F, G or H, although
  // their sliders stand at 7. It moves no control either.
  void connectSendsStartupCommandsOnly() {
    ConnectToBox();
    QCOMPARE(port->OpenedNames, std::vector<std::string>{"COM4"});
    QCOMPARE(WritesAfterGreeting(), kStartup);
    QCOMPARE(form->Button2->text(), QString("Disconnect"));
    QCOMPARE(form->Button2->property("Tag").toInt(), 1);
    QCOMPARE(form->Panel2->Enabled(), true);
    QCOMPARE(form->ComboBox1->isEnabled(), false);
    CheckStartingPositions();
    QVERIFY(messages.isEmpty());
  }

  // Each row gives the steps and the exact writes they cause. The second byte has the bit of the
  // output's Tag set: RxSwitch3 has Tag 2, so 1 << 2 gives 04, and RxSwitch8 with Tag 7 gives 80.
  // The first byte is 91 for on and 90 for off, 93 and 94 for a direction switch turned on and
  // off, and B0 to B7 for a slider at 0 to 7.
  void channelCommands_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("writes");
    QTest::newRow("on/off C on, off")
        << "click RxSwitch3; click RxSwitch3" << QStringList{"91 04", "90 04"};
    QTest::newRow("on/off H") << "click RxSwitch8" << QStringList{"91 80"};
    QTest::newRow("right button") << "rclick RxSwitch3; rclick RxSwitch11" << QStringList{};
    // RxSwitch10 starts on, so the first click turns it off and sends 94, where the first click on
    // RxSwitch9 in the next row sends 93.
    QTest::newRow("direction B from on") << "click RxSwitch10" << QStringList{"94 02"};
    QTest::newRow("direction A from off, twice")
        << "click RxSwitch9; click RxSwitch9" << QStringList{"93 01", "94 01"};
    QTest::newRow("slider H ends")
        << "key RxSlider8 Home; key RxSlider8 End" << QStringList{"B0 80", "B7 80"};
    // Three calls, two writes: setting 3 again changes nothing and sends nothing, and 9 is cut to
    // the highest value, 7.
    QTest::newRow("slider H from code")
        << "set RxSlider8 3; set RxSlider8 3; set RxSlider8 9" << QStringList{"B3 80", "B7 80"};
    // Down goes from 7 to 6, Home to 0 and End to 7. Up at 7 has nowhere to go, so the fourth key
    // sends nothing.
    QTest::newRow("slider A keys")
        << "key RxSlider1 Down; key RxSlider1 Home; key RxSlider1 End; key RxSlider1 Up"
        << QStringList{"B6 01", "B0 01", "B7 01"};
    // RxSlider4 starts at 3. The press makes it 4 and the repeats 5, 6 and 7; the fourth repeat
    // finds it at the top and sends nothing.
    QTest::newRow("slider D track press held")
        << "track RxSlider4 top; repeat RxSlider4; repeat RxSlider4; repeat RxSlider4; "
           "repeat RxSlider4; release RxSlider4 top"
        << QStringList{"B4 08", "B5 08", "B6 08", "B7 08"};
    QTest::newRow("Start, Stop") << "click StaticText1; click StaticText1"
                                 << kStartFive + kStopFive;
    QTest::newRow("Lock, Unlock send nothing")
        << "click StaticText2; click StaticText2" << QStringList{};
    QTest::newRow("locked channel controls")
        << "click StaticText2; click RxSwitch1; click RxSwitch9; key RxSlider1 Down; "
           "track RxSlider4 top; release RxSlider4 top"
        << QStringList{};
    // The lock covers the switches and sliders but not "Start" and "Stop", which send the same as
    // when unlocked.
    QTest::newRow("locked Start, Stop")
        << "click StaticText2; click StaticText1; click StaticText1" << kStartFive + kStopFive;
  }

  void channelCommands() {
    QFETCH(QString, script);
    QFETCH(QStringList, writes);
    ConnectToBox();
    // Drops the greeting and the startup commands, leaving what the script itself sends.
    port->ClearRecords();
    for (const QString& step : script.split("; ")) {
      Do(step);
    }
    QCOMPARE(HexWrites(port->Writes), writes);
    QVERIFY(messages.isEmpty());
  }

  void startStopShowsOutputsAToE() {
    ConnectToBox();
    form->RxSwitch6->SetStateOn(false);
    QTest::mouseClick(form->StaticText1, Qt::LeftButton);
    QCOMPARE(form->StaticText1->Caption(), QString("Stop"));
    QCOMPARE(form->StaticText1->BevelInner(), TStaticTextButton::bvLowered);
    QCOMPARE(form->StaticText1->Color(), QColor(0x80, 0x00, 0x00));
    // "Start" switches on A to E and leaves F, G and H off. "Stop" has to bring the five back, so
    // that all eight are off further down.
    for (int i = 1; i <= 8; ++i) {
      QCOMPARE(W<TPictureSwitch>(QString("RxSwitch%1").arg(i))->StateOn(), i <= 5);
    }
    QTest::mouseClick(form->StaticText1, Qt::LeftButton);
    QCOMPARE(form->StaticText1->Caption(), QString("Start"));
    QCOMPARE(form->StaticText1->BevelInner(), TStaticTextButton::bvRaised);
    QCOMPARE(form->StaticText1->Color(), QColor(0x00, 0x80, 0x00));
    for (int i = 1; i <= 8; ++i) {
      QCOMPARE(W<TPictureSwitch>(QString("RxSwitch%1").arg(i))->StateOn(), false);
    }
  }

  void lockDisablesChannelControls() {
    ConnectToBox();
    // Given the focus so that the check below can see the lock take it away from a slider that no
    // longer accepts keys.
    form->RxSlider2->setFocus();
    QTest::mouseClick(form->StaticText2, Qt::LeftButton);
    QCOMPARE(form->StaticText2->Caption(), QString("Unlock"));
    QCOMPARE(form->StaticText2->BevelInner(), TStaticTextButton::bvLowered);
    QCOMPARE(form->StaticText2->Color(), QColor(0xC6, 0x63, 0x00));
    for (int i = 1; i <= 16; ++i) {
      QVERIFY(!W(QString("RxSwitch%1").arg(i))->isEnabled());
    }
    for (int i = 1; i <= 8; ++i) {
      QVERIFY(!W(QString("RxSlider%1").arg(i))->isEnabled());
    }
    QVERIFY(!form->RxSlider2->hasFocus());
    // The lock leaves the connection alone: the user can still disconnect, and the port stays
    // fixed as before.
    QVERIFY(form->Button2->isEnabled());
    QCOMPARE(form->ComboBox1->isEnabled(), false);
    QCOMPARE(form->StaticText1->Caption(), QString("Start"));

    QTest::mouseClick(form->RxSwitch1, Qt::LeftButton);
    QCOMPARE(form->RxSwitch1->StateOn(), false);

    QTest::mouseClick(form->StaticText2, Qt::LeftButton);
    QCOMPARE(form->StaticText2->Caption(), QString("Lock"));
    QCOMPARE(form->StaticText2->BevelInner(), TStaticTextButton::bvRaised);
    QCOMPARE(form->StaticText2->Color(), QColor(0x43, 0x43, 0x43));
    for (int i = 1; i <= 16; ++i) {
      QVERIFY(W(QString("RxSwitch%1").arg(i))->isEnabled());
    }
    for (int i = 1; i <= 8; ++i) {
      QVERIFY(W(QString("RxSlider%1").arg(i))->isEnabled());
    }
  }

  // Every way a connection ends, and closing the window without one.
  void connectionEnds_data() {
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QStringList>("shown");
    // 90 is the off command and FF has the bits of all eight outputs set, so one write stops
    // everything.
    const QStringList off{"90 FF"};
    QTest::newRow("DisconnectButton") << true << "button" << off << QStringList{};
    QTest::newRow("LostContact") << true << "silence" << off << QStringList{kContactLost};
    QTest::newRow("WindowClosed") << true << "close" << off << QStringList{};
    QTest::newRow("WindowDestroyed") << true << "destroy" << off << QStringList{};
    QTest::newRow("WindowClosedDisconnected") << false << "close" << QStringList{} << QStringList{};
  }

  void connectionEnds() {
    QFETCH(bool, connected);
    QFETCH(QString, way);
    QFETCH(QStringList, writes);
    QFETCH(QStringList, shown);
    if (connected) {
      ConnectToBox();
    }
    // Has to come before the click on "Lock", since locked controls would ignore the moves.
    // "Start" is pressed as well, so that its way back can be checked.
    MoveEveryControl();
    if (connected) {
      Do("click StaticText1");
      Do("click StaticText2");
    }
    // From here on the records hold what ending the connection sends.
    port->ClearRecords();

    if (way == "button") {
      QTest::mouseClick(form->Button2, Qt::LeftButton);
    } else if (way == "silence") {
      ManualTimer* poll = PollTimer();
      QVERIFY2(poll, "no deadline timer");
      // The clock stands still after ConnectToBox, so the silence lasts exactly 1000 ms at the
      // first tick and 1001 ms at the second, which ends the connection.
      clock->Advance(1000);
      poll->Fire();
      QVERIFY(form->Link()->Connected()); // 1000 ms is not yet too long
      clock->Advance(1);
      poll->Fire();
    } else if (way == "close") {
      // Closing already takes the link and its three timers away, while the form object lives on
      // and can still be examined below.
      QVERIFY(form->close());
      QVERIFY(!form->Link());
      QCOMPARE(timers->Destroyed().size(), std::size_t(3));
    } else {
      // With the sensor window open five timers exist, which makes the order of destruction
      // visible.
      form->ShowSensors();
      form.reset();
      QCOMPARE(HexWrites(port->Writes), writes);
      // The link's three timers first, then the sensor window's two.
      const std::vector<std::size_t>& gone = timers->Destroyed();
      QCOMPARE(gone.size(), std::size_t(5));
      QCOMPARE(std::vector<std::size_t>(gone.begin(), gone.begin() + 3),
               (std::vector<std::size_t>{0, 1, 2}));
      // The form is gone, so the checks on its controls below cannot run.
      return;
    }
    QCOMPARE(HexWrites(port->Writes), writes);
    QVERIFY(!port->IsOpen());
    QCOMPARE(messages, shown);
    // The window is reset before the message is shown.
    QCOMPARE(captionsAtMessage, QStringList(shown.size(), "Connect"));
    CheckStartingPositions();
    CheckDisconnected();
    // Destroying the window after it was closed must not send the off command a second time.
    if (way == "close") {
      form.reset();
      QCOMPARE(HexWrites(port->Writes), writes);
      return;
    }
    // A to E are off now, and "Stop" goes back to "Start"; "Lock"/"Unlock"
    // keeps its state.
    QCOMPARE(form->StaticText1->Caption(), QString("Start"));
    QCOMPARE(form->StaticText1->BevelInner(), TStaticTextButton::bvRaised);
    QCOMPARE(form->StaticText1->Color(), QColor(0x00, 0x80, 0x00));
    QCOMPARE(form->StaticText2->Caption(), QString("Unlock"));
    // The link's record of power follows the sliders back.
    const int power[8] = {8, 6, 5, 4, 7, 8, 8, 8};
    // The record is the slider's value plus one: RxSlider1 at 7 gives 8, RxSlider2 at 5 gives 6
    // and RxSlider4 at 3 gives 4.
    for (int i = 0; i < 8; ++i) {
      QCOMPARE(int(form->Link()->Outputs()[i].Power), power[i]);
    }

    // Connects again to show that nothing of the old session leaks into the new one. The lock is
    // kept on purpose: the controls stay disabled until "Unlock" is clicked.
    port->ClearRecords();
    ConnectToBox();
    QCOMPARE(WritesAfterGreeting(), kStartup);
    QCOMPARE(form->StaticText1->Caption(), QString("Start"));
    QCOMPARE(form->StaticText2->Caption(), QString("Unlock"));
    QVERIFY(!form->RxSlider1->isEnabled());
    QVERIFY(!form->RxSwitch1->isEnabled());
  }

  // A failed send is reported to the user; a damaged frame from the box is passed over without a
  // message. Neither ends the connection.
  void errorMessages_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("short write") << "short" << QStringList{"Send error"};
    QTest::newRow("framing") << "sync" << QStringList{};
    QTest::newRow("checksum") << "checksum" << QStringList{};
    QTest::newRow("stop bit") << "stop" << QStringList{};
  }

  void errorMessages() {
    QFETCH(QString, what);
    QFETCH(QStringList, expected);
    ConnectToBox();
    if (what == "short") {
      // The click sends two bytes, 91 01, of which the port now takes one.
      port->LimitNextWrite(1);
      Do("click RxSwitch1");
    } else {
      // The first two kinds of damage change one byte of the finished frame; the third comes from
      // the argument given to MakeFrame.
      std::string frame = MakeFrame(what == "stop" ? 0x10 : 0x00);
      if (what == "sync") {
        frame[1] = 0x01;
      } else if (what == "checksum") {
        frame[18] = static_cast<char>(frame[18] + 1);
      }
      // Feeding only puts the bytes in the port. The tick of the link's timer is what reads them.
      port->Feed(frame);
      ManualTimer* poll = PollTimer();
      QVERIFY2(poll, "no deadline timer");
      poll->Fire();
    }
    QCOMPARE(messages, expected);
    QVERIFY(form->Link()->Connected());
  }

  void typedPortIsOpened_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("listed") << "COM6";
    QTest::newRow("unlisted") << "COM7";
  }

  void typedPortIsOpened() {
    QFETCH(QString, typed);
    form->ComboBox1->setFocus();
    // Selected first so that typing replaces COM4 and is not added to it.
    form->ComboBox1->lineEdit()->selectAll();
    QTest::keyClicks(form->ComboBox1->lineEdit(), typed);
    QCOMPARE(form->ComboBox1->currentText(), typed);
    // The link knows the name as soon as it is typed, but the port is opened by Connect and not
    // before.
    QCOMPARE(QString::fromStdString(form->Link()->PortName()), typed);
    QVERIFY(port->OpenedNames.empty());
    ConnectToBox();
    QCOMPARE(port->OpenedNames, std::vector<std::string>{typed.toStdString()});
  }

  void pickedPortIsOpened() {
    form->ComboBox1->setFocus();
    // From COM4 the first key press goes to COM5 and the second to COM6.
    QTest::keyClick(form->ComboBox1, Qt::Key_Down);
    QTest::keyClick(form->ComboBox1, Qt::Key_Down);
    QCOMPARE(form->ComboBox1->currentText(), QString("COM6"));
    QCOMPARE(form->Link()->PortName(), std::string("COM6"));
    ConnectToBox();
    QCOMPARE(port->OpenedNames, std::vector<std::string>{"COM6"});
  }

  // Text put in the field by other means than the user's edits: an
  // assistive tool's set-text, the program.
  void shownPortIsOpened_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("AssistiveToolSetsText") << "accessible";
    QTest::newRow("ProgramSetsText") << "program";
  }

  void shownPortIsOpened() {
    QFETCH(QString, how);
    const QString name = "/dev/ttyUSB7";
    if (how == "accessible") {
      QAccessibleInterface* field =
          QAccessible::queryAccessibleInterface(form->ComboBox1->lineEdit());
      QVERIFY(field && field->editableTextInterface() && field->textInterface());
      // Replaces the field from its first character to its last, as a screen reader or voice
      // control would.
      field->editableTextInterface()->replaceText(0, field->textInterface()->characterCount(),
                                                  name);
    } else {
      // QLineEdit does not emit textEdited for setText, so code that listened for the user's edits
      // alone would miss this name.
      form->ComboBox1->lineEdit()->setText(name);
    }
    QCOMPARE(form->ComboBox1->currentText(), name);
    ConnectToBox();
    QCOMPARE(port->OpenedNames, std::vector<std::string>{name.toStdString()});
  }

  // As `tessaloom --port NAME` starts the window.
  void startingPortIsOpened() {
    form->SetStartingPort("/dev/ttyUSB1");
    QCOMPARE(form->ComboBox1->currentText(), QString("/dev/ttyUSB1"));
    ConnectToBox();
    QCOMPARE(port->OpenedNames, std::vector<std::string>{"/dev/ttyUSB1"});
  }
};

// The class is defined in this .cpp file, so the code moc makes for its Q_OBJECT has to be
// included here, after the class.
QTEST_MAIN(PanelTest)
#include "PanelTest.moc"
