/*
 * Puts an adapter between Qt's accessibility layer and the control kinds: a factory picks the
 * adapter by class name when Qt asks for one. A common base turns the control's usability into the
 * disabled state and offers one optional action, which the switch and the text button fill in; the
 * slider adds a numeric value with step actions. The adapters hold no copy of a control's state,
 * so a query reads the widget as it is at that moment. News travels the other way through one
 * function, which hands an event to an optional hook and then to Qt.
 */
#include "Accessible.h"

#include "ChannelPanel.h"
#include "Picture.h"
#include "PictureSlider.h"
#include "PictureSwitch.h"
#include "StaticTextButton.h"

#include <QAccessibleWidget>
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
    // Usable also looks at the containers around the control. Inside a disabled panel the widget's
    // own enabled flag, which the base state reads, can still be true, so the flag has to be set
    // here.
    if (!Control()->Usable()) {
      s.disabled = true;
      s.focusable = false;
    }
    return s;
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    // An empty name means the control has no action of its own, and the list stays as Qt built it.
    if (!Action().isEmpty()) {
      names.prepend(Action());
    }
    return names;
  }

  // Usable is not asked on this path; how an unavailable control reacts is up to whatever Act
  // calls.
  void doAction(const QString& name) override {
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
  virtual void Act() {}
};

class TAccessibleSwitch : public TAccessibleControl {
public:
  explicit TAccessibleSwitch(TPictureSwitch* control)
      : TAccessibleControl(control, QAccessible::Button) {}

  TPictureSwitch* Switch() const { return static_cast<TPictureSwitch*>(widget()); }

  QAccessible::State state() const override {
    // Starts from the base state so that disabled and focusable keep what was decided there.
    QAccessible::State s = TAccessibleControl::state();
    s.checkable = true;
    s.checked = Switch()->StateOn();
    return s;
  }

  QString text(QAccessible::Text t) const override {
    // A description set on the widget wins; only without one do the words for the current state
    // stand in.
    if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty()) {
      return Switch()->StateOn() ? Switch()->TextOn() : Switch()->TextOff();
    }
    return TAccessibleControl::text(t);
  }

protected:
  QString Action() const override { return toggleAction(); }
  void Act() override { Switch()->Activate(); }
};

class TAccessibleSlider : public TAccessibleControl, public QAccessibleValueInterface {
public:
  explicit TAccessibleSlider(TPictureSlider* control)
      : TAccessibleControl(control, QAccessible::Slider) {}

  TPictureSlider* Slider() const { return static_cast<TPictureSlider*>(widget()); }

  // The result is an untyped pointer, so the cast to the value interface must come first: it moves
  // the pointer to that second base, which does not start where the object does.
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) {
      return static_cast<QAccessibleValueInterface*>(this);
    }
    return TAccessibleControl::interface_cast(t);
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) {
      return QString::number(Slider()->Value());
    }
    return TAccessibleControl::text(t);
  }

  QVariant currentValue() const override { return Slider()->Value(); }
  void setCurrentValue(const QVariant& value) override {
    bool ok = false;
    const double wanted = value.toDouble(&ok);
    // Infinities and NaN are refused before the clamp, since NaN would pass through it and has no
    // integer to round to.
    if (!ok || !std::isfinite(wanted) || !Slider()->Usable()) {
      return;
    }
    // Clamped before the cast, so that any double is safe.
    const double limited =
        std::clamp(wanted, double(Slider()->MinValue()), double(Slider()->MaxValue()));
    // With a range of 0 to 100, 250.7 is limited to 100, and 41.5 becomes 42 because lround takes
    // halves away from zero. The clamp needs MinValue to be no greater than MaxValue.
    Slider()->SetValue(static_cast<int>(std::lround(limited)));
  }
  QStringList actionNames() const override {
    return QStringList{increaseAction(), decreaseAction()} + TAccessibleControl::actionNames();
  }
  void doAction(const QString& name) override {
    // One step, as Up and Down do.
    if (name == increaseAction() || name == decreaseAction()) {
      if (Slider()->Usable()) {
        // The sum is not limited here: at 98 with an increment of 5, SetValue is asked for 103.
        const int step = name == increaseAction() ? Slider()->Increment() : -Slider()->Increment();
        Slider()->SetValue(Slider()->Value() + step);
      }
      // Returns even when the slider is unusable, so the base never sees these two names.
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

  QVariant maximumValue() const override { return Slider()->MaxValue(); }
  QVariant minimumValue() const override { return Slider()->MinValue(); }
  QVariant minimumStepSize() const override { return Slider()->Increment(); }
};

class TAccessibleTextButton : public TAccessibleControl {
public:
  explicit TAccessibleTextButton(TStaticTextButton* control)
      : TAccessibleControl(control, QAccessible::Button) {}

  TStaticTextButton* Button() const { return static_cast<TStaticTextButton*>(widget()); }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      return Button()->Caption();
    }
    return TAccessibleControl::text(t);
  }

protected:
  QString Action() const override { return pressAction(); }
  void Act() override { Button()->Activate(); }
};

// Qt tries an object's own class name first and then those of its base classes, so a subclass
// without an entry gets its parent's adapter. Null means no adapter from here and lets the search
// go on. The strings must match the class names exactly, as each one decides the cast beside it.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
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
    return new TAccessibleControl(static_cast<TChannelPanel*>(object), QAccessible::Grouping);
  }
  if (className == QLatin1String("TPicture")) {
    return new QAccessibleWidget(static_cast<TPicture*>(object), QAccessible::Graphic);
  }
  return nullptr;
}

// A static inside a function is built on first use, so the hook exists however early it is asked
// for.
std::function<void(QAccessibleEvent&)>& AnnounceHook() {
  static std::function<void(QAccessibleEvent&)> hook;
  return hook;
}

} // namespace

// The hook runs first and whether or not accessibility is active; Qt then gets the same event
// object.
void Announce(QAccessibleEvent& event) {
  if (AnnounceHook()) {
    AnnounceHook()(event);
  }
  if (QAccessible::isActive()) {
    QAccessible::updateAccessibility(&event);
  }
}

void SetAnnounceHook(std::function<void(QAccessibleEvent&)> hook) {
  AnnounceHook() = std::move(hook);
}

void InstallAccessibleControls() {
  // The initialiser runs on the first call only; later ones, made as further controls are
  // constructed, find it done.
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
}
