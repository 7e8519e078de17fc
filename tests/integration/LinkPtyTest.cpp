// The link over a real pseudo-terminal, with the real serial port and clock:
// the test plays the box on the master side.

#include "LD70909.h"
#include "ManualReceiveWatch.h"
#include "ManualTimer.h"
#include "NotATerminal.h"
#include "PosixClock.h"
#include "PosixSerialPort.h"
#include "ProtocolBytes.h"
#include "Pty.h"
#include "ReadUpTo.h"
#include "SensorFrame.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TSteady = std::chrono::steady_clock;

namespace {

// Everything a link reports, in order.
struct TEvents {
  void Attach(TLDInterface& link) {
    link.OnError = [this](std::uint8_t code) { Log.push_back("error " + std::to_string(code)); };
    link.OnConnect = [this] { Log.push_back("connect"); };
    link.OnDisconnect = [this] { Log.push_back("disconnect"); };
    link.OnData = [this] { ++Data; };
    link.OnMessage = [this](const std::string& text) { Messages.push_back(text); };
  }
  std::vector<std::string> Log;
  std::vector<std::string> Messages;
  int Data = 0;
};

// A link with the real port and clock; the timers are driven by hand. The
// events outlive the link, whose destructor still raises OnDisconnect.
struct TRealLink {
  TRealLink() { Events.Attach(Link); }
  TPosixSerialPort Port;
  TPosixClock Clock;
  ManualTimerFactory Timers;
  ManualReceiveWatchFactory Watches;
  TEvents Events;
  TLDInterface Link{Port, Clock, Timers, Watches};
};

// How many descriptors this process has open.
int OpenDescriptors() {
  const auto entries = fs::directory_iterator("/proc/self/fd");
  return static_cast<int>(std::distance(begin(entries), end(entries)));
}

class LinkOverPty : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(FPty.Path.empty());
    FBox.Link.SetPort(FPty.Path);
  }

  void TearDown() override { FPty.CloseMaster(); }

  // Up to count bytes from the master, waiting at most `wait` for them.
  std::string ReadMaster(std::size_t count, std::chrono::milliseconds wait) {
    return ReadUpTo(FPty.Master, count, wait);
  }

  void WriteMaster(const std::string& bytes) {
    ASSERT_EQ(write(FPty.Master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Connect blocks, so the box answers from a thread: it waits for the whole
  // greeting, then sends the answer. Returns what the box received.
  std::string ConnectAnswering(TLDInterface& link, const std::string& answer) {
    std::string received;
    std::thread box([&] {
      received = ReadMaster(kGreeting.size(), 2s);
      if (received == kGreeting)
        WriteMaster(answer);
    });
    link.Connect();
    box.join();
    return received;
  }

  // Polls the link, as its poll timer would, until done() or a second passes.
  template <typename TDone> bool PollUntil(TDone done, std::chrono::milliseconds wait = 1s) {
    const auto deadline = TSteady::now() + wait;
    while (!done()) {
      if (TSteady::now() > deadline)
        return false;
      FBox.Link.PollTick();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  TPty FPty;
  TRealLink FBox;
};

TEST_F(LinkOverPty, GreetsWithTheExactBytesAndConnectsOnThreeScatteredDollars) {
  const std::string received = ConnectAnswering(FBox.Link, "Hello $ from the $ box $");
  EXPECT_EQ(received, kGreeting);
  EXPECT_TRUE(FBox.Link.Connected());
  EXPECT_EQ(FBox.Events.Log, std::vector<std::string>{"connect"});
  // Answered in time, so the greeting went out only once: the next bytes the
  // box sees are those of the next command.
  FBox.Link.OutputsOn(0x01);
  EXPECT_EQ(ReadMaster(2, 2s), "\x91\x01");
}

TEST_F(LinkOverPty, FramesInOddChunksAreDecoded) {
  ASSERT_EQ(ConnectAnswering(FBox.Link, "$$$"), kGreeting);
  ASSERT_TRUE(FBox.Link.Connected());

  std::array<SensorPair, 8> first{};
  first[0] = {0xFF, 0xC7}; // 1023, counting up by 3
  first[5] = {0x2E, 0x41}; // 185 and the flag, counting down by 1
  std::array<SensorPair, 8> second = first;
  second[0] = {0x10, 0x06}; // 64, counting up by 2
  const std::string stream =
      MakeFrame(0x00, first) + MakeFrame(0x00, second) + MakeFrame(0x10, second);

  // Each chunk is read before the next is sent, so frames straddle reads.
  std::size_t sent = 0;
  for (const std::size_t size : {1, 5, 7, 13, 3, 11, 17}) {
    const std::size_t take = std::min(size, stream.size() - sent);
    WriteMaster(stream.substr(sent, take));
    sent += take;
    ASSERT_TRUE(PollUntil([&] {
      return FBox.Events.Data * 19 + static_cast<int>(FBox.Link.RxBuffer().size()) ==
             static_cast<int>(sent);
    })) << "after "
        << sent << " bytes";
  }
  ASSERT_EQ(sent, stream.size());

  EXPECT_EQ(FBox.Events.Data, 3);
  EXPECT_EQ(FBox.Link.SensorValue()[0], 64);
  EXPECT_EQ(FBox.Link.RotationCount()[0], 3 + 2 + 2);
  EXPECT_EQ(FBox.Link.SensorValue()[5], 185);
  EXPECT_TRUE(FBox.Link.SensorFlag()[5]);
  EXPECT_EQ(FBox.Link.RotationCount()[5], -3);
  EXPECT_TRUE(FBox.Link.StopBit());
  // The status change is the only error.
  EXPECT_EQ(FBox.Events.Log, (std::vector<std::string>{"connect", "error 5"}));
}

TEST_F(LinkOverPty, ClosedMasterEndsInLostContact) {
  ASSERT_EQ(ConnectAnswering(FBox.Link, "$$$"), kGreeting);
  ASSERT_TRUE(FBox.Link.Connected());
  const auto connected = TSteady::now();
  const int before = OpenDescriptors();
  FPty.CloseMaster();

  ASSERT_TRUE(PollUntil([&] { return !FBox.Link.Connected(); }, 3s));
  const auto took = TSteady::now() - connected;
  EXPECT_GE(took, 990ms);
  EXPECT_LT(took, 1500ms);
  EXPECT_EQ(FBox.Events.Log, (std::vector<std::string>{"connect", "disconnect", "error 1"}));
  EXPECT_EQ(FBox.Events.Messages.back(), "Lost contact with the Lego Control Box!");
  // The link has let go of the port as well as the test of the master.
  EXPECT_EQ(OpenDescriptors(), before - 2);
}

TEST_F(LinkOverPty, SecondLinkOnTheSamePortFailsWithCode0) {
  ASSERT_EQ(ConnectAnswering(FBox.Link, "$$$"), kGreeting);
  ASSERT_TRUE(FBox.Link.Connected());

  TRealLink other;
  other.Link.SetPort(FPty.Path);
  other.Link.Connect();
  EXPECT_FALSE(other.Link.Connected());
  EXPECT_EQ(other.Events.Log, std::vector<std::string>{"error 0"});
  EXPECT_EQ(other.Events.Messages, std::vector<std::string>{"Can't create serial port handle"});
  // The holder is undisturbed and nothing reached the box: the next bytes it
  // sees are the holder's next command.
  EXPECT_TRUE(FBox.Link.Connected());
  FBox.Link.OutputsOn(0x01);
  EXPECT_EQ(ReadMaster(2, 2s), "\x91\x01");
}

// --- Paths that are not a box's terminal ---------------------------------------

class NotAPort : public ::testing::TestWithParam<TNotATerminalCase> {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessaloom-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FDir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(FDir, ignored);
  }
  fs::path FDir;
};

TEST_P(NotAPort, FailsWithCode0AndWritesNothing) {
  const TNotATerminalCase& c = GetParam();
  const std::string path = c.Make(FDir);
  const bool existed = fs::exists(path);
  TRealLink link;
  link.Link.SetPort(path);
  link.Link.Connect();
  EXPECT_FALSE(link.Link.Connected());
  EXPECT_EQ(link.Events.Log, std::vector<std::string>{"error 0"});
  ASSERT_EQ(link.Events.Messages.size(), 1u);
  // A shared device whose lock another test holds fails to open instead.
  if (!c.Shared || link.Events.Messages[0] != "Can't create serial port handle") {
    EXPECT_EQ(link.Events.Messages[0], NotATerminalMessage(c));
  }
  EXPECT_EQ(fs::exists(path), existed);
  if (fs::is_regular_file(path)) {
    EXPECT_EQ(fs::file_size(path), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, NotAPort, ::testing::ValuesIn(kNotATerminals),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
