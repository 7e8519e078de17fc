#pragma once

#include "Main.h"

#include <array>

// Gives the window's controls the names and descriptions a screen reader
// reads ("Output A", "Direction of A", "Power of A", ...), and lets Return in
// the port field press "Connect". Called once the layout is built and its
// channels are known.
void MakeReachable(Ui::Form1& form, const std::array<TChannel, 8>& channels);
