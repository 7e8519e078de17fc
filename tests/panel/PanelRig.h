#pragma once

// The window on a fake port that plays the box and keeps a model of what the
// box was sent, with a fake clock, and timers and a receive watch that tick
// only when fired.

#include "FakeClock.h"
#include "FakeSerialPort.h"
#include "Main.h"
#include "ManualReceiveWatch.h"
#include "ManualTimer.h"
#include "MessageBox.h"
#include "SensorFrame.h"

#include <QDialog>
#include <QtTest>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Each write as hex bytes, "91 01".
inline QStringList HexWrites(const std::vector<std::string>& writes) {
  QStringList out;
  for (const std::string& w : writes) {
    out << QString::fromStdString(Hex(w));
  }
  return out;
}

// What Start and Stop send: A to E on, A to E off.
// Where a pointer finds the thumb's centre on a window slider at each value
// 0 to 7: the layout's sliders are 220 pixels high and its thumb 27, so the
// centre runs from 2 + 13.5 pixels below the top to as far above the
// bottom, in seven equal steps.
inline constexpr int kWindowThumbY[8] = {204, 177, 150, 123, 96, 69, 42, 15};

inline const QStringList kStartFive = {"91 01", "91 02", "91 04", "91 08", "91 10"};
inline const QStringList kStopFive = {"90 01", "90 02", "90 04", "90 08", "90 10"};

// What the box was last sent for each output. On/off survives a connection:
// every disconnection writes all-off before it closes the port. Direction and
// power count from the first command of a connection: the window does not
// send them again for F to H when it connects.
struct TBoxModel {
  std::array<std::optional<bool>, 8> On;
  std::array<std::optional<int>, 8> Direction;
  std::array<std::optional<int>, 8> Power;
  // Writes that are no command the window should send.
  QStringList Strange;

  void Connected() {
    Direction = {};
    Power = {};
  }

  // One write as asked: a write the port took short still counts as sent,
  // and the window has said "Send error".
  void Take(const std::string& bytes) {
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const auto each = [&](std::uint8_t mask, const std::function<void(int)>& set) {
      for (int i = 0; i < 8; ++i) {
        if (mask & (1u << i)) {
          set(i);
        }
      }
    };
    if (bytes.size() == 34 && bytes[0] == 'p') {
      return; // the greeting
    }
    if (bytes.size() == 1 && at(0) == 0x02) {
      return; // keep-alive
    }
    if (bytes.size() == 1 && at(0) >= 0x40 && at(0) <= 0x4F) {
      Direction[at(0) & 7] = at(0) < 0x48 ? 1 : 0;
      return;
    }
    if (bytes.size() == 2) {
      const std::uint8_t op = at(0);
      const std::uint8_t mask = at(1);
      if (op == 0x90 || op == 0x91) {
        each(mask, [&](int i) { On[i] = op == 0x91; });
        return;
      }
      if (op == 0x93 || op == 0x94) {
        each(mask, [&](int i) { Direction[i] = op == 0x93 ? 1 : 0; });
        return;
      }
      if (op >= 0xB0 && op <= 0xB7) {
        each(mask, [&](int i) { Power[i] = op - 0xB0 + 1; });
        return;
      }
    }
    Strange << QString::fromStdString(Hex(bytes));
  }
};

// The fake port as the box: what is written while it is open reaches the
// model.
class TBoxPort : public FakeSerialPort {
public:
  TBoxModel Box;

  bool Open(const std::string& name) override {
    const bool opened = FakeSerialPort::Open(name);
    if (opened) {
      Box.Connected();
    }
    return opened;
  }
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override {
    if (IsOpen()) {
      Box.Take(std::string(reinterpret_cast<const char*>(bytes), count));
    }
    return FakeSerialPort::Write(bytes, count);
  }
};

struct TPanelRig {
  TBoxPort Port;
  FakeClock Clock{5000};
  ManualTimerFactory Timers;
  ManualReceiveWatchFactory Watches;
  std::unique_ptr<TForm1> Form;
  QStringList Messages;
  // Runs while the next message box is open, in its nested event loop.
  std::function<void()> InNextBox;
  // Runs while any message box is open, after InNextBox.
  std::function<void()> InEveryBox;
  int BoxDepth = 0;

  TPanelRig() {
    SetShowMessageHook([this](const QString& text) { ShowBox(text); });
    Form = std::make_unique<TForm1>(Port, Clock, Timers, Watches);
    Form->show();
    Form->activateWindow();
    (void)QTest::qWaitForWindowActive(Form.get());
  }
  ~TPanelRig() {
    Form.reset();
    SetShowMessageHook({});
  }
  TPanelRig(const TPanelRig&) = delete;
  TPanelRig& operator=(const TPanelRig&) = delete;

  TLDInterface* Link() const { return Form->Link(); }
  bool Connected() const { return Link() && Link()->Connected(); }

  // A modal box over the window, as the real one is, so that a press held in
  // the window loses its release.
  void ShowBox(const QString& text) {
    Messages << text;
    QDialog box(Form.get());
    box.setModal(true);
    box.show();
    ++BoxDepth;
    if (auto inBox = std::exchange(InNextBox, {})) {
      inBox();
    }
    if (InEveryBox) {
      const auto inBox = InEveryBox;
      inBox();
    }
    --BoxDepth;
    box.hide();
  }

  // Presses Connect (or Disconnect) with the mouse or, with the focus on it,
  // Space; the box answers the greeting unless `answers` is false.
  void PressConnect(bool answers = true, bool byKeyboard = false) {
    Port.ClearScript();
    if (answers) {
      Port.Feed("$$$");
    }
    Port.DriveClock(Clock, 0, 1);
    if (byKeyboard) {
      QTest::keyClick(Form->Button2, Qt::Key_Space);
    } else {
      QTest::mouseClick(Form->Button2, Qt::LeftButton);
    }
    Port.StopDrivingClock();
  }

  // The box falls silent for longer than the link waits.
  void LoseContact() {
    if (!Connected()) {
      return;
    }
    Port.ClearScript();
    Clock.Advance(1001);
    Link()->PollTick();
  }

  // A frame arrives a little later, which keeps the connection.
  void FrameArrives(std::uint32_t after) {
    if (!Connected()) {
      return;
    }
    Clock.Advance(after);
    Port.Feed(MakeFrame(0x00));
    for (int i = 0; i < 2 && Connected(); ++i) {
      Link()->PollTick();
    }
  }

  TPictureSwitch* OnOff(int output) const {
    return Form->findChild<TPictureSwitch*>(QString("RxSwitch%1").arg(output + 1));
  }
  TPictureSwitch* Direction(int output) const {
    return Form->findChild<TPictureSwitch*>(QString("RxSwitch%1").arg(output + 9));
  }
  TPictureSlider* Slider(int output) const {
    return Form->findChild<TPictureSlider*>(QString("RxSlider%1").arg(output + 1));
  }

  // Where the window and the model part ways, or empty; `held` is a switch
  // under a press, whose picture shows a toggle not yet sent.
  QString Mismatch(const QWidget* held = nullptr) const {
    QStringList out;
    if (!Port.Box.Strange.isEmpty()) {
      out << "unexpected writes " + Port.Box.Strange.join(", ");
    }
    if (!Connected()) {
      return out.join("; ");
    }
    for (int i = 0; i < 8; ++i) {
      const QChar letter('A' + i);
      const TBoxModel& box = Port.Box;
      if (box.On[i] && OnOff(i) != held && OnOff(i)->StateOn() != *box.On[i]) {
        out << QString("%1 shows %2, box has %3")
                   .arg(letter)
                   .arg(OnOff(i)->StateOn() ? "on" : "off")
                   .arg(*box.On[i] ? "on" : "off");
      }
      if (box.Direction[i] && Direction(i) != held &&
          Direction(i)->StateOn() != (*box.Direction[i] == 1)) {
        out << QString("%1 shows direction %2, box has %3")
                   .arg(letter)
                   .arg(Direction(i)->StateOn() ? 1 : 0)
                   .arg(*box.Direction[i]);
      }
      if (box.Power[i] && Slider(i)->Value() + 1 != *box.Power[i]) {
        out << QString("%1 shows power %2, box has %3")
                   .arg(letter)
                   .arg(Slider(i)->Value() + 1)
                   .arg(*box.Power[i]);
      }
    }
    return out.join("; ");
  }
};
