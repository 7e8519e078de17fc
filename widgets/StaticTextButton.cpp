#include "StaticTextButton.h"

#include <QMouseEvent>
#include <QPainter>

TStaticTextButton::TStaticTextButton(QWidget* parent) : TControl(QColor(0x43, 0x43, 0x43), parent) {
  setFocusPolicy(Qt::NoFocus);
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
}

void TStaticTextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect box = rect();
  PaintBackground(painter);

  // The soft edge: one pixel, lit from the top left when raised and from the
  // bottom right when sunken.
  const QColor light = palette().color(QPalette::Light);
  const QColor shadow = palette().color(QPalette::Dark);
  const QColor& topLeft = FBevelInner == bvRaised ? light : shadow;
  const QColor& bottomRight = FBevelInner == bvRaised ? shadow : light;
  painter.fillRect(QRect(box.left(), box.top(), box.width(), 1), topLeft);
  painter.fillRect(QRect(box.left(), box.top(), 1, box.height()), topLeft);
  painter.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), bottomRight);
  painter.fillRect(QRect(box.right(), box.top(), 1, box.height()), bottomRight);

  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(palette().color(QPalette::HighlightedText));
  painter.drawText(box.adjusted(1, 1, -1, -1), Qt::AlignHCenter | Qt::AlignTop, FCaption);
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
