#pragma once

#include <QColor>
#include <QWidget>

// A container whose own Enabled state stops every control inside it from
// reacting (mouse, keys, wheel, focus) without touching the controls' own
// enabled state or their look, unlike QWidget::setEnabled on a parent.
// Disabling it moves the keyboard focus out of it.
class TChannelPanel : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
  Q_PROPERTY(QColor Color READ Color WRITE SetColor)

public:
  explicit TChannelPanel(QWidget* parent = nullptr);

  bool Enabled() const;
  void SetEnabled(bool enabled);
  QColor Color() const;
  void SetColor(const QColor& color);

protected:
  void paintEvent(QPaintEvent* event) override;
  void childEvent(QChildEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Watch(QObject* object);
  void Unwatch(QWidget* widget);
  void HoldFocusLater();
  void MoveFocusOut();

  bool FEnabled = true;
  bool FHoldPending = false;
  QColor FColor{0x80, 0x80, 0x80};
};
