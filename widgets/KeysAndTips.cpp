/*
 * Adds behaviour to existing widgets through event filters instead of subclasses. Each function
 * installs a small filter object that the widget itself owns, so the filter goes when the widget
 * does. A second call on the same widget adds a newer filter that is asked first.
 */
#include "KeysAndTips.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>

namespace {

class TReturnPresses : public QObject {
public:
  explicit TReturnPresses(QAbstractButton* button) : QObject(button), FButton(button) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != FButton || event->type() != QEvent::KeyPress) {
      return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad modifier is masked out, so the keypad's Enter counts as unmodified.
    const auto modifiers = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                               Qt::AltModifier | Qt::MetaModifier);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        modifiers != Qt::NoModifier) {
      return false;
    }
    // A repeat gives no click but is still swallowed below, so it does not travel on to the
    // button.
    if (!key->isAutoRepeat()) {
      QMetaObject::invokeMethod(FButton, &QAbstractButton::click, Qt::QueuedConnection);
    }
    event->accept();
    return true;
  }

private:
  QAbstractButton* FButton;
};

class TLiveToolTip : public QObject {
public:
  TLiveToolTip(QWidget* widget, std::function<QString()> text)
      : QObject(widget), FWidget(widget), FText(std::move(text)) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != FWidget || event->type() != QEvent::ToolTip) {
      return false;
    }
    const QString text = FText ? FText() : QString();
    if (text.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, FWidget);
    }
    // Handled even when the text is empty, so the widget's own toolTip property does not show in
    // its place.
    return true;
  }

private:
  QWidget* FWidget;
  std::function<QString()> FText;
};

} // namespace

void PressOnReturn(QAbstractButton* button) {
  button->installEventFilter(new TReturnPresses(button));
}

void SetLiveToolTip(QWidget* widget, std::function<QString()> text) {
  widget->installEventFilter(new TLiveToolTip(widget, std::move(text)));
}
