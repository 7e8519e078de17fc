#pragma once

#include <QString>
#include <functional>

// Shows text in a modal box titled with the application's name, without an
// icon, above one "OK" that Enter and Esc also press, centred on the screen.
// The event loop, and with it every timer, keeps running while it is open.
void ShowMessage(const QString& text);

// Replaces the box, for tests; an empty function puts the real box back.
void SetShowMessageHook(std::function<void(const QString&)> hook);
