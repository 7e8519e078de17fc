#pragma once

namespace Ui {
class Form1;
}

// Gives the window's controls the names and descriptions a screen reader
// reads ("Output A", "Direction of A", "Power of A", ...), and lets Return in
// the port field press "Connect". Called once the layout is built.
void MakeReachable(Ui::Form1& form);
