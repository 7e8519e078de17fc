#include "SensorPlacement.h"

#include "Main.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <span>

namespace {

int Area(const QRect& rect) {
  return rect.isEmpty() ? 0 : rect.width() * rect.height();
}

// A window frame's margins, from a window that has a frame; none before a
// window manager has framed it.
QMargins FrameMargins(const QWidget& window) {
  const QRect inside = window.geometry();
  const QRect frame = window.frameGeometry();
  return {inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
          frame.bottom() - inside.bottom()};
}

// Once a window manager frames a window placed before it had a frame, moves
// it so that the frame, too, is wholly on its screen.
class TFrameRefit : public QObject {
public:
  static constexpr const char* Name = "FrameRefit";
  explicit TFrameRefit(QWidget& window) : QObject(&window), FWindow(window) {
    setObjectName(Name);
    window.installEventFilter(this);
  }
  void Arm() { FArmed = true; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &FWindow && FArmed &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize) && FWindow.isVisible() &&
        FWindow.frameGeometry() != FWindow.geometry()) {
      FArmed = false;
      if (const QScreen* screen = FWindow.screen()) {
        const QRect frame = FWindow.frameGeometry();
        const QRect fitted = FitOnScreen(frame, screen->availableGeometry());
        if (fitted != frame) {
          FWindow.resize(FWindow.size() - (frame.size() - fitted.size()));
          FWindow.move(fitted.topLeft());
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }

private:
  QWidget& FWindow;
  bool FArmed = false;
};

bool OnAScreen(const QRect& frame) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  return std::any_of(screens.begin(), screens.end(), [&](const QScreen* screen) {
    return screen->availableGeometry().contains(frame);
  });
}

enum TSide { Right, Left, Below, Above };
constexpr TSide Sides[] = {Right, Left, Below, Above};

// The room on one side of `first`, within `available`.
QRect RoomOn(TSide side, const QRect& first, const QRect& available, int gap) {
  const int top = available.top(), bottom = available.bottom();
  const int left = available.left(), right = available.right();
  switch (side) {
  case Right:
    return QRect(QPoint(first.right() + 1 + gap, top), QPoint(right, bottom));
  case Left:
    return QRect(QPoint(left, top), QPoint(first.left() - 1 - gap, bottom));
  case Below:
    return QRect(QPoint(left, first.bottom() + 1 + gap), QPoint(right, bottom));
  case Above:
    break;
  }
  return QRect(QPoint(left, top), QPoint(right, first.top() - 1 - gap));
}

bool Holds(const QRect& room, const QSize& size) {
  return room.width() >= size.width() && room.height() >= size.height();
}

// A window of at most `most` in `room`, against the side of `first` that
// faces it and level with `first` where the room allows.
QRect PlacedIn(TSide side, const QRect& room, const QRect& first, const QSize& most) {
  const QSize size = most.boundedTo(room.size());
  int x = std::clamp(first.left(), room.left(), room.right() + 1 - size.width());
  int y = std::clamp(first.top(), room.top(), room.bottom() + 1 - size.height());
  if (side == Right) {
    x = room.left();
  } else if (side == Left) {
    x = room.right() + 1 - size.width();
  } else if (side == Below) {
    y = room.top();
  } else {
    y = room.bottom() + 1 - size.height();
  }
  return QRect(QPoint(x, y), size);
}

// `first` moved the least it must so that it lies wholly on `available`
// with `extra` more pixels free on `side` (its own size kept where it fits).
QRect MovedForRoom(TSide side, const QRect& first, int extra, const QRect& available) {
  QRect area = available;
  if (side == Right) {
    area.setRight(area.right() - extra);
  } else if (side == Left) {
    area.setLeft(area.left() + extra);
  } else if (side == Below) {
    area.setBottom(area.bottom() - extra);
  } else {
    area.setTop(area.top() + extra);
  }
  return FitOnScreen(first, area);
}

} // namespace

TPlacement PlaceBeside(const QRect& first, const QSize& wanted, const QSize& least,
                       const QRect& available, bool mayMoveFirst, int gap) {
  if (available.isEmpty()) {
    return {first, QRect(first.topRight() + QPoint(gap + 1, 0), wanted)};
  }
  const QSize most = wanted.expandedTo(least).boundedTo(available.size());
  const QSize fewest = least.boundedTo(most);
  for (const TSide side : Sides) {
    if (const QRect room = RoomOn(side, first, available, gap); Holds(room, most)) {
      return {first, PlacedIn(side, room, first, most)};
    }
  }
  // Made smaller, on the side with the most room.
  QRect roomiest;
  for (const TSide side : Sides) {
    const QRect room = RoomOn(side, first, available, gap);
    if (!Holds(room, fewest)) {
      continue;
    }
    const QRect placed = PlacedIn(side, room, first, most);
    if (roomiest.isNull() || Area(placed) > Area(roomiest)) {
      roomiest = placed;
    }
  }
  if (!roomiest.isNull()) {
    return {first, roomiest};
  }
  // The first window moved aside, where the screen holds both.
  for (const TSide side : mayMoveFirst ? Sides : std::span<const TSide>()) {
    const bool across = side == Right || side == Left;
    const int free = across ? available.width() - first.width() - gap
                            : available.height() - first.height() - gap;
    const bool holds = across ? free >= fewest.width() && available.height() >= fewest.height()
                              : free >= fewest.height() && available.width() >= fewest.width();
    if (!holds) {
      continue;
    }
    const int take = std::min(free, across ? most.width() : most.height());
    const QRect moved = MovedForRoom(side, first, take + gap, available);
    if (const QRect room = RoomOn(side, moved, available, gap);
        moved.size() == first.size() && Holds(room, fewest)) {
      return {moved, PlacedIn(side, room, moved, most)};
    }
  }
  // No room for both: the smallest it can be, in the corner of the screen
  // where it covers the least of the first, among those below the first's
  // top, so that its header, and the port and Connect in it, stay clear.
  const int top = available.top(), bottom = available.bottom();
  const int left = available.left(), right = available.right();
  const QPoint corners[] = {QPoint(left, bottom + 1 - fewest.height()),
                            QPoint(right + 1 - fewest.width(), bottom + 1 - fewest.height()),
                            QPoint(left, top), QPoint(right + 1 - fewest.width(), top)};
  QRect best;
  const auto better = [&](const QRect& place) {
    if (best.isNull()) {
      return true;
    }
    const bool clear = place.top() > first.top(), bestClear = best.top() > first.top();
    if (clear != bestClear) {
      return clear;
    }
    return Area(place.intersected(first)) < Area(best.intersected(first));
  };
  for (const QPoint& corner : corners) {
    if (const QRect place(corner, fewest); better(place)) {
      best = place;
    }
  }
  return {first, best};
}

void PlaceWindowBeside(QWidget& window, QWidget& panel, bool shownBefore) {
  if (shownBefore && OnAScreen(window.frameGeometry())) {
    return;
  }
  const QScreen* screen = panel.screen();
  if (!screen) {
    return;
  }
  // The same window manager frames both alike; before either is framed,
  // there is no frame to count.
  const QMargins frame = FrameMargins(panel);
  const QSize wanted = window.size().grownBy(frame);
  const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize()).grownBy(frame);
  const QRect panelFrame = panel.frameGeometry();
  // A maximised or full-screen panel stays as it is.
  const bool mayMove = (panel.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) == 0;
  const TPlacement placed =
      PlaceBeside(panelFrame, wanted, least, screen->availableGeometry(), mayMove);
  if (placed.First != panelFrame) {
    panel.move(placed.First.topLeft());
  }
  window.resize(placed.Second.size().shrunkBy(frame));
  window.move(placed.Second.topLeft());
  if (frame.isNull()) {
    // Not a QObject of its own kind to Qt: found by its name.
    auto* refit = dynamic_cast<TFrameRefit*>(
        window.findChild<QObject*>(TFrameRefit::Name, Qt::FindDirectChildrenOnly));
    (refit ? refit : new TFrameRefit(window))->Arm();
  }
}
