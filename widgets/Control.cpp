#include "Control.h"

#include <QEvent>
#include <QPainter>

TControl::TControl(const QColor& color, QWidget* parent) : QWidget(parent), FColor(color) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QColor TControl::Color() const {
  return FColor;
}

void TControl::SetColor(const QColor& color) {
  if (color == FColor) {
    return;
  }
  FColor = color;
  update();
}

int TControl::Tag() const {
  return FTag;
}

void TControl::SetTag(int tag) {
  FTag = tag;
}

void TControl::PaintBackground(QPainter& painter) const {
  painter.fillRect(rect(), FColor);
}

void TControl::BeginPress() {
  FPressing = true;
  // A modal box or a closing window says so to the window, not to us.
  if (QWidget* top = window(); top != this && top != FWatched) {
    if (FWatched) {
      FWatched->removeEventFilter(this);
    }
    FWatched = top;
    top->installEventFilter(this);
  }
}

void TControl::EndPress() {
  FPressing = false;
  if (FWatched) {
    FWatched->removeEventFilter(this);
    FWatched = nullptr;
  }
}

void TControl::CancelPress() {
  if (!FPressing) {
    return;
  }
  EndPress();
  PressLost();
}

void TControl::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange && !isEnabled()) {
    CancelPress();
  }
  QWidget::changeEvent(event);
}

void TControl::hideEvent(QHideEvent* event) {
  CancelPress();
  QWidget::hideEvent(event);
}

void TControl::focusOutEvent(QFocusEvent* event) {
  CancelPress();
  QWidget::focusOutEvent(event);
}

bool TControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FWatched) {
    switch (event->type()) {
    case QEvent::WindowBlocked:
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
    case QEvent::Close:
      CancelPress();
      break;
    default:
      break;
    }
  }
  return QWidget::eventFilter(watched, event);
}
