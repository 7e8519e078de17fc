#include "PictureSwitch.h"

#include "Accessible.h"
#include "FocusFrame.h"
#include "Picture.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The built-in off-picture: a plain rocker switch rocked to off, without a
// lamp. Drawn in vectors so that it is sharp at any pixel ratio; it fills a
// 2:3 box centred in the given area.
void PaintRockerOff(QPainter& painter, const QRectF& area) {
  qreal w = area.width() * 0.8;
  qreal h = w * 1.5;
  if (h > area.height() * 0.9) {
    h = area.height() * 0.9;
    w = h / 1.5;
  }
  if (w < 4 || h < 6) {
    return;
  }
  QRectF bezel(0, 0, w, h);
  bezel.moveCenter(area.center());

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);

  const qreal line = qMax<qreal>(1.0, w / 24.0);
  QLinearGradient bezelFill(bezel.topLeft(), bezel.bottomRight());
  bezelFill.setColorAt(0.0, QColor(0x5A, 0x5A, 0x5A));
  bezelFill.setColorAt(1.0, QColor(0x26, 0x26, 0x26));
  painter.setPen(QPen(QColor(0x18, 0x18, 0x18), line));
  painter.setBrush(bezelFill);
  painter.drawRoundedRect(bezel.adjusted(line / 2, line / 2, -line / 2, -line / 2), w * 0.14,
                          w * 0.14);

  // The paddle, rocked so that its upper half stands out towards the light
  // and its lower half is pressed in.
  const qreal inset = w * 0.16;
  const QRectF paddle = bezel.adjusted(inset, inset, -inset, -inset);
  QLinearGradient paddleFill(paddle.topLeft(), paddle.bottomLeft());
  paddleFill.setColorAt(0.0, QColor(0xEE, 0xEE, 0xEE));
  paddleFill.setColorAt(0.47, QColor(0xB4, 0xB4, 0xB4));
  paddleFill.setColorAt(0.53, QColor(0x6A, 0x6A, 0x6A));
  paddleFill.setColorAt(1.0, QColor(0x8E, 0x8E, 0x8E));
  painter.setPen(QPen(QColor(0x30, 0x30, 0x30), line * 0.75));
  painter.setBrush(paddleFill);
  painter.drawRoundedRect(paddle, w * 0.06, w * 0.06);

  // The "O" on the pressed half.
  const qreal ring = paddle.width() * 0.32;
  QRectF mark(0, 0, ring, ring);
  mark.moveCenter(QPointF(paddle.center().x(), paddle.top() + paddle.height() * 0.75));
  painter.setPen(QPen(QColor(0x3C, 0x3C, 0x3C), line));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(mark);

  painter.restore();
}

QRect CentredIn(const QRect& area, const QSize& size) {
  return QRect(QPoint(area.left() + (area.width() - size.width()) / 2,
                      area.top() + (area.height() - size.height()) / 2),
               size);
}

} // namespace

TPictureSwitch::TPictureSwitch(QWidget* parent) : TControl(QColor(0xC0, 0xC0, 0xC0), parent) {
  // Not ClickFocus: Qt would give the focus on any button, and only the
  // left one may.
  setFocusPolicy(Qt::TabFocus);
}

bool TPictureSwitch::StateOn() const {
  return FStateOn;
}

void TPictureSwitch::SetStateOn(bool on) {
  // Code has settled the state, even to the one it shows; a press under way
  // no longer owns it.
  FRevertPending = false;
  if (on == FStateOn) {
    return;
  }
  Toggle();
}

QIcon TPictureSwitch::GlyphOn() const {
  return FGlyphOn;
}

void TPictureSwitch::SetGlyphOn(const QIcon& icon) {
  FGlyphOn = icon;
  updateGeometry();
  update();
}

QIcon TPictureSwitch::GlyphOff() const {
  return FGlyphOff;
}

void TPictureSwitch::SetGlyphOff(const QIcon& icon) {
  FGlyphOff = icon;
  updateGeometry();
  update();
}

void TPictureSwitch::SetTextOn(const QString& text) {
  FTextOn = text;
}

void TPictureSwitch::SetTextOff(const QString& text) {
  FTextOff = text;
}

QString TPictureSwitch::StateText() const {
  const QString& text = FStateOn ? FTextOn : FTextOff;
  if (!text.isEmpty()) {
    return text;
  }
  return FStateOn ? QStringLiteral("on") : QStringLiteral("off");
}

QString TPictureSwitch::ToolTipText() const {
  return accessibleName().isEmpty() ? QString() : accessibleName() + ": " + StateText();
}

void TPictureSwitch::Activate() {
  if (Pressing() || !Usable()) {
    return;
  }
  Toggle();
  emit Click();
}

QSize TPictureSwitch::sizeHint() const {
  const QSize limit(1024, 1024);
  QSize hint;
  if (!FGlyphOn.isNull()) {
    hint = hint.expandedTo(FGlyphOn.actualSize(limit));
  }
  if (!FGlyphOff.isNull()) {
    hint = hint.expandedTo(FGlyphOff.actualSize(limit));
  }
  return hint.isEmpty() ? QSize(32, 48) : hint;
}

void TPictureSwitch::Toggle() {
  FStateOn = !FStateOn;
  update();
  AnnounceState(true, false);
  if (FTextOn != FTextOff) {
    QAccessibleEvent described(this, QAccessible::DescriptionChanged);
    Announce(described);
    // Orca 43 speaks neither a changed description from Qt 6.4 nor more
    // than "checked" for a check box: the words are said aloud, where the
    // user is.
    if (hasFocus()) {
      Say(this, StateText());
    }
  }
}

void TPictureSwitch::Paint(QPainter& painter) {
  PaintBackground(painter);

  const QIcon& glyph = FStateOn ? FGlyphOn : FGlyphOff;
  if (!glyph.isNull()) {
    const QSize size = glyph.actualSize(this->size());
    const qreal ratio = painter.device()->devicePixelRatioF();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawPixmap(DeviceAligned(CentredIn(rect(), size).topLeft(), ratio),
                       glyph.pixmap(size, ratio));
  } else if (!FStateOn) {
    // Same size as the on-picture, so that the two line up.
    const QSize size = FGlyphOn.isNull() ? this->size() : FGlyphOn.actualSize(this->size());
    PaintRockerOff(painter, CentredIn(rect(), size));
  }

  if (hasFocus()) {
    PaintFocusFrame(painter, rect());
  }
}

void TPictureSwitch::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) {
    return;
  }
  // A left press while one is held means its release was lost on the way.
  CancelPress();
  setFocus(Qt::MouseFocusReason);
  BeginPress();
  FRevertPending = true;
  Toggle();
}

// The second press of a double click arrives as this event; it is a press
// like the first, so a double click is two clicks.
void TPictureSwitch::mouseDoubleClickEvent(QMouseEvent* event) {
  mousePressEvent(event);
}

void TPictureSwitch::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || !Pressing()) {
    return;
  }
  EndPress();
  const bool revert = FRevertPending;
  FRevertPending = false;
  if (rect().contains(event->position().toPoint())) {
    emit Click();
  } else if (revert) {
    // No click reaches the handlers, so the switch must not keep a state the
    // box was never sent.
    Toggle();
  }
}

// Every key is taken, so that one the switch ignores does not scroll the
// window behind it. Tab still moves the focus: Qt handles it before this.
void TPictureSwitch::keyPressEvent(QKeyEvent* event) {
  event->accept();
  const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                               Qt::AltModifier | Qt::MetaModifier);
  const int key = event->key();
  // A held key would flood the box with commands; one toggle per press.
  if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
      modifiers == Qt::NoModifier && !event->isAutoRepeat()) {
    Activate();
  }
}

void TPictureSwitch::PressLost() {
  if (FRevertPending) {
    FRevertPending = false;
    Toggle();
  }
}
