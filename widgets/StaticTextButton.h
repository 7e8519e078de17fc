#pragma once

#include <QColor>
#include <QWidget>

// A static text worked as a button: the caption centred horizontally at the
// top of the box, a one-pixel soft edge raised or sunken by BevelInner.
// Click is raised when a left press on it is released over it. It takes no
// focus and no keys.
class TStaticTextButton : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(QColor Color READ Color WRITE SetColor)
  Q_PROPERTY(Bevel BevelInner READ BevelInner WRITE SetBevelInner)
  Q_PROPERTY(int Tag READ Tag WRITE SetTag)

public:
  enum Bevel { bvRaised, bvLowered };
  Q_ENUM(Bevel)

  explicit TStaticTextButton(QWidget* parent = nullptr);

  QString Caption() const;
  void SetCaption(const QString& caption);
  QColor Color() const;
  void SetColor(const QColor& color);
  Bevel BevelInner() const;
  void SetBevelInner(Bevel bevel);
  int Tag() const;
  void SetTag(int tag);

signals:
  void Click();

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  // The second press of a double click counts as a press: two clicks.
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  QString FCaption;
  QColor FColor{0x43, 0x43, 0x43};
  Bevel FBevelInner = bvRaised;
  int FTag = 0;
  bool FPressed = false;
};
