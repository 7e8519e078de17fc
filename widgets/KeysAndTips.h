#pragma once

#include <QString>
#include <functional>

class QAbstractButton;
class QWidget;

// Return and Enter press a focused push button, as Space does: outside a
// dialog Qt leaves them to a default button, and these windows have none.
// One click per press, none for a held key's repeats, none with Shift, Ctrl
// or Alt. The click is queued, so that what it starts (connecting waits for
// the box) runs after the key's delivery.
void PressOnReturn(QAbstractButton* button);

// A tooltip whose text is asked for each time it shows, so that it tells the
// present value; an empty text shows none. Unlike the toolTip property, a
// screen reader does not read it again as the widget's description.
void SetLiveToolTip(QWidget* widget, std::function<QString()> text);
