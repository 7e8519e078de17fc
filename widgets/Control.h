#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QImage;
class QPainter;

// What the window's control kinds share: a background colour they fill
// themselves with, a Tag that tells the handlers which output is meant, and a
// left press that ends cleanly when its release cannot come.
//
// A press is held from BeginPress to EndPress. If meanwhile the control is
// disabled or hidden, loses the focus, its window is blocked by a modal box,
// deactivated, hidden or closed, or CancelPress is called (a container that
// stops taking input does), the press ends as a release outside would:
// PressLost runs once and the next press is a fresh one.
//
// A control takes input only while it is enabled and no control around it
// stops input (a disabled channel container does); otherwise it draws its
// disabled look: the same picture as enabled, washed to grey, one look for
// every kind.
class TControl : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor Color READ Color WRITE SetColor)
  Q_PROPERTY(int Tag READ Tag WRITE SetTag)

public:
  TControl(const QColor& color, QWidget* parent);

  QColor Color() const;
  void SetColor(const QColor& color);
  int Tag() const;
  void SetTag(int tag);

  bool Pressing() const { return FPressing; }
  // Ends a press under way without its release; nothing if none is.
  void CancelPress();
  // Whether the user (or a screen reader) can work it now.
  bool Usable() const;
  // Tells screen readers that Usable may have changed; a container that
  // stops input calls it on the controls inside.
  void AnnounceUsable() { AnnounceState(false, true); }

  // What its tooltip says when it shows: its name and its present value,
  // read when asked, so it never lags behind; empty for none. Not the
  // widget's toolTip property, which a screen reader would read again as a
  // description.
  virtual QString ToolTipText() const { return {}; }

  // The disabled look of a picture painted at full colour: grey, lighter,
  // and flatter, so that it reads as out of use on light and dark alike.
  static void GreyOut(QImage& image);

protected:
  // Whether the controls inside this one take input; a container says.
  virtual bool PassesInput() const { return true; }
  // Draws the enabled look; paintEvent greys it where the control is not
  // usable.
  virtual void Paint(QPainter& painter) { PaintBackground(painter); }
  // Tells screen readers, where one listens, that its checked or disabled
  // state changed.
  void AnnounceState(bool checked, bool disabled);

  void paintEvent(QPaintEvent* event) override;
  void PaintBackground(QPainter& painter) const;
  void BeginPress();
  void EndPress();
  // The press ended without its release: undo what it showed.
  virtual void PressLost() {}

  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QColor FColor;
  int FTag = 0;
  bool FPressing = false;
  // The window watched while a press is held.
  QPointer<QWidget> FWatched;
};
