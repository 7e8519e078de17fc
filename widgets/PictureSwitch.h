#pragma once

#include "Control.h"

#include <QIcon>

// A two-state picture switch. It shows its on-picture or its off-picture,
// centred on its background colour; a caption is never drawn.
//
// Input: a left press takes the focus and toggles at once; Click is raised
// on the release if the pointer is still inside, otherwise the toggle is
// undone, as it is when the press loses its release (see TControl). A double
// click is two clicks. Space or Return on a focused switch toggles and raises
// Click, as Activate does. Other buttons and keys do nothing, and keys go no
// further. Setting StateOn from code repaints and tells a screen reader, but
// raises no Click.
//
// Pictures are icons, so that files at other pixel ratios serve high-DPI
// screens. When it is not usable (see TControl) the switch draws the disabled
// look of every control kind, built-in off-picture included. TextOn and
// TextOff say in words what each picture shows, for a screen reader.
class TPictureSwitch : public TControl {
  Q_OBJECT
  Q_PROPERTY(bool StateOn READ StateOn WRITE SetStateOn)
  Q_PROPERTY(QIcon GlyphOn READ GlyphOn WRITE SetGlyphOn)
  Q_PROPERTY(QIcon GlyphOff READ GlyphOff WRITE SetGlyphOff)
  Q_PROPERTY(QString TextOn READ TextOn WRITE SetTextOn)
  Q_PROPERTY(QString TextOff READ TextOff WRITE SetTextOff)

public:
  explicit TPictureSwitch(QWidget* parent = nullptr);

  bool StateOn() const;
  void SetStateOn(bool on);
  QIcon GlyphOn() const;
  void SetGlyphOn(const QIcon& icon);
  QIcon GlyphOff() const;
  void SetGlyphOff(const QIcon& icon);
  QString TextOn() const { return FTextOn; }
  void SetTextOn(const QString& text);
  QString TextOff() const { return FTextOff; }
  void SetTextOff(const QString& text);

  // What a click does: toggles and raises Click; nothing while a press is
  // held or the switch is not usable.
  void Activate();

  QSize sizeHint() const override;
  // Its name and what it shows: TextOn / TextOff, or "on" / "off".
  QString ToolTipText() const override;
  // What the picture shows, in words: TextOn / TextOff, or "on" / "off".
  QString StateText() const;

signals:
  void Click();

protected:
  void Paint(QPainter& painter) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void PressLost() override;

private:
  void Toggle();

  bool FStateOn = false;
  // The press toggled the state and nothing has settled it since: a release
  // outside (or losing the release) must put it back.
  bool FRevertPending = false;
  QIcon FGlyphOn;
  QIcon FGlyphOff;
  QString FTextOn;
  QString FTextOff;
};
