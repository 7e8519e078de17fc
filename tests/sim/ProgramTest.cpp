// The built tessaloom-box as a child process: its first line, its port
// alias, its typed commands and its ending.

#include "Box.h"
#include "BoxProcess.h"
#include "CommandDecoder.h"
#include "LD70909.h"
#include "ManualReceiveWatch.h"
#include "ManualTimer.h"
#include "PortNames.h"
#include "PosixSerialPort.h"
#include "ProtocolBytes.h"
#include "RealTime.h"
#include "TempEnvTest.h"
#include "UnplugAndPlug.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

class Program : public TTempEnvTest {
protected:
  // Starts the box and reads the terminal's path from its first line.
  void Launch(const std::vector<std::string>& arguments = {}) {
    std::string error;
    ASSERT_TRUE(Box.Spawn(arguments, error)) << error;
    const auto first = Box.Line();
    ASSERT_TRUE(first);
    Path = *first;
    ASSERT_EQ(Path.rfind("/dev/pts/", 0), 0u) << Path;
  }

  std::string Alias(const std::string& name = "COM4") const {
    return RuntimePortsDir() + "/" + name;
  }

  TBoxProcess Box;
  std::string Path;
};

struct EndCase {
  const char* Name;
  int Signal; // 0: typed quit
};

class Ending : public Program, public ::testing::WithParamInterface<EndCase> {};

TEST_P(Ending, PublishesTheAliasAndRemovesItOnExit) {
  Launch({"--quiet"});
  EXPECT_EQ(std::filesystem::read_symlink(Alias()), Path);
  EXPECT_EQ(DevicePathForPort("COM4"), Alias());

  if (GetParam().Signal != 0)
    Box.Signal(GetParam().Signal);
  else
    EXPECT_TRUE(Box.Type("quit"));
  EXPECT_EQ(Box.Wait(), 0);
  EXPECT_FALSE(Exists(Alias()));
  EXPECT_EQ(DevicePathForPort("COM4"), "/dev/ttyS3");
}

INSTANTIATE_TEST_SUITE_P(Ways, Ending,
                         ::testing::Values(EndCase{"Quit", 0}, EndCase{"Interrupt", SIGINT},
                                           EndCase{"Terminate", SIGTERM},
                                           EndCase{"HangUp", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Program, KilledBoxLeavesAStaleAliasThatTheNextReplaces) {
  Launch({"--quiet"});
  const std::string first = Path;
  // A second box cannot take the name of one that runs.
  TBoxProcess second;
  std::string error;
  ASSERT_TRUE(second.Start({"--quiet"}, error)) << error;
  EXPECT_NE(second.Errors().find("published by another running program (pid"), std::string::npos)
      << second.Errors();
  EXPECT_EQ(std::filesystem::read_symlink(Alias()), first);
  EXPECT_TRUE(second.Quit());

  Box.Signal(SIGKILL);
  Box.Wait();
  // The alias is left behind, but leads nowhere now.
  ASSERT_TRUE(Exists(Alias()));
  const TPortLookup stale = LookUpPort("COM4");
  EXPECT_EQ(stale.Path, "");
  EXPECT_EQ(stale.Failure.Fault, TPortFault::StaleAlias);

  TBoxProcess next;
  ASSERT_TRUE(next.Start({"--quiet"}, error)) << error;
  EXPECT_EQ(std::filesystem::read_symlink(Alias()), next.SlavePath());
  EXPECT_EQ(DevicePathForPort("COM4"), Alias());
}

TEST_F(Program, RuntimeAliasComesBeforeTheUsersOwn) {
  // The user has mapped COM4 and COM5 to adapters of their own.
  std::filesystem::create_directories(ConfigPortsDir());
  std::filesystem::create_symlink("/dev/null", ConfigPortsDir() + "/COM4");
  std::filesystem::create_symlink("/dev/zero", ConfigPortsDir() + "/COM5");
  EXPECT_EQ(DevicePathForPort("COM4"), ConfigPortsDir() + "/COM4");

  Launch({"--port", "COM5", "--quiet"});
  EXPECT_EQ(DevicePathForPort("COM5"), Alias("COM5"));
  EXPECT_EQ(DevicePathForPort("COM4"), ConfigPortsDir() + "/COM4");

  EXPECT_TRUE(Box.Type("quit"));
  EXPECT_EQ(Box.Wait(), 0);
  EXPECT_EQ(DevicePathForPort("COM5"), ConfigPortsDir() + "/COM5");
}

TEST_F(Program, TheLinkDrivesIt) {
  Launch({"--fast"});
  TPosixSerialPort port;
  TOffsetClock clock;
  ManualTimerFactory timers;
  ManualReceiveWatchFactory watches;
  std::vector<std::string> events;
  int frames = 0;
  TLDInterface link(port, clock, timers, watches);
  link.OnConnect = [&] { events.push_back("connect"); };
  link.OnDisconnect = [&] { events.push_back("disconnect"); };
  link.OnError = [&](std::uint8_t code) { events.push_back("error " + std::to_string(code)); };
  link.OnData = [&] { ++frames; };
  const auto poll = [&] {
    if (link.Connected())
      link.PollTick();
  };

  link.SetPort("COM4");
  link.Connect();
  ASSERT_TRUE(link.Connected());
  link.OutputsOn(0x07);
  link.SetPower(0x04, 5);
  ASSERT_TRUE(Box.WaitFor("C power 5", poll));
  const std::regex stamped(R"(\d+\.\d{3} A\+B\+C on)");
  EXPECT_TRUE(std::any_of(Box.Lines().begin(), Box.Lines().end(), [&](const std::string& line) {
    return std::regex_match(line, stamped);
  }));
  ASSERT_TRUE(Within(
      3000, [&] { return frames >= 20; }, poll));

  UnplugAndPlug(link, events, Alias(),
                {[&] {
                   EXPECT_TRUE(Box.Type("unplug"));
                   ASSERT_TRUE(Box.WaitFor("unplugged", poll));
                 },
                 // Reading a terminal without a box is no failure of its own;
                 // the silence stands for one that has lasted long enough.
                 [&] {
                   for (int tick = 0; tick < 50; ++tick)
                     poll();
                   ASSERT_TRUE(link.Connected());
                   clock.Offset += 1001;
                   link.PollTick();
                 },
                 [&] {
                   EXPECT_TRUE(Box.Type("plug"));
                   const auto plugged = Box.Line();
                   const std::string prefix = "plugged in at ";
                   if (!plugged || plugged->find(prefix) == std::string::npos)
                     return std::string();
                   return plugged->substr(plugged->find(prefix) + prefix.size());
                 }});

  EXPECT_TRUE(Box.Type("quit"));
  EXPECT_EQ(Box.Wait(), 0);
  EXPECT_FALSE(Exists(Alias()));
}

TEST_F(Program, UnknownInputGetsOneUsageLine) {
  Launch();
  EXPECT_TRUE(Box.Type("bogus"));
  const auto usage = Box.Line(3000, true);
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->rfind("commands: ", 0), 0u) << *usage;
  EXPECT_TRUE(Box.Type("pause"));
  EXPECT_TRUE(Box.WaitFor("stream paused"));
  // The box wrote all it had to say about the unknown input before it took
  // the next line, so it is all in the pipe by now.
  Box.Drain(0);
  EXPECT_FALSE(Box.Line(0, true)) << "more than one line for one unknown input";
  EXPECT_TRUE(Box.Type("quit"));
  EXPECT_EQ(Box.Wait(), 0);
}

TEST_F(Program, HelpAndBadArguments) {
  {
    TBoxProcess help;
    std::string error;
    ASSERT_TRUE(help.Spawn({"--help"}, error)) << error;
    const auto first = help.Line();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rfind("usage: tessaloom-box", 0), 0u);
    EXPECT_EQ(help.Wait(), 0);
  }
  TBoxProcess bad;
  std::string error;
  ASSERT_TRUE(bad.Spawn({"--bogus"}, error)) << error;
  const auto complaint = bad.Line(3000, true);
  ASSERT_TRUE(complaint);
  EXPECT_NE(complaint->find("--help"), std::string::npos);
  EXPECT_EQ(bad.Wait(), 2);
  EXPECT_FALSE(Exists(Alias()));
}

// Opens the terminal as a host would and greets the box.
class THost {
public:
  explicit THost(const std::string& path) {
    TLineSettings settings;
    Ok = Port.Open(path) && Port.GetSettings(settings);
    settings = {9600, 8, 0, 0};
    Ok = Ok && Port.SetSettings(settings);
    Port.SetReadsReturnAtOnce();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(BoxGreeting.data());
    Ok = Ok && Port.Write(bytes, BoxGreeting.size()) == BoxGreeting.size();
  }
  std::size_t Read() {
    std::uint8_t buffer[256];
    std::size_t got = 0;
    Port.Read(buffer, sizeof buffer, got);
    Received.append(reinterpret_cast<const char*>(buffer), got);
    return got;
  }
  TPosixSerialPort Port;
  bool Ok = false;
  std::string Received;
};

TEST_F(Program, PacesAtTheLineRate) {
  Launch({"--quiet"});
  const auto start = std::chrono::steady_clock::now();
  THost host(Path);
  ASSERT_TRUE(host.Ok);
  // The answer and 25 frames: at 960 bytes a second, give or take a frame at
  // either end, no sooner than 0.47 s. A loaded machine only makes it later,
  // and even a slow one is not twenty times as slow.
  constexpr std::size_t kFrames = 25;
  ASSERT_TRUE(Within(
      10000, [&] { return host.Received.size() >= 32u + kFrames * 19u; },
      [&] {
        host.Read();
        usleep(1000);
      }));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds((kFrames - 2) * 19 * 1000 / 960));
  ASSERT_EQ(host.Received.substr(0, 32), kAnswer);
  const std::string frames = host.Received.substr(32);
  for (std::size_t at = 0; at + 19 <= frames.size(); at += 19) {
    unsigned sum = 0;
    for (std::size_t i = at; i < at + 19; ++i)
      sum += static_cast<std::uint8_t>(frames[i]);
    EXPECT_EQ(sum % 256, 0xFFu) << "frame at " << at;
  }
}

TEST_F(Program, GarbageFromTheStartWaitsForTheHost) {
  Launch({"--garbage", "7", "--fast"});
  // The box answers typed input only between looks at its terminal, so once
  // it has, it has seen the terminal without a host.
  EXPECT_TRUE(Box.Type("bogus"));
  ASSERT_TRUE(Box.Line(kPatienceMs, true));
  THost host(Path);
  ASSERT_TRUE(host.Ok);
  ASSERT_TRUE(Within(
      3000, [&] { return host.Received.size() >= 7 + 32; }, [&] { host.Read(); }));
  EXPECT_EQ(host.Received.substr(7, 32), kAnswer);
}

TEST_F(Program, WatchdogPutsItToSleep) {
  Launch({"--watchdog", "150"});
  THost host(Path);
  ASSERT_TRUE(host.Ok);
  ASSERT_TRUE(
      Box.WaitFor("asleep: nothing received for 150 ms (0 keep-alives)", [&] { host.Read(); }));
  // What was on its way may still arrive; then nothing. Streaming, the box
  // would send a frame every 20 ms: a second without one holds even on a
  // loaded machine.
  For(500, [&] { host.Read(); });
  const std::size_t received = host.Received.size();
  EXPECT_GT(received, 32u);
  For(1000, [&] { host.Read(); });
  EXPECT_EQ(host.Received.size(), received);
  EXPECT_TRUE(Box.Type("quit"));
  EXPECT_EQ(Box.Wait(), 0);
}

} // namespace
