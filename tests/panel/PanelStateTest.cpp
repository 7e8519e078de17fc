// The window never shows a state the box was not sent: presses that lose
// their release, handlers overtaken by a reset in a nested event loop, the
// direction pictures, and late events after the window has closed. Each row
// is a small script against the window on a fake port that plays the box;
// every row also ends with the window and the box's model agreeing.

#include "PanelRig.h"

#include <QMetaObject>
#include <limits>

namespace {

const QStringList kStartup = {"48",    "B7 01", "41",    "B5 02", "4A",
                              "B4 04", "4B",    "B3 08", "44",    "B6 10"};

} // namespace

class PanelStateTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TPanelRig> rig;
  std::size_t marked = 0; // Writes before this index are not compared

  template <class T = QWidget> T* W(const QString& name) const {
    auto* w = rig->Form->findChild<T*>(name);
    if (!w) {
      qFatal("no control %s", qPrintable(name));
    }
    return w;
  }

  // The writes since the last "mark", without greetings.
  QStringList Writes() const {
    QStringList out;
    for (std::size_t i = marked; i < rig->Port.Writes.size(); ++i) {
      const std::string& w = rig->Port.Writes[i];
      if (!(w.size() == 34 && w[0] == 'p')) {
        out << QString::fromStdString(Hex(w));
      }
    }
    return out;
  }

  // Steps: connect, connect-silent, lose, mark, close, "short N" (the N-th
  // write from now is taken short), "in-box lose" (contact is lost while the
  // next message box is open), "click X", "press X", "release X",
  // "track-up X", "track-down X", "thumb X", "move X top|bottom", "repeat X",
  // "key X Down|Space", "code X 5" (a slider's value from code), "signal X"
  // (X raises its event though nobody pressed it).
  void Do(const QString& step) {
    const QStringList p = step.split(' ');
    const QString& verb = p[0];
    if (verb == "connect" || verb == "connect-silent") {
      rig->PressConnect(verb == "connect");
      return;
    }
    if (verb == "lose") {
      rig->LoseContact();
      return;
    }
    if (verb == "mark") {
      marked = rig->Port.Writes.size();
      return;
    }
    if (verb == "close") {
      QVERIFY(rig->Form->close());
      return;
    }
    if (verb == "short") {
      for (int i = 1; i < p[1].toInt(); ++i) {
        rig->Port.LimitNextWrite(std::numeric_limits<std::size_t>::max());
      }
      rig->Port.LimitNextWrite(0);
      return;
    }
    if (verb == "in-box") {
      rig->InNextBox = [this] { rig->LoseContact(); };
      return;
    }
    QWidget* w = W(p[1]);
    auto* slider = qobject_cast<TPictureSlider*>(w);
    const int x = w->width() / 2;
    if (verb == "click") {
      QTest::mouseClick(w, Qt::LeftButton);
    } else if (verb == "press") {
      QTest::mousePress(w, Qt::LeftButton);
    } else if (verb == "release") {
      QTest::mouseRelease(w, Qt::LeftButton, {}, slider ? QPoint(x, 2) : w->rect().center());
    } else if (verb == "track-up") {
      QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, 2));
    } else if (verb == "track-down") {
      QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, w->height() - 2));
    } else if (verb == "thumb") {
      QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, kWindowThumbY[slider->Value() & 7]));
    } else if (verb == "move") {
      QTest::mouseMove(w, QPoint(x, p[2] == "top" ? 0 : w->height() - 1));
    } else if (verb == "repeat") {
      QMetaObject::invokeMethod(slider->RepeatTimer(), "timeout", Qt::DirectConnection);
    } else if (verb == "key") {
      QTest::keyClick(w, p[2] == "Space" ? Qt::Key_Space : Qt::Key_Down);
    } else if (verb == "code") {
      slider->SetValue(p[2].toInt());
    } else if (verb == "signal") {
      if (auto* button = qobject_cast<QPushButton*>(w)) {
        button->click();
      } else {
        const char* signal = qobject_cast<TPortSelector*>(w) ? "Change" : "Click";
        QVERIFY(QMetaObject::invokeMethod(w, signal, Qt::DirectConnection));
      }
    } else {
      qFatal("bad step %s", qPrintable(step));
    }
  }

  // "RxSwitch3=1", "RxSlider4=3", "RxSlider4.pressed=0", "StaticText1=Stop",
  // "Button2=Connect", "ComboBox1=enabled", "Panel2=disabled", "Link=none".
  void Check(const QString& item) {
    const QStringList kv = item.split('=');
    const QString& name = kv[0];
    const QString& want = kv[1];
    QString got;
    if (name == "Link") {
      got = rig->Link() ? "some" : "none";
    } else if (name.endsWith(".pressed")) {
      got = W<TControl>(name.chopped(8))->Pressing() ? "1" : "0";
    } else if (auto* s = rig->Form->findChild<TPictureSwitch*>(name)) {
      got = s->StateOn() ? "1" : "0";
    } else if (auto* s = rig->Form->findChild<TPictureSlider*>(name)) {
      got = QString::number(s->Value());
    } else if (auto* t = rig->Form->findChild<TStaticTextButton*>(name)) {
      got = t->Caption();
    } else if (name == "Button2") {
      got = rig->Form->Button2->text();
    } else if (name == "ComboBox1") {
      got = rig->Form->ComboBox1->isEnabled() ? "enabled" : "disabled";
    } else if (name == "Panel2") {
      got = rig->Form->Panel2->Enabled() ? "enabled" : "disabled";
    } else {
      qFatal("bad check %s", qPrintable(item));
    }
    QVERIFY2(got == want, qPrintable(QString("%1 is %2").arg(item, got)));
  }

  void Table() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QString>("state");
  }

  void Run() {
    QFETCH(QString, script);
    QFETCH(QStringList, writes);
    QFETCH(QString, state);
    for (const QString& step : script.split("; ")) {
      Do(step);
      if (QTest::currentTestFailed()) {
        return;
      }
    }
    QCOMPARE(Writes(), writes);
    for (const QString& item : state.split(' ', Qt::SkipEmptyParts)) {
      Check(item);
    }
    QCOMPARE(rig->Mismatch(), QString());
  }

private slots:
  void init() {
    rig = std::make_unique<TPanelRig>();
    marked = 0;
  }
  void cleanup() { rig.reset(); }

  // A press whose release never comes ends as a release outside would.
  void pressLost_data() {
    Table();
    QTest::newRow("switch held through lost contact")
        << "connect; press RxSwitch3; lose; release RxSwitch3; connect; mark; click RxSwitch3"
        << QStringList{"91 04"} << "RxSwitch3=1";
    QTest::newRow("switch held while a box opens")
        << "connect; press RxSwitch3; short 1; key RxSlider1 Down; release RxSwitch3; mark; "
           "click RxSwitch3"
        << QStringList{"91 04"} << "RxSwitch3=1";
    QTest::newRow("track press whose change opens a box closed at once")
        << "connect; mark; short 1; track-up RxSlider4; repeat RxSlider4; repeat RxSlider4; "
           "repeat RxSlider4; release RxSlider4; track-up RxSlider4; release RxSlider4"
        << QStringList{"B4 08", "B5 08"} << "RxSlider4=5 RxSlider4.pressed=0";
    QTest::newRow("track press held through lost contact")
        << "connect; track-up RxSlider4; lose; mark; repeat RxSlider4; repeat RxSlider4; "
           "repeat RxSlider4; release RxSlider4; connect"
        << kStartup << "RxSlider4=3";
    QTest::newRow("track press held through Disconnect by the keyboard")
        << "connect; track-up RxSlider4; key Button2 Space; mark; repeat RxSlider4; "
           "repeat RxSlider4; repeat RxSlider4; release RxSlider4; connect"
        << kStartup << "RxSlider4=3";
    QTest::newRow("drag that a box interrupts")
        << "connect; mark; thumb RxSlider4; short 1; move RxSlider4 top; track-down RxSlider4; "
           "move RxSlider4 top; release RxSlider4"
        << QStringList{"B7 08", "B6 08"} << "RxSlider4=6 RxSlider4.pressed=0";
  }
  void pressLost() { Run(); }

  // A handler whose connection ended while it ran (a nested loop handled a
  // lost contact) leaves the window as the reset left it.
  void interruptedHandler_data() {
    Table();
    QTest::newRow("Start")
        << "connect; mark; short 1; in-box lose; click StaticText1; connect"
        << QStringList{"91 01", "90 FF"} + kStartup
        << "RxSwitch1=0 RxSwitch2=0 RxSwitch3=0 RxSwitch4=0 RxSwitch5=0 StaticText1=Start";
    QTest::newRow("Stop")
        << "connect; click StaticText1; mark; short 1; in-box lose; click StaticText1; connect"
        << QStringList{"90 01", "90 FF"} + kStartup
        << "RxSwitch1=0 RxSwitch2=0 RxSwitch3=0 RxSwitch4=0 RxSwitch5=0 StaticText1=Start";
    QTest::newRow("connecting") << "short 2; in-box lose; connect" << QStringList{"48", "90 FF"}
                                << "Button2=Connect ComboBox1=enabled Panel2=disabled";
    QTest::newRow("switch click") << "connect; mark; short 1; in-box lose; click RxSwitch3; connect"
                                  << QStringList{"91 04", "90 FF"} + kStartup << "RxSwitch3=0";
    QTest::newRow("slider key")
        << "connect; mark; short 1; in-box lose; key RxSlider1 Down; connect"
        << QStringList{"B6 01", "90 FF"} + kStartup << "RxSlider1=7";
  }
  void interruptedHandler() { Run(); }

  // The first click on a direction switch changes the motor's direction.
  void directionClick_data() {
    Table();
    for (int i = 0; i < 8; ++i) {
      const bool onAtStart = i == 1 || i == 4;
      const QString mask = QString("%1").arg(1 << i, 2, 16, QChar('0')).toUpper();
      QTest::newRow(qPrintable(QString("output %1").arg(QChar('A' + i))))
          << QString("connect; mark; click RxSwitch%1").arg(i + 9)
          << QStringList{QString(onAtStart ? "94 " : "93 ") + mask}
          << QString("RxSwitch%1=%2").arg(i + 9).arg(onAtStart ? 0 : 1);
    }
  }
  void directionClick() { Run(); }

  // Late events after the window has closed reach no link.
  void afterClose_data() {
    Table();
    QTest::newRow("repeat of a held track press")
        << "connect; track-up RxSlider4; close; mark; repeat RxSlider4; repeat RxSlider4"
        << QStringList{} << "Link=none RxSlider4=3 RxSlider4.pressed=0";
    QTest::newRow("slider moved from code")
        << "connect; close; mark; code RxSlider4 5" << QStringList{} << "Link=none";
    QTest::newRow("switch click") << "close; signal RxSwitch3" << QStringList{} << "Link=none";
    QTest::newRow("direction click") << "close; signal RxSwitch11" << QStringList{} << "Link=none";
    QTest::newRow("Start") << "connect; close; mark; signal StaticText1" << QStringList{}
                           << "Link=none";
    QTest::newRow("Connect") << "close; signal Button2" << QStringList{} << "Link=none";
    QTest::newRow("port change") << "close; signal ComboBox1" << QStringList{} << "Link=none";
  }
  void afterClose() { Run(); }

  // Where the columns start, where an ending connection puts them back and
  // what connecting tells the box of A to E all agree; F to H are not sent.
  void startingPositionsAgree_data() {
    // How the connection ends after every control has been moved; none: the
    // window as it opens.
    QTest::addColumn<QString>("ending");
    QTest::newRow("as the window opens") << QString();
    QTest::newRow("after Disconnect") << "click Button2";
    QTest::newRow("after lost contact") << "lose";
  }
  void startingPositionsAgree() {
    QFETCH(QString, ending);
    const std::array<TChannel, 8>& channels = rig->Form->Channels();
    if (!ending.isEmpty()) {
      Do("connect");
      for (const TChannel& c : channels) {
        QTest::mouseClick(c.OnOff, Qt::LeftButton);
        QTest::mouseClick(c.Direction, Qt::LeftButton);
        QTest::keyClick(c.Power, c.Power->Value() == 0 ? Qt::Key_End : Qt::Key_Home);
      }
      Do(ending);
      QVERIFY(!rig->Connected());
    }
    constexpr std::array<TChannelStart, 8> starts = ChannelStarts();
    for (int i = 0; i < 8; ++i) {
      const TChannel& c = channels[static_cast<std::size_t>(i)];
      const TChannelStart& start = starts[static_cast<std::size_t>(i)];
      const QChar letter('A' + i);
      QCOMPARE(c.OnOff->objectName(), QString("RxSwitch%1").arg(i + 1));
      QCOMPARE(c.Direction->objectName(), QString("RxSwitch%1").arg(i + 9));
      QCOMPARE(c.Power->objectName(), QString("RxSlider%1").arg(i + 1));
      QVERIFY2(c.OnOff->StateOn() == start.On, qPrintable(QString("%1 on/off").arg(letter)));
      QVERIFY2(c.Direction->StateOn() == start.DirectionOn,
               qPrintable(QString("%1 direction").arg(letter)));
      QVERIFY2(c.Power->Value() == start.Slider, qPrintable(QString("%1 slider").arg(letter)));
    }
    Do("connect");
    const TBoxModel& box = rig->Port.Box;
    for (std::size_t i = 0; i < 8; ++i) {
      const bool sent = i < 5;
      QCOMPARE(box.Direction[i].has_value(), sent);
      QCOMPARE(box.Power[i].has_value(), sent);
      if (sent) {
        QCOMPARE(*box.Direction[i], starts[i].DirectionOn ? 1 : 0);
        QCOMPARE(*box.Power[i], starts[i].Slider + 1);
      }
    }
    QCOMPARE(rig->Mismatch(), QString());
  }
};

QTEST_MAIN(PanelStateTest)
#include "PanelStateTest.moc"
