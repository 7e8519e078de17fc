/*
 * Checks the simulator's text handling: typed console lines and program arguments are parsed into
 * commands and options, and box commands and times are turned into log lines. Most checks are
 * tables in which a row holds an input and the expected result, and a single test body runs over
 * every row. The parsers report bad input through their results, an empty optional for a line and
 * false with a message for arguments, so the tables mix good and refused input freely. No state
 * passes from one row to the next.
 */
#include "Console.h"

#include "LogLines.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using C = TConsoleKind;

// An empty Expected means that the line has to be refused. Name becomes part of the test's name,
// so it must be unique in its table and hold only letters, digits and underscores.
struct LineCase {
  const char* Name;
  const char* Line;
  std::optional<TConsoleCommand> Expected;
};

class ConsoleLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ConsoleLines, Parse) {
  EXPECT_EQ(ParseConsoleLine(GetParam().Line), GetParam().Expected);
}

// The rows sit on both sides of the limits: dollars takes 0 to 99, and press refuses 0 and 9.
// Blanks around a line are dropped, including the carriage return of a line that ended in CR LF. A
// missing, extra or malformed number refuses the whole line, so 2x is not read as 2.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConsoleLines,
    ::testing::Values(LineCase{"Silent", "silent", TConsoleCommand{C::Silent}},
                      LineCase{"BlanksAround", " \tpause  \r", TConsoleCommand{C::Pause}},
                      LineCase{"Resume", "resume", TConsoleCommand{C::Resume}},
                      LineCase{"Dollars", "dollars 2", TConsoleCommand{C::Dollars, 2}},
                      LineCase{"DollarsZero", "dollars 0", TConsoleCommand{C::Dollars, 0}},
                      LineCase{"DollarsMost", "dollars 99", TConsoleCommand{C::Dollars, 99}},
                      LineCase{"DollarsTooMany", "dollars 100", std::nullopt},
                      LineCase{"DollarsWithoutNumber", "dollars", std::nullopt},
                      LineCase{"DollarsNegative", "dollars -1", std::nullopt},
                      LineCase{"DollarsNotANumber", "dollars 2x", std::nullopt},
                      LineCase{"DollarsTwoNumbers", "dollars 2 3", std::nullopt},
                      LineCase{"Garbage", "garbage  10", TConsoleCommand{C::Garbage, 10}},
                      LineCase{"GarbageTooMuch", "garbage 65537", std::nullopt},
                      LineCase{"BadSum", "badsum", TConsoleCommand{C::BadSum}},
                      LineCase{"StopBit", "stopbit", TConsoleCommand{C::StopBit}},
                      LineCase{"Press", "press 1", TConsoleCommand{C::Press, 1}},
                      LineCase{"ReleaseLast", "release 8", TConsoleCommand{C::Release, 8}},
                      LineCase{"PressNoInputZero", "press 0", std::nullopt},
                      LineCase{"PressNoInputNine", "press 9", std::nullopt},
                      LineCase{"Unplug", "unplug", TConsoleCommand{C::Unplug}},
                      LineCase{"Plug", "plug", TConsoleCommand{C::Plug}},
                      LineCase{"Quit", "quit", TConsoleCommand{C::Quit}},
                      LineCase{"WordTakesNoNumber", "pause 3", std::nullopt},
                      LineCase{"CaseMatters", "Quit", std::nullopt},
                      LineCase{"Unknown", "help", std::nullopt},
                      LineCase{"Blank", "   ", std::nullopt}),
    [](const auto& info) { return std::string(info.param.Name); });

// ParseConsoleLine returns the same empty result for a blank line as for an unknown word, so a
// caller needs IsBlankLine to tell them apart.
TEST(Console, BlankLinesAndUsage) {
  EXPECT_TRUE(IsBlankLine(" \t\r"));
  EXPECT_FALSE(IsBlankLine(" x"));
  // The usage text has to stay on one line and name the listed commands, with N standing for a
  // number.
  const std::string usage = ConsoleUsage();
  EXPECT_EQ(usage.find('\n'), std::string::npos);
  for (const char* word : {"silent", "dollars N", "pause", "resume", "garbage N", "badsum",
                           "stopbit", "press N", "release N", "unplug", "quit"})
    EXPECT_NE(usage.find(word), std::string::npos) << word;
}

// Expected is compared only when Ok is true, which is why the refused rows leave it empty.
struct ArgumentCase {
  const char* Name;
  std::vector<std::string> Arguments;
  bool Ok;
  TSimOptions Expected;
};

// Starts from the default options, so a row states only what its arguments change. The parameter
// is a plain function pointer: the lambdas passed in convert to it only as long as they capture
// nothing.
TSimOptions With(void (*change)(TSimOptions&)) {
  TSimOptions options;
  change(options);
  return options;
}

class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

// The ASSERT stops the test when the outcome is wrong, before any option is compared. After a
// refusal only the message is checked, so nothing is promised here about what options then holds.
TEST_P(Arguments, Parse) {
  TSimOptions options;
  std::string error;
  ASSERT_EQ(ParseArguments(GetParam().Arguments, options, error), GetParam().Ok) << error;
  if (!GetParam().Ok) {
    EXPECT_FALSE(error.empty());
    return;
  }
  // The fields are compared one by one so that a failure names the option that differs. A new
  // option needs its own line here, or the table will not notice it.
  const TSimOptions& expected = GetParam().Expected;
  EXPECT_EQ(options.Port, expected.Port);
  EXPECT_EQ(options.Fast, expected.Fast);
  EXPECT_EQ(options.Quiet, expected.Quiet);
  EXPECT_EQ(options.WatchdogMs, expected.WatchdogMs);
  EXPECT_EQ(options.Help, expected.Help);
  EXPECT_EQ(options.Version, expected.Version);
  EXPECT_EQ(options.StartCommands, expected.StartCommands);
}

// A value may follow its flag as the next argument or after an equals sign, but a flag without a
// value refuses one, as in --fast=1. Numbers keep the console's limits, so --dollars 100 and
// --press 0 fail. Commands such as unplug can only be typed and have no flag.
INSTANTIATE_TEST_SUITE_P(
    Flags, Arguments,
    ::testing::Values(
        ArgumentCase{"Defaults", {}, true, TSimOptions{}},
        ArgumentCase{"Port", {"--port", "COM7"}, true, With([](auto& o) { o.Port = "COM7"; })},
        ArgumentCase{
            "PortWithEquals", {"--port=ttyBOX"}, true, With([](auto& o) { o.Port = "ttyBOX"; })},
        ArgumentCase{"PortWithSlash", {"--port", "a/b"}, false, {}},
        ArgumentCase{"PortMissing", {"--port"}, false, {}},
        ArgumentCase{"FastQuiet", {"--fast", "--quiet"}, true, With([](auto& o) {
                       o.Fast = true;
                       o.Quiet = true;
                     })},
        ArgumentCase{"FlagTakesNoValue", {"--fast=1"}, false, {}},
        ArgumentCase{
            "Watchdog", {"--watchdog", "250"}, true, With([](auto& o) { o.WatchdogMs = 250; })},
        ArgumentCase{"WatchdogZero", {"--watchdog", "0"}, false, {}},
        ArgumentCase{
            "Misbehaviours",
            {"--silent", "--dollars", "2", "--garbage=5", "--badsum", "--stopbit", "--pause"},
            true,
            With([](auto& o) {
              // The commands must keep the order of the flags, because a later one can undo an
              // earlier one: dollars after silent makes the box answer again.
              o.StartCommands = {{C::Silent}, {C::Dollars, 2}, {C::Garbage, 5},
                                 {C::BadSum}, {C::StopBit},    {C::Pause}};
            })},
        ArgumentCase{"Press", {"--press", "3"}, true, With([](auto& o) {
                       // The input number is passed on as given, counted from 1 and not turned
                       // into an index.
                       o.StartCommands = {{C::Press, 3}};
                     })},
        ArgumentCase{"PressNoSuchInput", {"--press", "0"}, false, {}},
        ArgumentCase{"DollarsOutOfRange", {"--dollars", "100"}, false, {}},
        ArgumentCase{"TypedOnlyCommandIsNoFlag", {"--unplug"}, false, {}},
        ArgumentCase{"Help", {"--help"}, true, With([](auto& o) { o.Help = true; })},
        ArgumentCase{"Version", {"--version"}, true, With([](auto& o) { o.Version = true; })},
        ArgumentCase{"Unknown", {"COM4"}, false, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The last number in Command depends on its kind: a power level, a direction, or the skipped byte
// itself.
struct DescribeCase {
  const char* Name;
  TBoxCommand Command;
  const char* Text;
};

class Describe : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(Describe, Line) {
  EXPECT_EQ(DescribeCommand(GetParam().Command), GetParam().Text);
}

using K = TBoxCommandKind;

// Each mask bit stands for a letter, with the lowest bit as A: 0x04 is C, and 0x82 is 0x02 plus
// 0x80, so B+H. Full and empty masks read as all and none instead of a list. A skipped byte is
// shown in hexadecimal.
INSTANTIATE_TEST_SUITE_P(
    Commands, Describe,
    ::testing::Values(DescribeCase{"Power", {K::SetPower, 0x04, 5}, "C power 5"},
                      DescribeCase{"OnSeveral", {K::OutputsOn, 0x07, 0}, "A+B+C on"},
                      DescribeCase{"AllOff", {K::OutputsOff, 0xFF, 0}, "all off"},
                      DescribeCase{"NoneOn", {K::OutputsOn, 0x00, 0}, "none on"},
                      DescribeCase{"OneDirection", {K::SetDirection, 0x10, 1}, "E direction 1"},
                      DescribeCase{"Directions", {K::SetDirections, 0x82, 0}, "B+H direction 0"},
                      DescribeCase{"Skipped", {K::Skipped, 0, 0x3F}, "byte 3F"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Milliseconds become seconds with the remainder padded to three digits: 13001 is 13 and 1,
// written 13.001. Without the padding it would read as 13.1.
TEST(LogLines, Stamps) {
  EXPECT_EQ(StampedLine(12345, "C power 5"), "12.345 C power 5");
  EXPECT_EQ(StampedLine(13001, "all off"), "13.001 all off");
  EXPECT_EQ(StampedLine(7, "x"), "0.007 x");
}

} // namespace
