#pragma once

#include <QAccessible>
#include <functional>

class QAccessibleEvent;
class QString;
class QWidget;
class QWindow;

// A node of what screen readers read that is no widget (a table's cell, a
// spoken note): no object and, unless it says otherwise, no children and no
// text to set; in the window of its parent.
class TVirtualAccessible : public QAccessibleInterface {
public:
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    const QAccessibleInterface* up = parent();
    return up ? up->window() : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  void setText(QAccessible::Text, const QString&) override {}
};

// What a screen reader finds in the control kinds, through Qt's accessibility
// bridge (AT-SPI on Linux):
//
// - picture switch: a check box, as Qt gives its own checkable buttons,
//   checked while on, with the action "Toggle" that does what a click does;
//   its description says in words what the picture shows (TextOn / TextOff)
//   where it is given, and a change of it is also said aloud (Say);
// - picture slider: a slider whose value is the one it shows (Value plus
//   ShownOffset), from MinValue to MaxValue in steps of Increment; setting it
//   does what keys to that value would do, with one change event;
// - static-text button: a check box named by its caption, checked while its
//   bevel is lowered (pressed), with the action "Press"; its description is
//   TextOn / TextOff where given;
// - channel container: a grouping; picture: a graphic, left out of what a
//   screen reader shows (invisible) while it has no name;
// - message box (any QMessageBox): an alert named by its title, its text as
//   the value, modal while it is.
//
// Names and descriptions come from the widget's accessibleName and
// accessibleDescription, which the window sets. Controls that do not take
// input (disabled, or in a disabled container) say "unavailable" and ignore
// actions and values.
//
// The control kinds call this themselves; calling it again does nothing.
void InstallAccessibleControls();

// Tells screen readers of a change, where one listens.
void Announce(QAccessibleEvent& event);
// Has screen readers say `text` now, unasked, as a status line of `window`
// that is never drawn: a notification in a status bar, which Orca speaks as
// soon as it shows, whatever has the focus. For what changed without a
// state to carry it (a connection made or ended, a direction).
void Say(QWidget* window, const QString& text);
// Lets a test see what is announced, whether or not a screen reader
// listens; an empty hook ends it.
void SetAnnounceHook(std::function<void(QAccessibleEvent&)> hook);
