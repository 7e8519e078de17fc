// One suite for both event loops without Qt, built once against each
// system's loop (LoopTraits.h says what to wait on there): what a watch, the
// receive watch, Run and Quit promise, whatever the loop waits on, so that a
// promise kept by one loop and not the other fails here.

#include "FakeClock.h"
#include "FakeSerialPort.h"
#include "LoopReceiveWatch.h"
#include "LoopTraits.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using TSource = TLoopTraits::TSource;

class LoopContract : public ::testing::Test {
protected:
  // Moves the clock to `at` and runs one round that does not wait.
  void RunAt(std::uint32_t at) {
    clock.Set(at);
    ASSERT_TRUE(loop.RunOnce(0));
  }

  FakeClock clock{1000};
  TEventLoop loop{&clock};
};

// A source closed under its watch is the watch's failure: the watch is
// dropped and its owner told once, the loop and the other watches go on.
TEST_F(LoopContract, AFailedSourceDropsItsWatchNotTheLoop) {
  TSource bad, good;
  int badCalls = 0, failures = 0, goodCalls = 0;
  auto badWatch = TLoopTraits::Watch(loop, bad, [&] { ++badCalls; });
  badWatch->SetOnFailed([&] { ++failures; });
  auto goodWatch = TLoopTraits::Watch(loop, good, [&] { ++goodCalls; });
  bad.Close();
  good.Ready();
  RunAt(1000);
  EXPECT_EQ(failures, 1);
  EXPECT_FALSE(badWatch->Enabled());
  EXPECT_EQ(goodCalls, 1);
  RunAt(1000);
  EXPECT_EQ(failures, 1) << "told once";
  EXPECT_EQ(goodCalls, 2);
  EXPECT_EQ(badCalls, 0);

  // A handler may destroy its watch on being told.
  TSource other;
  std::unique_ptr<TLoopTraits::TWatch> doomed = TLoopTraits::Watch(loop, other, [] {});
  doomed->SetOnFailed([&] { doomed.reset(); });
  other.Close();
  RunAt(1000);
  EXPECT_EQ(doomed, nullptr);
}

// The link's receive watch on a source that fails: its owner is told (it
// reads and finds the line as it is), and the port is looked at from then on.
TEST_F(LoopContract, AReceiveWatchWhoseSourceFailsTellsAndLooks) {
  TSource source;
  TOfferingPort port(source.Readiness());
  ASSERT_TRUE(port.Open("COM1"));
  TLoopReceiveWatchFactory watches(loop);
  auto watch = watches.CreateReceiveWatch(port);
  int calls = 0;
  watch->SetOnReadable([&] {
    ++calls;
    std::uint8_t bytes[4];
    std::size_t got = 0;
    port.Read(bytes, sizeof bytes, got);
  });
  watch->SetEnabled(true);
  source.Close();
  RunAt(1000);
  EXPECT_EQ(calls, 1) << "told";
  const std::uint32_t step = TReceiveWatchFactory::PollIntervalMs;
  RunAt(1000 + step);
  EXPECT_EQ(calls, 1) << "nothing there";
  port.Feed("x");
  RunAt(1000 + 2 * step);
  EXPECT_EQ(calls, 2) << "looked at";
}

class PortOffer : public LoopContract, public ::testing::WithParamInterface<int> {};

TReadiness Offer(int kind) {
  switch (kind) {
  case 0:
    return {};
  case 1:
    return TLoopTraits::Foreign();
  default: {
    TReadiness none = TSource().Readiness();
    none.Value = -1;
    return none;
  }
  }
}

// A port that offers nothing this loop can wait on is looked at on the
// loop's timer while the watch is enabled, and announced only when a byte is
// there.
TEST_P(PortOffer, ReceiveWatchLooksAtAPortWithNothingToWaitOn) {
  TOfferingPort port(Offer(GetParam()));
  ASSERT_TRUE(port.Open("COM1"));
  TLoopReceiveWatchFactory watches(loop);
  auto watch = watches.CreateReceiveWatch(port);
  std::string read;
  int calls = 0;
  watch->SetOnReadable([&] {
    ++calls;
    std::uint8_t bytes[2];
    std::size_t got = 0;
    port.Read(bytes, sizeof bytes, got);
    read.append(reinterpret_cast<const char*>(bytes), got);
  });
  port.Feed("abc");
  const std::uint32_t step = TReceiveWatchFactory::PollIntervalMs;
  RunAt(1000 + step);
  EXPECT_EQ(calls, 0) << "created stopped";

  watch->SetEnabled(true);
  EXPECT_EQ(loop.TimerWait(), int(step));
  for (std::uint32_t at = 1000 + 2 * step; at <= 1000 + 5 * step; at += step)
    RunAt(at);
  EXPECT_EQ(read, "abc");
  EXPECT_EQ(calls, 2) << "not called while nothing is there";

  watch->SetEnabled(false);
  port.Feed("d");
  RunAt(1000 + 10 * step);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(loop.TimerWait(), -1) << "nothing left to wake the loop";
}

const char* const OfferNames[] = {"Nothing", "OfAnotherSystem", "NoValue"};

INSTANTIATE_TEST_SUITE_P(Offers, PortOffer, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return std::string(OfferNames[info.param]); });

// Quit ends every Run that runs when it is called, the nested ones first;
// a nested Run does not use up the outer one's.
TEST_F(LoopContract, QuitEndsTheNestedRunAndTheOuter) {
  auto timer = loop.CreateTimer();
  timer->SetInterval(0);
  std::vector<int> nested;
  timer->SetOnTimer([&] {
    timer->SetEnabled(false);
    loop.Quit(3);
    // A message box that opens after the quit, as one below on the stack may.
    nested.push_back(loop.Run());
  });
  timer->SetEnabled(true);
  EXPECT_EQ(loop.Run(), 3);
  EXPECT_EQ(nested, std::vector<int>{3});

  // Quit inside the nested Run ends the outer one too.
  nested.clear();
  auto inner = loop.CreateTimer();
  inner->SetInterval(0);
  inner->SetOnTimer([&] {
    inner->SetEnabled(false);
    loop.Quit(4);
  });
  timer->SetOnTimer([&] {
    timer->SetEnabled(false);
    inner->SetEnabled(true);
    nested.push_back(loop.Run());
  });
  timer->SetEnabled(true);
  EXPECT_EQ(loop.Run(), 4);
  EXPECT_EQ(nested, std::vector<int>{4});

  // Quit before Run ends the next one at once, and only that one.
  loop.Quit(5);
  EXPECT_EQ(loop.Run(), 5);
  EXPECT_FALSE(loop.Quitting());
}

// A timer that outlives its loop is never due, and using it is harmless.
TEST(LoopContractTimer, ATimerOfAGoneLoopDoesNothing) {
  FakeClock clock{1000};
  std::unique_ptr<TTimer> timer;
  {
    TEventLoop loop(&clock);
    timer = loop.CreateTimer();
    timer->SetInterval(10);
    timer->SetEnabled(true);
  }
  timer->SetInterval(20);
  timer->SetEnabled(false);
  timer->SetEnabled(true);
  EXPECT_TRUE(timer->Enabled());
}

} // namespace
