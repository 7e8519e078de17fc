/*
 * Shared behaviour of the controls: whether input is taken, the greyed look, tool tips, and the
 * life of a press. paintEvent sends the subclass's Paint straight to the screen or, for an
 * unusable control, through an image that GreyOut recolours. A press lasts from BeginPress to
 * EndPress, and the top-level window is filtered meanwhile. Hiding, disabling, losing the focus or
 * a blocked window ends it through CancelPress, which tells the subclass by PressLost.
 */
#include "Control.h"

#include "Accessible.h"

#include <QAccessible>
#include <QEvent>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QToolTip>

TControl::TControl(const QColor& color, QWidget* parent) : QWidget(parent), FColor(color) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  InstallAccessibleControls();
}

bool TControl::Usable() const {
  if (!isEnabled()) {
    return false;
  }
  // Starts at the control itself, so a panel that passes no input is unusable too, along with the
  // controls inside it.
  for (const QWidget* w = this; w; w = w->parentWidget()) {
    const auto* control = qobject_cast<const TControl*>(w);
    if (control && !control->PassesInput()) {
      return false;
    }
  }
  return true;
}

void TControl::GreyOut(QImage& image) {
  // Colours must not be premultiplied here, or the added 0x60 could exceed the alpha of a
  // translucent pixel.
  if (image.format() != QImage::Format_ARGB32) {
    image.convertTo(QImage::Format_ARGB32);
  }
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Halved contrast around a light grey: black becomes 0x60, white 0xDF,
      // the columns' silver stays silver.
      const int grey = qGray(line[x]) / 2 + 0x60;
      line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
    }
  }
}

void TControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (Usable()) {
    Paint(painter);
    return;
  }
  const qreal ratio = painter.device()->devicePixelRatioF();
  // Sized in device pixels to stay sharp: 100 by 40 at a ratio of 1.5 gives 150 by 60.
  QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  {
    // The block ends this painter before GreyOut converts and rewrites the image.
    QPainter offscreen(&image);
    Paint(offscreen);
  }
  GreyOut(image);
  painter.drawImage(QPointF(0, 0), image);
}

void TControl::AnnounceState(bool checked, bool disabled) {
  // In this event a set flag means that the state changed, not its new value, which listeners read
  // from the control's interface.
  QAccessible::State changed;
  changed.checked = checked;
  changed.disabled = disabled;
  QAccessibleStateChangeEvent event(this, changed);
  Announce(event);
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
  // Ended first, so that a further cancel set off by PressLost finds no press and returns.
  EndPress();
  PressLost();
}

bool TControl::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const QString text = ToolTipText();
    if (text.isEmpty()) {
      QToolTip::hideText();
      // Ignored, so that Qt offers the tip to the parent widget.
      event->ignore();
    } else {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, this);
    }
    return true;
  }
  return QWidget::event(event);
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
  // The window's events are observed and not swallowed, so the window still gets them.
  return QWidget::eventFilter(watched, event);
}
