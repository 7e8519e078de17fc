#pragma once

#include "Control.h"

// A static text worked as a button: the caption centred horizontally at the
// top of the box, a one-pixel soft edge raised or sunken by BevelInner.
// Click is raised when a left press on it is released over it, and by Space
// or Return while it has the focus, which Tab gives it (a click does not);
// other keys do nothing and go no further. A press that loses its release
// (see TControl) raises nothing. Caption changes are told to screen readers,
// which read the caption as its name; a lowered bevel reads as pressed
// (Down), and TextOn / TextOff say in words what each look means.
class TStaticTextButton : public TControl {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(Bevel BevelInner READ BevelInner WRITE SetBevelInner)
  Q_PROPERTY(QString TextOn READ TextOn WRITE SetTextOn)
  Q_PROPERTY(QString TextOff READ TextOff WRITE SetTextOff)

public:
  enum Bevel { bvRaised, bvLowered };
  Q_ENUM(Bevel)

  explicit TStaticTextButton(QWidget* parent = nullptr);

  QString Caption() const;
  void SetCaption(const QString& caption);
  Bevel BevelInner() const;
  void SetBevelInner(Bevel bevel);
  // Pressed: the bevel lowered.
  bool Down() const { return FBevelInner == bvLowered; }
  QString TextOn() const { return FTextOn; }
  void SetTextOn(const QString& text) { FTextOn = text; }
  QString TextOff() const { return FTextOff; }
  void SetTextOff(const QString& text) { FTextOff = text; }

  // Its caption, and TextOn or TextOff where given.
  QString ToolTipText() const override;

  // What a click does: raises Click, unless it is not usable.
  void Activate();

signals:
  void Click();

protected:
  void Paint(QPainter& painter) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  // The second press of a double click counts as a press: two clicks.
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  QString FCaption;
  Bevel FBevelInner = bvRaised;
  QString FTextOn;
  QString FTextOff;
};
