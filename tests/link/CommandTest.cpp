// Output commands: their bytes and the record of what was commanded.

#include "LinkFixture.h"

#include <functional>

namespace {

// Checks what the output commands send to the port and what they leave in the link's record of the
// outputs. A table of commands is crossed with three port modes, and one test body serves them
// all: it sets a known record, connects if the mode asks for it, clears what was logged, makes the
// call and compares writes, errors and record. The record must change alike in the three modes,
// even when nothing is sent or the write falls short. A last test checks that commands go out in
// call order.
struct CommandCase {
  const char* Name;
  std::function<void(TLDInterface&)> Call;
  std::string Bytes; // the one write expected while connected; empty: none
  // Changes the record from its starting state.
  std::function<void(std::array<TOutputState, 8>&)> Record;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.Name;
}

// How the port treats the command.
enum class Mode { Connected, Disconnected, ShortWrite };

class CommandTest : public LinkTest,
                    public ::testing::WithParamInterface<std::tuple<CommandCase, Mode>> {};

// Before each case every output has power 3, E to H are off and B, D, F, H
// have direction 1, so that a record that should stay can be told from one
// that was reset.
std::array<TOutputState, 8> StartingRecord() {
  std::array<TOutputState, 8> r{};
  for (int i = 0; i < 8; ++i) {
    r[i].Power = 3;
    r[i].Off = i >= 4;
    r[i].Direction = i % 2;
  }
  return r;
}

// Builds StartingRecord() through the link's own commands: 0xF0 is E to H, and 0xAA has bits 1, 3,
// 5 and 7, so B, D, F and H. It has to run before ConnectOk, so that these commands are recorded
// without being sent.
void SetStartingRecord(TLDInterface& l) {
  l.SetPower(0xFF, 3);
  l.OutputsOff(0xF0);
  l.SetDirections(0xAA, 1);
}

bool Same(const std::array<TOutputState, 8>& a, const std::array<TOutputState, 8>& b) {
  for (int i = 0; i < 8; ++i) {
    if (a[i].Off != b[i].Off || a[i].Direction != b[i].Direction || a[i].Power != b[i].Power) {
      return false;
    }
  }
  return true;
}

TEST_P(CommandTest, SendsItsBytesInOneWriteAndRecordsInEveryMode) {
  const auto& [c, mode] = GetParam();
  SetStartingRecord(*link);
  ASSERT_TRUE(Same(link->Outputs(), StartingRecord()));
  if (mode != Mode::Disconnected) {
    ConnectOk();
  }
  // Drops what connecting logged, so that the checks below see the command alone.
  Clear();
  if (mode == Mode::ShortWrite) {
    // One byte less than the command has: 1 for a two-byte command, 0 for a one-byte one. Set
    // after ConnectOk, so the greeting is not cut short. The size check keeps the subtraction from
    // wrapping round when the command sends nothing.
    port.WriteLimit = c.Bytes.size() > 0 ? c.Bytes.size() - 1 : 0;
  }

  c.Call(*link);

  const bool sends = mode != Mode::Disconnected && !c.Bytes.empty();
  // The port logs the whole write it was offered even when it takes fewer bytes, so a short write
  // shows in the errors and not here.
  EXPECT_EQ(port.Writes, sends ? std::vector<std::string>{c.Bytes} : std::vector<std::string>{});
  const bool shortWrite = sends && mode == Mode::ShortWrite;
  EXPECT_EQ(errors, shortWrite ? std::vector<std::uint8_t>{ecSend} : std::vector<std::uint8_t>{});
  EXPECT_TRUE(messages.empty());
  auto expected = StartingRecord();
  c.Record(expected);
  EXPECT_TRUE(Same(link->Outputs(), expected));
}

// Power levels 1 to 8 go out as 0xB0 to 0xB7, so level 5 is B4; level 0 goes out as 0x90, the byte
// of OutputsOff. SetPower does not switch an output on: in SetPowerSeveral, H gets power 6 and
// stays off. SetDirection adds the index to 0x40 for value 1 and to 0x48 for value 0, so H with 0
// is 4F. Another direction value is recorded but not sent; an index above 7 is neither.
const CommandCase kCommands[] = {
    {"SetPowerC5", [](TLDInterface& l) { l.SetPower(0x04, 5); }, "\xB4\x04",
     [](auto& r) { r[2].Power = 5; }},
    {"SetPowerA8", [](TLDInterface& l) { l.SetPower(0x01, 8); }, "\xB7\x01",
     [](auto& r) { r[0].Power = 8; }},
    {"SetPowerA1", [](TLDInterface& l) { l.SetPower(0x01, 1); }, "\xB0\x01",
     [](auto& r) { r[0].Power = 1; }},
    {"SetPowerLevel0IsOffAndKeepsPower", [](TLDInterface& l) { l.SetPower(0x01, 0); }, "\x90\x01",
     [](auto& r) { r[0].Off = true; }},
    {"SetPowerSeveral", [](TLDInterface& l) { l.SetPower(0x81, 6); }, "\xB5\x81",
     [](auto& r) { r[0].Power = r[7].Power = 6; }},
    {"OutputsOff", [](TLDInterface& l) { l.OutputsOff(0x03); }, "\x90\x03",
     [](auto& r) { r[0].Off = r[1].Off = true; }},
    {"OutputsOn", [](TLDInterface& l) { l.OutputsOn(0x30); }, "\x91\x30",
     [](auto& r) { r[4].Off = r[5].Off = false; }},
    {"EmptyMaskStillSends", [](TLDInterface& l) { l.OutputsOn(0x00); }, "\x91\x00"s, [](auto&) {}},
    {"SetDirectionsValue0", [](TLDInterface& l) { l.SetDirections(0x02, 0); }, "\x94\x02",
     [](auto& r) { r[1].Direction = 0; }},
    {"SetDirectionsValue1", [](TLDInterface& l) { l.SetDirections(0x03, 1); }, "\x93\x03",
     [](auto& r) { r[0].Direction = 1; }},
    {"SetDirectionsOtherValueSendsNothing", [](TLDInterface& l) { l.SetDirections(0x06, 2); }, "",
     [](auto& r) { r[1].Direction = r[2].Direction = 2; }},
    {"SetDirectionE1", [](TLDInterface& l) { l.SetDirection(4, 1); }, "\x44",
     [](auto& r) { r[4].Direction = 1; }},
    {"SetDirectionA0", [](TLDInterface& l) { l.SetDirection(0, 0); }, "\x48", [](auto&) {}},
    {"SetDirectionH0", [](TLDInterface& l) { l.SetDirection(7, 0); }, "\x4F",
     [](auto& r) { r[7].Direction = 0; }},
    {"SetDirectionOtherValueSendsNothing", [](TLDInterface& l) { l.SetDirection(3, 2); }, "",
     [](auto& r) { r[3].Direction = 2; }},
    {"SetDirectionAbove7DoesNothing", [](TLDInterface& l) { l.SetDirection(8, 1); }, "",
     [](auto&) {}},
    {"SendCommandWithZeroByte", [](TLDInterface& l) { l.SendCommand("\x91\x00\x90"s); },
     "\x91\x00\x90"s, [](auto&) {}},
};

// The mode's integer value indexes kModes, so the names must stay in the order of the enum.
std::string CaseName(const ::testing::TestParamInfo<CommandTest::ParamType>& info) {
  static const char* const kModes[] = {"Connected", "Disconnected", "ShortWrite"};
  return std::string(std::get<0>(info.param).Name) + "_" +
         kModes[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandTest,
                         ::testing::Combine(::testing::ValuesIn(kCommands),
                                            ::testing::Values(Mode::Connected, Mode::Disconnected,
                                                              Mode::ShortWrite)),
                         CaseName);

TEST_F(LinkTest, CommandsGoOutAtOnceInCallOrder) {
  ConnectOk();
  link->OutputsOn(0x01);
  link->SetDirection(1, 1);
  link->SetPower(0x02, 2);
  // The same as the first command and already on record, yet it must be sent again.
  link->OutputsOn(0x01);
  EXPECT_EQ(port.Writes, (std::vector<std::string>{"\x91\x01", "\x41", "\xB1\x02", "\x91\x01"}));
}

} // namespace
