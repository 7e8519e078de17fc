// The COM port as an earlier program left it, undone through the fake's
// device state, and put back as found at close.

#include "FakeCommApi.h"
#include "SpoiltLines.h"
#include "Win32SerialPort.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// The state of a port that had been left as the box needs it, before the spoils.
DCB Fresh() {
  DCB s{};
  s.DCBlength = sizeof s;
  s.BaudRate = CBR_9600;
  s.ByteSize = 8;
  s.fBinary = TRUE;
  s.fDtrControl = DTR_CONTROL_ENABLE;
  s.fRtsControl = RTS_CONTROL_ENABLE;
  s.XonChar = 0x11;
  s.XoffChar = 0x13;
  s.XonLim = 123;
  return s;
}

void Spoil(DCB& s, unsigned spoils) {
  if (spoils & spHardwareFlow) {
    s.fOutxCtsFlow = TRUE;
    s.fRtsControl = RTS_CONTROL_HANDSHAKE;
  }
  if (spoils & spSevenEvenTwo) {
    s.ByteSize = 7;
    s.Parity = EVENPARITY;
    s.fParity = TRUE;
    s.StopBits = TWOSTOPBITS;
  }
  if (spoils & spBaud2400)
    s.BaudRate = CBR_2400;
  if (spoils & spModemLines) {
    s.fOutxDsrFlow = TRUE;
    s.fDsrSensitivity = TRUE;
    s.fDtrControl = DTR_CONTROL_HANDSHAKE;
  }
  if (spoils & spSoftwareFlow) {
    s.fOutX = TRUE;
    s.fInX = TRUE;
  }
  if (spoils & spCooked) {
    s.fBinary = FALSE;
    s.fNull = TRUE;
  }
  if (spoils & spMarking) {
    s.fErrorChar = TRUE;
    s.fAbortOnError = TRUE;
  }
  if (spoils & spReceiverOff)
    s.fRtsControl = RTS_CONTROL_DISABLE;
}

// 9600 baud 8N1, binary, no handshake of any kind, DTR and RTS on: spelt
// out here, not taken from the profile, so that a field it forgets fails.
void ExpectTheBoxsLine(const DCB& s) {
  EXPECT_EQ(s.BaudRate, 9600u);
  EXPECT_EQ(s.ByteSize, 8);
  EXPECT_EQ(s.Parity, NOPARITY);
  EXPECT_FALSE(s.fParity);
  EXPECT_EQ(s.StopBits, ONESTOPBIT);
  EXPECT_TRUE(s.fBinary);
  EXPECT_FALSE(s.fOutxCtsFlow) << "CTS handshake";
  EXPECT_EQ(s.fRtsControl, unsigned(RTS_CONTROL_ENABLE));
  EXPECT_FALSE(s.fOutxDsrFlow) << "DSR handshake";
  EXPECT_FALSE(s.fDsrSensitivity);
  EXPECT_EQ(s.fDtrControl, unsigned(DTR_CONTROL_ENABLE));
  EXPECT_FALSE(s.fOutX) << "XON/XOFF";
  EXPECT_FALSE(s.fInX) << "XON/XOFF";
  EXPECT_FALSE(s.fNull);
  EXPECT_FALSE(s.fErrorChar);
  EXPECT_FALSE(s.fAbortOnError);
  EXPECT_EQ(s.XonLim, 123) << "what the link does not rely on stays as found";
}

class SpoiltLine : public ::testing::TestWithParam<TSpoiltLine> {};

TEST_P(SpoiltLine, ThePortOwnsItWhileOpenAndPutsItBackAtClose) {
  FakeCommApi api;
  api.State = Fresh();
  Spoil(api.State, GetParam().Spoils);
  const DCB found = api.State;
  TWin32SerialPort port(api);
  ASSERT_TRUE(port.Open("COM3"));
  TLineSettings settings;
  ASSERT_TRUE(port.GetSettings(settings));
  ASSERT_TRUE(port.SetSettings({9600, 8, 0, 0}));
  port.SetReadsReturnAtOnce();
  ExpectTheBoxsLine(api.State);
  port.Close();
  EXPECT_EQ(std::memcmp(&api.State, &found, sizeof found), 0) << "put back as found";
}

INSTANTIATE_TEST_SUITE_P(Lines, SpoiltLine, ::testing::ValuesIn(SpoiltLines),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(LineProfile, ADriverThatKeepsTheHandshakeIsRefusedAndLeftAsFound) {
  FakeCommApi api;
  api.State = Fresh();
  Spoil(api.State, spHardwareFlow);
  const DCB found = api.State;
  api.Ignored = [](DCB& taken, const DCB& before) { taken.fOutxCtsFlow = before.fOutxCtsFlow; };
  TWin32SerialPort port(api);
  ASSERT_TRUE(port.Open("COM3"));
  TLineSettings settings;
  ASSERT_TRUE(port.GetSettings(settings));
  EXPECT_FALSE(port.SetSettings({9600, 8, 0, 0}));
  EXPECT_EQ(port.LastFailure().Fault, TPortFault::SettingsRefused);
  EXPECT_EQ(std::memcmp(&api.State, &found, sizeof found), 0);
}

} // namespace
