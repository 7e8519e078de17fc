#include "ChannelPanel.h"

#include <QApplication>
#include <QChildEvent>
#include <QPainter>
#include <QTimer>

namespace {

// Where a control's own focus policy waits while the panel keeps the focus
// out of it.
const char* const kSavedFocusPolicy = "tessaloomSavedFocusPolicy";

bool IsUserInput(QEvent::Type type) {
  switch (type) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
  case QEvent::Wheel:
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
  case QEvent::ShortcutOverride:
  case QEvent::Shortcut:
  case QEvent::ContextMenu:
  case QEvent::HoverEnter:
  case QEvent::HoverMove:
  case QEvent::HoverLeave:
  case QEvent::TabletPress:
  case QEvent::TabletMove:
  case QEvent::TabletRelease:
  case QEvent::TouchBegin:
  case QEvent::TouchUpdate:
  case QEvent::TouchEnd:
  case QEvent::TouchCancel:
  case QEvent::DragEnter:
  case QEvent::DragMove:
  case QEvent::DragLeave:
  case QEvent::Drop:
  case QEvent::InputMethod:
  case QEvent::Gesture:
  case QEvent::NativeGesture:
    return true;
  default:
    return false;
  }
}

// The focus policy cannot be filtered like other input: Qt gives the focus
// on a press before any event filter sees it. So the policy itself is put
// aside while the panel is disabled.
void HoldFocus(QWidget* widget) {
  if (widget->property(kSavedFocusPolicy).isValid()) {
    return;
  }
  widget->setProperty(kSavedFocusPolicy, static_cast<int>(widget->focusPolicy()));
  widget->setFocusPolicy(Qt::NoFocus);
}

void ReleaseFocus(QWidget* widget) {
  const QVariant saved = widget->property(kSavedFocusPolicy);
  if (!saved.isValid()) {
    return;
  }
  widget->setProperty(kSavedFocusPolicy, QVariant());
  widget->setFocusPolicy(static_cast<Qt::FocusPolicy>(saved.toInt()));
}

} // namespace

TChannelPanel::TChannelPanel(QWidget* parent) : TControl(QColor(0x80, 0x80, 0x80), parent) {}

bool TChannelPanel::Enabled() const {
  return FEnabled;
}

void TChannelPanel::SetEnabled(bool enabled) {
  if (enabled == FEnabled) {
    return;
  }
  FEnabled = enabled;
  const auto inside = findChildren<QWidget*>();
  for (QWidget* widget : inside) {
    if (enabled) {
      ReleaseFocus(widget);
    } else {
      HoldFocus(widget);
    }
  }
  if (!enabled) {
    // Their releases will be filtered out from now on.
    for (TControl* control : findChildren<TControl*>()) {
      control->CancelPress();
    }
    MoveFocusOut();
  }
  // Their look and what screen readers are told follow.
  for (TControl* control : findChildren<TControl*>()) {
    control->update();
    control->AnnounceUsable();
  }
}

void TChannelPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintBackground(painter);
}

void TChannelPanel::childEvent(QChildEvent* event) {
  if (event->type() == QEvent::ChildAdded) {
    Watch(event->child());
  }
  QWidget::childEvent(event);
}

bool TChannelPanel::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->isWidgetType()) {
    return QWidget::eventFilter(watched, event);
  }
  auto* widget = static_cast<QWidget*>(watched);
  const QEvent::Type type = event->type();

  if (type == QEvent::ChildAdded) {
    Watch(static_cast<QChildEvent*>(event)->child());
    return false;
  }
  if (!isAncestorOf(widget)) {
    // Moved out of the panel: it is no longer ours to hold.
    Unwatch(widget);
    return false;
  }
  if (FEnabled) {
    return false;
  }
  if (IsUserInput(type)) {
    if (type == QEvent::Wheel) {
      // Passed on untouched, so that a scroll area around the panel scrolls.
      event->ignore();
    } else {
      event->accept();
    }
    return true;
  }
  if (type == QEvent::FocusIn) {
    // Focus set from code, or a control added while disabled: push it out.
    QMetaObject::invokeMethod(this, &TChannelPanel::MoveFocusOut, Qt::QueuedConnection);
    return true;
  }
  return false;
}

void TChannelPanel::Watch(QObject* object) {
  if (!object->isWidgetType()) {
    return;
  }
  object->installEventFilter(this);
  // A widget announced by ChildAdded is still being constructed, and its
  // constructor may still set its focus policy; hold it once it has settled.
  if (!FEnabled) {
    HoldFocusLater();
  }
  for (QObject* child : object->children()) {
    Watch(child);
  }
}

void TChannelPanel::HoldFocusLater() {
  if (FHoldPending) {
    return;
  }
  FHoldPending = true;
  QTimer::singleShot(0, this, [this] {
    FHoldPending = false;
    if (!FEnabled) {
      for (QWidget* widget : findChildren<QWidget*>()) {
        HoldFocus(widget);
      }
    }
  });
}

void TChannelPanel::Unwatch(QWidget* widget) {
  widget->removeEventFilter(this);
  ReleaseFocus(widget);
  for (QWidget* child : widget->findChildren<QWidget*>()) {
    child->removeEventFilter(this);
    ReleaseFocus(child);
  }
}

void TChannelPanel::MoveFocusOut() {
  QWidget* focus = QApplication::focusWidget();
  if (FEnabled || !focus || !isAncestorOf(focus)) {
    return;
  }
  for (QWidget* next = focus->nextInFocusChain(); next && next != focus;
       next = next->nextInFocusChain()) {
    QWidget* target = next;
    while (target->focusProxy()) {
      target = target->focusProxy();
    }
    if (target == this || isAncestorOf(target) || target->window() != focus->window()) {
      continue;
    }
    if ((target->focusPolicy() & Qt::TabFocus) && target->isEnabled() && target->isVisible()) {
      target->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  focus->clearFocus();
}
