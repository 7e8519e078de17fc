/*
 * Feeds byte streams to the command decoder and compares the commands it appends with an expected
 * list. The decoder keeps state between Feed calls, since a greeting or a two-byte command may be
 * cut anywhere by a read, so many cases are about where the cuts fall. Whether commands are obeyed
 * is set from outside through SetCommandsEnabled, while greetings are recognised either way. Bytes
 * that mean nothing come back as Skipped commands, so the expected lists account for unknown input
 * too.
 */
#include "CommandDecoder.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using K = TBoxCommandKind;

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values)
    bytes += static_cast<char>(value);
  return bytes;
}

// One Skipped command is expected for each byte, with the byte as its value. Joining them into
// runs is not the decoder's work.
std::vector<TBoxCommand> SkippedBytes(const std::string& bytes) {
  std::vector<TBoxCommand> skipped;
  for (const char c : bytes)
    skipped.push_back({K::Skipped, 0, static_cast<std::uint8_t>(c)});
  return skipped;
}

// The fold over the comma operator inserts the parts from left to right, so the result has the
// order of the arguments.
template <typename... Parts> std::vector<TBoxCommand> Concat(Parts... parts) {
  std::vector<TBoxCommand> all;
  (all.insert(all.end(), parts.begin(), parts.end()), ...);
  return all;
}

struct DecoderCase {
  const char* Name;
  bool Awake;
  std::vector<std::string> Reads; // fed one Feed call each
  std::vector<TBoxCommand> Expected;
};

class DecoderTable : public ::testing::TestWithParam<DecoderCase> {};

// One decoder and one result list serve all reads of a row: Feed adds to the list, and a command
// begun in one read can be finished by the next.
TEST_P(DecoderTable, Decodes) {
  const DecoderCase& row = GetParam();
  TCommandDecoder decoder;
  decoder.SetCommandsEnabled(row.Awake);
  std::vector<TBoxCommand> got;
  for (const std::string& read : row.Reads)
    decoder.Feed(read, got);
  EXPECT_EQ(got, row.Expected);
}

// A std::string copy lets the rows cut the greeting with substr and join the pieces with +.
const std::string G(BoxGreeting);

// For power, the low three bits plus one are the level, so B4 04 sets output C to 5. In the
// one-byte directions the low three bits pick the output and the next bit selects direction 0: 47
// gives mask 0x80 with direction 1, and 48 gives mask 0x01 with direction 0. A greeting that
// breaks off is reported as skipped bytes, and the byte that broke it is looked at afresh, so it
// can start a command or a new greeting.
INSTANTIATE_TEST_SUITE_P(
    Streams, DecoderTable,
    ::testing::Values(
        DecoderCase{"GreetingWhileAsleep", false, {G}, {{K::Greeting}}},
        DecoderCase{"GreetingSplitAcrossReads",
                    false,
                    {G.substr(0, 1), G.substr(1, 1), G.substr(2, 20), G.substr(22)},
                    {{K::Greeting}}},
        // Its text holds "D" (0x44) and "I" (0x49), which are commands on their own.
        DecoderCase{"GreetingBytesAreNoCommandsWhileAwake", true, {G}, {{K::Greeting}}},
        DecoderCase{"GreetingAfterNoise",
                    false,
                    {Bytes({0x91, 0x01, 0x33}) + G},
                    Concat(SkippedBytes(Bytes({0x91, 0x01, 0x33})),
                           std::vector<TBoxCommand>{{K::Greeting}})},
        DecoderCase{"BrokenGreetingIsSkippedNotDecoded",
                    true,
                    {G.substr(0, 6), Bytes({0x91, 0x01})},
                    Concat(SkippedBytes(G.substr(0, 6)),
                           std::vector<TBoxCommand>{{K::OutputsOn, 0x01, 0}})},
        DecoderCase{"BrokenGreetingRestartsAtNewStart",
                    false,
                    {G.substr(0, 9) + G},
                    Concat(SkippedBytes(G.substr(0, 9)), std::vector<TBoxCommand>{{K::Greeting}})},
        DecoderCase{"AsleepCommandsAreSkipped",
                    false,
                    {Bytes({0x91, 0x01, 0x02, 0x44, 0xB7})},
                    SkippedBytes(Bytes({0x91, 0x01, 0x02, 0x44, 0xB7}))},
        DecoderCase{"KeepAlive", true, {Bytes({0x02, 0x02})}, {{K::KeepAlive}, {K::KeepAlive}}},
        DecoderCase{"OffAndOn",
                    true,
                    {Bytes({0x90, 0x05, 0x91, 0x80})},
                    {{K::OutputsOff, 0x05, 0}, {K::OutputsOn, 0x80, 0}}},
        DecoderCase{"AllOff", true, {Bytes({0x90, 0xFF})}, {{K::OutputsOff, 0xFF, 0}}},
        DecoderCase{"EmptyMask", true, {Bytes({0x91, 0x00})}, {{K::OutputsOn, 0x00, 0}}},
        DecoderCase{"DirectionsOneAndZero",
                    true,
                    {Bytes({0x93, 0x02, 0x94, 0x02})},
                    {{K::SetDirections, 0x02, 1}, {K::SetDirections, 0x02, 0}}},
        DecoderCase{"PowerLevels",
                    true,
                    {Bytes({0xB0, 0x01, 0xB4, 0x04, 0xB7, 0xFF})},
                    {{K::SetPower, 0x01, 1}, {K::SetPower, 0x04, 5}, {K::SetPower, 0xFF, 8}}},
        DecoderCase{"CommandSplitAcrossReads",
                    true,
                    {Bytes({0xB4}), Bytes({0x04})},
                    {{K::SetPower, 0x04, 5}}},
        // The mask may be any byte, including the greeting's first one.
        DecoderCase{"MaskThatLooksLikeGreetingStart",
                    true,
                    {Bytes({0x91, 0x70, 0x02})},
                    {{K::OutputsOn, 0x70, 0}, {K::KeepAlive}}},
        DecoderCase{"OneByteDirections",
                    true,
                    {Bytes({0x40, 0x44, 0x47, 0x48, 0x4F})},
                    {{K::SetDirection, 0x01, 1},
                     {K::SetDirection, 0x10, 1},
                     {K::SetDirection, 0x80, 1},
                     {K::SetDirection, 0x01, 0},
                     {K::SetDirection, 0x80, 0}}},
        DecoderCase{"UnknownBytesSkipped",
                    true,
                    {Bytes({0x00, 0x03, 0x3F, 0x50, 0x92, 0x95, 0xB8, 0xFF, 0x02})},
                    Concat(SkippedBytes(Bytes({0x00, 0x03, 0x3F, 0x50, 0x92, 0x95, 0xB8, 0xFF})),
                           std::vector<TBoxCommand>{{K::KeepAlive}})}),
    [](const auto& info) { return std::string(info.param.Name); });

// However the stream is cut into reads, it decodes to the same commands.
TEST(Decoder, ChunkingDoesNotMatter) {
  // The fixed seed repeats the same stream on every run with a given standard library, so a
  // failure can be reproduced.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string stream;
  for (int i = 0; i < 400; ++i) {
    switch (byte(random) % 6) {
    case 0:
      stream += BoxGreeting;
      break;
    case 1:
      // Takes the first 1 to 33 characters, to leave the decoder inside a greeting when something
      // else follows.
      stream += BoxGreeting.substr(0, 1 + byte(random) % 33);
      break;
    case 2:
      // Any byte may be the mask, even one that would be a command or start a greeting by itself.
      stream += Bytes({0xB0 + byte(random) % 8, byte(random)});
      break;
    case 3:
      stream += Bytes({0x40 + byte(random) % 16});
      break;
    default:
      // Cases 4 and 5 both land here. The byte may be one that waits for a mask, such as 91, which
      // then swallows the first byte of whatever comes next, even of a greeting.
      stream += static_cast<char>(byte(random));
    }
  }

  TCommandDecoder whole;
  whole.SetCommandsEnabled(true);
  std::vector<TBoxCommand> expected;
  whole.Feed(stream, expected);
  // About 400 / 6, or 67, whole greetings go in, and some are lost to a byte before them. The
  // check makes sure that enough survive for the comparison to mean something.
  ASSERT_GT(std::count(expected.begin(), expected.end(), TBoxCommand{K::Greeting}), 30);

  for (int round = 0; round < 20; ++round) {
    // Each round needs a new decoder, so that nothing half read is left from the last one. The
    // random sequence runs on, which gives each round other cuts.
    TCommandDecoder pieces;
    pieces.SetCommandsEnabled(true);
    std::vector<TBoxCommand> got;
    for (std::size_t at = 0; at < stream.size();) {
      // Pieces are 1 to 40 bytes long, capped at what is left. With at least one byte taken each
      // time, the loop ends exactly at the end of the stream.
      const std::size_t length = std::min<std::size_t>(1 + byte(random) % 40, stream.size() - at);
      pieces.Feed(stream.substr(at, length), got);
      at += length;
    }
    EXPECT_EQ(got, expected) << "round " << round;
  }
}

TEST(Decoder, FallingAsleepDropsAHalfReadCommand) {
  TCommandDecoder decoder;
  decoder.SetCommandsEnabled(true);
  std::vector<TBoxCommand> got;
  decoder.Feed(Bytes({0x91}), got);
  // The 91 is still waiting for its mask here. Were it kept, the 02 would be taken as that mask
  // and switch output B on instead of being a keep-alive. The dropped byte is not reported as
  // skipped either.
  decoder.SetCommandsEnabled(false);
  decoder.SetCommandsEnabled(true);
  decoder.Feed(Bytes({0x02}), got);
  EXPECT_EQ(got, (std::vector<TBoxCommand>{{K::KeepAlive}}));
}

} // namespace
