#pragma once

#include "Control.h"

#include <QIcon>

// A two-state picture switch. It shows its on-picture or its off-picture,
// centred on its background colour; a caption is never drawn.
//
// Input: a left press takes the focus and toggles at once; Click is raised
// on the release if the pointer is still inside, otherwise the toggle is
// undone, as it is when the press loses its release (see TControl). A double
// click is two clicks. Space on a focused switch toggles and raises Click.
// Other buttons and keys do nothing, and keys go no further. Setting StateOn
// from code repaints and raises nothing.
//
// Pictures are icons so that @2x files serve high-DPI screens. When disabled,
// a picture given through GlyphOn/GlyphOff is drawn greyed; the built-in
// off-picture (used when GlyphOff is not set) is drawn unchanged.
class TPictureSwitch : public TControl {
  Q_OBJECT
  Q_PROPERTY(bool StateOn READ StateOn WRITE SetStateOn)
  Q_PROPERTY(QIcon GlyphOn READ GlyphOn WRITE SetGlyphOn)
  Q_PROPERTY(QIcon GlyphOff READ GlyphOff WRITE SetGlyphOff)

public:
  explicit TPictureSwitch(QWidget* parent = nullptr);

  bool StateOn() const;
  void SetStateOn(bool on);
  QIcon GlyphOn() const;
  void SetGlyphOn(const QIcon& icon);
  QIcon GlyphOff() const;
  void SetGlyphOff(const QIcon& icon);

  QSize sizeHint() const override;

signals:
  void Click();

protected:
  void paintEvent(QPaintEvent* event) override;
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
};
