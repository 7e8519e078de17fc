#include "SignalPipe.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

// The window's signal pipe: a console's control events, called on a thread of
// their own as Windows calls them (Wine sends none to a window program), come
// out of Take() as their signals once the pipe's event is set.
namespace {

struct PipeCase {
  const char* Name;
  DWORD Event;
  std::vector<int> Caught;
  int Delivered; // 0: not taken, passed on to Windows' own handler
};

class SignalPipeEvent : public ::testing::TestWithParam<PipeCase> {};

TEST_P(SignalPipeEvent, ComesOutAsItsSignal) {
  const PipeCase& c = GetParam();
  auto pipe = std::make_unique<TSignalPipe>(c.Caught);
  const TReadiness readiness = pipe->Readiness();
  ASSERT_EQ(readiness.Kind, TReadiness::TKind::Handle);
  const auto event = reinterpret_cast<HANDLE>(readiness.Value);

  std::atomic<int> taken{-1};
  std::thread windows([&] { taken = TSignalPipe::ControlEvent(c.Event); });
  if (c.Delivered == 0) {
    windows.join();
    EXPECT_EQ(taken, FALSE);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(pipe->Take(), 0);
    return;
  }
  ASSERT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
  EXPECT_EQ(pipe->Take(), c.Delivered);
  EXPECT_EQ(pipe->Take(), 0);
  if (c.Event == CTRL_CLOSE_EVENT || c.Event == CTRL_LOGOFF_EVENT ||
      c.Event == CTRL_SHUTDOWN_EVENT) {
    // Windows ends the program once the handler returns: it waits until the
    // program has done its part, which ends with the pipe destroyed.
    Sleep(100);
    EXPECT_EQ(taken, -1) << "returned before the program had switched off";
    pipe.reset();
  }
  windows.join();
  EXPECT_EQ(taken, TRUE);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignalPipeEvent,
    ::testing::Values(PipeCase{"CtrlC", CTRL_C_EVENT, {SIGINT, SIGTERM, SIGHUP}, SIGINT},
                      PipeCase{"CtrlBreakAsCtrlC", CTRL_BREAK_EVENT, {SIGINT}, SIGINT},
                      PipeCase{"CtrlBreakCaught", CTRL_BREAK_EVENT, {SIGINT, SIGBREAK}, SIGBREAK},
                      PipeCase{
                          "ConsoleClosed", CTRL_CLOSE_EVENT, {SIGINT, SIGTERM, SIGHUP}, SIGHUP},
                      PipeCase{"LogOff", CTRL_LOGOFF_EVENT, {SIGINT, SIGTERM, SIGHUP}, SIGTERM},
                      PipeCase{"ShutDown", CTRL_SHUTDOWN_EVENT, {SIGINT, SIGTERM, SIGHUP}, SIGTERM},
                      PipeCase{"NotCaught", CTRL_C_EVENT, {SIGTERM}, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SignalPipe, OnePerProcessAndNothingAfterIt) {
  auto first = std::make_unique<TSignalPipe>(std::vector<int>{SIGINT});
  {
    TSignalPipe second({SIGINT});
    EXPECT_EQ(second.Readiness().Kind, TReadiness::TKind::None);
  }
  // The second's end leaves the first catching.
  EXPECT_EQ(TSignalPipe::ControlEvent(CTRL_C_EVENT), TRUE);
  EXPECT_EQ(first->Take(), SIGINT);
  first.reset();
}

TEST(SignalPipe, EachSignalWaitingOnceLowestFirst) {
  auto pipe = std::make_unique<TSignalPipe>(std::vector<int>{SIGINT, SIGHUP});
  std::thread closing([] { TSignalPipe::ControlEvent(CTRL_CLOSE_EVENT); });
  ASSERT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(pipe->Readiness().Value), 2000),
            WAIT_OBJECT_0);
  EXPECT_EQ(TSignalPipe::ControlEvent(CTRL_C_EVENT), TRUE);
  EXPECT_EQ(TSignalPipe::ControlEvent(CTRL_C_EVENT), TRUE);
  std::vector<int> taken;
  while (const int signal = pipe->Take())
    taken.push_back(signal);
  EXPECT_EQ(taken, (std::vector<int>{SIGHUP, SIGINT}));
  // The close's handler is released by the pipe's end, not by its 4.5 s.
  const ULONGLONG before = GetTickCount64();
  pipe.reset();
  closing.join();
  EXPECT_LT(GetTickCount64() - before, 2000u);
}

} // namespace
