/*
 * An icon engine that remembers only the name and size of each file and decodes the picture when a
 * pixmap is asked for. Every request first picks the best file by area; the pixmap is then shrunk
 * if it is too large, and painting asks for it in device pixels. Mode and state do not affect the
 * choice.
 */
#include "FileIconEngine.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <memory>

namespace {

// By the name's suffix only. Left to guess, a reader for a format Qt has
// built in (.png) first loads every image format plugin to ask it.
std::unique_ptr<QImageReader> ReaderFor(const QString& file) {
  // Lower-casing makes "A.PNG" read as png. With detection off, a file whose content doesn't fit
  // its suffix fails to read.
  auto reader = std::make_unique<QImageReader>(file, QFileInfo(file).suffix().toLower().toLatin1());
  reader->setAutoDetectImageFormat(false);
  return reader;
}

qint64 Area(const QSize& size) {
  // Widened before multiplying, so large sizes do not overflow an int.
  return qint64(size.width()) * size.height();
}

} // namespace

void TFileIconEngine::addFile(const QString& file, const QSize&, QIcon::Mode, QIcon::State) {
  const QSize size = ReaderFor(file)->size();
  // A file whose size can't be read is left out, so it can't be chosen later.
  if (!size.isEmpty())
    FFiles.push_back({file, size});
}

// Prefers the smallest file that covers the wanted area, else the largest. For 24 by 24 (576)
// among squares of 16, 32 and 64, 32 replaces 16 because 256 is too small, and 64 loses because
// 1024 already suffices. The pointer leads into FFiles, so adding a file may invalidate it.
const TFileIconEngine::TFile* TFileIconEngine::BestFor(const QSize& size) const {
  const qint64 wanted = Area(size);
  const TFile* best = nullptr;
  for (const TFile& file : FFiles) {
    if (!best) {
      best = &file;
      continue;
    }
    const qint64 a = Area(file.Size);
    const qint64 b = Area(best->Size);
    // On a tie the later file, as Qt's engine does.
    const bool bothBigEnough = std::min(a, b) >= wanted;
    if (bothBigEnough ? a <= b : a >= b)
      best = &file;
  }
  return best;
}

QSize TFileIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
  const TFile* file = BestFor(size);
  if (!file)
    return {};
  QSize actual = file->Size;
  // Only ever shrinks: 48 by 32 asked for at 24 by 24 gives 24 by 16, while a smaller picture
  // keeps its size.
  if (actual.width() > size.width() || actual.height() > size.height())
    actual.scale(size, Qt::KeepAspectRatio);
  return actual;
}

QPixmap TFileIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
  const TFile* file = BestFor(size);
  if (!file)
    return {};
  QPixmap pixmap = QPixmap::fromImage(ReaderFor(file->Name)->read());
  const QSize actual = actualSize(size, mode, state);
  if (!pixmap.isNull() && pixmap.size() != actual)
    pixmap = pixmap.scaled(actual, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return pixmap;
}

void TFileIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                            QIcon::State state) {
  const qreal scale = painter->device()->devicePixelRatioF();
  const QPixmap pixmap = this->pixmap((QSizeF(rect.size()) * scale).toSize(), mode, state);
  painter->drawPixmap(rect, pixmap);
}

QList<QSize> TFileIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
  QList<QSize> sizes;
  for (const TFile& file : FFiles)
    sizes.push_back(file.Size);
  return sizes;
}

QString TFileIconEngine::key() const {
  return QStringLiteral("TFileIconEngine");
}

QIconEngine* TFileIconEngine::clone() const {
  return new TFileIconEngine(*this);
}

bool TFileIconEngine::isNull() {
  return FFiles.isEmpty();
}
