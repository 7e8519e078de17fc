#pragma once

// What a screen reader finds in the sensor window: the inputs as a table of
// eight rows (input, value, touch, phase, count) and the plot with a sentence
// that says what it shows. Safe to call more than once.
void MakeSensorsReadable();
