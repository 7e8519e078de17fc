// The link over real pseudo-terminals against the simulated box as a child
// process, with the faults a real line has. The test drives the link's timers
// and receive watch itself: the watch and the deadline timer (which reads
// as well) every millisecond, the keep-alive timer every 1900 ms.

#include "FaultSupport.h"
#include "LD70909.h"
#include "ManualReceiveWatch.h"
#include "ManualTimer.h"
#include "NotATerminal.h"
#include "PortAlias.h"
#include "PortNames.h"
#include "PosixClock.h"
#include "PosixSerialPort.h"
#include "UnplugAndPlug.h"

#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using TSteady = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The name the box publishes. There is no /dev/BOX, so once the box has
// withdrawn the alias the name leads nowhere.
const std::string kPortName = "BOX";

class LinkFault : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(Env.Ok()); }

  void Launch(std::vector<std::string> arguments, const std::string& portName = kPortName) {
    arguments.insert(arguments.end(), {"--port", portName});
    std::string error;
    ASSERT_TRUE(Box.Start(arguments, error)) << error;
    Link = std::make_unique<TLDInterface>(Port, Clock, Timers, Watches);
    Link->OnConnect = [this] { Events.push_back("connect"); };
    Link->OnDisconnect = [this] { Events.push_back("disconnect"); };
    Link->OnError = [this](std::uint8_t code) {
      Events.push_back("error " + std::to_string(code));
      if (code == ecNoContact)
        NoContactTick = Clock.Now();
    };
    Link->OnMessage = [this](const std::string& text) { LastMessage = text; };
    Link->OnData = [this] { ++Frames; };
    Link->SetPort(portName);
  }

  // The link's timers in the order it makes them, so that a change of an
  // interval cannot make the test lose one.
  ManualTimer* LinkTimer(std::size_t index, const char* what) const {
    ManualTimer* timer = Timers.Timer(index);
    if (timer == nullptr)
      ADD_FAILURE() << "the link has no " << what << " timer (made " << index + 1
                    << (index == 0 ? "st" : "nd") << ")";
    return timer;
  }
  ManualTimer* KeepAliveTimer() const { return LinkTimer(0, "keep-alive"); }
  ManualTimer* DeadlineTimer() const { return LinkTimer(1, "deadline"); }

  // One turn of the event loop: about a millisecond, the box's output read,
  // and whichever of the link's timers is running and due.
  void Step() {
    Box.Drain(1);
    const auto now = TSteady::now();
    ManualTimer* keepAlive = KeepAliveTimer();
    if (keepAlive && keepAlive->Enabled()) {
      if (!KeepAliveDue)
        KeepAliveDue = now + std::chrono::milliseconds(1900);
      else if (now >= *KeepAliveDue) {
        *KeepAliveDue += std::chrono::milliseconds(1900);
        keepAlive->Fire();
      }
    } else
      KeepAliveDue.reset();
    if (ManualReceiveWatch* watch = Watches.Watch(0))
      watch->Fire();
    if (ManualTimer* deadline = DeadlineTimer(); deadline && deadline->Enabled())
      deadline->Fire();
  }

  bool PumpUntil(const std::function<bool()>& done, int milliseconds = kPatienceMs) {
    const auto deadline = TSteady::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
      if (TSteady::now() > deadline)
        return false;
      Step();
    }
    return true;
  }

  // The terminal the box was last plugged in at; empty if none yet.
  std::string PluggedPath() const {
    const std::string prefix = "plugged in at ";
    std::string path;
    for (const std::string& text : Box.Texts())
      if (text.rfind(prefix + "/dev/pts/", 0) == 0)
        path = text.substr(prefix.size());
    return path;
  }
  bool SawPlugged() const { return !PluggedPath().empty(); }

  using TEvents = std::vector<std::string>;

  // Declared first, so that it goes last: the box and the link use it.
  TTempEnv Env;
  TBoxProcess Box;
  TPosixSerialPort Real;
  TPosixClock Clock;
  TCountingPort Port{Real, Clock};
  ManualTimerFactory Timers;
  ManualReceiveWatchFactory Watches;
  std::optional<TSteady::time_point> KeepAliveDue;
  TEvents Events;
  std::string LastMessage;
  std::uint32_t NoContactTick = 0;
  int Frames = 0;
  // Last, so that it goes first: its destructor still raises events.
  std::unique_ptr<TLDInterface> Link;
};

TEST_F(LinkFault, CablePulledMidStream) {
  Launch({"--fast"});
  Link->Connect();
  ASSERT_TRUE(Link->Connected());
  ASSERT_TRUE(PumpUntil([&] { return Frames >= 20; }));

  std::size_t writes = 0;
  UnplugAndPlug(*Link, Events, RuntimePortsDir() + "/" + kPortName,
                {[&] {
                   ASSERT_TRUE(Box.Type("unplug"));
                   ASSERT_TRUE(PumpUntil([&] { return Box.Saw("unplugged"); }));
                 },
                 [&] {
                   ASSERT_TRUE(PumpUntil([&] { return !Link->Connected(); }));
                   EXPECT_EQ(LastMessage, "Lost contact with the Lego Control Box!");
                   EXPECT_GT(NoContactTick - Port.LastByteTick, 1000u);
                   EXPECT_FALSE(Real.IsOpen());
                   ASSERT_NE(DeadlineTimer(), nullptr);
                   ASSERT_NE(KeepAliveTimer(), nullptr);
                   EXPECT_FALSE(DeadlineTimer()->Enabled());
                   EXPECT_FALSE(KeepAliveTimer()->Enabled());
                   writes = Port.WriteCalls;
                 },
                 [&] {
                   // The refused try wrote nothing.
                   EXPECT_EQ(LastMessage, "Can't create serial port handle");
                   EXPECT_FALSE(Real.IsOpen());
                   EXPECT_EQ(Port.WriteCalls, writes);
                   EXPECT_TRUE(Box.Type("plug"));
                   EXPECT_TRUE(PumpUntil([&] { return SawPlugged(); }));
                   return PluggedPath();
                 }});
  // Frames flow on the new terminal.
  const int before = Frames;
  EXPECT_TRUE(PumpUntil([&] { return Frames > before + 5; }));
}

TEST_F(LinkFault, BoxFallsSilentRightAfterConnecting) {
  Launch({"--fast"});
  Link->Connect();
  ASSERT_TRUE(Link->Connected());
  ASSERT_TRUE(Box.Type("pause"));

  ASSERT_TRUE(PumpUntil([&] { return !Link->Connected(); }));
  EXPECT_EQ(Events, (TEvents{"connect", "disconnect", "error 1"}));
  EXPECT_EQ(LastMessage, "Lost contact with the Lego Control Box!");
  // Just over a second after the last byte: the poll timer runs every
  // millisecond, so only a badly late turn of the loop adds much.
  const std::uint32_t silence = NoContactTick - Port.LastByteTick;
  EXPECT_GT(silence, 1000u);
  EXPECT_LT(silence, 1400u);
  std::cout << "[ figures  ] lost contact " << silence << " ms after the last byte\n";

  // The box heard the all-off command before the port closed.
  ASSERT_FALSE(Port.Writes.empty());
  EXPECT_EQ(Port.Writes.back(), "\x90\xFF");
  ASSERT_TRUE(PumpUntil([&] { return Box.Saw("host closed the port"); }));
  EXPECT_TRUE(Box.Saw("all off"));
  EXPECT_FALSE(Real.IsOpen());
}

TEST_F(LinkFault, BoxAnswersWithTwoDollarSigns) {
  Launch({"--fast"});
  ASSERT_TRUE(Box.Type("dollars 2"));
  ASSERT_TRUE(PumpUntil([&] { return Box.Saw("greetings answered with 2 $"); }));

  const std::uint32_t start = Clock.Now();
  Link->Connect();
  const std::uint32_t took = Clock.Now() - start;
  EXPECT_EQ(Events, (TEvents{"error 1"}));
  EXPECT_EQ(LastMessage, "Lego Control Box is not responding.");
  EXPECT_EQ(Port.Writes, std::vector<std::string>(5, GreetingBytes()));
  EXPECT_FALSE(Link->Connected());
  EXPECT_FALSE(Real.IsOpen());
  EXPECT_GE(took, 1000u);

  ASSERT_TRUE(PumpUntil([&] { return Box.Saw("host closed the port"); }));
  EXPECT_EQ(Box.Count("greeting, answered with 2 $, staying asleep"), 5u);

  // Answered in full again, the box wakes at the next try.
  ASSERT_TRUE(Box.Type("dollars 3"));
  ASSERT_TRUE(PumpUntil([&] { return Box.Saw("greetings answered with 3 $"); }));
  Link->Connect();
  EXPECT_TRUE(Link->Connected());
}

TEST_F(LinkFault, FiveHundredConnectionsLeaveNothingBehind) {
  Launch({"--fast", "--quiet"});
  // Only counts from here on, so that the test itself does not grow.
  Port.Recording = false;
  int connects = 0, disconnects = 0;
  std::array<int, 6> codes{};
  Link->OnConnect = [&] { ++connects; };
  Link->OnDisconnect = [&] { ++disconnects; };
  Link->OnError = [&](std::uint8_t code) { ++codes.at(code); };
  Link->OnMessage = nullptr;
  Link->OnData = nullptr;
  const auto cycle = [&] {
    Link->Connect();
    if (Link->Connected()) {
      Step();
      Link->Disconnect();
    }
  };

  for (int i = 0; i < 20; ++i)
    cycle();
  const std::size_t fdsBefore = OpenDescriptors();
  const std::size_t rssBefore = ResidentBytes();
  const std::size_t heapBefore = HeapBytesInUse();
  const auto start = TSteady::now();
  for (int i = 0; i < 500; ++i)
    cycle();
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(TSteady::now() - start).count();
  const std::size_t fdsAfter = OpenDescriptors();
  const std::size_t rssAfter = ResidentBytes();
  const std::size_t heapAfter = HeapBytesInUse();

  EXPECT_EQ(connects, 520);
  EXPECT_EQ(disconnects, 520);
  // An awake box streams from the moment the port opens, so the first poll
  // may start in mid-frame; none of the serious codes is raised.
  EXPECT_EQ(codes[ecOpen], 0);
  EXPECT_EQ(codes[ecNoContact], 0);
  EXPECT_EQ(codes[ecSend], 0);
  EXPECT_EQ(fdsAfter, fdsBefore);
  const auto growth = [](std::size_t before, std::size_t after) {
    return static_cast<long long>(after) - static_cast<long long>(before);
  };
  EXPECT_LT(growth(heapBefore, heapAfter), 64 << 10);
  // The address sanitizer holds freed blocks back for a while, so there the
  // resident size grows without a leak; its heap count above still holds.
  if (!TESSALOOM_ASAN) {
    EXPECT_LT(growth(rssBefore, rssAfter), 1 << 20);
  }
  std::cout << "[ figures  ] 500 cycles in " << took << " ms; descriptors " << fdsBefore << " -> "
            << fdsAfter << "; resident " << rssBefore / 1024 << " -> " << rssAfter / 1024
            << " KiB; heap in use " << heapBefore << " -> " << heapAfter
            << " bytes; codes 3/4/5: " << codes[3] << "/" << codes[4] << "/" << codes[5] << "\n";
  EXPECT_FALSE(Real.IsOpen());
  // The handlers count into this frame's variables.
  Link.reset();
}

// A second program: this process forked, with a link and a port of its own.
// It reports what each try raised on the pipe and ends without tearing down
// what it inherited.
[[noreturn]] void SecondProgram(int report, const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    TPosixSerialPort real;
    TPosixClock clock;
    TCountingPort port(real, clock);
    ManualTimerFactory timers;
    ManualReceiveWatchFactory watches;
    std::string events;
    bool connected = false;
    {
      TLDInterface link(port, clock, timers, watches);
      link.OnConnect = [&] { events += " connect"; };
      link.OnError = [&](std::uint8_t code) { events += " error " + std::to_string(code); };
      link.SetPort(name);
      link.Connect();
      connected = link.Connected();
    }
    text += name + ":" + events + (connected ? ", connected" : "") +
            (real.IsOpen() ? ", open" : "") + ", " + std::to_string(port.WriteCalls) + " writes\n";
  }
  [[maybe_unused]] const ssize_t written = write(report, text.data(), text.size());
  _exit(0);
}

TEST_F(LinkFault, SecondProgramOnTheSamePortIsRefused) {
  Launch({"--fast"});
  Link->Connect();
  ASSERT_TRUE(Link->Connected());
  ASSERT_TRUE(PumpUntil([&] { return Frames >= 5; }));

  int pipe[2];
  ASSERT_EQ(pipe2(pipe, O_CLOEXEC), 0);
  const std::vector<std::string> names{kPortName, Box.SlavePath()};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe[0]);
    SecondProgram(pipe[1], names);
  }
  close(pipe[1]);
  fcntl(pipe[0], F_SETFL, O_NONBLOCK);

  // The first program keeps polling meanwhile.
  std::string report;
  int status = -1;
  const bool ended = PumpUntil([&] {
    char chunk[256];
    for (ssize_t got; (got = read(pipe[0], chunk, sizeof chunk)) > 0;)
      report.append(chunk, static_cast<std::size_t>(got));
    return waitpid(child, &status, WNOHANG) == child;
  });
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  char chunk[256];
  for (ssize_t got; (got = read(pipe[0], chunk, sizeof chunk)) > 0;)
    report.append(chunk, static_cast<std::size_t>(got));
  close(pipe[0]);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(report,
            kPortName + ": error 0, 0 writes\n" + Box.SlavePath() + ": error 0, 0 writes\n");

  // The first connection goes on as before.
  const int before = Frames;
  EXPECT_TRUE(PumpUntil([&] { return Frames > before + 20; }));
  Link->OutputsOn(0x01);
  EXPECT_TRUE(PumpUntil([&] { return Box.Saw("A on"); }));
  EXPECT_EQ(Box.Count("greeting, answered; streaming"), 1u);
  EXPECT_EQ(Events, (TEvents{"connect"}));
  EXPECT_TRUE(Link->Connected());
}

// Port names that must not open anything the link could talk to.
struct TNameCase {
  const char* Case;
  std::string (*Name)(const fs::path& root);
  // The failure's text; null where either open failure may be seen (another
  // test may hold /dev/null's lock at the same moment).
  const char* Message;
};

const char* const kCannotOpen = "Can't create serial port handle";
const char* const kNotATerminal = "Can't get initial com port parameters";

std::string Up() {
  std::string up;
  for (int i = 0; i < 64; ++i)
    up += "../";
  return up;
}

const TNameCase kNameCases[] = {
    {"Empty", [](const fs::path&) { return std::string(); }, kCannotOpen},
    {"Name4KiB", [](const fs::path&) { return std::string(4096, 'C'); }, kCannotOpen},
    {"Path4KiB",
     [](const fs::path&) {
       std::string path;
       while (path.size() < 4096)
         path += "/a";
       return path.substr(0, 4096);
     },
     kCannotOpen},
    {"TrailingNewline", [](const fs::path&) { return std::string("COM4\n"); }, kCannotOpen},
    {"OnlyNewline", [](const fs::path&) { return std::string("\n"); }, kCannotOpen},
    {"TrailingReturn", [](const fs::path&) { return std::string("COM4\r"); }, kCannotOpen},
    {"NulInside", [](const fs::path&) { return std::string("COM4\0x", 6); }, kCannotOpen},
    {"ByteFF", [](const fs::path&) { return std::string("COM4\xFF"); }, kCannotOpen},
    {"ControlBytes", [](const fs::path&) { return std::string("\x1b[2J\x07\x7f\x01"); },
     kCannotOpen},
    {"DotDot", [](const fs::path&) { return std::string(".."); }, kCannotOpen},
    {"ParentDirectory", [](const fs::path&) { return std::string("../"); }, kCannotOpen},
    {"UpToRegularFile",
     [](const fs::path& root) { return Up() + (root / "plain").relative_path().string(); },
     kNotATerminal},
    {"UpToDevNull", [](const fs::path&) { return Up() + "dev/null"; }, nullptr},
    {"AliasToRegularFile", [](const fs::path&) { return std::string("FILE"); }, kCannotOpen},
    {"AliasToDevNull", [](const fs::path&) { return std::string("NULL"); }, nullptr},
};

// The hostile names, then the paths that are not terminals.
std::vector<TNameCase> NameCases() {
  std::vector<TNameCase> cases(std::begin(kNameCases), std::end(kNameCases));
  for (const TNotATerminalCase& c : kNotATerminals)
    cases.push_back({c.Name, c.Make, c.Shared ? nullptr : NotATerminalMessage(c)});
  return cases;
}

std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    entries.insert(entry.path().string());
  return entries;
}

class PortName : public LinkFault, public ::testing::WithParamInterface<TNameCase> {};

TEST_P(PortName, IsRefusedWithCodeZeroAndNothingWritten) {
  // A box is on COM4, so names that come close to it must still miss it.
  Launch({"--fast"}, "COM4");
  const fs::path plain = Env.Root() / "plain";
  { std::ofstream touch(plain); }
  std::string error;
  ASSERT_TRUE(PublishPortAlias("FILE", plain.string(), error)) << error;
  ASSERT_TRUE(PublishPortAlias("NULL", "/dev/null", error)) << error;
  const std::string name = GetParam().Name(Env.Root());
  const std::set<std::string> tree = Tree(Env.Root());

  Events.clear();
  Link->SetPort(name);
  Link->Connect();
  EXPECT_EQ(Events, (TEvents{"error 0"}));
  if (GetParam().Message)
    EXPECT_EQ(LastMessage, GetParam().Message);
  else
    EXPECT_TRUE(LastMessage == kCannotOpen || LastMessage == kNotATerminal) << LastMessage;
  EXPECT_FALSE(Link->Connected());
  EXPECT_FALSE(Real.IsOpen());
  EXPECT_EQ(Port.WriteCalls, 0u);
  EXPECT_EQ(fs::file_size(plain), 0u);
  EXPECT_EQ(Tree(Env.Root()), tree);
}

INSTANTIATE_TEST_SUITE_P(Hostile, PortName, ::testing::ValuesIn(NameCases()),
                         [](const auto& info) { return std::string(info.param.Case); });

} // namespace
