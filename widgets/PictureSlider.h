#pragma once

#include "Control.h"

#include <QIcon>

class QTimer;

// A vertical picture slider: Value runs from MinValue at the bottom to
// MaxValue at the top in steps of Increment, with marks beside the track at
// every position (longer at both ends) and a round picture thumb.
//
// Input: dragging the thumb sets the value nearest the pointer at every move.
// A left press on the track steps once towards the pointer at once, then once
// more every 400 ms while held and the pointer is still beyond the thumb; the
// second press of a double click does nothing. A press takes the focus. With
// the focus, Up and Right step up, Down and Left step down, Page Up and Page
// Down step by PageIncrement, Home sets the minimum and End the maximum, as on
// a QSlider, only without modifiers; other keys do nothing and go no further. The wheel does
// nothing. A press that loses its release (see TControl) stops at once, as a
// release would. Change is raised once per actual change of Value, whether by
// the user or by code, and told to screen readers. Not usable (see TControl):
// no input, and the disabled look of every control kind.
//
// ShownOffset is added to Value wherever the value is told rather than
// drawn (a screen reader, the tooltip): a slider whose positions 0 to 7 stand
// for levels 1 to 8 says 1 to 8.
class TPictureSlider : public TControl {
  Q_OBJECT
  Q_PROPERTY(int Value READ Value WRITE SetValue)
  Q_PROPERTY(int MinValue READ MinValue WRITE SetMinValue)
  Q_PROPERTY(int MaxValue READ MaxValue WRITE SetMaxValue)
  Q_PROPERTY(int Increment READ Increment WRITE SetIncrement)
  Q_PROPERTY(int PageIncrement READ PageIncrement WRITE SetPageIncrement)
  Q_PROPERTY(int ShownOffset READ ShownOffset WRITE SetShownOffset)
  Q_PROPERTY(QIcon ThumbNormal READ ThumbNormal WRITE SetThumbNormal)
  Q_PROPERTY(QIcon ThumbPressed READ ThumbPressed WRITE SetThumbPressed)

public:
  explicit TPictureSlider(QWidget* parent = nullptr);

  int Value() const;
  // Clamped to MinValue..MaxValue and snapped to Increment.
  void SetValue(int value);
  int MinValue() const;
  void SetMinValue(int value);
  int MaxValue() const;
  void SetMaxValue(int value);
  int Increment() const;
  void SetIncrement(int value);
  int PageIncrement() const { return FPageIncrement; }
  void SetPageIncrement(int value);
  int ShownOffset() const { return FShownOffset; }
  void SetShownOffset(int offset) { FShownOffset = offset; }
  int ShownValue() const { return FValue + FShownOffset; }
  QIcon ThumbNormal() const;
  void SetThumbNormal(const QIcon& icon);
  QIcon ThumbPressed() const;
  void SetThumbPressed(const QIcon& icon);

  // The track-repeat timer (400 ms), reachable so tests can fire it.
  QTimer* RepeatTimer() const;

  QSize sizeHint() const override;
  QString ToolTipText() const override;

signals:
  void Change();

protected:
  void Paint(QPainter& painter) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void PressLost() override;

private:
  void RepeatStep();
  void StopPointer();
  int StepCount() const;
  int Snap(int value) const;
  QSize ThumbSize() const;
  qreal TrackX() const;
  qreal TrackTop() const;
  qreal TrackBottom() const;
  qreal PositionOf(int value) const;
  int ValueAt(qreal y) const;
  QRectF ThumbRect() const;
  int DirectionTowards(const QPoint& point) const;

  int FValue = 0;
  int FMinValue = 0;
  int FMaxValue = 7;
  int FIncrement = 1;
  int FPageIncrement = 2;
  int FShownOffset = 0;
  QIcon FThumbNormal;
  QIcon FThumbPressed;
  QTimer* FRepeatTimer = nullptr;
  bool FDragging = false;
  int FRepeatDirection = 0;
  QPoint FPointer;
};
