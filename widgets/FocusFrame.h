#pragma once

#include <QPainter>
#include <QPen>
#include <QRect>

// The dotted focus rectangle of the picture controls: a dotted black line over
// a white one, so that it shows on light and on dark pictures alike.
inline void PaintFocusFrame(QPainter& painter, const QRect& rect) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  const QRect frame = rect.adjusted(0, 0, -1, -1);
  painter.setPen(QPen(Qt::white, 1));
  painter.drawRect(frame);
  painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
  painter.drawRect(frame);
  painter.restore();
}
