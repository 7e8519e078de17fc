/*
 * Draws and drives a vertical slider whose minimum lies at the bottom and whose value is the
 * minimum plus a whole number of increments. Keys, dragging, held presses on the track and changes
 * of range or increment go through SetValue, which snaps, repaints, announces and emits Change
 * only if the value moved. PositionOf and ValueAt convert between values and heights. A left press
 * either drags the thumb or steps towards the pointer on a timer; a release and a lost press both
 * end in StopPointer.
 */
#include "PictureSlider.h"

#include "Accessible.h"
#include "FocusFrame.h"
#include "Picture.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kRepeatInterval = 400;
constexpr int kMargin = 2; // room for the focus rectangle above and below
constexpr int kGap = 2;    // between the thumb and the marks
constexpr int kShortMark = 4;
constexpr int kLongMark = 7;
constexpr int kDefaultThumb = 21;

void PaintThumb(QPainter& painter, const QRectF& area, bool pressed) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QRectF disc = area.adjusted(0.5, 0.5, -0.5, -0.5);
  QRadialGradient fill(disc.center(), disc.width() / 2,
                       disc.topLeft() + QPointF(disc.width() * 0.35, disc.height() * 0.3));
  if (pressed) {
    fill.setColorAt(0.0, QColor(0xB8, 0xB8, 0xB8));
    fill.setColorAt(1.0, QColor(0x6C, 0x6C, 0x6C));
  } else {
    fill.setColorAt(0.0, QColor(0xFA, 0xFA, 0xFA));
    fill.setColorAt(1.0, QColor(0x9C, 0x9C, 0x9C));
  }
  painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
  painter.setBrush(fill);
  painter.drawEllipse(disc);
  painter.restore();
}

} // namespace

TPictureSlider::TPictureSlider(QWidget* parent) : TControl(QColor(0xC0, 0xC0, 0xC0), parent) {
  setFocusPolicy(Qt::StrongFocus);
  FRepeatTimer = new QTimer(this);
  FRepeatTimer->setInterval(kRepeatInterval);
  connect(FRepeatTimer, &QTimer::timeout, this, &TPictureSlider::RepeatStep);
}

int TPictureSlider::Value() const {
  return FValue;
}

void TPictureSlider::SetValue(int value) {
  const int snapped = Snap(value);
  if (snapped == FValue) {
    return;
  }
  // Stored before anything is told, so that a Change handler reads the new value, and one that
  // sets the same value again returns above without another signal.
  FValue = snapped;
  update();
  QAccessibleValueChangeEvent changed(this, ShownValue());
  Announce(changed);
  emit Change();
}

int TPictureSlider::MinValue() const {
  return FMinValue;
}

void TPictureSlider::SetMinValue(int value) {
  FMinValue = value;
  // The other end gives way, so that the range does not run backwards: a minimum of 20 on 0 to 10
  // makes it 20 to 20.
  FMaxValue = std::max(FMaxValue, FMinValue);
  update();
  // Steps count from the minimum, so moving it can shift the value: 6 in 0 to 10 by 3 becomes 7
  // when the minimum is 1. SetValue repaints only if the value moves, hence the update above.
  SetValue(FValue);
}

int TPictureSlider::MaxValue() const {
  return FMaxValue;
}

void TPictureSlider::SetMaxValue(int value) {
  FMaxValue = value;
  FMinValue = std::min(FMinValue, FMaxValue);
  update();
  SetValue(FValue);
}

int TPictureSlider::Increment() const {
  return FIncrement;
}

void TPictureSlider::SetIncrement(int value) {
  // At least 1, since StepCount and Snap divide by it.
  FIncrement = std::max(1, value);
  update();
  SetValue(FValue);
}

void TPictureSlider::SetPageIncrement(int value) {
  // Counted in increments, not in value units: 5 with an increment of 2 moves the value by 10.
  FPageIncrement = std::max(1, value);
}

QString TPictureSlider::ToolTipText() const {
  return accessibleName().isEmpty() ? QString()
                                    : accessibleName() + ": " + QString::number(ShownValue());
}

QIcon TPictureSlider::ThumbNormal() const {
  return FThumbNormal;
}

void TPictureSlider::SetThumbNormal(const QIcon& icon) {
  FThumbNormal = icon;
  update();
}

QIcon TPictureSlider::ThumbPressed() const {
  return FThumbPressed;
}

void TPictureSlider::SetThumbPressed(const QIcon& icon) {
  FThumbPressed = icon;
  update();
}

QTimer* TPictureSlider::RepeatTimer() const {
  return FRepeatTimer;
}

QSize TPictureSlider::sizeHint() const {
  return QSize(49, 220);
}

// Rounds down, so a maximum off the grid is out of reach: 0 to 10 by 3 gives 3 steps and a top
// value of 9.
int TPictureSlider::StepCount() const {
  return (FMaxValue - FMinValue) / FIncrement;
}

int TPictureSlider::Snap(int value) const {
  const int steps = StepCount();
  // Written in steps so that extreme ints cannot overflow.
  if (value <= FMinValue) {
    return FMinValue;
  }
  const long long offset = static_cast<long long>(value) - FMinValue;
  // Half an increment is added to round to the nearest step. In 0 to 10 by 3, 5 gives (5 + 1) / 3
  // = 2 steps, so 6; 100 gives 33, held to 3, so 9.
  const long long step = std::min<long long>((offset + FIncrement / 2) / FIncrement, steps);
  return FMinValue + static_cast<int>(step) * FIncrement;
}

QSize TPictureSlider::ThumbSize() const {
  const int room = std::max(1, std::min(width(), height()));
  if (!FThumbNormal.isNull()) {
    const QSize size = FThumbNormal.actualSize(QSize(room, room));
    if (!size.isEmpty()) {
      return size;
    }
  }
  // What the width leaves after a gap and a long mark on each side, less two pixels: 30 wide gives
  // 10, while 49 gives 29, held to 21.
  const int side = std::clamp(width() - 2 * (kGap + kLongMark) - 2, 5, kDefaultThumb);
  return QSize(std::min(side, room), std::min(side, room));
}

qreal TPictureSlider::TrackX() const {
  return width() / 2.0;
}

qreal TPictureSlider::TrackTop() const {
  // Half a thumb in from the edge, so that the thumb at the maximum still fits inside the margin.
  return ThumbSize().height() / 2.0 + kMargin;
}

qreal TPictureSlider::TrackBottom() const {
  // Not above the top, however short the widget; ValueAt then answers the minimum in place of
  // dividing by zero.
  return std::max(TrackTop(), height() - ThumbSize().height() / 2.0 - kMargin);
}

qreal TPictureSlider::PositionOf(int value) const {
  const int steps = StepCount();
  const qreal bottom = TrackBottom();
  if (steps == 0) {
    return bottom;
  }
  const qreal step = static_cast<qreal>(value - FMinValue) / FIncrement;
  // A 220-pixel widget with a 21-pixel thumb has its track from 12.5 to 207.5; value 5 in 0 to 10
  // by 1 lies at 207.5 - 195 * 5 / 10 = 110.
  return bottom - (bottom - TrackTop()) * step / steps;
}

int TPictureSlider::ValueAt(qreal y) const {
  const int steps = StepCount();
  const qreal top = TrackTop();
  const qreal bottom = TrackBottom();
  if (steps == 0 || bottom <= top) {
    return FMinValue;
  }
  // The inverse of PositionOf, rounded to the nearest step: on a track from 12.5 to 207.5 with 10
  // steps, y = 100 gives 107.5 / 195 * 10 = 5.51, so step 6. A pointer past either end is clamped
  // to it.
  const qreal along = (bottom - y) / (bottom - top) * steps;
  const int step = std::clamp(static_cast<int>(std::lround(along)), 0, steps);
  return FMinValue + step * FIncrement;
}

QRectF TPictureSlider::ThumbRect() const {
  const QSize size = ThumbSize();
  // Whole pixels, so that the picture is not resampled.
  const QPointF topLeft(std::round(TrackX() - size.width() / 2.0),
                        std::round(PositionOf(FValue) - size.height() / 2.0));
  return QRectF(topLeft, QSizeF(size));
}

int TPictureSlider::DirectionTowards(const QPoint& point) const {
  const QRectF thumb = ThumbRect();
  if (point.y() < thumb.top()) {
    return 1; // the maximum is at the top
  }
  if (point.y() >= thumb.bottom()) {
    return -1;
  }
  return 0;
}

void TPictureSlider::Paint(QPainter& painter) {
  PaintBackground(painter);
  const QColor colour = Color();

  const QSize thumb = ThumbSize();
  const qreal x = TrackX();
  const qreal top = TrackTop();
  const qreal bottom = TrackBottom();

  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(colour.darker(230), 1));
  painter.setBrush(colour.darker(140));
  painter.drawRoundedRect(QRectF(x - 2, top - 2, 4, bottom - top + 4), 2, 2);

  painter.setRenderHint(QPainter::Antialiasing, false);
  const QColor markColour = colour.darker(260);
  const int steps = StepCount();
  for (int step = 0; step <= steps; ++step) {
    const qreal y = std::round(PositionOf(FMinValue + step * FIncrement));
    const int length = (step == 0 || step == steps) ? kLongMark : kShortMark;
    // Marks start beyond the thumb's full width, so it passes between them as it moves.
    const qreal inner = thumb.width() / 2.0 + kGap;
    const qreal ratio = painter.device()->devicePixelRatioF();
    painter.fillRect(DeviceCrisp(QRectF(x - inner - length, y, length, 1), ratio), markColour);
    painter.fillRect(DeviceCrisp(QRectF(x + inner, y, length, 1), ratio), markColour);
  }

  const bool pressedLook = FDragging;
  const QRectF area = ThumbRect();
  const QIcon& icon = pressedLook && !FThumbPressed.isNull() ? FThumbPressed : FThumbNormal;
  if (icon.isNull()) {
    PaintThumb(painter, area, pressedLook);
  } else {
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QPixmap pixmap = icon.pixmap(thumb, ratio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // At its own size: a 27-pixel thumb is 41 pixels at 1.5, not 40.5.
    painter.drawPixmap(DeviceAligned(area.topLeft(), ratio), pixmap);
    if (pressedLook && FThumbPressed.isNull()) {
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0, 0, 0, 70));
      painter.drawEllipse(area);
    }
  }

  if (hasFocus()) {
    PaintFocusFrame(painter, rect());
  }
}

void TPictureSlider::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) {
    return;
  }
  // A left press while one is held means its release was lost on the way.
  CancelPress();
  setFocus(Qt::MouseFocusReason);
  const QPointF position = event->position();
  const QRectF thumb = ThumbRect();
  if (thumb.contains(position)) {
    BeginPress();
    FDragging = true;
    update();
    return;
  }
  FPointer = position.toPoint();
  const int direction = DirectionTowards(FPointer);
  // Beside the thumb but level with it: there is no way to step, so no press is held.
  if (direction == 0) {
    return;
  }
  // Held before the first step: its change handler may open a box that
  // takes the release away.
  BeginPress();
  // Set and started before SetValue as well: if its handler ends the press, StopPointer clears
  // both, whereas a timer started afterwards would go on stepping with no press held.
  FRepeatDirection = direction;
  FRepeatTimer->start();
  SetValue(FValue + direction * FIncrement);
}

// The second press of a double click: deliberately nothing.
void TPictureSlider::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
}

void TPictureSlider::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (FDragging) {
    // The thumb's centre goes to the pointer; where in the thumb it was grabbed is not kept.
    SetValue(ValueAt(event->position().y()));
  } else if (FRepeatDirection != 0) {
    FPointer = event->position().toPoint();
  }
}

void TPictureSlider::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Pressing is false if the press was already lost, and StopPointer has then run through
  // PressLost.
  if (event->button() == Qt::LeftButton && Pressing()) {
    EndPress();
    StopPointer();
  }
}

void TPictureSlider::keyPressEvent(QKeyEvent* event) {
  // The keypad modifier is left out, so the keypad's arrows work like the others.
  const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                               Qt::AltModifier | Qt::MetaModifier);
  if (modifiers == Qt::NoModifier) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
      event->accept();
      SetValue(FValue + FIncrement);
      return;
    case Qt::Key_Down:
    case Qt::Key_Left:
      event->accept();
      SetValue(FValue - FIncrement);
      return;
    case Qt::Key_PageUp:
      event->accept();
      // In whole steps, so that it cannot overflow past the top.
      SetValue(static_cast<int>(std::min<long long>(
          static_cast<long long>(FValue) + static_cast<long long>(FPageIncrement) * FIncrement,
          FMaxValue)));
      return;
    case Qt::Key_PageDown:
      event->accept();
      SetValue(static_cast<int>(std::max<long long>(
          static_cast<long long>(FValue) - static_cast<long long>(FPageIncrement) * FIncrement,
          FMinValue)));
      return;
    case Qt::Key_Home:
      event->accept();
      SetValue(FMinValue);
      return;
    case Qt::Key_End:
      event->accept();
      SetValue(FMaxValue);
      return;
    default:
      break;
    }
  }
  // Taken, so that a key the slider ignores does not scroll the window
  // behind it. Tab still moves the focus: Qt handles it before this.
  event->accept();
}

// Taken and dropped, so that turning the wheel over a slider neither moves
// it nor scrolls the window behind it.
void TPictureSlider::wheelEvent(QWheelEvent* event) {
  event->accept();
}

void TPictureSlider::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void TPictureSlider::focusOutEvent(QFocusEvent* event) {
  TControl::focusOutEvent(event);
  update();
}

void TPictureSlider::PressLost() {
  StopPointer();
}

void TPictureSlider::RepeatStep() {
  if (FRepeatDirection == 0) {
    FRepeatTimer->stop();
    return;
  }
  // Steps pause once the thumb reaches the pointer, but the timer runs on, so moving the pointer
  // further the same way resumes them. Past the other side nothing happens: a held press does not
  // turn round.
  if (DirectionTowards(FPointer) == FRepeatDirection) {
    SetValue(FValue + FRepeatDirection * FIncrement);
  }
}

void TPictureSlider::StopPointer() {
  FRepeatTimer->stop();
  // Zero tells mouseMoveEvent and RepeatStep that no track press is under way.
  FRepeatDirection = 0;
  if (FDragging) {
    FDragging = false;
    update();
  }
}
