#include "StaticTextButton.h"

#include "Accessible.h"
#include "FocusFrame.h"
#include "Picture.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

TStaticTextButton::TStaticTextButton(QWidget* parent) : TControl(QColor(0x43, 0x43, 0x43), parent) {
  // Reached by Tab, so that the keyboard can stop the motors; a click
  // leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
}

QString TStaticTextButton::Caption() const {
  return FCaption;
}

void TStaticTextButton::SetCaption(const QString& caption) {
  if (caption == FCaption) {
    return;
  }
  FCaption = caption;
  update();
  QAccessibleEvent renamed(this, QAccessible::NameChanged);
  Announce(renamed);
}

void TStaticTextButton::Activate() {
  if (Usable()) {
    emit Click();
  }
}

TStaticTextButton::Bevel TStaticTextButton::BevelInner() const {
  return FBevelInner;
}

void TStaticTextButton::SetBevelInner(Bevel bevel) {
  if (bevel == FBevelInner) {
    return;
  }
  FBevelInner = bevel;
  update();
  AnnounceState(true, false);
}

QString TStaticTextButton::ToolTipText() const {
  const QString& state = Down() ? FTextOn : FTextOff;
  return state.isEmpty() ? FCaption : FCaption + ": " + state;
}

void TStaticTextButton::Paint(QPainter& painter) {
  // The part of the box its container shows: the layout lets the two
  // buttons run past the channel area's bottom, and the edge is drawn where
  // the box is cut, so that the button shows whole.
  QRect box = rect();
  if (const QWidget* container = parentWidget()) {
    box &= container->rect().translated(-pos());
  }
  if (box.isEmpty()) {
    box = rect();
  }
  const bool greyed = !Usable();
  if (greyed) {
    // Greyed, the button's own colour would come out as the grey around it
    // and leave its edge alone: a light face, as a greyed button has.
    painter.fillRect(rect(), palette().color(QPalette::Active, QPalette::Button));
  } else {
    PaintBackground(painter);
  }

  // The soft edge: one pixel, lit from the top left when raised and from the
  // bottom right when sunken.
  // Disabled, the colours of the enabled look, greyed as every kind is.
  const QPalette::ColorGroup group = isEnabled() ? palette().currentColorGroup() : QPalette::Active;
  const QColor light = palette().color(group, QPalette::Light);
  const QColor shadow = palette().color(group, QPalette::Dark);
  const QColor& topLeft = FBevelInner == bvRaised ? light : shadow;
  const QColor& bottomRight = FBevelInner == bvRaised ? shadow : light;
  const qreal ratio = painter.device()->devicePixelRatioF();
  const auto line = [&](const QRect& r, const QColor& colour) {
    painter.fillRect(DeviceCrisp(QRectF(r), ratio), colour);
  };
  line(QRect(box.left(), box.top(), box.width(), 1), topLeft);
  line(QRect(box.left(), box.top(), 1, box.height()), topLeft);
  line(QRect(box.left(), box.bottom(), box.width(), 1), bottomRight);
  line(QRect(box.right(), box.top(), 1, box.height()), bottomRight);

  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(palette().color(group, greyed ? QPalette::ButtonText : QPalette::HighlightedText));
  painter.drawText(box.adjusted(1, 1, -1, -1), Qt::AlignHCenter | Qt::AlignTop, FCaption);

  if (hasFocus()) {
    PaintFocusFrame(painter, box.adjusted(2, 2, -2, -2));
  }
}

void TStaticTextButton::keyPressEvent(QKeyEvent* event) {
  const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                               Qt::AltModifier | Qt::MetaModifier);
  const int key = event->key();
  // Every key is taken, so that one the button ignores does not scroll the
  // window behind it. Tab still moves the focus: Qt handles it before this.
  event->accept();
  // A held key would start and stop the motors over and over.
  if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
      modifiers == Qt::NoModifier && !event->isAutoRepeat() && !Pressing()) {
    Activate();
  }
}

void TStaticTextButton::focusInEvent(QFocusEvent* event) {
  TControl::focusInEvent(event);
  update();
}

void TStaticTextButton::focusOutEvent(QFocusEvent* event) {
  TControl::focusOutEvent(event);
  update();
}

void TStaticTextButton::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) {
    BeginPress();
  }
}

void TStaticTextButton::mouseDoubleClickEvent(QMouseEvent* event) {
  mousePressEvent(event);
}

void TStaticTextButton::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || !Pressing()) {
    return;
  }
  EndPress();
  if (rect().contains(event->position().toPoint())) {
    emit Click();
  }
}
