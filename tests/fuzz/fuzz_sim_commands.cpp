// The simulator's two parsers and the box behind them, on arbitrary bytes.
//
// The whole input is, at once:
//  - the host's byte stream for the command decoder, asleep and awake, whole
//    and in chunks: the commands must be well-formed, must not depend on the
//    chunking, and must spell out the stream again up to a half-read rest;
//  - lines typed on the simulator's standard input, and the same lines as
//    its arguments: a parsed command must be one the usage names, in range,
//    and parse again from its own spelling;
//  - a session of the box: each line either carried out as a typed command
//    or received as host bytes, with the frames it then streams checked.
#include "Box.h"
#include "CommandDecoder.h"
#include "Console.h"
#include "FakeSerialPort.h"
#include "FuzzInput.h"
#include "LogLines.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using K = TBoxCommandKind;

// Subtracting one flips the lowest set bit and the zeros below it, so the AND is zero when no
// other bit was set: 0x04 & 0x03 is 0, but 0x06 & 0x05 is 0x04. Zero would pass that test too,
// hence the separate check.
bool OneBit(std::uint8_t mask) {
  return mask != 0 && (mask & (mask - 1)) == 0;
}

// Shifts right until just the top set bit is left, so 0x20 gives 5. The mask must not be zero,
// which never shifts to 1; FuzzDecoder runs CheckWellFormed, with its OneBit test, before Spell
// gets here.
int BitIndex(std::uint8_t mask) {
  int i = 0;
  while ((mask >> i) != 1) {
    ++i;
  }
  return i;
}

// Holds each kind to the fields it uses: an unused Mask or Value must be zero. Spell depends on
// these ranges to turn a command back into its bytes.
void CheckWellFormed(const TBoxCommand& c, bool commands) {
  switch (c.Kind) {
  case K::Greeting:
  case K::KeepAlive:
    FUZZ_REQUIRE(c.Mask == 0 && c.Value == 0, "greeting or keep-alive with arguments");
    break;
  case K::OutputsOff:
  case K::OutputsOn:
    FUZZ_REQUIRE(c.Value == 0, "on/off with value %u", c.Value);
    break;
  case K::SetDirections:
    FUZZ_REQUIRE(c.Value <= 1, "direction %u", c.Value);
    break;
  case K::SetPower:
    FUZZ_REQUIRE(c.Value >= 1 && c.Value <= 8, "power %u", c.Value);
    break;
  case K::SetDirection:
    FUZZ_REQUIRE(OneBit(c.Mask) && c.Value <= 1, "single direction %02X %u", c.Mask, c.Value);
    break;
  case K::Skipped:
    FUZZ_REQUIRE(c.Mask == 0, "skipped byte with a mask");
    break;
  default:
    FUZZ_REQUIRE(false, "command kind %d", static_cast<int>(c.Kind));
  }
  // With commands disabled the decoder may still recognise the greeting, but every other byte has
  // to come out as Skipped.
  FUZZ_REQUIRE(commands || c.Kind == K::Greeting || c.Kind == K::Skipped,
               "a command decoded while asleep");
  const std::string text = DescribeCommand(c);
  FUZZ_REQUIRE(!text.empty() && text.find('\n') == std::string::npos, "log line \"%s\"",
               text.c_str());
}

// The bytes a command was made of.
std::string Spell(const TBoxCommand& c) {
  // The braces build the string from two characters, so a zero mask stays in it as a real byte
  // instead of ending it.
  const auto two = [&](int opcode) {
    return std::string{static_cast<char>(opcode), static_cast<char>(c.Mask)};
  };
  switch (c.Kind) {
  case K::Greeting:
    return std::string(BoxGreeting);
  case K::KeepAlive:
    return "\x02";
  case K::OutputsOff:
    return two(0x90);
  case K::OutputsOn:
    return two(0x91);
  case K::SetDirections:
    return two(c.Value == 1 ? 0x93 : 0x94);
  case K::SetPower:
    // Power 1 to 8 maps to opcodes B0 to B7, so power 3 is spelt B2 and then the mask.
    return two(0xB0 + c.Value - 1);
  case K::SetDirection:
    // The output is part of the opcode here, so no mask byte follows: mask 0x04 gives 42 for value
    // 1 and 4A for value 0.
    return std::string(1, static_cast<char>((c.Value == 1 ? 0x40 : 0x48) + BitIndex(c.Mask)));
  // A skipped byte carries its raw value in Value and leaves through the shared return below.
  case K::Skipped:
    break;
  }
  return std::string(1, static_cast<char>(c.Value));
}

// Decodes the stream twice, in one piece and in chunks, with a fresh decoder each time, so a
// difference can come only from where the chunks were cut.
void FuzzDecoder(const std::string& stream, bool commands) {
  TCommandDecoder whole;
  whole.SetCommandsEnabled(commands);
  std::vector<TBoxCommand> a;
  whole.Feed(stream, a);

  // Chunks of 1 to 8 bytes, their lengths taken from the stream itself.
  TCommandDecoder chunked;
  chunked.SetCommandsEnabled(commands);
  std::vector<TBoxCommand> b;
  for (std::size_t i = 0; i < stream.size();) {
    // A byte of 0x0A gives a chunk of 1 + 10 % 8 = 3 bytes. The last chunk may ask for more than
    // is left; substr clips it and the loop ends.
    const std::size_t n = 1 + (static_cast<std::uint8_t>(stream[i]) % 8);
    chunked.Feed(stream.substr(i, n), b);
    i += n;
  }
  FUZZ_REQUIRE(a == b, "%zu commands whole, %zu in chunks", a.size(), b.size());

  std::string spelt;
  for (const TBoxCommand& c : a) {
    CheckWellFormed(c, commands);
    spelt += Spell(c);
  }
  // A spelling longer than the stream also fails here, which keeps the subtraction below from
  // wrapping.
  FUZZ_REQUIRE(stream.compare(0, spelt.size(), spelt) == 0, "the commands do not spell the stream");
  // What is left is a greeting broken off by the end, or one opcode.
  FUZZ_REQUIRE(stream.size() - spelt.size() < BoxGreeting.size(), "%zu bytes unaccounted for",
               stream.size() - spelt.size());
}

std::string_view WordOf(TConsoleKind kind) {
  switch (kind) {
  case TConsoleKind::Silent:
    return "silent";
  case TConsoleKind::Dollars:
    return "dollars";
  case TConsoleKind::Pause:
    return "pause";
  case TConsoleKind::Resume:
    return "resume";
  case TConsoleKind::Garbage:
    return "garbage";
  case TConsoleKind::BadSum:
    return "badsum";
  case TConsoleKind::StopBit:
    return "stopbit";
  case TConsoleKind::Press:
    return "press";
  case TConsoleKind::Release:
    return "release";
  case TConsoleKind::Unplug:
    return "unplug";
  case TConsoleKind::Plug:
    return "plug";
  case TConsoleKind::Quit:
    return "quit";
  }
  // Reached for a value outside the enumeration; CheckConsoleCommand rejects the empty word.
  return {};
}

void CheckConsoleCommand(const TConsoleCommand& c, std::string_view line) {
  const std::string_view word = WordOf(c.Kind);
  FUZZ_REQUIRE(!word.empty(), "console kind %d", static_cast<int>(c.Kind));
  if (c.Kind == TConsoleKind::Dollars) {
    FUZZ_REQUIRE(c.Number <= MaxDollars, "dollars %u", c.Number);
  } else if (c.Kind == TConsoleKind::Garbage) {
    FUZZ_REQUIRE(c.Number <= MaxGarbage, "garbage %u", c.Number);
  } else if (c.Kind == TConsoleKind::Press || c.Kind == TConsoleKind::Release) {
    FUZZ_REQUIRE(c.Number >= 1 && c.Number <= 8, "no input %u", c.Number);
  } else {
    // The spelling below drops the number for these kinds, so a nonzero one would be lost on the
    // way back.
    FUZZ_REQUIRE(c.Number == 0, "a number with %.*s", static_cast<int>(word.size()), word.data());
  }
  // The search is case-sensitive, so the line must contain the word exactly as WordOf spells it.
  // For start commands the caller passes the word itself as the line.
  FUZZ_REQUIRE(line.find(word) != std::string_view::npos, "parsed a line without its word");
  std::string spelt(word);
  if (c.Kind == TConsoleKind::Dollars || c.Kind == TConsoleKind::Garbage ||
      c.Kind == TConsoleKind::Press || c.Kind == TConsoleKind::Release) {
    spelt += " " + std::to_string(c.Number);
  }
  // A line that fails to parse gives an empty optional, which never equals a command, so this
  // catches a refusal as well as a changed result.
  FUZZ_REQUIRE(ParseConsoleLine(spelt) == c, "\"%s\" does not parse back", spelt.c_str());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Runs one step past the end so that the last line is stored without a newline after it. Empty
  // input gives one empty line, and "a\n" gives "a" and an empty line.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

void FuzzArguments(const std::vector<std::string>& lines) {
  const std::vector<std::string> arguments(lines.begin(),
                                           lines.begin() + std::min<std::size_t>(lines.size(), 64));
  TSimOptions options;
  std::string error;
  if (!ParseArguments(arguments, options, error)) {
    FUZZ_REQUIRE(!error.empty(), "arguments refused without a reason");
    return;
  }
  // The name must be a single path component, neither empty nor a step to the current or parent
  // directory.
  FUZZ_REQUIRE(!options.Port.empty() && options.Port.find('/') == std::string::npos &&
                   options.Port != "." && options.Port != "..",
               "port name \"%s\"", options.Port.c_str());
  FUZZ_REQUIRE(options.WatchdogMs >= 1 && options.WatchdogMs <= 3600000, "watchdog %u",
               options.WatchdogMs);
  for (const TConsoleCommand& c : options.StartCommands) {
    FUZZ_REQUIRE(c.Kind != TConsoleKind::Resume && c.Kind != TConsoleKind::Unplug &&
                     c.Kind != TConsoleKind::Plug && c.Kind != TConsoleKind::Quit,
                 "start command %d", static_cast<int>(c.Kind));
    CheckConsoleCommand(c, WordOf(c.Kind));
  }
}

void FuzzBox(const std::vector<std::string>& lines) {
  TBox box(5000, 1);
  box.OnLog = [](const std::string& line) {
    FUZZ_REQUIRE(!line.empty() && line.find('\n') == std::string::npos, "log line \"%s\"",
                 line.c_str());
  };
  std::int64_t now = 0;
  bool badSum = false;
  for (const std::string& line : lines) {
    if (const auto command = ParseConsoleLine(line)) {
      box.Perform(*command);
      // The request stays pending over later lines until a frame goes out, and several requests
      // before that frame still count as one.
      badSum = badSum || command->Kind == TConsoleKind::BadSum;
    } else {
      // Lines took the newline off, so it is put back for the host bytes; the last line gets one
      // even if the input had none.
      box.Receive(line + "\n", now);
    }
    // Time moves on by at least 1 for an empty line, and by 71 for one of 10 bytes, so the input
    // controls how far each tick jumps.
    now += 1 + static_cast<std::int64_t>(line.size()) * 7;
    box.Tick(now);
    for (int i = 0; i < 3; ++i) {
      // Both states are read before NextChunk, which may change them. A queued chunk comes out
      // ahead of a frame and is not held to the frame's format.
      const bool frame = !box.HasQueued() && box.Streaming();
      const bool stopBit = box.StopBit();
      const std::string chunk = box.NextChunk();
      if (!frame) {
        continue;
      }
      FUZZ_REQUIRE(chunk.size() == 19, "a frame of %zu bytes", chunk.size());
      FUZZ_REQUIRE(chunk[0] == (stopBit ? 0x10 : 0x00) && chunk[1] == 0, "frame starts %s",
                   Hex(chunk.substr(0, 2)).c_str());
      std::uint8_t sum = 0;
      for (const char c : chunk) {
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
      }
      // Checks both ways: a normal frame must sum to FF modulo 256, and one after a badsum request
      // must not.
      FUZZ_REQUIRE((sum == 0xFF) == !badSum, "frame sum %02X with badsum %s", sum,
                   badSum ? "asked" : "not asked");
      // The request covers one frame; the next has to sum correctly again.
      badSum = false;
    }
    for (const TBoxOutput& output : box.Model().Outputs()) {
      FUZZ_REQUIRE(output.Power >= 1 && output.Power <= 8 && output.Direction <= 1,
                   "output power %u direction %u", output.Power, output.Direction);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  FuzzDecoder(input, false);
  FuzzDecoder(input, true);

  const std::vector<std::string> lines = Lines(input);
  for (const std::string& line : lines) {
    const auto command = ParseConsoleLine(line);
    if (command) {
      FUZZ_REQUIRE(!IsBlankLine(line), "a blank line parsed");
      CheckConsoleCommand(*command, line);
    }
  }
  FuzzArguments(lines);
  FuzzBox(lines);
  return 0;
}
