#pragma once

#include "Control.h"

// A static text worked as a button: the caption centred horizontally at the
// top of the box, a one-pixel soft edge raised or sunken by BevelInner.
// Click is raised when a left press on it is released over it; a press that
// loses its release (see TControl) raises nothing. It takes no focus and no
// keys.
class TStaticTextButton : public TControl {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(Bevel BevelInner READ BevelInner WRITE SetBevelInner)

public:
  enum Bevel { bvRaised, bvLowered };
  Q_ENUM(Bevel)

  explicit TStaticTextButton(QWidget* parent = nullptr);

  QString Caption() const;
  void SetCaption(const QString& caption);
  Bevel BevelInner() const;
  void SetBevelInner(Bevel bevel);

signals:
  void Click();

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  // The second press of a double click counts as a press: two clicks.
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  QString FCaption;
  Bevel FBevelInner = bvRaised;
};
