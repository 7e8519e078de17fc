/*
 * Describes the control kinds and message boxes to Qt's accessibility layer and sends spoken notes
 * through it. Factory picks an adapter by class name, and each widget adapter reads the live
 * widget when asked, so a changed control needs an event but no refresh here. Requests the other
 * way end in the control's own Activate or SetValue. Say fills one shared status node and passes
 * its show event to Announce, which serves the hook first and then Qt. Qt cannot reach Factory
 * until InstallAccessibleControls has run.
 */
#include "Accessible.h"

#include "ChannelPanel.h"
#include "Picture.h"
#include "PictureSlider.h"
#include "PictureSwitch.h"
#include "StaticTextButton.h"

#include <QAccessibleWidget>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {

// What every control kind shares: unavailable while it takes no input.
class TAccessibleControl : public QAccessibleWidget {
public:
  TAccessibleControl(TControl* control, QAccessible::Role role)
      : QAccessibleWidget(control, role) {}

  TControl* Control() const { return static_cast<TControl*>(widget()); }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // Usable also asks the enclosing controls, so a control in a panel that takes no input reads
    // as disabled even though QWidget still counts it as enabled, which is all that Qt's own state
    // looks at.
    if (!Control()->Usable()) {
      s.disabled = true;
      s.focusable = false;
    }
    return s;
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    // Put ahead of Qt's own names, so a focusable switch lists its toggle first and SetFocus after
    // it. The name is listed even while the control is unusable.
    if (!Action().isEmpty()) {
      names.prepend(Action());
    }
    return names;
  }

  void doAction(const QString& name) override {
    // The empty test keeps an empty name from matching a kind that has no action; other names,
    // such as SetFocus, go on to Qt.
    if (!Action().isEmpty() && name == Action()) {
      Act();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

  QStringList keyBindingsForAction(const QString& name) const override {
    if (!Action().isEmpty() && name == Action()) {
      return {QStringLiteral("Space")};
    }
    return QAccessibleWidget::keyBindingsForAction(name);
  }

protected:
  // The control's own action, if it has one, and doing it.
  virtual QString Action() const { return {}; }
  // Runs from doAction once the name has matched Action. A class that overrides Action must
  // override this too, or its action is listed and does nothing.
  virtual void Act() {}
};

class TAccessibleSwitch : public TAccessibleControl {
public:
  explicit TAccessibleSwitch(TPictureSwitch* control)
      : TAccessibleControl(control, QAccessible::CheckBox) {}

  TPictureSwitch* Switch() const { return static_cast<TPictureSwitch*>(widget()); }

  QAccessible::State state() const override {
    QAccessible::State s = TAccessibleControl::state();
    s.checkable = true;
    s.checked = Switch()->StateOn();
    return s;
  }

  QString text(QAccessible::Text t) const override {
    // A description set on the widget wins. Otherwise the words are picked at each request, so
    // they follow the state without being stored.
    if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty()) {
      return Switch()->StateOn() ? Switch()->TextOn() : Switch()->TextOff();
    }
    return TAccessibleControl::text(t);
  }

protected:
  // Qt's own constant, so the name offered is the same string that doAction later compares.
  QString Action() const override { return toggleAction(); }
  void Act() override { Switch()->Activate(); }
};

// Positions are exchanged with Qt on the shown scale: Offset is added going out and taken off
// coming in. With MinValue 0, MaxValue 100 and an offset of -50, the range reads -50 to 50, and
// setting 20 stores 70.
class TAccessibleSlider : public TAccessibleControl, public QAccessibleValueInterface {
public:
  explicit TAccessibleSlider(TPictureSlider* control)
      : TAccessibleControl(control, QAccessible::Slider) {}

  TPictureSlider* Slider() const { return static_cast<TPictureSlider*>(widget()); }

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) {
      // The cast matters because the result travels as void*: the value interface is the second
      // base and has its own address inside the object, which a plain this would miss.
      return static_cast<QAccessibleValueInterface*>(this);
    }
    return TAccessibleControl::interface_cast(t);
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) {
      return QString::number(Slider()->ShownValue());
    }
    return TAccessibleControl::text(t);
  }

  int Offset() const { return Slider()->ShownOffset(); }

  QVariant currentValue() const override { return Slider()->ShownValue(); }
  void setCurrentValue(const QVariant& value) override {
    bool ok = false;
    const double wanted = value.toDouble(&ok);
    // NaN has to be stopped here, since its comparisons are all false and it would pass through
    // the clamp into the rounding.
    if (!ok || !std::isfinite(wanted) || !Slider()->Usable()) {
      return;
    }
    // Clamped before the cast, so that any double is safe.
    const double limited = std::clamp(wanted, double(Slider()->MinValue() + Offset()),
                                      double(Slider()->MaxValue() + Offset()));
    // Rounded on the shown scale, halves away from zero, and only then shifted back. With the
    // range 0 to 100 and offset -50, 12.5 becomes 13 and stores 63, while 150 is clamped to 50 and
    // stores 100.
    Slider()->SetValue(static_cast<int>(std::lround(limited)) - Offset());
  }
  QStringList actionNames() const override {
    return QStringList{increaseAction(), decreaseAction()} + TAccessibleControl::actionNames();
  }
  void doAction(const QString& name) override {
    // One step, as Up and Down do.
    if (name == increaseAction() || name == decreaseAction()) {
      // An unusable slider drops the step, but the name still counts as handled and does not go on
      // to the base class.
      if (Slider()->Usable()) {
        const int step = name == increaseAction() ? Slider()->Increment() : -Slider()->Increment();
        // Value and SetValue share the inner scale, so no offset belongs here: from 70 with an
        // Increment of 5 the request is 75 or 65. The sum may pass either end of the range, which
        // is left to SetValue.
        Slider()->SetValue(Slider()->Value() + step);
      }
      return;
    }
    TAccessibleControl::doAction(name);
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    if (name == increaseAction()) {
      return {QStringLiteral("Up")};
    }
    if (name == decreaseAction()) {
      return {QStringLiteral("Down")};
    }
    return TAccessibleControl::keyBindingsForAction(name);
  }

  QVariant maximumValue() const override { return Slider()->MaxValue() + Offset(); }
  QVariant minimumValue() const override { return Slider()->MinValue() + Offset(); }
  // A difference between two positions, so the offset cancels out and is not added.
  QVariant minimumStepSize() const override { return Slider()->Increment(); }
};

class TAccessibleTextButton : public TAccessibleControl {
public:
  explicit TAccessibleTextButton(TStaticTextButton* control)
      : TAccessibleControl(control, QAccessible::CheckBox) {}

  TStaticTextButton* Button() const { return static_cast<TStaticTextButton*>(widget()); }

  // Pressed, as its lowered bevel shows it: Qt 6.4 and Orca 43 speak no
  // changed name, so the state carries the news of a press.
  QAccessible::State state() const override {
    QAccessible::State s = TAccessibleControl::state();
    s.checkable = true;
    s.checked = Button()->Down();
    return s;
  }

  QString text(QAccessible::Text t) const override {
    // The caption stands in until the widget is given an accessible name, and is read afresh each
    // time, so a new caption needs no update here.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      return Button()->Caption();
    }
    if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty()) {
      return Button()->Down() ? Button()->TextOn() : Button()->TextOff();
    }
    return TAccessibleControl::text(t);
  }

protected:
  // The role is a check box, yet the action is Qt's press and not its toggle; doAction in the base
  // compares with this same name.
  QString Action() const override { return pressAction(); }
  void Act() override { Button()->Activate(); }
};

// A picture without a name is decoration: left out of what is read.
class TAccessiblePicture : public QAccessibleWidget {
public:
  explicit TAccessiblePicture(TPicture* picture)
      : QAccessibleWidget(picture, QAccessible::Graphic) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // Asked on each request, so a picture that is given a name later is no longer marked
    // invisible.
    if (widget()->accessibleName().isEmpty()) {
      s.invisible = true;
    }
    return s;
  }
};

// What Say speaks: a notification in a status bar of its own, neither of
// them a widget nor listed among the window's children, so the window reads
// as before. Orca speaks a notification that shows, and leaves out its role
// inside a status bar.
class TSpokenStatus;

class TSpokenNote : public TVirtualAccessible {
public:
  // Called from the constructor of the status, which is not finished yet, so the pointer may be
  // stored here but not used.
  explicit TSpokenNote(TSpokenStatus* status) : FStatus(status) {}

  // Written by Say before the show event goes out. The next Say overwrites it.
  QString Text;

  bool isValid() const override;
  QAccessibleInterface* parent() const override;
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? Text : QString();
  }
  QRect rect() const override { return {}; }
  QAccessible::Role role() const override { return QAccessible::Notification; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    return s;
  }

private:
  TSpokenStatus* FStatus;
};

class TSpokenStatus : public TVirtualAccessible {
public:
  // Each is owned by Qt once registered, so neither deletes the other.
  TSpokenStatus() : FNote(new TSpokenNote(this)) {}

  // Becomes null when the window is destroyed, which makes the status and its note invalid instead
  // of leaving them with a dangling pointer.
  QPointer<QWidget> Window;

  TSpokenNote* Note() { return FNote; }

  bool isValid() const override { return !Window.isNull(); }
  QWindow* window() const override { return Window ? Window->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return Window ? QAccessible::queryAccessibleInterface(Window.data()) : nullptr;
  }
  QAccessibleInterface* child(int index) const override { return index == 0 ? FNote : nullptr; }
  int childCount() const override { return 1; }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child == FNote ? 0 : -1;
  }
  QString text(QAccessible::Text) const override { return {}; }
  QRect rect() const override { return {}; }
  QAccessible::Role role() const override { return QAccessible::StatusBar; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    return s;
  }

private:
  TSpokenNote* FNote;
};

// Status and note are valid or invalid together. Defined down here because TSpokenStatus is still
// incomplete where the note's class is declared.
bool TSpokenNote::isValid() const {
  return FStatus->isValid();
}

QAccessibleInterface* TSpokenNote::parent() const {
  return FStatus;
}

// Made once, and registered with Qt, which owns them from then on.
TSpokenStatus& SpokenStatus() {
  static TSpokenStatus* status = [] {
    auto* made = new TSpokenStatus;
    QAccessible::registerAccessibleInterface(made);
    // The note is registered as well as its parent because Say builds its event from the note
    // itself, which needs an id of its own for that.
    QAccessible::registerAccessibleInterface(made->Note());
    return made;
  }();
  return *status;
}

// A message box as Qt shows it to assistive tools (an alert named by its
// title, its text as the value), and modal while it is: Qt's own leaves that
// out, so that a screen reader cannot tell that the window behind takes no
// input.
class TAccessibleMessageBox : public QAccessibleWidget {
public:
  explicit TAccessibleMessageBox(QMessageBox* box)
      : QAccessibleWidget(box, QAccessible::AlertMessage) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.modal = widget()->isModal();
    return state;
  }
  QString text(QAccessible::Text t) const override {
    const auto* box = static_cast<const QMessageBox*>(widget());
    switch (t) {
    case QAccessible::Name: {
      const QString name = QAccessibleWidget::text(t);
      // The title fills in only where Qt's own lookup, which prefers the accessible name, comes
      // back empty.
      return name.isEmpty() ? box->windowTitle() : name;
    }
    case QAccessible::Value:
      return box->text();
    case QAccessible::Help:
      return box->informativeText();
    default:
      return QAccessibleWidget::text(t);
    }
  }
};

// Qt calls this with the object's class name and, while no interface is found, again with each
// base class name, so a subclass of QMessageBox arrives here under that name too. The casts rely
// on the name: a new branch must cast to the very class it compares.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
  if (className == QLatin1String("QMessageBox")) {
    return new TAccessibleMessageBox(static_cast<QMessageBox*>(object));
  }
  if (className == QLatin1String("TPictureSwitch")) {
    return new TAccessibleSwitch(static_cast<TPictureSwitch*>(object));
  }
  if (className == QLatin1String("TPictureSlider")) {
    return new TAccessibleSlider(static_cast<TPictureSlider*>(object));
  }
  if (className == QLatin1String("TStaticTextButton")) {
    return new TAccessibleTextButton(static_cast<TStaticTextButton*>(object));
  }
  if (className == QLatin1String("TChannelPanel")) {
    // A panel has no action of its own, so the shared adapter serves it as it is.
    return new TAccessibleControl(static_cast<TChannelPanel*>(object), QAccessible::Grouping);
  }
  if (className == QLatin1String("TPicture")) {
    return new TAccessiblePicture(static_cast<TPicture*>(object));
  }
  // Lets Qt go on to its other factories and then to the base class, so other widgets keep their
  // usual interface.
  return nullptr;
}

// Hands out a reference so that SetAnnounceHook can assign through it; the function-local static
// exists from the first call, whichever caller comes first.
std::function<void(QAccessibleEvent&)>& AnnounceHook() {
  static std::function<void(QAccessibleEvent&)> hook;
  return hook;
}

} // namespace

void Announce(QAccessibleEvent& event) {
  // The hook is served whether or not Qt's accessibility is active, and does not replace the
  // delivery to Qt below.
  if (AnnounceHook()) {
    AnnounceHook()(event);
  }
  if (QAccessible::isActive()) {
    QAccessible::updateAccessibility(&event);
  }
}

void Say(QWidget* window, const QString& text) {
  // Nothing is made while nobody listens.
  if (!window || text.isEmpty() || (!QAccessible::isActive() && !AnnounceHook())) {
    return;
  }
  TSpokenStatus& status = SpokenStatus();
  // Any widget inside the window will do, as the top-level one is looked up here. The single
  // status node moves to that window with each call, and window and text must both be set before
  // the event, because listeners fetch the words from the note.
  status.Window = window->window();
  status.Note()->Text = text;
  QAccessibleEvent shown(status.Note(), QAccessible::ObjectShow);
  Announce(shown);
}

void SetAnnounceHook(std::function<void(QAccessibleEvent&)> hook) {
  AnnounceHook() = std::move(hook);
}

void InstallAccessibleControls() {
  // The initialiser of a static runs on the first call alone, so the constructor of each control
  // can call this freely.
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
}
