#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// Where a second window opens beside a first, as frames on the screen.
struct TPlacement {
  QRect First;  // where the first window stands, moved if need be
  QRect Second; // the second window, apart from the first
};

// Places a second window of `wanted` frame size (no smaller than `least`)
// beside a window whose frame is `first`, on a screen whose available area
// is `available`: to its right, else to its left, below or above, the first
// of those where it fits whole at the size it wants; else the one of those
// with the most room where it fits made smaller. Where no side has room
// enough but the screen has room for both, and `mayMoveFirst`, the first window moves the least
// it must so that the second fits to its right (else to its left, below or
// above). Only where the screen cannot hold both apart does the second
// window, as small as it can be, go to the corner of the screen where it
// covers the least of the first, below the first's top where it can be (so
// that a header there stays clear). Always wholly on `available` (where it is
// no smaller than `least`), `gap` pixels away from the first where it fits.
TPlacement PlaceBeside(const QRect& first, const QSize& wanted, const QSize& least,
                       const QRect& available, bool mayMoveFirst, int gap = 8);

// Before `window` is shown: leaves it where it was last closed if it has
// been open before (`shownBefore`) and that is wholly on a screen, else
// places it beside `panel` on the panel's screen (PlaceBeside), moving the
// panel too where that is the only way to keep both whole and apart.
void PlaceWindowBeside(QWidget& window, QWidget& panel, bool shownBefore);
