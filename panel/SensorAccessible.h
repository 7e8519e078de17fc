#pragma once

class QWidget;

// What a screen reader finds in the sensor window: the inputs as a table of
// eight rows (input, value, touch, phase, count), each counter labelled by
// its words, and the plot with a sentence that says what it shows. Called
// once the window's controls are made.
void MakeSensorsReadable(QWidget& window);
