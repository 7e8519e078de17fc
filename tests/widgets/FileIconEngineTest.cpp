/*
 * Compares an icon drawn from files on demand with one from Qt's own engine over the same files.
 * initTestCase writes the pictures once and hands every file to both icons, and sameAsQtsOwn then
 * asks the two for the same size and ratio, row by row. The other tests build engines of their own
 * on files with other names in the same directory, so the shared icons are not disturbed.
 */
#include "FileIconEngine.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

// The window icon read file by file must give the window manager what Qt's
// own engine, holding every size, gives it: the same pick, the same scaling.
class FileIconEngineTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void sameAsQtsOwn_data();
  void sameAsQtsOwn();
  void holdsNoPixels();
  void unreadableFilesLeaveNoSize();

private:
  // Declared before the icons, so it is destroyed after them and the files last as long as the
  // icons may read them.
  QTemporaryDir FDir;
  QIcon FOwn;
  QIcon FFromFiles;
};

void FileIconEngineTest::initTestCase() {
  QVERIFY(FDir.isValid());
  // Added out of order, with a wide one, so that the pick cannot lean on
  // the order or on squares.
  auto* files = new TFileIconEngine;
  const QList<QSize> sizes{{48, 48}, {16, 16}, {256, 256}, {24, 24}, {64, 32}, {128, 128}};
  for (const QSize& size : sizes) {
    QImage image(size, QImage::Format_ARGB32);
    // A pattern that shows any resampling, and differs for every size.
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x)
        image.setPixel(x, y,
                       qRgba((x * 37 + size.width()) & 255, (y * 53) & 255, ((x ^ y) * 11) & 255,
                             128 + ((x + y) & 127)));
    const QString file =
        FDir.filePath(QStringLiteral("icon_%1x%2.png").arg(size.width()).arg(size.height()));
    QVERIFY(image.save(file));
    FOwn.addFile(file, size);
    files->addFile(file, size, QIcon::Normal, QIcon::Off);
  }
  // The QIcon takes ownership of the engine, which is why it is made with a bare new and not
  // deleted here.
  FFromFiles = QIcon(files);
}

void FileIconEngineTest::sameAsQtsOwn_data() {
  QTest::addColumn<QSize>("size");
  QTest::addColumn<qreal>("ratio");
  QTest::newRow("exact") << QSize(24, 24) << 1.0;
  QTest::newRow("between: the next larger, scaled down") << QSize(22, 22) << 1.0;
  QTest::newRow("smaller than all") << QSize(8, 8) << 1.0;
  QTest::newRow("larger than all: the largest, not scaled up") << QSize(512, 512) << 1.0;
  // 40 by 40 is 1600 pixels; the wide picture has 2048 and the 48 by 48 one 2304. By area the wide
  // one is the nearest that is big enough, though it has only 32 rows.
  QTest::newRow("the wide one's area") << QSize(40, 40) << 1.0;
  // 16 at ratio 1.5 is 24 device pixels, a size that has a file; 22 in the next row becomes 33,
  // which has none.
  QTest::newRow("1.5: exact at the ratio") << QSize(16, 16) << 1.5;
  QTest::newRow("1.5: between") << QSize(22, 22) << 1.5;
  QTest::newRow("2: exact at the ratio") << QSize(128, 128) << 2.0;
  QTest::newRow("2: past the largest") << QSize(256, 256) << 2.0;
}

void FileIconEngineTest::sameAsQtsOwn() {
  QFETCH(QSize, size);
  QFETCH(qreal, ratio);
  QCOMPARE(FFromFiles.availableSizes(), FOwn.availableSizes());
  const QPixmap own = FOwn.pixmap(size, ratio);
  const QPixmap fromFiles = FFromFiles.pixmap(size, ratio);
  QCOMPARE(fromFiles.size(), own.size());
  QCOMPARE(fromFiles.devicePixelRatio(), own.devicePixelRatio());
  QCOMPARE(fromFiles.toImage().convertToFormat(QImage::Format_ARGB32),
           own.toImage().convertToFormat(QImage::Format_ARGB32));
}

// What it saves: the pixels are read when asked for, and not kept.
void FileIconEngineTest::holdsNoPixels() {
  const QString name = FDir.filePath(QStringLiteral("changing.png"));
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QVERIFY(image.save(name));
  auto* files = new TFileIconEngine;
  files->addFile(name, QSize(32, 32), QIcon::Normal, QIcon::Off);
  const QIcon icon(files);
  QCOMPARE(icon.pixmap(QSize(32, 32), 1.0).toImage().pixel(5, 5), QColor(Qt::red).rgb());
  // Same name, new content: a red pixel below would mean that the first reading had been kept.
  image.fill(Qt::blue);
  QVERIFY(image.save(name));
  QCOMPARE(icon.pixmap(QSize(32, 32), 1.0).toImage().pixel(5, 5), QColor(Qt::blue).rgb());
}

void FileIconEngineTest::unreadableFilesLeaveNoSize() {
  const QString broken = FDir.filePath(QStringLiteral("broken.png"));
  QFile file(broken);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("not a picture");
  file.close();
  auto* files = new TFileIconEngine;
  files->addFile(broken, QSize(16, 16), QIcon::Normal, QIcon::Off);
  files->addFile(FDir.filePath(QStringLiteral("missing.png")), QSize(16, 16), QIcon::Normal,
                 QIcon::Off);
  const QIcon icon(files);
  // The size given to addFile is not enough by itself: neither a file that does not decode nor one
  // that does not exist may leave an entry behind.
  QVERIFY(icon.isNull());
  QCOMPARE(icon.availableSizes(), QList<QSize>());
  QVERIFY(icon.pixmap(QSize(16, 16)).isNull());
}

QTEST_MAIN(FileIconEngineTest)
#include "FileIconEngineTest.moc"
