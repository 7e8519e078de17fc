#pragma once

#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>

inline QIcon SolidIcon(const QSize& size, const QColor& colour) {
  QPixmap pixmap(size);
  pixmap.fill(colour);
  return QIcon(pixmap);
}

// Shows a top-level window and makes it the active one, so that the focus
// and keys behave as on a desktop.
[[nodiscard]] inline bool ShowActive(QWidget& window) {
  window.show();
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

// One tick of a running timer, at once.
inline void FireTimer(QTimer* timer) {
  if (!timer->isActive()) {
    return;
  }
  QTimerEvent tick(timer->timerId());
  QCoreApplication::sendEvent(timer, &tick);
}
