// The simulator on an event loop shared with a host in the same program:
// the host's reads and the box's paced writes take turns on one poll(2).

#include "EventLoop.h"
#include "LoopReceiveWatch.h"
#include "PosixSerialPort.h"
#include "ProtocolBytes.h"
#include "Simulator.h"
#include "TempEnvTest.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class SharedLoop : public TTempEnvTest {};

TEST_F(SharedLoop, BoxStillPacesAt960BytesASecond) {
  TEventLoop loop;
  TSimulatorSetup setup;
  setup.Quiet = true;
  std::vector<std::string> errors;
  TSimulator sim(
      loop, setup, [](const std::string&) {},
      [&](const std::string& line) { errors.push_back(line); });
  ASSERT_TRUE(sim.Start());

  TPosixSerialPort host;
  ASSERT_TRUE(host.Open(sim.SlavePath()));
  TLineSettings settings;
  ASSERT_TRUE(host.GetSettings(settings));
  ASSERT_TRUE(host.SetSettings({9600, 8, 0, 0}));
  host.SetReadsReturnAtOnce();
  ASSERT_EQ(host.Write(reinterpret_cast<const std::uint8_t*>(kGreeting.data()), kGreeting.size()),
            kGreeting.size());

  // From the first byte on, a second of what the box sends.
  std::string received;
  auto window = loop.CreateTimer();
  window->SetInterval(1000);
  window->SetOnTimer([&] { loop.Quit(); });
  TLoopReceiveWatchFactory watches(loop);
  auto watch = watches.CreateReceiveWatch(host);
  watch->SetOnReadable([&] {
    std::uint8_t bytes[64];
    std::size_t got = 0;
    host.Read(bytes, sizeof bytes, got);
    received.append(reinterpret_cast<const char*>(bytes), got);
    window->SetEnabled(true);
  });
  watch->SetEnabled(true);
  auto giveUp = loop.CreateTimer();
  giveUp->SetInterval(5000);
  giveUp->SetOnTimer([&] { loop.Quit(); });
  giveUp->SetEnabled(true);
  loop.Run();

  ASSERT_GE(received.size(), 32u);
  EXPECT_EQ(received.substr(0, 32), kAnswer);
  // Never faster than the line: 960 bytes, give or take a frame at either end
  // of the second. A loaded machine may hold the box back (a line loses what
  // it idled), so the lower bound only says that it streams.
  EXPECT_GE(received.size(), 960u / 2);
  EXPECT_LE(received.size(), 960u + 2 * 19u);
  EXPECT_TRUE(errors.empty());
  EXPECT_LT(loop.Rounds(), 400u) << "woken by the line and the pacing, not spinning";
}

} // namespace
