// The line as an earlier program left it, undone: on a termios record (where
// every bit can be seen) and on a pseudo-terminal through the port, which
// must also put the line back as it found it at close.

#include "LineProfile.h"

#include "PosixSerialPort.h"
#include "SameTerminal.h"
#include "SpoiltLines.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

void Spoil(struct termios& t, unsigned spoils) {
  if (spoils & spHardwareFlow)
    t.c_cflag |= CRTSCTS;
  if (spoils & spSevenEvenTwo)
    t.c_cflag = (t.c_cflag & ~tcflag_t(CSIZE)) | CS7 | PARENB | CSTOPB;
  if (spoils & spBaud2400) {
    cfsetispeed(&t, B2400);
    cfsetospeed(&t, B2400);
  }
  if (spoils & spModemLines)
    t.c_cflag &= ~tcflag_t(CLOCAL);
  if (spoils & spSoftwareFlow)
    t.c_iflag |= IXON | IXOFF | IXANY;
  if (spoils & spCooked) {
    t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN;
    t.c_iflag |= ICRNL | INLCR | IGNCR | ISTRIP | IUCLC;
    t.c_oflag |= OPOST | ONLCR;
  }
  if (spoils & spMarking) {
    t.c_iflag |= IGNBRK | BRKINT | INPCK | PARMRK;
    t.c_cflag |= CMSPAR;
  }
  if (spoils & spReceiverOff)
    t.c_cflag &= ~tcflag_t(CREAD);
}

// 9600 baud 8N1, raw both ways, no flow control of either kind, modem lines
// ignored, receiver on: spelt out here, not taken from the profile, so that
// a setting the profile forgets is a failure.
void ExpectTheBoxsLine(const struct termios& t) {
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(cfgetispeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CMSPAR), 0u) << "no parity, one stop bit";
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << "hardware flow control";
  EXPECT_EQ(t.c_cflag & CLOCAL, tcflag_t(CLOCAL)) << "modem lines";
  EXPECT_EQ(t.c_cflag & CREAD, tcflag_t(CREAD)) << "receiver";
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u) << "software flow control";
  EXPECT_EQ(t.c_iflag & (IGNBRK | BRKINT | INPCK | PARMRK), 0u) << "break or parity marking";
  EXPECT_EQ(t.c_iflag & (ISTRIP | INLCR | IGNCR | ICRNL | IUCLC), 0u) << "input translation";
  EXPECT_EQ(t.c_oflag & OPOST, 0u) << "output processing";
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN), 0u)
      << "line discipline";
}

class SpoiltLine : public ::testing::TestWithParam<TSpoiltLine> {};

// A pseudo-terminal keeps 8 bits, no parity and its receiver on whatever it
// is told, so those bits are seen spoilt only here.
TEST_P(SpoiltLine, TheProfileUndoesItOnARecord) {
  struct termios t {};
  t.c_cflag = CS8 | CREAD | CLOCAL;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  Spoil(t, GetParam().Spoils);
  ASSERT_NE(LineProfileMismatch(t, B9600, CS8), nullptr);
  ApplyLineProfile(t, B9600, CS8);
  ExpectTheBoxsLine(t);
  EXPECT_EQ(LineProfileMismatch(t, B9600, CS8), nullptr);
}

TEST_P(SpoiltLine, ThePortOwnsItWhileOpenAndPutsItBackAtClose) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string path = ttyname(slave);
  close(slave);
  struct termios found {};
  ASSERT_EQ(tcgetattr(master, &found), 0);
  // A pseudo-terminal refuses to turn its receiver off.
  Spoil(found, GetParam().Spoils & ~unsigned(spReceiverOff));
  ASSERT_EQ(tcsetattr(master, TCSANOW, &found), 0);
  ASSERT_EQ(tcgetattr(master, &found), 0);

  TPosixSerialPort port;
  ASSERT_TRUE(port.Open(path));
  TLineSettings settings;
  ASSERT_TRUE(port.GetSettings(settings));
  ASSERT_TRUE(port.SetSettings({9600, 8, 0, 0}));
  port.SetReadsReturnAtOnce();
  struct termios held {};
  ASSERT_EQ(tcgetattr(master, &held), 0);
  ExpectTheBoxsLine(held);

  port.Close();
  struct termios after {};
  ASSERT_EQ(tcgetattr(master, &after), 0);
  ExpectSameTerminal(found, after);
  close(master);
}

INSTANTIATE_TEST_SUITE_P(Lines, SpoiltLine, ::testing::ValuesIn(SpoiltLines),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
