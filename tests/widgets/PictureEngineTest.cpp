#include "PictureEngine.h"

#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

// The sharper files are read only once a screen at their ratio asks: a
// picture made and drawn at 1x holds none of their pixels.
class PictureEngineTest : public QObject {
  Q_OBJECT

private slots:
  void sharperFilesReadWhenFirstDrawn();
};

namespace {

bool SaveSolid(const QString& file, const QSize& size, const QColor& colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  return image.save(file);
}

} // namespace

void PictureEngineTest::sharperFilesReadWhenFirstDrawn() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString plain = dir.filePath(QStringLiteral("badge.png"));
  const QString sharp = TPictureEngine::FileAt(plain, 2);
  QVERIFY(SaveSolid(plain, QSize(8, 8), Qt::red));
  QVERIFY(SaveSolid(sharp, QSize(16, 16), Qt::green));

  TPictureEngine engine(plain);
  const QPixmap atOne = engine.scaledPixmap(QSize(8, 8), QIcon::Normal, QIcon::Off, 1);
  QCOMPARE(atOne.toImage().pixel(4, 4), QColor(Qt::red).rgb());
  // Changed after the engine was made and drawn at 1x: what 2x shows is
  // what the file holds when 2x first asks.
  QVERIFY(SaveSolid(sharp, QSize(16, 16), Qt::blue));
  const QPixmap atTwo = engine.scaledPixmap(QSize(8, 8), QIcon::Normal, QIcon::Off, 2);
  QCOMPARE(atTwo.size(), QSize(16, 16));
  QCOMPARE(atTwo.toImage().pixel(8, 8), QColor(Qt::blue).rgb());
  // Read once, then kept for that ratio.
  QVERIFY(SaveSolid(sharp, QSize(16, 16), Qt::yellow));
  QCOMPARE(engine.scaledPixmap(QSize(8, 8), QIcon::Normal, QIcon::Off, 2).toImage().pixel(8, 8),
           QColor(Qt::blue).rgb());
}

QTEST_MAIN(PictureEngineTest)
#include "PictureEngineTest.moc"
