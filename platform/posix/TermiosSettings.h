#pragma once

#include "SerialPort.h"

#include <termios.h>

// The four line settings in termios terms, both ways, without touching a
// device. Parity 0 none, 1 odd, 2 even; stop bits 0 one, 2 two (the values
// Windows uses). Mark, space and one and a half stop bits have no termios form.

// The c_cflag bits the four settings own, besides the speed.
inline constexpr tcflag_t TermiosFrameMask = CSIZE | PARENB | PARODD | CSTOPB;

// The speed and frame bits for the settings; false if termios cannot say them.
bool TermiosFromSettings(const TLineSettings& settings, speed_t& speed, tcflag_t& frame);

// The settings a speed and c_cflag stand for; a speed without a rate reads as 0.
TLineSettings SettingsFromTermios(speed_t speed, tcflag_t cflag);
