#pragma once

#include <QIcon>
#include <QPointF>
#include <QWidget>

// `logical` moved to the nearest whole device pixel at `ratio`, so that a
// picture drawn for that ratio lands on the screen's pixels unresampled.
inline QPointF DeviceAligned(const QPointF& logical, qreal ratio) {
  return QPointF(qRound(logical.x() * ratio) / ratio, qRound(logical.y() * ratio) / ratio);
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
