#pragma once

#include "Control.h"

// A container whose own Enabled state stops every control inside it from
// reacting (mouse, keys, wheel, focus, screen readers) without touching the
// controls' own enabled state, unlike QWidget::setEnabled on a parent; the
// control kinds inside show their disabled look meanwhile (see TControl).
// Disabling it moves the keyboard focus out of it and ends any press held on
// a control inside, as a release outside would.
class TChannelPanel : public TControl {
  Q_OBJECT
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)

public:
  explicit TChannelPanel(QWidget* parent = nullptr);

  bool Enabled() const;
  void SetEnabled(bool enabled);

protected:
  bool PassesInput() const override { return FEnabled; }
  void paintEvent(QPaintEvent* event) override;
  void childEvent(QChildEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Watch(QObject* object);
  void Unwatch(QWidget* widget);
  void HoldFocusLater();
  void MoveFocusOut();

  bool FEnabled = true;
  bool FHoldPending = false;
};
