#pragma once

#include <QIcon>
#include <QPointF>
#include <QRectF>
#include <QWidget>

// `logical` moved to the nearest whole device pixel at `ratio`, so that a
// picture drawn for that ratio lands on the screen's pixels unresampled.
inline QPointF DeviceAligned(const QPointF& logical, qreal ratio) {
  return QPointF(qRound(logical.x() * ratio) / ratio, qRound(logical.y() * ratio) / ratio);
}

// A line or box of `logical` pixels snapped to whole device pixels at
// `ratio`, each edge to the nearest, and at least one device pixel thick:
// at 1.5, every one-pixel line is two device pixels, not one or two.
inline QRectF DeviceCrisp(const QRectF& logical, qreal ratio) {
  const qreal left = qRound(logical.left() * ratio);
  const qreal top = qRound(logical.top() * ratio);
  const qreal width = qMax(1, qRound(logical.width() * ratio));
  const qreal height = qMax(1, qRound(logical.height() * ratio));
  return QRectF(left / ratio, top / ratio, width / ratio, height / ratio);
}

// A fixed picture scaled to the widget's size, sharp on high-DPI screens
// because the icon brings the files drawn for other ratios along.
class TPicture : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QIcon Picture READ Picture WRITE SetPicture)

public:
  explicit TPicture(QWidget* parent = nullptr);

  QIcon Picture() const;
  void SetPicture(const QIcon& icon);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QIcon FPicture;
};
