// The built tessaloom-box as a child process: its first line, its port
// alias, its typed commands and its ending.

#include "Box.h"
#include "CommandDecoder.h"
#include "LD70909.h"
#include "ManualTimer.h"
#include "PortNames.h"
#include "PosixSerialPort.h"
#include "SimTestEnv.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <regex>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class TBoxProcess {
public:
  ~TBoxProcess() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    for (const int fd : {FIn, FOut, FErr})
      if (fd >= 0)
        close(fd);
  }

  bool Start(const std::vector<std::string>& arguments) {
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
      return false;
    FPid = fork();
    if (FPid == 0) {
      // A test that dies leaves no box behind.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(TESSALOOM_BOX)};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(TESSALOOM_BOX, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    FIn = in[1];
    FOut = out[0];
    FErr = err[0];
    fcntl(FOut, F_SETFL, O_NONBLOCK);
    fcntl(FErr, F_SETFL, O_NONBLOCK);
    return FPid > 0;
  }

  void Type(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(FIn, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void Signal(int signal) { kill(FPid, signal); }

  // The next line of standard output (or error), calling meanwhile as it waits.
  std::optional<std::string> Line(int milliseconds = 3000, bool error = false,
                                  const std::function<void()>& meanwhile = {}) {
    std::string& buffer = error ? FErrBuffer : FOutBuffer;
    const int fd = error ? FErr : FOut;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      if (const auto end = buffer.find('\n'); end != std::string::npos) {
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        return line;
      }
      if (std::chrono::steady_clock::now() > deadline)
        return std::nullopt;
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, meanwhile ? 1 : 10);
      char chunk[512];
      const ssize_t got = read(fd, chunk, sizeof chunk);
      if (got > 0)
        buffer.append(chunk, static_cast<std::size_t>(got));
      if (meanwhile)
        meanwhile();
    }
  }
  // Reads lines until one whose text after the time stamp is `text`.
  bool WaitFor(const std::string& text, const std::function<void()>& meanwhile = {}) {
    while (const auto line = Line(3000, false, meanwhile)) {
      Seen.push_back(*line);
      if (line->size() > text.size() &&
          line->compare(line->find(' ') + 1, std::string::npos, text) == 0)
        return true;
    }
    return false;
  }

  // The exit status, once it has ended.
  std::optional<int> Wait(int milliseconds = 3000) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(2000);
    }
    return std::nullopt;
  }

  std::vector<std::string> Seen;

private:
  pid_t FPid = -1;
  int FIn = -1, FOut = -1, FErr = -1;
  std::string FOutBuffer, FErrBuffer;
};

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

class Program : public TSimTestEnv {
protected:
  // Starts the box and reads the terminal's path from its first line.
  void Launch(const std::vector<std::string>& arguments = {}) {
    ASSERT_TRUE(Box.Start(arguments));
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
    Box.Type("quit");
  EXPECT_EQ(Box.Wait(), 0);
  EXPECT_FALSE(Exists(Alias()));
  EXPECT_EQ(DevicePathForPort("COM4"), "/dev/ttyS3");
}

INSTANTIATE_TEST_SUITE_P(Ways, Ending,
                         ::testing::Values(EndCase{"Quit", 0}, EndCase{"Interrupt", SIGINT},
                                           EndCase{"Terminate", SIGTERM},
                                           EndCase{"HangUp", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Program, RuntimeAliasComesBeforeTheUsersOwn) {
  // The user has mapped COM4 and COM5 to adapters of their own.
  std::filesystem::create_directories(ConfigPortsDir());
  std::filesystem::create_symlink("/dev/null", ConfigPortsDir() + "/COM4");
  std::filesystem::create_symlink("/dev/zero", ConfigPortsDir() + "/COM5");
  EXPECT_EQ(DevicePathForPort("COM4"), ConfigPortsDir() + "/COM4");

  Launch({"--port", "COM5", "--quiet"});
  EXPECT_EQ(DevicePathForPort("COM5"), Alias("COM5"));
  EXPECT_EQ(DevicePathForPort("COM4"), ConfigPortsDir() + "/COM4");

  Box.Type("quit");
  EXPECT_EQ(Box.Wait(), 0);
  EXPECT_EQ(DevicePathForPort("COM5"), ConfigPortsDir() + "/COM5");
}

TEST_F(Program, TheLinkDrivesIt) {
  Launch({"--fast"});
  TPosixSerialPort port;
  TOffsetClock clock;
  ManualTimerFactory timers;
  std::vector<std::string> events;
  int frames = 0;
  TLDInterface link(port, clock, timers);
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
  EXPECT_TRUE(std::any_of(Box.Seen.begin(), Box.Seen.end(), [&](const std::string& line) {
    return std::regex_match(line, stamped);
  }));
  ASSERT_TRUE(Within(
      3000, [&] { return frames >= 20; }, poll));

  Box.Type("unplug");
  ASSERT_TRUE(Box.WaitFor("unplugged", poll));
  EXPECT_FALSE(Exists(Alias()));
  For(50, poll);
  ASSERT_TRUE(link.Connected());
  clock.Offset += 1001;
  link.PollTick();
  EXPECT_EQ(events, (std::vector<std::string>{"connect", "disconnect", "error 1"}));

  Box.Type("plug");
  const auto plugged = Box.Line();
  ASSERT_TRUE(plugged);
  const std::string prefix = "plugged in at ";
  const std::string path = plugged->substr(plugged->find(prefix) + prefix.size());
  EXPECT_EQ(std::filesystem::read_symlink(Alias()), path);
  link.Connect();
  EXPECT_TRUE(link.Connected());

  Box.Type("quit");
  EXPECT_EQ(Box.Wait(), 0);
  EXPECT_FALSE(Exists(Alias()));
}

TEST_F(Program, UnknownInputGetsOneUsageLine) {
  Launch();
  Box.Type("bogus");
  const auto usage = Box.Line(3000, true);
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->rfind("commands: ", 0), 0u) << *usage;
  Box.Type("pause");
  EXPECT_TRUE(Box.WaitFor("stream paused"));
  EXPECT_FALSE(Box.Line(50, true)) << "more than one line for one unknown input";
  Box.Type("quit");
  EXPECT_EQ(Box.Wait(), 0);
}

TEST_F(Program, HelpAndBadArguments) {
  {
    TBoxProcess help;
    ASSERT_TRUE(help.Start({"--help"}));
    const auto first = help.Line();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rfind("usage: tessaloom-box", 0), 0u);
    EXPECT_EQ(help.Wait(), 0);
  }
  TBoxProcess bad;
  ASSERT_TRUE(bad.Start({"--bogus"}));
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
  THost host(Path);
  ASSERT_TRUE(host.Ok);
  For(500, [&] {
    host.Read();
    usleep(1000);
  });
  // 960 bytes a second, give or take a frame at either end.
  EXPECT_LE(host.Received.size(), 32u + 480u + 2 * 19u);
  EXPECT_GE(host.Received.size(), 32u + 200u);
  ASSERT_EQ(host.Received.substr(0, 32), "###Knock knock, box is awake!$$$");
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
  usleep(50000);
  THost host(Path);
  ASSERT_TRUE(host.Ok);
  ASSERT_TRUE(Within(
      3000, [&] { return host.Received.size() >= 7 + 32; }, [&] { host.Read(); }));
  EXPECT_EQ(host.Received.substr(7, 32), TBox::Answer(3));
}

TEST_F(Program, WatchdogPutsItToSleep) {
  Launch({"--watchdog", "150"});
  THost host(Path);
  ASSERT_TRUE(host.Ok);
  ASSERT_TRUE(
      Box.WaitFor("asleep: nothing received for 150 ms (0 keep-alives)", [&] { host.Read(); }));
  // What was on its way may still arrive; then nothing.
  For(60, [&] { host.Read(); });
  const std::size_t received = host.Received.size();
  EXPECT_GT(received, 32u);
  For(100, [&] { host.Read(); });
  EXPECT_EQ(host.Received.size(), received);
  Box.Type("quit");
  EXPECT_EQ(Box.Wait(), 0);
}

} // namespace
