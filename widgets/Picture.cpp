/*
 * Draws an icon over the whole widget, asking it at each repaint for a pixmap at the device's
 * pixel ratio.
 */
#include "Picture.h"

#include "Accessible.h"

#include <QPainter>
#include <QtPlugin>

// Every .jpg picture at each pixel ratio it was drawn for (see PictureEngine).
Q_IMPORT_PLUGIN(TPictureEnginePlugin)

TPicture::TPicture(QWidget* parent) : QWidget(parent) {
  InstallAccessibleControls();
}

QIcon TPicture::Picture() const {
  return FPicture;
}

void TPicture::SetPicture(const QIcon& icon) {
  FPicture = icon;
  update();
}

void TPicture::paintEvent(QPaintEvent*) {
  if (FPicture.isNull()) {
    return;
  }
  QPainter painter(this);
  // The pixmap can be smaller than the widget, so the draw below stretches it to fill.
  const QPixmap pixmap = FPicture.pixmap(size(), painter.device()->devicePixelRatioF());
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawPixmap(QRectF(rect()), pixmap, QRectF(pixmap.rect()));
}
