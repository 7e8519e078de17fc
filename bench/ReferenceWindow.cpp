// The least a Qt Widgets window like the panel's costs in memory, for the
// running-cost benchmark to show beside the panel's resident size: a main
// window of the given size with a button, the two faces the panel's captions
// are drawn in and one JPEG picture, nothing else.
//
//   tessaloom_reference_window WIDTH HEIGHT PICTURE
//
// It runs until it is ended by a signal; its window is titled "Reference".

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: tessaloom_reference_window WIDTH HEIGHT PICTURE\n");
    return 2;
  }
  const int width = QString(argv[1]).toInt();
  const int height = QString(argv[2]).toInt();
  const QPixmap picture(QString::fromLocal8Bit(argv[3]));
  if (width <= 0 || height <= 0 || picture.isNull()) {
    std::fprintf(stderr, "tessaloom_reference_window: no size or no picture\n");
    return 2;
  }

  QMainWindow window;
  window.setWindowTitle("Reference");
  auto* area = new QWidget;
  auto* column = new QVBoxLayout(area);
  auto* button = new QPushButton("Connect");
  button->setFont(QFont("Liberation Sans", 8));
  column->addWidget(button);
  QFont bold("Liberation Sans", 12);
  bold.setBold(true);
  auto* caption = new QLabel("Start");
  caption->setFont(bold);
  column->addWidget(caption);
  auto* shown = new QLabel;
  shown->setPixmap(picture);
  column->addWidget(shown);
  column->addStretch();
  window.setCentralWidget(area);
  window.resize(width, height);
  window.show();
  return app.exec();
}
