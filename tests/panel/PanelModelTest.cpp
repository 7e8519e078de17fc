// A seeded random run of the window against a fake port that plays the box
// and models what it was sent: clicks, drags, keys, Start/Stop, Lock/Unlock,
// Connect/Disconnect, lost contact, failing writes and message boxes opened
// and closed at random moments. After every step, while connected, each
// switch, direction picture and slider shows what the box was last sent.
//
// Fixed seeds by default; TESSALOOM_PANEL_SEED=N runs that seed alone and
// TESSALOOM_PANEL_STEPS=N changes the length of a run.

#include "PanelRig.h"

#include <QMetaObject>
#include <limits>
#include <random>

namespace {

int EnvInt(const char* name, int fallback) {
  bool ok = false;
  const int value = qEnvironmentVariableIntValue(name, &ok);
  return ok ? value : fallback;
}

// One run: the random steps, and where a press is held.
class TModelRun {
public:
  TModelRun(TPanelRig& rig, std::uint32_t seed) : FRig(rig), FRandom(seed) {
    FRig.InEveryBox = [this] { WhileBoxOpen(); };
  }
  ~TModelRun() { FRig.InEveryBox = {}; }
  TModelRun(const TModelRun&) = delete;
  TModelRun& operator=(const TModelRun&) = delete;

  // One step at the top level, the window taking input; false once a check
  // has failed, with the reason in Failure.
  bool Step(int number) {
    FStep = number;
    if (FStray && Chance(50)) {
      Log("late release on " + FStray->objectName());
      QTest::mouseRelease(FStray, Qt::LeftButton, {}, FStray->rect().center());
    }
    FStray = nullptr;
    UserStep();
    return Check();
  }

  // Closes the window, perhaps with a press held, and lets late events come.
  bool CloseAndLetLateEventsCome() {
    Log("close the window");
    if (!FRig.Form->close()) {
      Failure = "the window refused to close";
      return false;
    }
    const std::size_t writes = FRig.Port.Writes.size();
    for (int i = 0; i < 8; ++i) {
      QMetaObject::invokeMethod(FRig.Slider(i)->RepeatTimer(), "timeout", Qt::DirectConnection);
    }
    if (FHeld) {
      QTest::mouseRelease(FHeld, Qt::LeftButton, {}, FHeld->rect().center());
    }
    if (FRig.Port.Writes.size() != writes) {
      Failure = "the window wrote after it had closed";
      return false;
    }
    return true;
  }

  QString Failure;
  QStringList Steps;

private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }
  bool Chance(int percent) { return Pick(100) < percent; }
  void Log(const QString& what) {
    Steps << QString("%1%2 %3: %4")
                 .arg(FRig.BoxDepth > 0 ? "  (in a box) " : "")
                 .arg(FStep)
                 .arg(FRig.Connected() ? "connected" : "disconnected")
                 .arg(what);
  }

  QWidget* AnySwitch() {
    const int output = Pick(8);
    return Chance(50) ? static_cast<QWidget*>(FRig.OnOff(output)) : FRig.Direction(output);
  }
  TPictureSlider* AnySlider() { return FRig.Slider(Pick(8)); }

  // Steps the user can take at the window; a held mouse button rules out
  // pressing anything else.
  void UserStep() {
    TForm1& form = *FRig.Form;
    const bool holding = FHeld != nullptr;
    switch (Pick(20)) {
    case 0:
    case 1:
    case 2:
      if (!holding) {
        QWidget* w = AnySwitch();
        Log("click " + w->objectName());
        QTest::mouseClick(w, Qt::LeftButton);
        return;
      }
      break;
    case 3:
      if (!holding) {
        FHeld = AnySwitch();
        Log("press and hold " + FHeld->objectName());
        QTest::mousePress(FHeld, Qt::LeftButton);
        return;
      }
      break;
    case 4: {
      QWidget* w = AnySwitch();
      Log("Space on " + w->objectName());
      w->setFocus();
      QTest::keyClick(w, Qt::Key_Space);
      return;
    }
    case 5:
    case 6: {
      static const Qt::Key keys[] = {Qt::Key_Up,   Qt::Key_Down,   Qt::Key_Home,  Qt::Key_End,
                                     Qt::Key_Left, Qt::Key_PageUp, Qt::Key_Right, Qt::Key_PageDown};
      TPictureSlider* s = AnySlider();
      const Qt::Key key = keys[Pick(8)];
      Log(QString("key %1 on %2").arg(QKeySequence(key).toString(), s->objectName()));
      s->setFocus();
      QTest::keyClick(s, key);
      return;
    }
    case 7:
    case 8:
      if (!holding) {
        TPictureSlider* s = AnySlider();
        const bool onThumb = Chance(50);
        const int y = onThumb ? kWindowThumbY[s->Value() & 7] : (Chance(50) ? 2 : s->height() - 2);
        Log(QString("press and hold %1 at %2").arg(s->objectName()).arg(y));
        FHeld = s;
        QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->width() / 2, y));
        return;
      }
      break;
    case 9:
      if (auto* s = qobject_cast<TPictureSlider*>(FHeld)) {
        const int y = Pick(s->height());
        Log(QString("move on %1 to %2").arg(s->objectName()).arg(y));
        QTest::mouseMove(s, QPoint(s->width() / 2, y));
        return;
      }
      break;
    case 10:
    case 11:
      if (holding) {
        const bool inside = Chance(70);
        Log(QString("release %1 %2").arg(FHeld->objectName(), inside ? "inside" : "outside"));
        const QPoint at = inside ? FHeld->rect().center() : QPoint(-10, -10);
        QTest::mouseRelease(FHeld, Qt::LeftButton, {}, at);
        FHeld = nullptr;
        return;
      }
      break;
    case 12:
      if (!holding) {
        Log("click " + QString(Chance(75) ? "StaticText1" : "StaticText2"));
        QTest::mouseClick(Chance(75) ? form.StaticText1 : form.StaticText2, Qt::LeftButton);
        return;
      }
      break;
    case 13:
      if (!holding || Chance(30)) {
        const bool answers = Chance(85);
        Log(QString("%1 %2 by %3")
                .arg(form.Button2->text(), answers ? "" : "(a silent box)",
                     holding ? "the keyboard" : "the mouse"));
        FRig.PressConnect(answers, holding);
        return;
      }
      break;
    case 14:
      Log("a write will be taken short");
      FRig.Port.LimitNextWrite(static_cast<std::size_t>(Pick(2)));
      return;
    case 15:
      Log("a box opens over the window");
      FRig.ShowBox("another box");
      return;
    default:
      break;
    }
    TimeStep();
  }

  // What can happen without the user: the repeat of a held track press, a
  // frame from the box, the box falling silent.
  void TimeStep() {
    switch (Pick(6)) {
    case 0:
      if (FRig.Connected()) {
        Log("contact lost");
        FRig.LoseContact();
        return;
      }
      break;
    case 1:
    case 2:
      Log("400 ms: the repeat ticks");
      for (int i = 0; i < 8; ++i) {
        QMetaObject::invokeMethod(FRig.Slider(i)->RepeatTimer(), "timeout", Qt::DirectConnection);
      }
      return;
    default:
      break;
    }
    Log("a frame arrives");
    FRig.FrameArrives(static_cast<std::uint32_t>(Pick(300)));
  }

  // In a box's nested event loop the window takes no input, but the timers
  // run; a press held in the window has lost its release to the box.
  void WhileBoxOpen() {
    if (FHeld) {
      FStray = FHeld;
      FHeld = nullptr;
    }
    if (FRig.BoxDepth > 2) {
      return;
    }
    for (int n = Pick(3); n > 0; --n) {
      TimeStep();
    }
  }

  bool Check() {
    TForm1& form = *FRig.Form;
    const bool connected = FRig.Connected();
    QStringList wrong;
    if ((form.Button2->text() == "Disconnect") != connected) {
      wrong << "Button2 reads " + form.Button2->text();
    }
    if (form.Panel2->Enabled() != connected) {
      wrong << "the channel area is " + QString(connected ? "disabled" : "enabled");
    }
    if (form.ComboBox1->isEnabled() == connected) {
      wrong << "the port selector is " + QString(connected ? "enabled" : "disabled");
    }
    // A switch under a press shows a toggle the release has yet to send.
    auto* held = qobject_cast<TPictureSwitch*>(FHeld);
    const QString mismatch = FRig.Mismatch(held && held->Pressing() ? held : nullptr);
    if (!mismatch.isEmpty()) {
      wrong << mismatch;
    }
    Failure = wrong.join("; ");
    return Failure.isEmpty();
  }

  TPanelRig& FRig;
  std::mt19937 FRandom;
  int FStep = 0;
  QWidget* FHeld = nullptr;  // under the held mouse button
  QWidget* FStray = nullptr; // lost its press to a box; its release may still come
};

} // namespace

class PanelModelTest : public QObject {
  Q_OBJECT

private slots:
  void randomRun_data() {
    QTest::addColumn<std::uint32_t>("seed");
    const int chosen = EnvInt("TESSALOOM_PANEL_SEED", -1);
    if (chosen >= 0) {
      QTest::newRow(qPrintable(QString("seed %1").arg(chosen))) << std::uint32_t(chosen);
      return;
    }
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
      QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed;
    }
  }

  void randomRun() {
    QFETCH(std::uint32_t, seed);
    const int steps = EnvInt("TESSALOOM_PANEL_STEPS", 600);
    TPanelRig rig;
    TModelRun run(rig, seed);
    const auto fail = [&](int step) {
      const QStringList last = run.Steps.mid(std::max<qsizetype>(0, run.Steps.size() - 40));
      return QString("seed %1 (TESSALOOM_PANEL_SEED=%1), step %2: %3\nlast steps:\n%4")
          .arg(seed)
          .arg(step)
          .arg(run.Failure, last.join('\n'));
    };
    for (int step = 1; step <= steps; ++step) {
      if (!run.Step(step)) {
        QFAIL(qPrintable(fail(step)));
      }
    }
    if (!run.CloseAndLetLateEventsCome()) {
      QFAIL(qPrintable(fail(steps + 1)));
    }
  }
};

QTEST_MAIN(PanelModelTest)
#include "PanelModelTest.moc"
