#pragma once

#include "Main.h"

// Gives the window's controls the names, descriptions and tooltips a screen
// reader and a pointer read ("Output A", "Direction of A", "Power of A: 8",
// ...), lets Return in the port field press "Connect" and Return on a focused
// button press it, and has a screen reader say when a connection is made
// ("Connected to COM4") or ends ("Disconnected"). Called once the layout is
// built and its channels are known.
void MakeReachable(TForm1& form);
