// The line settings to termios and back, without a device: a pseudo-terminal
// keeps 8 bits and no parity whatever it is told, so only here can the
// frame bits of every setting be seen.

#include "TermiosSettings.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

// Runs one table of line settings through the conversion to a termios speed and frame bits, and
// back again. Each row's way decides which directions are checked: both, only the reading back, or
// only that the conversion to termios is refused.
enum class TWay { Both, FromOnly, Refused };

struct TTermiosCase {
  const char* Name;
  TLineSettings Settings;
  speed_t Speed;
  // Compared whole, so it holds every bit the conversion should give; a refused row's speed and
  // frame are never looked at.
  tcflag_t Frame;
  TWay Way;
};

// GoogleTest finds this by argument type and prints the row's name in place of its raw bytes.
void PrintTo(const TTermiosCase& c, std::ostream* out) {
  *out << c.Name;
}

class TermiosSettings : public ::testing::TestWithParam<TTermiosCase> {};

TEST_P(TermiosSettings, ConvertsBothWays) {
  const TTermiosCase& c = GetParam();
  // These rows have no way back: CS8 | PARODD reads as parity 0, which converts to plain CS8, and
  // a rate of 0 is refused.
  if (c.Way != TWay::FromOnly) {
    speed_t speed = B0;
    tcflag_t frame = 0;
    const bool accepted = TermiosFromSettings(c.Settings, speed, frame);
    ASSERT_EQ(accepted, c.Way != TWay::Refused);
    if (accepted) {
      EXPECT_EQ(speed, c.Speed);
      EXPECT_EQ(frame, c.Frame);
    }
  }
  // Refused rows stop short of this, since their B0 and 0 do not stand for their settings: 9601
  // could not be read back from B0.
  if (c.Way == TWay::Both || c.Way == TWay::FromOnly) {
    // Bits outside the frame do not change what is read.
    const TLineSettings read = SettingsFromTermios(c.Speed, c.Frame | CLOCAL | CREAD | HUPCL);
    EXPECT_EQ(read.BaudRate, c.Settings.BaudRate);
    EXPECT_EQ(read.ByteSize, c.Settings.ByteSize);
    EXPECT_EQ(read.Parity, c.Settings.Parity);
    EXPECT_EQ(read.StopBits, c.Settings.StopBits);
  }
}

constexpr TWay Both = TWay::Both;
constexpr TWay Refused = TWay::Refused;

// Each name becomes part of a test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, TermiosSettings,
    ::testing::Values(
        TTermiosCase{"Baud9600_8N1", {9600, 8, 0, 0}, B9600, CS8, Both},
        TTermiosCase{"Baud1200_8N2", {1200, 8, 0, 2}, B1200, CS8 | CSTOPB, Both},
        TTermiosCase{"Baud19200_7O1", {19200, 7, 1, 0}, B19200, CS7 | PARENB | PARODD, Both},
        TTermiosCase{"Baud19200_7E1", {19200, 7, 2, 0}, B19200, CS7 | PARENB, Both},
        TTermiosCase{"Baud50_5E2", {50, 5, 2, 2}, B50, CS5 | PARENB | CSTOPB, Both},
        TTermiosCase{
            "Baud921600_6O2", {921600, 6, 1, 2}, B921600, CS6 | PARENB | PARODD | CSTOPB, Both},
        TTermiosCase{"Baud115200_8N1", {115200, 8, 0, 0}, B115200, CS8, Both},
        // Odd without enable is no parity at all.
        TTermiosCase{"OddBitAloneIsNone", {38400, 8, 0, 0}, B38400, CS8 | PARODD, TWay::FromOnly},
        TTermiosCase{"SpeedWithoutRateReadsZero", {0, 8, 0, 0}, B0, CS8, TWay::FromOnly},
        TTermiosCase{"UnknownBaud", {9601, 8, 0, 0}, B0, 0, Refused},
        TTermiosCase{"ZeroBaud", {0, 8, 0, 0}, B0, 0, Refused},
        TTermiosCase{"NineDataBits", {9600, 9, 0, 0}, B0, 0, Refused},
        TTermiosCase{"FourDataBits", {9600, 4, 0, 0}, B0, 0, Refused},
        TTermiosCase{"MarkParity", {9600, 8, 3, 0}, B0, 0, Refused},
        TTermiosCase{"SpaceParity", {9600, 8, 4, 0}, B0, 0, Refused},
        TTermiosCase{"OneAndAHalfStopBits", {9600, 8, 0, 1}, B0, 0, Refused}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
