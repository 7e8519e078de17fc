// The emergency off's one owner of the port: a write that has begun (on a
// thread of Windows' own, at a crash on another thread) holds the close until
// it has ended, and none begins once the port is closed.

#include "EmergencyState.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(EmergencyState, ACloseWaitsForAWriteThatHasBegun) {
  static TEmergencyState<int, -1> state;
  state.Install("\x90\xFF");
  state.Opened(7);
  int port = -1;
  std::string_view command;
  ASSERT_TRUE(state.Take(port, command));
  EXPECT_EQ(port, 7);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    state.Closed(7);
    closed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(closed) << "closed under the writer";
  state.Written();
  closer.join();
  EXPECT_TRUE(closed);

  state.Opened(8);
  state.Closed(8);
  EXPECT_FALSE(state.Take(port, command)) << "nothing to write to once closed";
  state.Closed(8); // and no writer to wait for
}

} // namespace
