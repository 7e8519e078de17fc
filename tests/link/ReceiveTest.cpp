// PollTick: cutting the stream into frames, checking and decoding them, and
// watching for silence.

#include "LinkFixture.h"
#include "SensorFrame.h"

namespace {

class ReceiveTest : public LinkTest {
protected:
  void SetUp() override {
    ConnectOk();
    // From here on time moves only when a test moves it.
    port.StopDrivingClock();
  }
};

// Frames that differ from each other, so none is taken for a repeat.
std::string Frame(std::uint8_t status, std::uint8_t tag) {
  return MakeFrame(status, 1, {tag, 0x00});
}

std::string BadSum(std::string frame) {
  frame[18] = static_cast<char>(frame[18] ^ 0x01);
  return frame;
}

TEST_F(ReceiveTest, PollReadsUpTo19BytesPerTick) {
  port.Feed(std::string(30, '\x55'));
  PollTimer().Fire();
  EXPECT_EQ(port.ReadCounts, std::vector<std::size_t>{19});
  EXPECT_EQ(port.Pending(), 11u);
}

TEST_F(ReceiveTest, GoodFrameIsTracedCheckedDecodedAnnouncedAndRemembered) {
  std::array<SensorPair, 8> inputs{};
  inputs[3] = {0xAB, 0x00}; // offset 2
  inputs[0] = {0x01, 0x0A}; // offset 14
  const std::string frame = MakeFrame(0x10, inputs);
  ASSERT_EQ(static_cast<std::uint8_t>(frame[18]), 0x39);

  std::int32_t valueSeenByOnError5 = -1;
  std::int32_t valueSeenByOnData = -1;
  std::string lastFrameSeenByOnData = "unset";
  link->OnError = [&](std::uint8_t code) {
    valueSeenByOnError5 = link->SensorValue()[3];
    port.Note("error " + std::to_string(code));
  };
  link->OnData = [&] {
    valueSeenByOnData = link->SensorValue()[3];
    lastFrameSeenByOnData = link->LastFrame();
    port.Note("data");
  };
  Receive(frame);

  EXPECT_EQ(port.Journal,
            (Journal{"message 10 0 AB 0 0 0 0 0 0 0 0 0 0 0 1 A 0 0 39 ", "error 5", "data"}));
  EXPECT_EQ(valueSeenByOnError5, 0) << "the stop bit is checked before decoding";
  EXPECT_EQ(valueSeenByOnData, 0xAB * 4);
  EXPECT_EQ(lastFrameSeenByOnData, "") << "the frame is remembered last";
  EXPECT_EQ(link->LastFrame(), frame);
  EXPECT_TRUE(link->RxBuffer().empty());
  EXPECT_TRUE(link->StopBit());
}

TEST_F(ReceiveTest, ChecksumErrorDropsAll19BytesAndReceptionGoesOn) {
  const std::string good = Frame(0x00, 0x21);
  Receive(BadSum(Frame(0x00, 0x20)) + good);
  EXPECT_EQ(messages.front(), "Checksum error!");
  EXPECT_EQ(errors, std::vector<std::uint8_t>{ecChecksum}) << "no framing error after it";
  EXPECT_EQ(data, 1);
  EXPECT_EQ(link->LastFrame(), good);
  EXPECT_EQ(link->SensorValue()[1], 0x21 * 4);
}

// Frames written out byte by byte with their checksums, so that neither the
// link's rule nor the one MakeFrame uses can stand in for the other.
struct LiteralFrameCase {
  const char* Name;
  std::vector<std::uint8_t> Bytes;
  bool Good;
  std::string Built; // the same frame from MakeFrame, where it is a good one
};

void PrintTo(const LiteralFrameCase& c, std::ostream* os) {
  *os << c.Name;
}

class LiteralFrameTest : public ReceiveTest,
                         public ::testing::WithParamInterface<LiteralFrameCase> {};

TEST_P(LiteralFrameTest, ChecksumMakesAllNineteenBytesSumToFF) {
  const LiteralFrameCase& c = GetParam();
  const std::string frame(c.Bytes.begin(), c.Bytes.end());
  ASSERT_EQ(frame.size(), 19u);
  if (!c.Built.empty()) {
    EXPECT_EQ(Hex(c.Built), Hex(frame)) << "MakeFrame builds the frame written out";
  }
  Receive(frame);
  EXPECT_EQ(data, c.Good ? 1 : 0);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), ecChecksum), c.Good ? 0 : 1);
}

std::array<SensorPair, 8> EveryByteUsed() {
  return {{{0x89, 0xAB},
           {0x01, 0x23},
           {0x9A, 0xBC},
           {0x12, 0x34},
           {0xCD, 0xEF},
           {0x45, 0x67},
           {0xDE, 0xF0},
           {0x56, 0x78}}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiteralFrameTest,
    ::testing::Values(LiteralFrameCase{"AllZero",
                                       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},
                                       true,
                                       MakeFrame(0x00)},
                      LiteralFrameCase{"FullScaleOnInput0",
                                       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0xFF, 0xC7, 0x00, 0x00, 0x39},
                                       true,
                                       MakeFrame(0x00, 0, {0xFF, 0xC7})},
                      LiteralFrameCase{"EveryByteUsed",
                                       {0x10, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,
                                        0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xF7},
                                       true,
                                       MakeFrame(0x10, EveryByteUsed())},
                      // The first 18 bytes sum to 0x1000: only modulo 256 is the check 0xFF.
                      LiteralFrameCase{"SumWrapsAround",
                                       {0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                       true,
                                       {}},
                      LiteralFrameCase{"CheckIsTheSumOfTheOthers",
                                       {0x10, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,
                                        0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x08},
                                       false,
                                       {}},
                      LiteralFrameCase{"CheckOneTooHigh",
                                       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0xFF, 0xC7, 0x00, 0x00, 0x3A},
                                       false,
                                       {}},
                      LiteralFrameCase{"AllBytesZero",
                                       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                                       false,
                                       {}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct ResyncCase {
  const char* Name;
  std::string Prefix; // bytes before a good frame
  std::size_t Chunk;
  std::size_t SyncErrors;
};

void PrintTo(const ResyncCase& c, std::ostream* os) {
  *os << c.Name;
}

class ResyncTest : public ReceiveTest, public ::testing::WithParamInterface<ResyncCase> {};

TEST_P(ResyncTest, DropsOneBytePerFailedFramingTestUntilInStep) {
  const ResyncCase& c = GetParam();
  const std::string frame = MakeFrame(0x00, 2, {0x33, 0x41});
  Receive(c.Prefix + frame + MakeFrame(0x10, 2, {0x33, 0x41}), c.Chunk);
  EXPECT_EQ(errors.size(), c.SyncErrors + 1) << "and one code 5 for the second frame";
  EXPECT_EQ(std::count(errors.begin(), errors.end(), ecSync),
            static_cast<std::ptrdiff_t>(c.SyncErrors));
  EXPECT_EQ(errors.back(), ecStopped);
  EXPECT_EQ(data, 2);
  EXPECT_EQ(link->SensorValue()[2], 0x33 * 4 + 1);
  EXPECT_TRUE(link->RxBuffer().empty());
}

// The last seven bytes of a frame: none is 0x00 or 0x10, so every window
// that starts inside them fails the framing test.
std::string Tail() {
  std::array<SensorPair, 8> inputs{};
  for (int i = 0; i < 8; ++i) {
    inputs[i] = {static_cast<std::uint8_t>(0x60 + i), 0x05};
  }
  return MakeFrame(0x00, inputs).substr(12);
}
const std::string kTail = Tail();

INSTANTIATE_TEST_SUITE_P(Cases, ResyncTest,
                         ::testing::Values(ResyncCase{"InStep", "", 19, 0},
                                           ResyncCase{"MidFrameByteByByte", kTail, 1, kTail.size()},
                                           ResyncCase{"MidFrameOddChunks", kTail, 7, kTail.size()},
                                           ResyncCase{"MidFrameWholeReads", kTail, 64,
                                                      kTail.size()},
                                           ResyncCase{"BadSecondByte", "\x10\x01"s, 5, 2},
                                           ResyncCase{"Garbage", std::string(25, '\xEE'), 19, 25}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ReceiveTest, RepeatOfTheLastGoodFrameIsDroppedUnseen) {
  const std::string a = MakeFrame(0x00, 0, {0x10, 0x06}); // two steps up
  const std::string b = Frame(0x00, 0x55);
  Receive(a + a);
  EXPECT_EQ(data, 1);
  EXPECT_EQ(link->RotationCount()[0], 2) << "the repeat's steps are not counted";
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_TRUE(errors.empty());

  Receive(b + a);
  EXPECT_EQ(data, 3) << "a frame equal to an older one is not a repeat";
  EXPECT_EQ(link->RotationCount()[0], 4);
}

TEST_F(ReceiveTest, StopBitRiseAndFallEachRaiseCode5) {
  Receive(Frame(0x00, 1) + Frame(0x10, 2) + Frame(0x10, 3) + Frame(0x00, 4));
  EXPECT_EQ(errors, (std::vector<std::uint8_t>{ecStopped, ecStopped}));
  EXPECT_EQ(data, 4) << "frames are otherwise handled as usual";
  EXPECT_FALSE(link->StopBit());
}

TEST_F(ReceiveTest, StopBitIsKeptAcrossConnections) {
  Receive(Frame(0x10, 1));
  link->Disconnect();
  ConnectOk();
  port.StopDrivingClock();
  Receive(Frame(0x10, 1));
  EXPECT_EQ(data, 1) << "the old last frame is forgotten on connecting";
  EXPECT_TRUE(errors.empty()) << "the bit has not changed since the last frame seen";
}

struct DecodeCase {
  const char* Name;
  int Input;
  SensorPair Pair;
  std::int32_t Value;
  bool Flag;
  std::int32_t Phase;
  std::int32_t Count;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.Name;
}

class DecodeTest : public ReceiveTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeTest, DecodesValueFlagAndRotationOfOneInput) {
  const DecodeCase& c = GetParam();
  Receive(MakeFrame(0x00, c.Input, c.Pair));
  ASSERT_EQ(data, 1);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const bool mine = i == c.Input;
    EXPECT_EQ(link->SensorValue()[i], mine ? c.Value : 0);
    EXPECT_EQ(link->SensorFlag()[i], mine && c.Flag);
    EXPECT_EQ(link->RotationPhase()[i], mine ? c.Phase : 0);
    EXPECT_EQ(link->RotationCount()[i], mine ? c.Count : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    ::testing::Values(DecodeCase{"FullScaleThreeUp", 0, {0xFF, 0xC7}, 1023, false, 3, 3},
                      DecodeCase{"LowBitsOfValue", 1, {0x01, 0x80}, 6, false, 0, 0},
                      DecodeCase{"FlagAt2E", 2, {0x2E, 0x00}, 0xB8, true, 0, 0},
                      DecodeCase{"NoStepsWithUpBit", 3, {0x10, 0x04}, 0x40, false, 0, 0},
                      DecodeCase{"OneDownWrapsPhase", 4, {0x00, 0x01}, 0, false, 15, -1},
                      DecodeCase{"ThreeDown", 5, {0x00, 0x03}, 0, false, 13, -3},
                      DecodeCase{"UnusedBitsIgnored", 6, {0x02, 0x3A}, 8, false, 14, -2},
                      DecodeCase{"TwoUpOnInput7", 7, {0x80, 0x46}, 0x201, false, 2, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ReceiveTest, RotationPhaseWrapsBothWaysAndCountRuns) {
  for (int i = 0; i < 6; ++i) {
    // Three up each time; the value byte changes so no frame is a repeat.
    Receive(MakeFrame(0x00, 5, {static_cast<std::uint8_t>(i), 0x07}));
  }
  EXPECT_EQ(link->RotationPhase()[5], 2); // 18 mod 16
  EXPECT_EQ(link->RotationCount()[5], 18);
  for (int i = 0; i < 7; ++i) {
    Receive(MakeFrame(0x00, 5, {static_cast<std::uint8_t>(i + 10), 0x03}));
  }
  EXPECT_EQ(link->RotationPhase()[5], 13); // 2 - 21 mod 16
  EXPECT_EQ(link->RotationCount()[5], -3);
}

TEST_F(ReceiveTest, BytesAfterTheThirdDollarAreTheFirstThatPollingReads) {
  link->Disconnect();
  const std::string frame = Frame(0x00, 9);
  port.Feed("$$$" + frame.substr(0, 1) + "\x07" + frame); // one stray byte between
  link->Connect();
  ASSERT_TRUE(link->Connected());
  Clear();
  while (port.Pending() > 0 && PollTimer().Fire()) {
  }
  EXPECT_EQ(errors, (std::vector<std::uint8_t>{ecSync, ecSync}));
  EXPECT_EQ(data, 1);
}

TEST_F(ReceiveTest, SuccessfulConnectEmptiesTheReceiveStateAndAFailedOneKeepsIt) {
  const std::string frame = Frame(0x00, 3);
  Receive(frame + frame.substr(0, 5));
  ASSERT_EQ(link->RxBuffer(), frame.substr(0, 5));
  link->Disconnect();

  port.FailOpen = true;
  link->Connect();
  EXPECT_EQ(link->RxBuffer(), frame.substr(0, 5));
  EXPECT_EQ(link->LastFrame(), frame);

  port.FailOpen = false;
  ConnectOk();
  EXPECT_TRUE(link->RxBuffer().empty());
  EXPECT_TRUE(link->LastFrame().empty());
  port.StopDrivingClock();
  Receive(frame);
  EXPECT_EQ(data, 1);
}

// A read that reports failure but hands over bytes: polling goes by the count.
TEST_F(ReceiveTest, PollingUsesTheCountOfAFailedRead) {
  port.FeedFailedRead(Frame(0x00, 4));
  PollTimer().Fire();
  EXPECT_EQ(data, 1);
}

struct SilenceCase {
  const char* Name;
  std::uint32_t ConnectedAt;
  std::uint32_t LastByteAfter; // ms after connecting; 0: none
  std::uint32_t TickAfter;     // ms after connecting
  bool Lost;
};

void PrintTo(const SilenceCase& c, std::ostream* os) {
  *os << c.Name;
}

class SilenceTest : public ReceiveTest, public ::testing::WithParamInterface<SilenceCase> {
protected:
  void SetUp() override {
    clock.Set(GetParam().ConnectedAt);
    ReceiveTest::SetUp();
  }
};

TEST_P(SilenceTest, ContactIsLostAfterMoreThan1000MsWithoutAByte) {
  const SilenceCase& c = GetParam();
  const std::uint32_t start = clock.Peek();
  if (c.LastByteAfter != 0) {
    clock.Set(start + c.LastByteAfter);
    port.Feed("\x00"s);
    PollTimer().Fire();
  }
  clock.Set(start + c.TickAfter);
  Clear();
  PollTimer().Fire();

  EXPECT_EQ(link->Connected(), !c.Lost);
  if (c.Lost) {
    EXPECT_EQ(port.Journal, (Journal{"message Lost contact with the Lego Control Box!",
                                     "write 90 FF", "close", "disconnect", "error 1"}));
    EXPECT_FALSE(PollTimer().Enabled());
    EXPECT_FALSE(KeepAliveTimer().Enabled());
  } else {
    EXPECT_TRUE(port.Journal.empty());
    EXPECT_TRUE(PollTimer().Enabled());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SilenceTest,
    ::testing::Values(SilenceCase{"At1000", 5000, 0, 1000, false},
                      SilenceCase{"At1001", 5000, 0, 1001, true},
                      SilenceCase{"CountedFromTheLastByte", 5000, 700, 1700, false},
                      SilenceCase{"AfterTheLastByte", 5000, 700, 1701, true},
                      SilenceCase{"AcrossTheWrapKept", 0xFFFFFE00, 300, 1300, false},
                      SilenceCase{"AcrossTheWrapLost", 0xFFFFFE00, 300, 1301, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A handler that runs a nested event loop lets the poll timer tick inside
// the tick that raised it; that inner tick must not mix bytes into the frame.
TEST_F(ReceiveTest, NestedPollTickFromAHandlerReadsNothing) {
  const std::string a = Frame(0x00, 1);
  const std::string b = Frame(0x00, 2);
  int nested = 0;
  link->OnData = [&] {
    ++data;
    if (nested++ == 0) {
      PollTimer().Fire();
    }
  };
  port.Feed(a);
  port.Feed(b);
  PollTimer().Fire();
  EXPECT_EQ(data, 1);
  EXPECT_EQ(port.Pending(), 19u) << "the inner tick left the next frame alone";
  PollTimer().Fire();
  EXPECT_EQ(data, 2);
  EXPECT_TRUE(errors.empty());
}

// A handler that reconnects empties the receive buffer under the frame
// being handled; the rest of that frame must still be decoded safely.
TEST_F(ReceiveTest, HandlerThatReconnectsMidFrameIsSafe) {
  link->OnMessage = [this](const std::string&) {
    link->OnMessage = nullptr;
    link->Disconnect();
    port.Feed("$$$");
    link->Connect();
  };
  Receive(MakeFrame(0x00, 4, {0x12, 0x05}));
  ASSERT_TRUE(link->Connected());
  EXPECT_EQ(link->SensorValue()[4], 0x12 * 4);
  EXPECT_EQ(link->RotationCount()[4], 1);
  EXPECT_EQ(data, 1);
  Receive(Frame(0x00, 7));
  EXPECT_EQ(data, 2);
}

// A handler that ends the connection ends the read it came from: the bytes
// after the frame window it was raised for are not examined.
TEST_F(ReceiveTest, HandlerThatDisconnectsEndsTheReadItCameFrom) {
  link->OnError = [this](std::uint8_t code) {
    errors.push_back(code);
    link->Disconnect();
  };
  Announce(std::string(5, '\x55'), 5);
  Announce(std::string(19, '\x55'), 19);
  EXPECT_FALSE(link->Connected());
  EXPECT_EQ(errors, std::vector<std::uint8_t>{ecSync}) << "one window out of step, not six";
  EXPECT_EQ(port.Pending(), 0u) << "all 19 came in the one read";
}

// Read when the watch announces bytes, in whatever chunks they come: the
// frames come out as when polled.
class AnnounceTest : public ReceiveTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(AnnounceTest, BytesAnnouncedInAnyChunkingAreReadAtOnce) {
  const std::string stream = "\x55\x55" + Frame(0x00, 1) + Frame(0x10, 2) + Frame(0x10, 3);
  Announce(stream, GetParam());
  EXPECT_EQ(data, 3);
  EXPECT_EQ(errors, (std::vector<std::uint8_t>{ecSync, ecSync, ecStopped}));
  EXPECT_TRUE(link->RxBuffer().empty());
  EXPECT_EQ(link->SensorValue()[1], 3 * 4);
  EXPECT_TRUE(std::all_of(port.ReadCounts.begin(), port.ReadCounts.end(),
                          [](std::size_t n) { return n == 19; }));
  EXPECT_TRUE(Watch().Enabled());
  EXPECT_EQ(PollTimer().Interval(), 1001u) << "the deadline counts from the last byte";
}

INSTANTIATE_TEST_SUITE_P(Chunks, AnnounceTest, ::testing::Values(1, 2, 7, 18, 19, 20, 38, 59),
                         [](const auto& info) { return "Of" + std::to_string(info.param); });

// A handler's nested event loop: the watch and the timer call in again;
// both are turned away, the watch is held back so that it does not call in
// a loop, and the outer tick lets it go.
TEST_F(ReceiveTest, AnnouncementsDuringANestedLoopWaitForTheOuterTick) {
  bool watchHeld = false;
  link->OnData = [&] {
    if (++data == 1) {
      EXPECT_TRUE(Watch().Fire());
      EXPECT_TRUE(PollTimer().Fire());
      watchHeld = !Watch().Enabled();
      EXPECT_FALSE(Watch().Fire());
    }
  };
  port.Feed(Frame(0x00, 1));
  port.Feed(Frame(0x00, 2));
  clock.Advance(300);
  Watch().Fire();
  EXPECT_EQ(data, 1);
  EXPECT_TRUE(watchHeld);
  EXPECT_EQ(port.Pending(), 19u) << "the inner calls left the next frame alone";
  EXPECT_TRUE(Watch().Enabled());
  EXPECT_EQ(PollTimer().Interval(), 1001u);
  EXPECT_TRUE(Watch().Fire());
  EXPECT_EQ(data, 2);
  EXPECT_TRUE(errors.empty());
}

// The timer ticks inside a handler's nested loop and is turned away; it must
// come back at the deadline reckoned from the byte the outer tick read, not
// one whole interval later, and must not tick every millisecond while the
// loop outlasts the deadline.
struct NestedDeadlineCase {
  const char* Name;
  std::uint32_t NestedFor; // ms the handler's loop has run when the timer ticks
  std::uint32_t Interval;  // the timer's interval afterwards
  bool Lost;               // found silent when the outer tick is done
};

void PrintTo(const NestedDeadlineCase& c, std::ostream* os) {
  *os << c.Name;
}

class NestedDeadlineTest : public ReceiveTest,
                           public ::testing::WithParamInterface<NestedDeadlineCase> {};

TEST_P(NestedDeadlineTest, TurnedAwayTimerComesBackAtTheDeadline) {
  const NestedDeadlineCase& c = GetParam();
  clock.Advance(600);
  link->OnData = [&] {
    clock.Advance(c.NestedFor);
    EXPECT_TRUE(PollTimer().Fire());
    EXPECT_EQ(PollTimer().Interval(), c.Interval);
  };
  port.Feed(Frame(0x00, 1));
  Watch().Fire();
  EXPECT_EQ(link->Connected(), !c.Lost);
  if (!c.Lost) {
    EXPECT_EQ(PollTimer().Interval(), c.Interval) << "the outer tick leaves it so";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NestedDeadlineTest,
                         ::testing::Values(NestedDeadlineCase{"Early", 400, 601, false},
                                           NestedDeadlineCase{"AtTheLimit", 1000, 1, false},
                                           NestedDeadlineCase{"PastIt", 1001, 1001, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The deadline timer is restarted for the time left, so it fires at the
// first moment of lost contact: 1001 ms after the last byte, not 1000.
TEST_F(ReceiveTest, DeadlineFiresWhen1000MsHavePassedSinceTheLastByte) {
  clock.Advance(300);
  Announce(Frame(0x00, 1), 19);
  EXPECT_EQ(PollTimer().Interval(), 1001u);
  clock.Advance(400);
  PollTimer().Fire();
  EXPECT_EQ(PollTimer().Interval(), 601u);
  clock.Advance(600);
  PollTimer().Fire();
  ASSERT_TRUE(link->Connected()) << "1000 ms is not yet lost";
  EXPECT_EQ(PollTimer().Interval(), 1u);
  Clear();
  clock.Advance(1);
  PollTimer().Fire();
  EXPECT_FALSE(link->Connected());
  EXPECT_EQ(port.Journal, (Journal{"message Lost contact with the Lego Control Box!", "write 90 FF",
                                   "close", "disconnect", "error 1"}));
  EXPECT_FALSE(Watch().Enabled());
  EXPECT_FALSE(PollTimer().Enabled());
}

// A failed line is announced without bytes to read (a pseudo-terminal whose
// box is gone, an unplugged adapter): the watch rests and the timer looks at
// the line at the deadline, which finds it silent or reading again.
TEST_F(ReceiveTest, AnnouncementWithoutBytesRestsTheWatchUntilTheTimer) {
  const std::size_t starts = PollTimer().Starts();
  port.FeedFailedRead();
  EXPECT_TRUE(Watch().Fire());
  EXPECT_FALSE(Watch().Enabled());
  EXPECT_EQ(PollTimer().Starts(), starts) << "the deadline as it was";

  clock.Advance(20);
  port.Feed(Frame(0x00, 1));
  PollTimer().Fire();
  EXPECT_EQ(data, 1) << "the timer's own read";
  EXPECT_TRUE(Watch().Enabled());
  EXPECT_EQ(PollTimer().Interval(), 1001u);

  for (int i = 0; i < 60 && link->Connected(); ++i) {
    Watch().Fire();
    clock.Advance(PollTimer().Interval());
    PollTimer().Fire();
  }
  EXPECT_FALSE(link->Connected());
  EXPECT_EQ(errors, std::vector<std::uint8_t>{ecNoContact});
}

struct StallCase {
  const char* Name;
  int FramesDuringStall; // what the box sent while the program was stopped
  bool WatchFirst;       // on waking, the watch's report runs before the timer
  bool BoxGoesOn;        // the box sends on after the program runs again
};

void PrintTo(const StallCase& c, std::ostream* os) {
  *os << c.Name;
}

class StallTest : public ReceiveTest, public ::testing::WithParamInterface<StallCase> {};

// The program itself stopped for 1.6 s (a debugger, a machine that swapped):
// bytes the box sent meanwhile wait in the port, and are no silence, whichever
// of the watch and the deadline runs first on waking. A box that fell silent
// while the program was stopped is found within the second after it runs
// again, and one silent throughout at once.
TEST_P(StallTest, AStallOfTheProgramIsNotSilence) {
  const StallCase& c = GetParam();
  clock.Advance(100);
  Announce(Frame(0x00, 1), 19);
  clock.Advance(1600);
  std::string sent;
  for (int i = 0; i < c.FramesDuringStall; ++i)
    sent += Frame(0x00, static_cast<std::uint8_t>(10 + i));
  port.Feed(sent);

  const std::uint32_t resumed = clock.Peek();
  if (c.WatchFirst)
    Watch().Fire();
  PollTimer().Fire();
  while (port.Pending() > 0 && Watch().Fire()) {
  }
  if (c.FramesDuringStall == 0) {
    EXPECT_FALSE(link->Connected());
    EXPECT_EQ(errors, std::vector<std::uint8_t>{ecNoContact});
    return;
  }
  EXPECT_TRUE(link->Connected());
  EXPECT_EQ(data, 1 + c.FramesDuringStall);
  if (c.BoxGoesOn) {
    for (int i = 0; i < 100; ++i) {
      clock.Advance(20);
      Announce(Frame(0x00, static_cast<std::uint8_t>(100 + i % 2)), 19);
      if (i % 50 == 49)
        PollTimer().Fire();
    }
    EXPECT_TRUE(link->Connected());
    EXPECT_TRUE(errors.empty());
    return;
  }
  clock.Set(resumed + 1000);
  PollTimer().Fire();
  EXPECT_TRUE(link->Connected()) << "a second from the bytes found on waking";
  clock.Set(resumed + 1001);
  PollTimer().Fire();
  EXPECT_FALSE(link->Connected());
  EXPECT_EQ(errors, std::vector<std::uint8_t>{ecNoContact});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StallTest,
    ::testing::Values(StallCase{"BoxWentOnTimerFirst", 80, false, true},
                      StallCase{"BoxWentOnWatchFirst", 80, true, true},
                      StallCase{"BoxFellSilentMeanwhileTimerFirst", 3, false, false},
                      StallCase{"BoxFellSilentMeanwhileWatchFirst", 3, true, false},
                      StallCase{"BoxSilentThroughout", 0, false, false}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
