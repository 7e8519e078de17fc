#pragma once

#include <QWidget>

// What a screen reader finds in the sensor window: the inputs as a table of
// eight rows (input, value, touch, phase, count) with a head on each column,
// and the plot with a sentence that says what it shows; the status line and
// the counters in the Tab order; and on every control a tooltip with its
// name and present value. Called once the window's controls are made.
void MakeSensorsReadable(QWidget& window);
