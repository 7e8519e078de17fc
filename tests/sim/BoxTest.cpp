/*
 * Drives a box directly, with no port in between. Bytes go in through Receive with a time in
 * milliseconds that the test picks, console commands go in through Perform, and NextChunk hands
 * back what a host would read, one piece per call. A greeting has to come first, and its answer
 * has to be taken before the first frame. The tests then check the chunks, the model's state and
 * the collected log lines.
 */
#include "Box.h"

#include "ProtocolBytes.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>

namespace {

// The box's answers, written out: what a host sees on the line.

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values)
    bytes += static_cast<char>(value);
  return bytes;
}

// Adds the bytes modulo 256, so 0xF0 and 0x1F give 0x0F. A sound frame, summed whole, gives 0xFF.
unsigned Sum(const std::string& bytes) {
  return std::accumulate(bytes.begin(), bytes.end(), 0u,
                         [](unsigned sum, char c) { return sum + static_cast<std::uint8_t>(c); }) %
         256;
}

class BoxTest : public ::testing::Test {
protected:
  BoxTest() {
    Box.OnLog = [this](const std::string& line) { Log.push_back(line); };
  }

  // Also takes the answer off the box, so the test's next NextChunk is a frame. A failed ASSERT
  // here leaves only this helper; the test itself runs on.
  void Wake(std::int64_t now = 0) {
    Box.Receive(BoxGreeting, now);
    ASSERT_EQ(Box.NextChunk(), kAnswer);
  }

  // The 5000 is the watchdog's time in milliseconds.
  TBox Box{5000, 1};
  std::vector<std::string> Log;
};

// Awake, the box would take 0x91 as a command to switch outputs on; here all four bytes end up in
// a single log line.
TEST_F(BoxTest, AsleepItIgnoresAllButTheGreeting) {
  Box.Receive(Bytes({0x91, 0xFF, 0x02, 0x44}), 0);
  EXPECT_FALSE(Box.Awake());
  EXPECT_EQ(Box.NextChunk(), "");
  EXPECT_FALSE(Box.Model().Outputs()[0].On);
  EXPECT_EQ(Log, (std::vector<std::string>{"skipped 4 bytes: 91 FF 02 44 (asleep)"}));
}

// In 0x91 0x07 the low three bits pick A, B and C. The power byte is one less than the power
// logged: 0x04 gives 5.
TEST_F(BoxTest, GreetingIsAnsweredThenFramesStream) {
  // The commands behind the greeting in the same read already count.
  Box.Receive(std::string(BoxGreeting) + Bytes({0x91, 0x07, 0xB4, 0x04}), 0);
  const std::string answer = Box.NextChunk();
  EXPECT_EQ(answer.size(), 32u);
  EXPECT_EQ(std::count(answer.begin(), answer.end(), '$'), 3);
  EXPECT_EQ(answer.back(), '$');
  EXPECT_EQ(answer.find('\n'), std::string::npos);
  EXPECT_TRUE(Box.Awake());
  EXPECT_EQ(Log,
            (std::vector<std::string>{"greeting, answered; streaming", "A+B+C on", "C power 5"}));

  for (int i = 0; i < 30; ++i) {
    const std::string frame = Box.NextChunk();
    ASSERT_EQ(frame.size(), 19u);
    EXPECT_EQ(frame[0], 0x00);
    EXPECT_EQ(frame[1], 0x00);
    EXPECT_EQ(Sum(frame), 0xFFu);
  }
  EXPECT_EQ(Box.FramesSent(), 30u);
  EXPECT_GT(Box.Model().Counts()[2], 0);
}

TEST_F(BoxTest, AnotherGreetingRestartsTheCounts) {
  Wake();
  Box.Receive(Bytes({0x91, 0x01}), 10);
  for (int i = 0; i < 10; ++i)
    Box.NextChunk();
  ASSERT_GT(Box.Model().Counts()[0], 0);
  Box.Receive(BoxGreeting, 20);
  EXPECT_EQ(Box.NextChunk(), kAnswer);
  // Read before another frame is taken, so the count is still zero. The greeting leaves the output
  // switched on.
  EXPECT_EQ(Box.Model().Counts()[0], 0);
  EXPECT_TRUE(Box.Model().Outputs()[0].On);
}

// An empty Answer means that the box sends nothing.
struct AnswerCase {
  const char* Name;
  std::vector<TConsoleCommand> Misbehaviour;
  std::string Answer;
  bool Wakes;
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, ToTheGreeting) {
  TBox box(5000, 1);
  for (const TConsoleCommand& command : GetParam().Misbehaviour)
    box.Perform(command);
  box.Receive(BoxGreeting, 0);
  EXPECT_EQ(box.NextChunk(), GetParam().Answer);
  EXPECT_EQ(box.Awake(), GetParam().Wakes);
  // An awake box would send a frame here.
  if (!GetParam().Wakes) {
    EXPECT_EQ(box.NextChunk(), "");
  }
}

using C = TConsoleKind;

// Two dollars leave the box asleep, while three or five wake it. Setting a dollar count also ends
// an earlier Silent.
INSTANTIATE_TEST_SUITE_P(
    Misbehaviours, Answers,
    ::testing::Values(AnswerCase{"Normal", {}, kAnswer, true},
                      AnswerCase{"Silent", {{C::Silent}}, "", false},
                      AnswerCase{"TwoDollars", {{C::Dollars, 2}}, kAnswerText + "$$", false},
                      AnswerCase{"NoDollars", {{C::Dollars, 0}}, kAnswerText, false},
                      AnswerCase{"FiveDollars", {{C::Dollars, 5}}, kAnswerText + "$$$$$", true},
                      AnswerCase{
                          "DollarsEndSilence", {{C::Silent}, {C::Dollars, 3}}, kAnswer, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// Each received byte moves the deadline: the last comes at 5900, so it is 5900 + 5000 = 10900. At
// 10899 the box is still awake; reaching the deadline exactly is enough to put it to sleep.
TEST_F(BoxTest, WatchdogPutsItToSleep) {
  Wake(1000);
  Box.Receive(Bytes({0x02}), 4000);
  Box.Receive(Bytes({0x02}), 5900);
  Box.Tick(10899);
  EXPECT_TRUE(Box.Awake());
  EXPECT_EQ(Box.WatchdogDeadline(), 10900);
  Box.Tick(10900);
  EXPECT_FALSE(Box.Awake());
  EXPECT_EQ(Box.WatchdogDeadline(), std::nullopt);
  EXPECT_EQ(Log.back(), "asleep: nothing received for 5000 ms (2 keep-alives)");
  EXPECT_EQ(Box.NextChunk(), "");

  // Commands are ignored again until the next greeting.
  Box.Receive(Bytes({0x91, 0x01}), 11000);
  EXPECT_FALSE(Box.Model().Outputs()[0].On);
  Wake(12000);
  EXPECT_EQ(Box.NextChunk().size(), 19u);
}

TEST_F(BoxTest, PauseStopsOnlyTheFrames) {
  Wake();
  Box.Perform({C::Pause});
  Box.Perform({C::Garbage, 5});
  EXPECT_EQ(Box.NextChunk().size(), 5u);
  // Garbage gets through a pause, but no frame follows it.
  EXPECT_EQ(Box.NextChunk(), "");
  // Commands still count while paused.
  Box.Receive(Bytes({0x91, 0x02}), 10);
  EXPECT_TRUE(Box.Model().Outputs()[1].On);
  Box.Perform({C::Resume});
  EXPECT_EQ(Box.NextChunk().size(), 19u);
}

TEST_F(BoxTest, GarbageGoesAheadOfTheNextFrame) {
  Wake();
  Box.NextChunk();
  Box.Perform({C::Garbage, 7});
  EXPECT_EQ(Box.NextChunk().size(), 7u);
  EXPECT_EQ(Box.NextChunk().size(), 19u);
}

// The spoiling is used up by one frame; the next adds up again.
TEST_F(BoxTest, BadSumSpoilsOneFrame) {
  Wake();
  EXPECT_EQ(Sum(Box.NextChunk()), 0xFFu);
  Box.Perform({C::BadSum});
  EXPECT_NE(Sum(Box.NextChunk()), 0xFFu);
  EXPECT_EQ(Sum(Box.NextChunk()), 0xFFu);
}

// The bit stays raised from frame to frame until the command is given again, and the sum takes it
// into account.
TEST_F(BoxTest, StopBitToggles) {
  Wake();
  EXPECT_EQ(Box.NextChunk()[0], 0x00);
  Box.Perform({C::StopBit});
  const std::string raised = Box.NextChunk();
  EXPECT_EQ(raised[0], 0x10);
  EXPECT_EQ(Sum(raised), 0xFFu);
  EXPECT_EQ(Box.NextChunk()[0], 0x10);
  Box.Perform({C::StopBit});
  EXPECT_EQ(Box.NextChunk()[0], 0x00);
}

TEST_F(BoxTest, APressedInputCarriesTheTouchFlag) {
  Wake();
  // Input 1's value byte is the frame's byte 14; 0x2E is the touch flag.
  EXPECT_NE(Box.NextChunk()[14], 0x2E);
  Box.Perform({C::Press, 1});
  const std::string pressed = Box.NextChunk();
  EXPECT_EQ(pressed[14], 0x2E);
  EXPECT_EQ(Sum(pressed), 0xFFu);
  EXPECT_NE(pressed[2], 0x2E) << "input 4 is not pressed";
  Box.Perform({C::Release, 1});
  EXPECT_NE(Box.NextChunk()[14], 0x2E);
  EXPECT_EQ(Log.back(), "input 1 released");
}

// A command between skipped bytes splits them: 33 34 are logged before 0x90 0x01 switches A off,
// and 35 gets its own line after it.
TEST_F(BoxTest, LogsSkippedBytesOncePerRead) {
  Wake();
  // Drops the line that the greeting logged.
  Log.clear();
  Box.Receive(Bytes({0x33, 0x34, 0x90, 0x01, 0x35}), 10);
  EXPECT_EQ(Log,
            (std::vector<std::string>{"skipped 2 bytes: 33 34", "A off", "skipped 1 byte: 35"}));
}

} // namespace
