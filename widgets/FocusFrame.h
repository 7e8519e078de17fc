#pragma once

#include <QPainter>
#include <QPen>
#include <QRect>

// The focus rectangle of the picture controls and the static-text buttons:
// two pixels wide, black dashes on white, so that it shows on light, dark
// and coloured pictures and faces alike (the orange "Unlock" among them).
inline void PaintFocusFrame(QPainter& painter, const QRect& rect) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  // A two-pixel pen straddles its line: one pixel in, the ring stays inside.
  const QRectF frame = QRectF(rect).adjusted(1, 1, -1, -1);
  painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.drawRect(frame);
  painter.setPen(QPen(Qt::black, 2, Qt::DashLine, Qt::FlatCap, Qt::MiterJoin));
  painter.drawRect(frame);
  painter.restore();
}
