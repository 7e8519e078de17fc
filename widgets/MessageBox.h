#pragma once

#include <QString>
#include <functional>

class QWidget;

// Shows text in a modal box titled with the application's name, without an
// icon, above one "OK" that Enter and Esc also press, centred on the screen
// where the window system lets a program place its windows. The box belongs
// to the window of `owner`, the one whose action raised it (kept above it,
// placed by it on Wayland; none if null), and has a title and a close
// button but no minimise or maximise. The event loop, and with it every
// timer, keeps running while it is open.
void ShowMessage(QWidget* owner, const QString& text);

// Replaces the box, for tests; an empty function puts the real box back.
void SetShowMessageHook(std::function<void(const QString&)> hook);
