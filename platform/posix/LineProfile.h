#pragma once

#include <span>
#include <termios.h>

// Every termios setting the link relies on, owned whole: a line keeps its
// settings from one opener to the next, so whatever an earlier program left
// (hardware flow control, a cooked line, 7E2 at 2400 baud) must be undone.

// Which of the four flag words a field of the profile lives in.
enum class TTermiosWord { Input, Output, Control, Local };

// One field: the bits of Mask in Word must read Value.
struct TLineProfileField {
  const char* Name;
  TTermiosWord Word;
  tcflag_t Mask;
  tcflag_t Value;
};

// The fields besides the speed and the frame (size, parity, stop bits),
// which come from the settings asked for.
std::span<const TLineProfileField> LineProfile();

tcflag_t& TermiosWord(struct termios& t, TTermiosWord word);
tcflag_t TermiosWord(const struct termios& t, TTermiosWord word);

// Puts the profile, the speed both ways and the frame bits (TermiosFrameMask)
// into t, leaving every other setting as it is.
void ApplyLineProfile(struct termios& t, speed_t speed, tcflag_t frame);

// The name of the first setting that t does not hold, or nullptr when it
// holds them all.
const char* LineProfileMismatch(const struct termios& t, speed_t speed, tcflag_t frame);
