// Text from outside, escaped for a terminal or a message box.

#include "ShownText.h"

#include <gtest/gtest.h>

namespace {

// Checks that control characters, a bidi override and malformed UTF-8 come out as visible escapes
// while other text passes through. Each table row feeds one parameterized test, which also runs
// the expected text through again. ShownLines has its own test, since it lets newlines stand.
struct ShownCase {
  const char* Name;
  // A std::string can hold a NUL; NulAndDelete gives the length, 4, or the text would end after
  // "a".
  std::string Text;
  std::string Shown;
};

class Shown : public ::testing::TestWithParam<ShownCase> {};

TEST_P(Shown, EscapesControlsOnly) {
  EXPECT_EQ(ShownText(GetParam().Text), GetParam().Shown);
  // Escaping what is escaped changes nothing.
  EXPECT_EQ(ShownText(GetParam().Shown), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Shown,
    ::testing::Values(ShownCase{"PlainPathAsIs", "/dev/serial/by-id/usb-FTDI_A1-if00",
                                "/dev/serial/by-id/usb-FTDI_A1-if00"},
                      ShownCase{"BackslashesKept", "\\\\.\\COM4", "\\\\.\\COM4"},
                      ShownCase{"TerminalReset",
                                "ModemManager\x1b"
                                "c",
                                "ModemManager\\x1bc"},
                      ShownCase{"NewlineCannotStartALine", "a\nb\r\tc", "a\\x0ab\\x0d\\x09c"},
                      ShownCase{"NulAndDelete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
                      ShownCase{"Utf8Kept", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8c",
                                "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8c"},
                      ShownCase{"C1ControlAsUtf8",
                                "x\xc2\x9b"
                                "2J",
                                "x\\u009b2J"},
                      ShownCase{"BidiOverride", "abc\xe2\x80\xaetxt.exe", "abc\\u202etxt.exe"},
                      ShownCase{"LoneC1Byte",
                                "x\x9b"
                                "2J",
                                "x\\x9b2J"},
                      ShownCase{"TruncatedSequence", "ab\xe2\x82", "ab\\xe2\\x82"},
                      ShownCase{"OverlongSlash", "\xc0\xaf", "\\xc0\\xaf"},
                      ShownCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The newline stays where ShownText gives \x0a, but ESC and BEL are still escaped.
TEST(ShownLines, KeepsTheMessagesOwnLineBreaks) {
  EXPECT_EQ(ShownLines("in use by a\x1b]0;x\x07.\nClose it."),
            "in use by a\\x1b]0;x\\x07.\nClose it.");
  EXPECT_EQ(ShownLines("\n"), "\n");
}

} // namespace
