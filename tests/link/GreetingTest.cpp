// Connect: opening, configuring, the greeting and the box's answer.

#include "LinkFixture.h"

#include <algorithm>
#include <functional>

namespace {

// Runs Connect against a scripted port and checks the bytes, the order of events and the time
// taken. The answer is queued before the call, because Connect blocks until it has three dollar
// signs or has used up five attempts of 200 ms; time is the fake clock's, so no test really waits.
// Tables cover the shapes of the answer, its timing, the sleeps in the port and the failures to
// open or configure. The link reports the answer as a text of 32 bytes, which this helper builds
// by padding with zeros: "$$$" gets 29 of them. The argument must not be longer than 32, or the
// subtraction wraps round.
std::string Padded(const std::string& s) {
  return s + std::string(32 - s.size(), '\0');
}

std::vector<std::string> Greetings(std::size_t n) {
  return std::vector<std::string>(n, kGreeting);
}

TEST_F(LinkTest, ConnectConfiguresGreetsAndThenAnnouncesInOrder) {
  // Starts as true so that the check below also fails if the handler does not run at all.
  bool timersStartedInHandler = true;
  link->OnConnect = [this, &timersStartedInHandler] {
    // Connect starts both timers after OnConnect has returned, so a handler finds them off.
    timersStartedInHandler = KeepAliveTimer().Enabled() || PollTimer().Enabled();
    port.Note("connect");
    link->OutputsOn(0x01); // goes out ahead of everything else
  };
  port.Feed("$$$");
  link->Connect();

  // The command sent by the handler stands between "connect" and the answer's text, so that text
  // is reported after OnConnect.
  EXPECT_EQ(port.Journal,
            (Journal{"open COM1", "get-settings", "set-settings", "reads-at-once", kGreetingWrite,
                     "connect", "write 91 01", "message " + Padded("$$$")}));
  EXPECT_FALSE(timersStartedInHandler);
  EXPECT_TRUE(link->Connected());
  EXPECT_TRUE(KeepAliveTimer().Enabled());
  EXPECT_TRUE(PollTimer().Enabled());
  EXPECT_EQ(port.AppliedSettings.BaudRate, 9600u);
  EXPECT_EQ(port.AppliedSettings.ByteSize, 8);
  EXPECT_EQ(port.AppliedSettings.Parity, 0);
  EXPECT_EQ(port.AppliedSettings.StopBits, 0);
  EXPECT_TRUE(std::all_of(port.ReadCounts.begin(), port.ReadCounts.end(), [](std::size_t n) {
    return n == 1;
  })) << "the answer is read one byte at a time";
  EXPECT_TRUE(errors.empty());
}

struct AnswerCase {
  const char* Name;
  std::function<void(FakeSerialPort&)> Script;
  std::string Text; // the diagnostic text of the connection
  std::size_t Left; // bytes still queued after Connect
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.Name;
}

class AnswerTest : public LinkTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, ThreeDollarSignsAnywhereAreAcceptedOnTheFirstAttempt) {
  GetParam().Script(port);
  link->Connect();
  EXPECT_TRUE(link->Connected());
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(port.Writes, Greetings(1));
  // Guards back() below, which is undefined on an empty vector.
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), GetParam().Text);
  EXPECT_EQ(port.Pending(), GetParam().Left);
}

// Runs through the alphabet, so that a text taken from the wrong place in the answer differs from
// the right one.
std::string Pattern(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += static_cast<char>('A' + i % 26);
  }
  return s;
}

// The expected texts are the last 32 bytes up to the third dollar sign. Of 40 x and four more
// bytes, 28 x remain; of Pattern(600) the last 29 remain, with "$$$" after them. Pattern(253) and
// "$$$" make exactly 256 bytes, the edge at which the buffer is full.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerTest,
    ::testing::Values(
        AnswerCase{"AtOnce", [](FakeSerialPort& p) { p.Feed("$$$"); }, Padded("$$$"), 0},
        AnswerCase{"ApartWithText", [](FakeSerialPort& p) { p.Feed("Hello $ box $ here $"); },
                   Padded("Hello $ box $ here $"), 0},
        AnswerCase{"ChunkedWithPauses",
                   [](FakeSerialPort& p) {
                     p.FeedChunked("ab$cd", 2);
                     // The two pauses add up to 180 ms, which leaves the answer within the 200 ms
                     // of the first attempt.
                     p.FeedIdle(80);
                     p.Feed("$ef");
                     p.FeedIdle(100);
                     p.Feed("$");
                   },
                   Padded("ab$cd$ef$"), 0},
        AnswerCase{"LongerThan32TakesTheLast32",
                   [](FakeSerialPort& p) { p.Feed(std::string(40, 'x') + "$\0$$"s); },
                   std::string(28, 'x') + "$\0$$"s, 0},
        AnswerCase{"BytesAfterTheThirdStayQueued",
                   [](FakeSerialPort& p) { p.Feed("$$$\x10\x00\x01"s); }, Padded("$$$"), 3},
        // Faster than 9600 baud: more than the 256-byte buffer in no time.
        AnswerCase{"FastPeerOverflowsTheBuffer",
                   [](FakeSerialPort& p) { p.Feed(Pattern(600) + "$$$"); },
                   Pattern(600).substr(600 - 29) + "$$$", 0},
        AnswerCase{"FastPeerExactlyFillsTheBuffer",
                   [](FakeSerialPort& p) { p.Feed(Pattern(253) + "$$$"); },
                   Pattern(253).substr(253 - 29) + "$$$", 0},
        // A failed read's byte does not count, though the port handed it over.
        AnswerCase{"FailedReadIsNoByte",
                   [](FakeSerialPort& p) {
                     p.Feed("$$");
                     // If this "$" counted, it would be the third, and the one fed last would stay
                     // in the queue instead of the 0 expected.
                     p.FeedFailedRead("$");
                     p.FeedIdle(3);
                     p.Feed("$");
                   },
                   Padded("$$$"), 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// The 200 ms of an attempt run from just before its greeting is written.
struct TimingCase {
  const char* Name;
  std::uint32_t Start;
  std::size_t IdleReads; // milliseconds between the second and third "$"
  bool Connects;
};

void PrintTo(const TimingCase& c, std::ostream* os) {
  *os << c.Name;
}

class AttemptTimeTest : public LinkTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(AttemptTimeTest, ThirdDollarMustArriveWithin200Ms) {
  const TimingCase& c = GetParam();
  clock.Set(c.Start);
  port.Feed("$$");
  port.FeedIdle(c.IdleReads);
  port.Feed("$");
  link->Connect();
  EXPECT_EQ(link->Connected(), c.Connects);
  // The late "$" is read by the second attempt, whose count starts again.
  EXPECT_EQ(port.Writes, Greetings(c.Connects ? 1 : 5));
}

// 0xFFFFFF9C is 100 ms before the 32-bit clock wraps, so the wrap falls in the middle of the
// attempt. The limit must hold there as it does from 5000: a "$" after 199 ms counts, one after
// 200 ms is too late.
INSTANTIATE_TEST_SUITE_P(Cases, AttemptTimeTest,
                         ::testing::Values(TimingCase{"At199", 5000, 199, true},
                                           TimingCase{"At200", 5000, 200, false},
                                           TimingCase{"At199AcrossWrap", 0xFFFFFF9C, 199, true},
                                           TimingCase{"At200AcrossWrap", 0xFFFFFF9C, 200, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Each attempt sleeps in the port until a byte comes or its time is up, and
// reads only when there is a byte.
struct WaitCase {
  const char* Name;
  std::uint32_t Delay; // before the answer comes; 0: it never does
  std::size_t Greetings;
  // The longest sleep asked of the port, one entry for each wait.
  std::vector<std::uint32_t> Waits;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
  *os << c.Name;
}

class AttemptWaitTest : public LinkTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(AttemptWaitTest, SleepsUntilAByteOrTheEndOfTheAttempt) {
  const WaitCase& c = GetParam();
  const std::uint32_t start = clock.Peek();
  if (c.Delay > 0) {
    port.FeedDelay(c.Delay);
    port.Feed("$$$");
  }
  link->Connect();
  EXPECT_EQ(link->Connected(), c.Delay > 0);
  EXPECT_EQ(port.Writes, Greetings(c.Greetings));
  EXPECT_EQ(port.Waits, c.Waits);
  // Three reads for the three bytes of "$$$". A read made without a byte waiting would add to the
  // count.
  EXPECT_EQ(port.ReadCounts.size(), c.Delay > 0 ? 3u : 0u) << "no read without a byte";
  EXPECT_EQ(clock.Peek() - start, c.Delay > 0 ? c.Delay : 1000u)
      << "the answer is read as it comes, and a silent attempt lasts its 200 ms";
}

// A wait asks for what is left of its attempt. With the reply after 120 ms, the first wait asks
// for 200 and is cut short, and the next two bytes find 200 - 120 = 80 left. With the reply after
// 250 ms, the first attempt sleeps its full 200, the second wakes 50 ms in, and 150 is left for
// the other two bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttemptWaitTest,
    ::testing::Values(WaitCase{"ReplyMidAttempt", 120, 1, {200, 80, 80}},
                      WaitCase{"ReplyInTheSecondAttempt", 250, 2, {200, 200, 150, 150}},
                      WaitCase{"Silent", 0, 5, {200, 200, 200, 200, 200}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LinkTest, TwoDollarSignsAreNotEnoughFiveGreetingsThenNoContact) {
  // Two are found in the first attempt and none in the later ones, so the five attempts run out.
  port.Feed("ok $ $");
  const std::uint32_t start = clock.Peek();
  link->Connect();

  Journal expected = {"open COM1", "get-settings", "set-settings", "reads-at-once"};
  expected.insert(expected.end(), 5, kGreetingWrite);
  // The port is closed after both reports, so a handler for either still finds it open.
  expected.insert(expected.end(),
                  {"message Lego Control Box is not responding.", "error 1", "close"});
  EXPECT_EQ(port.Journal, expected);
  EXPECT_EQ(clock.Peek() - start, 1000u) << "five attempts of 200 ms";
  EXPECT_FALSE(link->Connected());
  EXPECT_FALSE(KeepAliveTimer().Enabled());
  EXPECT_FALSE(PollTimer().Enabled());
  EXPECT_EQ(connects, 0);
}

// Bytes left in the buffer by a failed attempt stay behind the next one's
// write position and show in a short answer's text.
TEST_F(LinkTest, ShortAnswerTextKeepsBytesOfAnEarlierAttempt) {
  port.Feed("abcdef$$");
  // Uses up the first attempt, so that the three dollar signs below answer the second greeting.
  port.FeedIdle(200);
  port.Feed("$$$");
  link->Connect();
  ASSERT_TRUE(link->Connected());
  EXPECT_EQ(port.Writes, Greetings(2));
  // The second answer is written from the start of the buffer over "abc", and "def$$" remains from
  // the first. Those two old dollar signs are shown but not counted.
  EXPECT_EQ(messages.back(), Padded("$$$def$$"));
}

struct FailureCase {
  const char* Name;
  // Points to the flag of the fake port that makes one step of opening fail, so the test can set
  // it and clear it again without knowing which it is.
  bool FakeSerialPort::*Failure;
  std::string Message;
  Journal Expected;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.Name;
}

class ConnectFailureTest : public LinkTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConnectFailureTest, ReportsCode0ClosesAndWritesNothing) {
  const FailureCase& c = GetParam();
  port.*c.Failure = true;
  // Would let a link that ignored the failure connect. It also stays queued through the failed try
  // and answers the second Connect below.
  port.Feed("$$$");
  link->Connect();

  EXPECT_EQ(port.Journal, c.Expected);
  EXPECT_EQ(messages, std::vector<std::string>{c.Message});
  EXPECT_EQ(errors, std::vector<std::uint8_t>{ecOpen});
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(port.Writes.empty());
  EXPECT_FALSE(link->Connected());
  EXPECT_FALSE(KeepAliveTimer().Enabled());
  EXPECT_FALSE(PollTimer().Enabled());
  EXPECT_EQ(connects, 0);

  // Ready for another try.
  port.*c.Failure = false;
  link->Connect();
  EXPECT_TRUE(link->Connected());
}

// A port that failed to open is not closed, so "close" is missing from the first row. In the
// others it comes after both reports.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectFailureTest,
    ::testing::Values(
        FailureCase{"Open",
                    &FakeSerialPort::FailOpen,
                    "Can't create serial port handle",
                    {"open-failed COM1", "message Can't create serial port handle", "error 0"}},
        FailureCase{"GetSettings",
                    &FakeSerialPort::FailGetSettings,
                    "Can't get initial com port parameters",
                    {"open COM1", "get-settings", "message Can't get initial com port parameters",
                     "error 0", "close"}},
        FailureCase{"SetSettings",
                    &FakeSerialPort::FailSetSettings,
                    "Can't set communication parameters",
                    {"open COM1", "get-settings", "set-settings",
                     "message Can't set communication parameters", "error 0", "close"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LinkTest, ShortGreetingWriteReportsCode2AndTheAttemptGoesOn) {
  // One byte less than the 34 of the greeting.
  port.LimitNextWrite(33);
  port.Feed("$$$");
  link->Connect();
  // The failed write is reported at once, then the same attempt reads the answer and connects
  // without a second greeting.
  EXPECT_EQ(port.Journal,
            (Journal{"open COM1", "get-settings", "set-settings", "reads-at-once", kGreetingWrite,
                     "message Write failed", "error 2", "connect", "message " + Padded("$$$")}));
  EXPECT_TRUE(link->Connected());
}

TEST_F(LinkTest, EveryGreetingWrittenShortIsReportedBeforeNoContact) {
  // Unlike LimitNextWrite this holds for every write, so each of the five greetings falls short.
  port.WriteLimit = 0;
  link->Connect();
  EXPECT_EQ(errors,
            (std::vector<std::uint8_t>{ecSend, ecSend, ecSend, ecSend, ecSend, ecNoContact}));
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Write failed"), 5);
}

} // namespace
