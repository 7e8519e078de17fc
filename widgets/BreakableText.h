#pragma once

#include <QString>

// The text with a zero-width space at the places where a word longer than
// `longest` characters may break (after a "/", "\\", "_", "-", ".", ":" or
// ",", and at least every `longest` characters), so that a label that wraps
// words also wraps a long port name or path instead of running past its
// edge. Shorter words, and the text read without the zero-width spaces, stay
// as they were.
QString BreakableText(const QString& text, int longest = 40);

// The zero-width space BreakableText puts at each break place.
inline constexpr QChar BreakPlace(0x200B);
