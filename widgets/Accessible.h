#pragma once

#include <functional>

class QAccessibleEvent;

// What a screen reader finds in the control kinds, through Qt's accessibility
// bridge (AT-SPI on Linux):
//
// - picture switch: a toggle button, checked while on, with the action
//   "Toggle" that does what a click does; its description says in words what
//   the picture shows (TextOn / TextOff) where it is given;
// - picture slider: a slider whose value is Value, from MinValue to MaxValue
//   in steps of Increment; setting it does what keys to that value would do,
//   with one change event;
// - static-text button: a push button named by its caption, with the action
//   "Press";
// - channel container: a grouping; picture: a graphic.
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
// Lets a test see what is announced, whether or not a screen reader
// listens; an empty hook ends it.
void SetAnnounceHook(std::function<void(QAccessibleEvent&)> hook);
