#pragma once

#include <QIcon>
#include <QWidget>

// A fixed picture scaled to the widget's size, sharp on high-DPI screens
// because the icon brings @2x files along.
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
