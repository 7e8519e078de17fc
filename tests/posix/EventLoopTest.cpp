// The event loop without Qt: timers on an injected clock, descriptor watches
// on pipes, signals through its pipe, and handlers that change the loop.

#include "EventLoop.h"

#include "FakeClock.h"
#include "FakeSerialPort.h"
#include "LoopReceiveWatch.h"
#include "PosixSerialPort.h"
#include "Pty.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <new>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

class EventLoopTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(pipe2(FPipe, O_NONBLOCK | O_CLOEXEC), 0); }
  void TearDown() override {
    close(FPipe[0]);
    close(FPipe[1]);
  }

  // Moves the clock to `at` and runs one round that does not wait.
  void RunAt(std::uint32_t at) {
    clock.Set(at);
    ASSERT_TRUE(loop.RunOnce(0));
  }
  void WriteByte() { ASSERT_EQ(write(FPipe[1], "x", 1), 1); }
  void DrainPipe() {
    char bytes[16];
    while (read(FPipe[0], bytes, sizeof bytes) > 0) {
    }
  }

  FakeClock clock{1000};
  TEventLoop loop{&clock};
  int FPipe[2] = {-1, -1};
};

TEST_F(EventLoopTest, TimerTicksOneIntervalAfterEnablingThenPeriodically) {
  auto timer = loop.CreateTimer();
  std::vector<std::uint32_t> ticks;
  timer->SetOnTimer([&] { ticks.push_back(clock.Peek()); });
  timer->SetInterval(100);
  EXPECT_FALSE(timer->Enabled());
  EXPECT_EQ(loop.TimerWait(), -1) << "a stopped timer must not wake the loop";

  timer->SetEnabled(true);
  EXPECT_EQ(loop.TimerWait(), 100);
  for (std::uint32_t at : {1099u, 1100u, 1150u, 1199u, 1200u})
    RunAt(at);
  EXPECT_EQ(ticks, (std::vector<std::uint32_t>{1100, 1200}));
  EXPECT_EQ(loop.TimerWait(), 100);

  // Late by 2.5 intervals: one tick, and the next a whole interval away.
  RunAt(1450);
  EXPECT_EQ(ticks.back(), 1450u);
  EXPECT_EQ(loop.TimerWait(), 100);

  timer->SetEnabled(false);
  timer->SetEnabled(false);
  RunAt(5000);
  EXPECT_EQ(ticks.size(), 3u);
}

TEST_F(EventLoopTest, NewIntervalOnARunningTimerRestartsIt) {
  auto timer = loop.CreateTimer();
  int ticks = 0;
  timer->SetOnTimer([&] { ++ticks; });
  timer->SetInterval(1000);
  timer->SetEnabled(true);
  RunAt(1900);
  timer->SetInterval(300); // restarted at 1900
  RunAt(2000);
  EXPECT_EQ(ticks, 0);
  RunAt(2200);
  EXPECT_EQ(ticks, 1);
}

TEST_F(EventLoopTest, DueTimersFireEarliestFirstAcrossTheClockWrap) {
  clock.Set(0xFFFFFF00u);
  auto late = loop.CreateTimer();
  auto early = loop.CreateTimer();
  std::string order;
  late->SetOnTimer([&] { order += "late "; });
  early->SetOnTimer([&] { order += "early "; });
  late->SetInterval(0x180);
  early->SetInterval(0x120);
  late->SetEnabled(true);
  early->SetEnabled(true);
  RunAt(0x100); // past the wrap, both due
  EXPECT_EQ(order, "early late ");
}

TEST_F(EventLoopTest, HandlerMayDestroyOrStopTimersOfTheSameRound) {
  auto first = loop.CreateTimer();
  auto second = loop.CreateTimer();
  auto third = loop.CreateTimer();
  std::string fired;
  first->SetOnTimer([&] {
    fired += "first ";
    first.reset(); // itself
    second.reset();
    third->SetEnabled(false);
  });
  second->SetOnTimer([&] { fired += "second "; });
  third->SetOnTimer([&] { fired += "third "; });
  for (auto* t : {first.get(), second.get(), third.get()}) {
    t->SetInterval(10);
    t->SetEnabled(true);
  }
  RunAt(1010);
  RunAt(1020);
  EXPECT_EQ(fired, "first ");
  EXPECT_EQ(loop.TimerWait(), -1);
}

TEST_F(EventLoopTest, WatchCallsItsHandlerWhileTheDescriptorIsReady) {
  std::vector<short> calls;
  auto watch =
      loop.WatchDescriptor(FPipe[0], POLLIN, [&](short revents) { calls.push_back(revents); });
  RunAt(1000);
  EXPECT_TRUE(calls.empty());

  WriteByte();
  RunAt(1000);
  RunAt(1000); // level-triggered: still unread
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0] & POLLIN);

  watch->SetEnabled(false);
  RunAt(1000);
  watch->SetEnabled(true);
  DrainPipe();
  RunAt(1000);
  EXPECT_EQ(calls.size(), 2u);

  // The writer gone: a hang-up is reported even to a watch for POLLIN.
  watch->SetEvents(0);
  close(FPipe[1]);
  FPipe[1] = -1;
  RunAt(1000);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls[2] & POLLHUP);
}

TEST_F(EventLoopTest, ChangesByAnEarlierHandlerDropThisRoundsReadiness) {
  int other[2];
  ASSERT_EQ(pipe2(other, O_NONBLOCK | O_CLOEXEC), 0);
  ASSERT_EQ(write(other[1], "y", 1), 1);
  WriteByte();

  std::string calls;
  std::unique_ptr<TDescriptorWatch> second;
  std::unique_ptr<TDescriptorWatch> third;
  auto first = loop.WatchDescriptor(FPipe[0], POLLIN, [&](short) {
    calls += "first ";
    if (second) {
      second.reset();
      third->SetDescriptor(FPipe[0]);
    }
  });
  second = loop.WatchDescriptor(other[0], POLLIN, [&](short) { calls += "second "; });
  third = loop.WatchDescriptor(other[0], POLLIN, [&](short) { calls += "third "; });
  RunAt(1000);
  EXPECT_EQ(calls, "first ");
  RunAt(1000);
  EXPECT_EQ(calls, "first first third ");
  close(other[0]);
  close(other[1]);
}

TEST_F(EventLoopTest, NestedRoundFromAHandler) {
  auto timer = loop.CreateTimer();
  timer->SetInterval(5);
  int ticks = 0;
  timer->SetOnTimer([&] { ++ticks; });
  timer->SetEnabled(true);
  int nested = 0;
  std::unique_ptr<TDescriptorWatch> watch = loop.WatchDescriptor(FPipe[0], POLLIN, [&](short) {
    // A dialog's loop: the timer goes on ticking, and this watch is not
    // called inside itself once it has been switched off.
    ++nested;
    watch->SetEnabled(false);
    for (std::uint32_t at = 1005; at <= 1015; at += 5)
      RunAt(at);
    watch.reset();
  });
  WriteByte();
  RunAt(1000);
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(watch, nullptr);
  RunAt(1020);
  EXPECT_EQ(ticks, 4);
}

TEST_F(EventLoopTest, RoundWaitsForTheFirstReadyThingOnly) {
  // The real clock: a round with a far timer returns as soon as the pipe
  // is written, without waiting for the timer.
  TEventLoop real;
  auto timer = real.CreateTimer();
  timer->SetInterval(60000);
  timer->SetEnabled(true);
  bool read = false;
  auto watch = real.WatchDescriptor(FPipe[0], POLLIN, [&](short) { read = true; });
  WriteByte();
  ASSERT_TRUE(real.RunOnce(-1));
  EXPECT_TRUE(read);
  EXPECT_GT(real.TimerWait(), 50000);
  EXPECT_EQ(real.BusyRounds(), 1u);
}

TEST_F(EventLoopTest, QuitFromAHandlerEndsRun) {
  auto timer = loop.CreateTimer();
  timer->SetInterval(0);
  int ticks = 0;
  timer->SetOnTimer([&] {
    clock.Advance(1);
    if (++ticks == 3)
      loop.Quit(7);
  });
  timer->SetEnabled(true);
  EXPECT_EQ(loop.Run(), 7);
  EXPECT_EQ(ticks, 3);
}

TEST_F(EventLoopTest, SignalsArriveAsCallsFromTheLoop) {
  std::vector<int> got;
  auto signals = loop.WatchSignals({SIGUSR1, SIGUSR2}, [&](int signal) { got.push_back(signal); });
  ASSERT_NE(signals, nullptr);
  EXPECT_EQ(loop.WatchSignals({SIGUSR1}, [](int) {}), nullptr) << "one per process";

  raise(SIGUSR2);
  raise(SIGUSR1);
  EXPECT_TRUE(got.empty()) << "never from inside the signal handler";
  RunAt(1000);
  EXPECT_EQ(got, (std::vector<int>{SIGUSR2, SIGUSR1}));

  // Gone: the previous action is back.
  signals.reset();
  struct sigaction now {};
  sigaction(SIGUSR1, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  auto again = loop.WatchSignals({SIGUSR1}, [](int) {});
  EXPECT_NE(again, nullptr);
}

// While armed, the block of the next deletion is kept and handed to the next
// allocation of the same size, so that a test can make a new object land
// where one it has just destroyed lay.
struct TRecycler {
  bool Armed = false;
  void* Block = nullptr;
  std::size_t Size = 0;
};
TRecycler gRecycler;

// Every form of new and delete goes through these two, so that a sanitizer
// sees malloc and free paired whichever form the library uses.
void* Allocate(std::size_t size) noexcept {
  if (gRecycler.Armed && gRecycler.Block && size == gRecycler.Size) {
    void* block = std::exchange(gRecycler.Block, nullptr);
    gRecycler.Armed = false;
    return block;
  }
  return std::malloc(size ? size : 1);
}
void Release(void* block, std::size_t size) noexcept {
  if (gRecycler.Armed && block && size && !gRecycler.Block) {
    gRecycler.Block = block;
    gRecycler.Size = size;
    return;
  }
  std::free(block);
}

} // namespace

// The replacements hand malloc's blocks to free, which GCC cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (void* block = Allocate(size))
    return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void operator delete(void* block, std::size_t size) noexcept {
  Release(block, size);
}
void operator delete[](void* block, std::size_t size) noexcept {
  Release(block, size);
}
void operator delete(void* block) noexcept {
  Release(block, 0);
}
void operator delete[](void* block) noexcept {
  Release(block, 0);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  Release(block, 0);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  Release(block, 0);
}
#pragma GCC diagnostic pop

namespace {

// What a handler destroys and then creates at the same address, within one
// round in which the destroyed one was ready or due.
enum class TReplaced { Watch, Timer };

class EventLoopReuseTest : public EventLoopTest, public ::testing::WithParamInterface<TReplaced> {};

// A handler destroys X, which was ready or due in this round, and creates Y
// in its place; Y has nothing to report (an empty pipe, a timer that is due
// one interval from now) and must not be called in this round.
TEST_P(EventLoopReuseTest, ObjectMadeWhereADestroyedOneLayIsNotCalledForIt) {
  const TReplaced replaced = GetParam();
  int quiet[2];
  ASSERT_EQ(pipe2(quiet, O_NONBLOCK | O_CLOEXEC), 0);
  std::string calls;
  std::unique_ptr<TDescriptorWatch> watchX;
  std::unique_ptr<TDescriptorWatch> watchY;
  std::unique_ptr<TTimer> timerX;
  std::unique_ptr<TTimer> timerY;
  void* oldAddress = nullptr;
  const auto replace = [&] {
    calls += "W ";
    gRecycler = {};
    gRecycler.Armed = true;
    if (replaced == TReplaced::Watch) {
      oldAddress = watchX.get();
      watchX.reset();
      watchY = loop.WatchDescriptor(quiet[0], POLLIN, [&](short) { calls += "Y "; });
    } else {
      oldAddress = timerX.get();
      timerX.reset();
      timerY = loop.CreateTimer();
      timerY->SetOnTimer([&] { calls += "Y "; });
      timerY->SetInterval(0);
      timerY->SetEnabled(true);
    }
    gRecycler.Armed = false;
  };
  std::unique_ptr<TDescriptorWatch> watchW;
  std::unique_ptr<TTimer> timerW;
  WriteByte();
  if (replaced == TReplaced::Watch) {
    watchW = loop.WatchDescriptor(FPipe[0], POLLIN, [&](short) {
      if (watchX)
        replace();
    });
    watchX = loop.WatchDescriptor(FPipe[0], POLLIN, [&](short) { calls += "X "; });
  } else {
    timerW = loop.CreateTimer();
    timerX = loop.CreateTimer();
    timerW->SetOnTimer([&] {
      if (timerX)
        replace();
    });
    timerX->SetOnTimer([&] { calls += "X "; });
    timerW->SetInterval(10);
    timerX->SetInterval(10);
    timerW->SetEnabled(true);
    timerX->SetEnabled(true);
  }
  RunAt(1010);
  ::operator delete(std::exchange(gRecycler.Block, nullptr));
  const void* newAddress = replaced == TReplaced::Watch ? static_cast<void*>(watchY.get())
                                                        : static_cast<void*>(timerY.get());
  ASSERT_EQ(newAddress, oldAddress) << "the fixture did not place Y where X was";
  EXPECT_EQ(calls, "W ");
  close(quiet[0]);
  close(quiet[1]);
}

INSTANTIATE_TEST_SUITE_P(Replaced, EventLoopReuseTest,
                         ::testing::Values(TReplaced::Watch, TReplaced::Timer),
                         [](const auto& info) {
                           return info.param == TReplaced::Watch ? "Watch" : "Timer";
                         });

// The link's receive watch on this loop, over a pseudo-terminal: quiet
// until bytes come, called while they wait, and on the port's descriptor of
// the moment it is enabled.
TEST_F(EventLoopTest, ReceiveWatchCallsWhileThePortHasBytes) {
  TPty pty;
  ASSERT_FALSE(pty.Path.empty());
  TPosixSerialPort port;
  TLoopReceiveWatchFactory watches(loop);
  auto watch = watches.CreateReceiveWatch(port);
  std::string read;
  watch->SetOnReadable([&] {
    std::uint8_t bytes[2];
    std::size_t got = 0;
    port.Read(bytes, sizeof bytes, got);
    read.append(reinterpret_cast<const char*>(bytes), got);
  });
  watch->SetEnabled(true); // the port is closed: nothing to watch
  RunAt(1000);
  ASSERT_TRUE(port.Open(pty.Path));
  TLineSettings settings;
  ASSERT_TRUE(port.GetSettings(settings));
  ASSERT_TRUE(port.SetSettings({9600, 8, 0, 0}));
  port.SetReadsReturnAtOnce();
  ASSERT_EQ(write(pty.Master, "abc", 3), 3);
  ASSERT_TRUE(port.WaitReadable(1000));
  RunAt(1000);
  EXPECT_EQ(read, "") << "enabled before the port opened";

  watch->SetEnabled(true);
  for (int i = 0; i < 3; ++i)
    RunAt(1000);
  EXPECT_EQ(read, "abc");
  EXPECT_EQ(loop.BusyRounds(), 2u) << "nothing to call once all is read";

  watch->SetEnabled(false);
  ASSERT_EQ(write(pty.Master, "d", 1), 1);
  ASSERT_TRUE(port.WaitReadable(1000));
  RunAt(1000);
  EXPECT_EQ(read, "abc");
  port.Close();
}

} // namespace
