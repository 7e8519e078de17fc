#pragma once

#include <QIconEngine>
#include <QImage>
#include <vector>

// The window's pictures at every pixel ratio they were drawn for. Beside
// each picture file "name.jpg" (1x) may lie "name@1.5x.jpg" and
// "name@2x.jpg", drawn for those ratios; a screen at one of them gets that
// file's pixels as they are, and any other ratio the next sharper file,
// scaled down (or the sharpest, scaled up). Qt's own engine knows only whole
// ratios, and only the one of the screen at the time the icon is made.
//
// QIcon uses it for every .jpg file it is given, the layout's included, once
// the control kinds are linked in.
class TPictureEngine : public QIconEngine {
public:
  TPictureEngine() = default;
  explicit TPictureEngine(const QString& file);

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override;
  void addFile(const QString& file, const QSize& size, QIcon::Mode mode,
               QIcon::State state) override;
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
  QString key() const override;
  QIconEngine* clone() const override;
  bool isNull() override;

  // The ratios a picture file is looked for at, beside the plain one.
  static const std::vector<qreal>& Ratios();
  // "name@1.5x.jpg" for "name.jpg" at 1.5.
  static QString FileAt(const QString& file, qreal ratio);

private:
  struct TSource {
    qreal Ratio;
    QString File;
    // From the file's header; the pixels are read the first time they are
    // drawn, so a screen at 1x never holds the sharper files' pixels.
    QSize Pixels;
    QImage Image;
  };
  void Add(const QString& file, qreal ratio);
  // The picture's size at 1x.
  QSize BaseSize() const;
  // The source's pixels, read on first use; null if the file cannot be read.
  static const QImage& Decoded(TSource& source);

  // Sorted by ratio.
  std::vector<TSource> FSources;
};
