// The event loop on handles, with its clock moved by hand, and the receive
// watch that the link gets from it.

#include "EventLoop.h"

#include "EmergencyOff.h"
#include "FakeClock.h"
#include "FakeCommApi.h"
#include "LoopReceiveWatch.h"
#include "Win32SerialPort.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

struct Event {
  HANDLE Handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ~Event() { CloseHandle(Handle); }
};

class Loop : public ::testing::Test {
protected:
  FakeClock Clock{1000};
  TEventLoop EventLoop{&Clock};
};

TEST_F(Loop, ASignalledHandleIsReportedEveryRoundUntilReset) {
  Event a, b;
  std::vector<std::string> calls;
  auto watchA = EventLoop.WatchHandle(a.Handle, [&] { calls.push_back("a"); });
  auto watchB = EventLoop.WatchHandle(b.Handle, [&] { calls.push_back("b"); });
  EXPECT_TRUE(EventLoop.RunOnce(0));
  EXPECT_TRUE(calls.empty());
  SetEvent(b.Handle);
  SetEvent(a.Handle);
  ASSERT_TRUE(EventLoop.RunOnce(0));
  ASSERT_TRUE(EventLoop.RunOnce(0));
  // Both in one round, in the order the watches were made, and again.
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a", "b"}));
  ResetEvent(a.Handle);
  watchB->SetEnabled(false);
  calls.clear();
  EventLoop.RunOnce(0);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(EventLoop.BusyRounds(), 2u);
}

TEST_F(Loop, AWatchDestroyedOrChangedByAnEarlierHandlerIsNotCalled) {
  Event a, b, c;
  std::unique_ptr<THandleWatch> watchB, watchC;
  int calledB = 0, calledC = 0;
  auto watchA = EventLoop.WatchHandle(a.Handle, [&] {
    watchB.reset();
    watchC->SetHandle(b.Handle);
  });
  watchB = EventLoop.WatchHandle(b.Handle, [&] { ++calledB; });
  watchC = EventLoop.WatchHandle(c.Handle, [&] { ++calledC; });
  SetEvent(a.Handle);
  SetEvent(b.Handle);
  SetEvent(c.Handle);
  ASSERT_TRUE(EventLoop.RunOnce(0));
  EXPECT_EQ(calledB, 0);
  EXPECT_EQ(calledC, 0);
  ASSERT_TRUE(EventLoop.RunOnce(0));
  EXPECT_EQ(calledC, 1) << "its new handle, from the next round";
}

// An auto-reset event is reset by the wait that reports it: a report that a
// round cannot deliver (its watch changed meanwhile) must not be taken.
TEST_F(Loop, AnAutoResetEventIsNeverLost) {
  const HANDLE a = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const HANDLE b = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  int calledA = 0, calledB = 0;
  std::unique_ptr<THandleWatch> watchB;
  auto watchA = EventLoop.WatchHandle(a, [&] {
    ++calledA;
    // Off and on again: this round's report of b is stale.
    watchB->SetEnabled(false);
    watchB->SetEnabled(true);
  });
  watchB = EventLoop.WatchHandle(b, [&] { ++calledB; });
  SetEvent(a);
  SetEvent(b);
  ASSERT_TRUE(EventLoop.RunOnce(0));
  EXPECT_EQ(calledA, 1);
  EXPECT_EQ(calledB, 0);
  ASSERT_TRUE(EventLoop.RunOnce(0));
  EXPECT_EQ(calledB, 1) << "b's signal kept for the next round";
  ASSERT_TRUE(EventLoop.RunOnce(0));
  EXPECT_EQ(calledA, 1);
  EXPECT_EQ(calledB, 1) << "each signal once";
  CloseHandle(a);
  CloseHandle(b);
}

// With nothing to wait on and no time-out, a round still ends when woken.
TEST_F(Loop, ARoundWithNothingToWaitForEndsWhenWoken) {
  std::thread waker([this] {
    Sleep(50);
    EventLoop.Wake();
  });
  EXPECT_TRUE(EventLoop.RunOnce(-1));
  waker.join();
}

TEST_F(Loop, TimersTickOnTheInjectedClock) {
  auto timer = EventLoop.CreateTimer();
  int ticks = 0;
  timer->SetOnTimer([&] { ++ticks; });
  timer->SetInterval(1000);
  timer->SetEnabled(true);
  EXPECT_EQ(EventLoop.TimerWait(), 1000);
  Clock.Advance(999);
  EventLoop.RunOnce(0);
  EXPECT_EQ(ticks, 0);
  Clock.Advance(1);
  EventLoop.RunOnce(0);
  EXPECT_EQ(ticks, 1);
  // Late by three intervals: one tick, the next one interval from now.
  Clock.Advance(3500);
  EventLoop.RunOnce(0);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(EventLoop.TimerWait(), 1000);
}

TEST_F(Loop, ASecondSignalWatchIsRefusedUntilTheFirstHasGone) {
  auto first = EventLoop.WatchSignals({SIGINT}, [](int) {});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(EventLoop.WatchSignals({SIGINT}, [](int) {}), nullptr);
  first.reset();
  EXPECT_NE(EventLoop.WatchSignals({SIGINT}, [](int) {}), nullptr);
}

// The link's watch follows the port: woken by bytes, quiet once they are read.
TEST_F(Loop, ReceiveWatchCallsWhileBytesWaitAndFollowsTheOpenPort) {
  FakeCommApi api;
  TWin32SerialPort port(api);
  TLoopReceiveWatchFactory factory(EventLoop);
  auto watch = factory.CreateReceiveWatch(port);
  std::string read;
  watch->SetOnReadable([&] {
    std::uint8_t chunk[64];
    std::size_t got = 0;
    if (port.Read(chunk, sizeof chunk, got))
      read.append(reinterpret_cast<const char*>(chunk), got);
  });
  watch->SetEnabled(true);
  EXPECT_TRUE(EventLoop.RunOnce(0)) << "a closed port has nothing to wait on";

  ASSERT_TRUE(port.Open("COM2"));
  TLineSettings settings;
  ASSERT_TRUE(port.GetSettings(settings));
  ASSERT_TRUE(port.SetSettings({9600, 8, 0, 0}));
  port.SetReadsReturnAtOnce();
  watch->SetEnabled(true); // as the link does once connected
  api.Arrive("$$$");
  for (int i = 0; i < 100 && read.size() < 3; ++i)
    EventLoop.RunOnce(50);
  EXPECT_EQ(read, "$$$");
  const std::uint64_t busy = EventLoop.BusyRounds();
  EventLoop.RunOnce(0);
  EXPECT_EQ(EventLoop.BusyRounds(), busy) << "nothing left, nothing called";
}

// In the prefix's own temporary folder; the death test's child, a process
// of its own, finds the same name.
std::string TempPath(const char* name) {
  char directory[MAX_PATH];
  GetTempPathA(sizeof directory, directory);
  return std::string(directory) + name + ".bin";
}

HANDLE OpenAsPort(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                     FILE_FLAG_OVERLAPPED, nullptr);
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(EmergencyOff, WritesTheCommandToTheOpenPortOnce) {
  const std::string path = TempPath("tessaloom-emergency");
  HANDLE file = OpenAsPort(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  InstallEmergencyOff("\x90\xFF");
  EmergencyPortOpened(file);
  WriteEmergencyOff();
  WriteEmergencyOff();
  EmergencyPortOpened(file);
  EmergencyPortClosed(file);
  WriteEmergencyOff(); // closed: nothing
  CloseHandle(file);
  const std::string written = Contents(path);
  DeleteFileA(path.c_str());
  EXPECT_EQ(written, "\x90\xFF");
}

// In a child process that crashes, or aborts as a failed assertion or
// std::terminate would end it, with the port open.
struct CrashCase {
  const char* Name;
  void (*Crash)();
};

class EmergencyOffDeathTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(EmergencyOffDeathTest, SwitchesOffOnTheWayOut) {
  const std::string path = TempPath((std::string("tessaloom-crash-") + GetParam().Name).c_str());
  EXPECT_DEATH(
      {
        HANDLE file = OpenAsPort(path);
        InstallEmergencyOff("\x90\xFF");
        EmergencyPortOpened(file);
        GetParam().Crash();
      },
      "");
  const std::string written = Contents(path);
  DeleteFileA(path.c_str());
  EXPECT_EQ(written, "\x90\xFF");
}

INSTANTIATE_TEST_SUITE_P(Table, EmergencyOffDeathTest,
                         ::testing::Values(CrashCase{"Abort", [] { std::abort(); }},
                                           CrashCase{
                                               "AccessViolation",
                                               [] { *static_cast<volatile int*>(nullptr) = 1; }}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace

namespace {

struct ConsoleCase {
  const char* Name;
  DWORD Event;
  std::vector<int> Watched;
  int Delivered; // 0: not taken, passed on to Windows' own handler
};

class ConsoleEvent : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleEvent, ArrivesAsItsSignalFromTheLoop) {
  const ConsoleCase& c = GetParam();
  TEventLoop loop;
  std::vector<int> signals;
  auto watch = loop.WatchSignals(c.Watched, [&](int signal) { signals.push_back(signal); });
  ASSERT_NE(watch, nullptr);
  // On a thread of its own, as Windows calls it.
  std::atomic<int> taken{-1};
  std::thread windows([&] { taken = ConsoleControlEvent(c.Event); });
  for (int i = 0; i < 50 && signals.empty() && c.Delivered != 0; ++i)
    loop.RunOnce(100);
  if (c.Delivered == 0) {
    windows.join();
    EXPECT_EQ(taken, FALSE);
    loop.RunOnce(0);
    EXPECT_TRUE(signals.empty());
    return;
  }
  EXPECT_EQ(signals, std::vector<int>{c.Delivered});
  const bool ends =
      c.Event == CTRL_CLOSE_EVENT || c.Event == CTRL_LOGOFF_EVENT || c.Event == CTRL_SHUTDOWN_EVENT;
  if (ends) {
    // Windows ends the program once the handler returns: it waits until the
    // program has done its part, which ends with the watch destroyed.
    Sleep(100);
    EXPECT_EQ(taken, -1) << "returned before the program had switched off";
    watch.reset();
  }
  windows.join();
  EXPECT_EQ(taken, TRUE);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleEvent,
    ::testing::Values(
        ConsoleCase{"CtrlC", CTRL_C_EVENT, {SIGINT, SIGTERM, SIGHUP}, SIGINT},
        ConsoleCase{"CtrlBreakAsCtrlC", CTRL_BREAK_EVENT, {SIGINT}, SIGINT},
        ConsoleCase{"CtrlBreakWatched", CTRL_BREAK_EVENT, {SIGINT, SIGBREAK}, SIGBREAK},
        ConsoleCase{"ConsoleClosed", CTRL_CLOSE_EVENT, {SIGINT, SIGTERM, SIGHUP}, SIGHUP},
        ConsoleCase{"LogOff", CTRL_LOGOFF_EVENT, {SIGINT, SIGTERM, SIGHUP}, SIGTERM},
        ConsoleCase{"ShutDown", CTRL_SHUTDOWN_EVENT, {SIGINT, SIGTERM, SIGHUP}, SIGTERM},
        ConsoleCase{"NotWatched", CTRL_C_EVENT, {SIGTERM}, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
