#pragma once

#include <QIconEngine>
#include <QList>
#include <QSize>
#include <QString>

// An icon of files at the sizes they were drawn for that holds only their
// names and sizes, read from the headers: each pixmap asked for is read
// from its file then, and not kept. It picks and scales as Qt's own engine
// does for such an icon, which keeps every size it has read. Meant for the
// window icon, whose sizes are all read once per window, to tell the window
// manager, and never drawn by the program.
//
// Given its files before it is handed to a QIcon: QIcon::addFile drops an
// engine that has none yet for one of Qt's own.
class TFileIconEngine : public QIconEngine {
public:
  TFileIconEngine() = default;

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  void addFile(const QString& file, const QSize& size, QIcon::Mode mode,
               QIcon::State state) override;
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
  QString key() const override;
  QIconEngine* clone() const override;
  bool isNull() override;

private:
  struct TFile {
    QString Name;
    QSize Size;
  };
  // The smallest file at least `size` in area, else the largest; null if none.
  const TFile* BestFor(const QSize& size) const;

  QList<TFile> FFiles;
};
