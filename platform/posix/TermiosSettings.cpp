/*
 * Translates line settings to a termios speed and c_cflag bits and back, working only on its
 * arguments. Both directions of the speed read one table, so a rate added there is known to both.
 * Towards termios, a value without a match fails the whole translation.
 */
#include "TermiosSettings.h"

namespace {

struct TBaud {
  std::uint32_t Rate;
  speed_t Speed;
};

// A Bxxx constant is a code that need not equal its rate, so speeds are looked up and never
// computed.
constexpr TBaud BaudRates[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool SpeedForRate(std::uint32_t rate, speed_t& speed) {
  for (const TBaud& baud : BaudRates)
    if (baud.Rate == rate) {
      speed = baud.Speed;
      return true;
    }
  return false;
}

std::uint32_t RateForSpeed(speed_t speed) {
  for (const TBaud& baud : BaudRates)
    if (baud.Speed == speed)
      return baud.Rate;
  return 0;
}

bool SizeFlag(std::uint8_t byteSize, tcflag_t& flag) {
  switch (byteSize) {
  case 5:
    flag = CS5;
    return true;
  case 6:
    flag = CS6;
    return true;
  case 7:
    flag = CS7;
    return true;
  case 8:
    flag = CS8;
    return true;
  default:
    return false;
  }
}

std::uint8_t ByteSizeOf(tcflag_t cflag) {
  // The CSx values share one field, so it is compared whole under its mask.
  switch (cflag & CSIZE) {
  case CS5:
    return 5;
  case CS6:
    return 6;
  case CS7:
    return 7;
  default:
    return 8;
  }
}

} // namespace

bool TermiosFromSettings(const TLineSettings& settings, speed_t& speed, tcflag_t& frame) {
  tcflag_t flags = 0;
  // The speed is written before the other settings are checked, so it may have changed when the
  // result is false; frame is set only on success.
  if (!SpeedForRate(settings.BaudRate, speed) || !SizeFlag(settings.ByteSize, flags))
    return false;
  switch (settings.Parity) {
  case 0:
    break;
  case 1:
    flags |= PARENB | PARODD;
    break;
  case 2:
    flags |= PARENB;
    break;
  default:
    return false;
  }
  switch (settings.StopBits) {
  case 0:
    break;
  case 2:
    flags |= CSTOPB;
    break;
  default:
    return false;
  }
  frame = flags;
  return true;
}

TLineSettings SettingsFromTermios(speed_t speed, tcflag_t cflag) {
  TLineSettings settings;
  settings.BaudRate = RateForSpeed(speed);
  settings.ByteSize = ByteSizeOf(cflag);
  // PARODD counts only with PARENB: both set give 1, PARENB alone 2, PARODD alone 0.
  settings.Parity = (cflag & PARENB) ? ((cflag & PARODD) ? 1 : 2) : 0;
  settings.StopBits = (cflag & CSTOPB) ? 2 : 0;
  return settings;
}
