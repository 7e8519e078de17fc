#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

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

protected:
  void PaintBackground(QPainter& painter) const;
  void BeginPress();
  void EndPress();
  // The press ended without its release: undo what it showed.
  virtual void PressLost() {}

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
