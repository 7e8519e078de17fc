#include "PictureEngine.h"

#include <QFile>
#include <QIconEnginePlugin>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace {

// The ratio a file name says it was drawn for ("name@1.5x.jpg"), or 0.
qreal RatioInName(const QString& file) {
  const int dot = file.lastIndexOf(QLatin1Char('.'));
  const int at = file.lastIndexOf(QLatin1Char('@'));
  if (at < 0 || dot < at || file.at(dot - 1) != QLatin1Char('x')) {
    return 0;
  }
  bool ok = false;
  const qreal ratio = file.mid(at + 1, dot - 1 - at - 1).toDouble(&ok);
  return ok && ratio > 0 ? ratio : 0;
}

} // namespace

TPictureEngine::TPictureEngine(const QString& file) {
  addFile(file, QSize(), QIcon::Normal, QIcon::Off);
}

const std::vector<qreal>& TPictureEngine::Ratios() {
  static const std::vector<qreal> ratios{1.5, 2};
  return ratios;
}

QString TPictureEngine::FileAt(const QString& file, qreal ratio) {
  int dot = file.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) {
    dot = file.size();
  }
  QString named = file;
  return named.insert(dot, QStringLiteral("@%1x").arg(ratio));
}

void TPictureEngine::addFile(const QString& file, const QSize&, QIcon::Mode, QIcon::State) {
  // One picture per engine: the layout gives each state an icon of its own.
  if (const qreal named = RatioInName(file); named > 0) {
    Add(file, named);
    return;
  }
  Add(file, 1);
  for (const qreal ratio : Ratios()) {
    const QString beside = FileAt(file, ratio);
    if (QFile::exists(beside)) {
      Add(beside, ratio);
    }
  }
}

void TPictureEngine::Add(const QString& file, qreal ratio) {
  for (const TSource& source : FSources) {
    if (source.Ratio == ratio) {
      return;
    }
  }
  QImageReader reader(file);
  const QSize pixels = reader.size();
  if (pixels.isEmpty()) {
    return;
  }
  FSources.push_back({ratio, file, pixels, {}});
  std::sort(FSources.begin(), FSources.end(),
            [](const TSource& a, const TSource& b) { return a.Ratio < b.Ratio; });
}

const QImage& TPictureEngine::Decoded(TSource& source) {
  if (source.Image.isNull() && !source.File.isEmpty()) {
    QImageReader reader(source.File);
    source.Image = reader.read();
    // Set by the pixels' size, not by what Qt guesses from the name.
    source.Image.setDevicePixelRatio(1);
    // Read once: a file that fails stays null rather than being read again
    // at every repaint.
    source.File.clear();
  }
  return source.Image;
}

QSize TPictureEngine::BaseSize() const {
  if (FSources.empty()) {
    return {};
  }
  const TSource& first = FSources.front();
  return (QSizeF(first.Pixels) / first.Ratio).toSize();
}

QSize TPictureEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
  const QSize base = BaseSize();
  if (base.isEmpty() || (base.width() <= size.width() && base.height() <= size.height())) {
    return base;
  }
  return base.scaled(size, Qt::KeepAspectRatio);
}

QPixmap TPictureEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
  return scaledPixmap(size, mode, state, 1);
}

QPixmap TPictureEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                                     qreal scale) {
  const QSize logical = actualSize(size, mode, state);
  if (logical.isEmpty() || scale <= 0) {
    return {};
  }
  const QSize pixels = (QSizeF(logical) * scale).toSize();
  // The file drawn for this ratio if there is one, else the next sharper.
  TSource* pick = &FSources.back();
  for (TSource& source : FSources) {
    if (source.Pixels.width() >= pixels.width() && source.Pixels.height() >= pixels.height()) {
      pick = &source;
      break;
    }
  }
  QImage image = Decoded(*pick);
  if (image.isNull()) {
    return {};
  }
  if (image.size() != pixels) {
    image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(scale);
  return pixmap;
}

void TPictureEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                           QIcon::State state) {
  const qreal scale = painter->device()->devicePixelRatioF();
  const QPixmap pixmap = scaledPixmap(rect.size(), mode, state, scale);
  painter->drawPixmap(rect, pixmap);
}

QList<QSize> TPictureEngine::availableSizes(QIcon::Mode, QIcon::State) {
  if (FSources.empty()) {
    return {};
  }
  return {BaseSize()};
}

QString TPictureEngine::key() const {
  return QStringLiteral("TPictureEngine");
}

QIconEngine* TPictureEngine::clone() const {
  return new TPictureEngine(*this);
}

bool TPictureEngine::isNull() {
  return FSources.empty();
}

// QIcon looks up an engine by the file's suffix among the icon engine
// plugins; this one is linked in, not loaded.
class TPictureEnginePlugin : public QIconEnginePlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QIconEngineFactoryInterface" FILE "PictureEngine.json")

public:
  QIconEngine* create(const QString& file) override { return new TPictureEngine(file); }
};

#include "PictureEngine.moc"
