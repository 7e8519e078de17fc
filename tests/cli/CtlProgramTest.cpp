// The built tessaloom-ctl against the built simulator over a pseudo-terminal:
// the box's log shows what each command sent, and every ending leaves all
// outputs off.

#include "BoxProcess.h"
#include "CommandTable.h"
#include "TempEnvTest.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TArgs = std::vector<std::string>;

class Program : public TTempEnvTest {
protected:
  void StartBox(const TArgs& arguments = {}) {
    std::string error;
    ASSERT_TRUE(Box.Start(arguments, error)) << error;
  }

  void StartCtl(const TArgs& arguments) {
    std::string error;
    ASSERT_TRUE(Ctl.SpawnProgram(TESSALOOM_CTL, arguments, error)) << error;
  }

  // The program's exit status, reading the box's log meanwhile.
  int Status() {
    std::optional<int> status;
    for (int i = 0; i < kPatienceMs / 10 && !status; ++i) {
      Box.Drain(0);
      status = Ctl.Wait(10);
    }
    // What it wrote last may still be in the pipes; they are at their end now.
    Ctl.Drain(100);
    return status.value_or(-1);
  }

  // The box's log once the host has closed the port.
  std::vector<std::string> BoxLog() {
    EXPECT_TRUE(Box.WaitFor("host closed the port")) << Joined(Box.Texts());
    return Box.Texts();
  }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
      text += line + "\n";
    return text;
  }

  std::string WriteScript(const std::string& text) {
    const std::string path = (Root() / "script.txt").string();
    std::ofstream(path) << text;
    return path;
  }

  // The program goes first, the box after it.
  TBoxProcess Box;
  TBoxProcess Ctl;
};

class CommandLog : public Program, public ::testing::WithParamInterface<TCommandCase> {};

TEST_P(CommandLog, ShowsTheStartupThenTheCommandsThenAllOff) {
  StartBox();
  StartCtl(GetParam().Args);
  EXPECT_EQ(Status(), 0) << Ctl.Errors();
  std::vector<std::string> expected = {"host opened the port", "greeting, answered; streaming"};
  expected.insert(expected.end(), StartupLog.begin(), StartupLog.end());
  expected.insert(expected.end(), GetParam().Log.begin(), GetParam().Log.end());
  expected.insert(expected.end(), {"all off", "host closed the port"});
  EXPECT_EQ(BoxLog(), expected);
  EXPECT_EQ(Ctl.Lines(), std::vector<std::string>{}) << "nothing on standard output";
  EXPECT_EQ(Ctl.Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLog, ::testing::ValuesIn(CommandCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Program, ScriptFromStandardInput) {
  StartBox();
  StartCtl({"run", "-", ";", "off", "B"});
  Ctl.Type("# the lamps on B and C");
  Ctl.Type("on B C");
  Ctl.Type("power C 2   # dim");
  Ctl.CloseInput();
  EXPECT_EQ(Status(), 0) << Ctl.Errors();
  const std::vector<std::string> log = BoxLog();
  const std::vector<std::string> tail(log.end() - 5, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"B+C on", "C power 2", "B off", "all off",
                                            "host closed the port"}));
}

TEST_F(Program, BadScriptLineSendsNothing) {
  StartBox();
  const std::string script = WriteScript("on A\nwait 100\n\npower A 9\noff A\n");
  StartCtl({"on", "B", ";", "run", script});
  EXPECT_EQ(Status(), 2);
  EXPECT_EQ(Ctl.Errors(), "tessaloom-ctl: " + script +
                              ":4: power A 9: needs outputs and a power level from 1 to 8 (power "
                              "OUTPUT... 1..8)\n");
  Box.Drain(200);
  EXPECT_EQ(Box.Texts(), std::vector<std::string>{}) << "the port was never opened";
}

TEST_F(Program, WatchJsonCarriesTheBoxsValues) {
  StartBox();
  StartCtl({"on", "A", "B", ";", "watch", "--seconds", "1.5"});
  EXPECT_EQ(Status(), 0) << Ctl.Errors();
  const std::regex object(R"(\{"ms":(\d+),"values":\[((\d+,){7}\d+)\],)"
                          R"("touch":\[((true|false),){7}(true|false)\],)"
                          R"("phases":\[((\d+,){7}\d+)\],"counts":\[((-?\d+,){7}-?\d+)\],)"
                          R"("stopbit":(true|false)\})");
  const std::vector<std::string>& lines = Ctl.Lines();
  // A and B turn every frame, so each of the box's 50 frames a second is new.
  ASSERT_GE(lines.size(), 25u);
  double last = -1;
  std::smatch match;
  for (const std::string& line : lines) {
    ASSERT_TRUE(std::regex_match(line, match, object)) << line;
    const double time = std::stod(match[1]);
    EXPECT_GT(time, last);
    last = time;
  }
  // The box's inputs start at 200, 290, ... 830 and hold for about a second.
  ASSERT_TRUE(std::regex_match(lines.front(), match, object));
  EXPECT_EQ(match[2], "200,290,380,470,560,650,740,830");
  // Input 1 counts the turns of A, which starts turning left (down), input 2
  // those of B, which starts turning right (up); C to H stand still.
  ASSERT_TRUE(std::regex_match(lines.back(), match, object));
  const std::string counts = match[9];
  const std::regex running(R"((-\d+),(\d+),0,0,0,0,0,0)");
  std::smatch count;
  ASSERT_TRUE(std::regex_match(counts, count, running)) << counts;
  EXPECT_LT(std::stoi(count[1]), -40);
  EXPECT_GT(std::stoi(count[2]), 30);
}

struct UntilCase {
  const char* Name;
  TArgs Args;
  std::vector<std::string> Log; // the commands after the start-up
};

class UntilMet : public Program, public ::testing::WithParamInterface<UntilCase> {};

TEST_P(UntilMet, GoesOnToTheNextCommand) {
  StartBox();
  StartCtl(GetParam().Args);
  EXPECT_EQ(Status(), 0) << Ctl.Errors();
  const std::vector<std::string> log = BoxLog();
  const std::vector<std::string> commands(log.begin() + 2 + StartupLog.size(), log.end() - 2);
  EXPECT_EQ(commands, GetParam().Log);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UntilMet,
    ::testing::Values(
        // The box's input 3 reads 380.
        UntilCase{
            "Value", {"until", "3", "<", "400", "--timeout", "5000", ";", "on", "C"}, {"C on"}},
        UntilCase{"ReleasedTouchSensor", {"until", "8", "release", ";", "on", "H"}, {"H on"}},
        // A at power 8 turns two and a half steps a frame, down.
        UntilCase{"Count",
                  {"on", "A", ";", "until", "1", "count", "le", "-20", "--timeout", "5000", ";",
                   "off", "A"},
                  {"A on", "A off"}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct ExitCase {
  const char* Name;
  TArgs BoxArgs;
  TArgs Args;
  const char* Typed; // typed to the box once the program is connected
  int Status;
  std::string Error; // part of standard error
  bool AllOff;       // the box's log ends with all off and the port closed
};

class ExitStatus : public Program, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitStatus, SaysWhy) {
  const ExitCase& c = GetParam();
  StartBox(c.BoxArgs);
  StartCtl(c.Args);
  if (c.Typed) {
    ASSERT_TRUE(Box.WaitFor("greeting, answered; streaming"));
    Box.Type(c.Typed);
  }
  EXPECT_EQ(Status(), c.Status) << Ctl.Errors();
  EXPECT_NE(Ctl.Errors().find(c.Error), std::string::npos) << Ctl.Errors();
  if (c.AllOff) {
    const std::vector<std::string> log = BoxLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "all off") << Joined(log);
  } else {
    Box.Drain(100);
    for (const std::string& text : Box.Texts())
      EXPECT_EQ(text.find(" off"), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExitStatus,
    ::testing::Values(
        ExitCase{"Done", {}, {"on", "D"}, nullptr, 0, "", true},
        ExitCase{"Usage",
                 {},
                 {"on", "A", ";", "power", "A", "9"},
                 nullptr,
                 2,
                 "tessaloom-ctl: command 2: power A 9: needs outputs and a power level",
                 false},
        ExitCase{"PortNotOpened",
                 {},
                 {"--port", "tessaloom-no-such-port", "on", "A"},
                 nullptr,
                 3,
                 "tessaloom-ctl: could not open serial port: tessaloom-no-such-port "
                 "(/dev/tessaloom-no-such-port): no such device.",
                 false},
        ExitCase{"NoAnswer",
                 {"--silent"},
                 {"on", "A"},
                 nullptr,
                 4,
                 "no answer from the box on \"COM4\"",
                 false},
        ExitCase{"ContactLost",
                 {},
                 {"on", "A", ";", "wait", "20000"},
                 "pause",
                 5,
                 "lost contact with the box on \"COM4\"",
                 true},
        ExitCase{"UntilTimedOut",
                 {},
                 {"until", "1", ">", "1000", "--timeout", "300", ";", "on", "C"},
                 nullptr,
                 6,
                 "tessaloom-ctl: until 1 > 1000 --timeout 300: timed out after 300 ms (input 1 "
                 "reads 200)",
                 true}),
    [](const auto& info) { return std::string(info.param.Name); });

struct SignalCase {
  const char* Name;
  int Signal;
  std::string Error;
};

class Stopped : public Program, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(Stopped, BySignalLeavesAllOff) {
  StartBox();
  StartCtl({"on", "A", ";", "watch"});
  ASSERT_TRUE(Box.WaitFor("A on"));
  ASSERT_TRUE(Ctl.Signal(GetParam().Signal));
  EXPECT_EQ(Status(), 128 + GetParam().Signal);
  EXPECT_EQ(Ctl.Errors(), GetParam().Error);
  const std::vector<std::string> log = BoxLog();
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"A on", "all off", "host closed the port"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Stopped,
    ::testing::Values(SignalCase{"CtrlC", SIGINT, "tessaloom-ctl: interrupted: all outputs off\n"},
                      SignalCase{"Terminate", SIGTERM,
                                 "tessaloom-ctl: terminated: all outputs off\n"},
                      SignalCase{"HangUp", SIGHUP, "tessaloom-ctl: hung up: all outputs off\n"},
                      // A crash has no word to say, but still switches off. (The
                      // sanitizers take SIGSEGV for their own report.)
                      SignalCase{"Crash", SIGABRT, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// The greeting of a box that never answers lasts a second, and the loop
// hears of Ctrl-C only after it: the commands must not go out meanwhile.
TEST_F(Program, CtrlCDuringTheGreetingEndsIt) {
  StartBox({"--silent"});
  StartCtl({"on", "A", ";", "wait", "100"});
  ASSERT_TRUE(Box.WaitFor("host opened the port"));
  ASSERT_TRUE(Ctl.Signal(SIGINT));
  EXPECT_EQ(Status(), 128 + SIGINT);
  EXPECT_EQ(Ctl.Errors(), "tessaloom-ctl: interrupted: all outputs off\n");
  for (const std::string& text : BoxLog())
    EXPECT_EQ(text.find("A on"), std::string::npos) << text;
}

// watch | sleep 600: a standard output that nobody reads. The program goes
// on driving the box, says that lines are dropped, and Ctrl-C ends it with
// all outputs off, however full the pipe.
TEST_F(Program, AStandardOutputNobodyReadsDoesNotHoldIt) {
  const std::string fifo = (Root() / "unread").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  StartBox({"--fast"});
  std::string error;
  // The shell gives way to the program, with its standard output on the pipe.
  ASSERT_TRUE(Ctl.SpawnProgram("/bin/sh",
                               {"-c", "f=$1; shift; exec \"$@\" > \"$f\"", "sh", fifo,
                                TESSALOOM_CTL, "on", "A", ";", "watch", "--csv"},
                               error))
      << error;
  ASSERT_TRUE(Box.WaitFor("A on"));
  const auto said = Ctl.Line(kPatienceMs, true, [this] { Box.Drain(0); });
  ASSERT_TRUE(said);
  EXPECT_EQ(*said, "tessaloom-ctl: standard output is not read fast enough: lines are dropped");
  ASSERT_TRUE(Ctl.Signal(SIGINT));
  EXPECT_EQ(Status(), 128 + SIGINT);
  const std::vector<std::string> log = BoxLog();
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"A on", "all off", "host closed the port"}));
  EXPECT_NE(Ctl.Errors().find("tessaloom-ctl: interrupted: all outputs off\n"
                              "tessaloom-ctl: standard output fell behind: "),
            std::string::npos)
      << Ctl.Errors();
  ::close(reader);
}

struct StopCase {
  const char* Name;
  const char* Meanwhile; // typed to the box while the program is stopped
  int Status;
};

class StoppedFor : public Program, public ::testing::WithParamInterface<StopCase> {};

// The program stopped for 1.6 s (SIGSTOP, as a debugger or a swapping
// machine would): what the box sent meanwhile is no silence; a box that fell
// silent meanwhile is found within the second after it runs again (its last
// bytes are read then).
TEST_P(StoppedFor, ASecondAndAHalf) {
  StartBox();
  StartCtl({"on", "A", ";", "wait", "3000"});
  ASSERT_TRUE(Box.WaitFor("A on"));
  ASSERT_TRUE(Ctl.Signal(SIGSTOP));
  // Halfway through, so that bytes sent before it wait for the program.
  const auto stopped = std::chrono::steady_clock::now();
  bool typed = !*GetParam().Meanwhile;
  while (std::chrono::steady_clock::now() < stopped + std::chrono::milliseconds(1600)) {
    if (!typed && std::chrono::steady_clock::now() >= stopped + std::chrono::milliseconds(800))
      typed = Box.Type(GetParam().Meanwhile);
    Box.Drain(10);
  }
  ASSERT_TRUE(Ctl.Signal(SIGCONT));
  EXPECT_EQ(Status(), GetParam().Status) << Ctl.Errors();
  const std::vector<std::string> log = BoxLog();
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
            (std::vector<std::string>{"all off", "host closed the port"}));
}

INSTANTIATE_TEST_SUITE_P(Table, StoppedFor,
                         ::testing::Values(StopCase{"WhileTheBoxSends", "", 0},
                                           StopCase{"WhileTheBoxFallsSilent", "pause", 5}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Program, KeepsTheBoxAwakeWhileItWaits) {
  // Without a byte for 2.5 s the box would fall asleep; the keep-alive comes
  // every 1.9 s.
  StartBox({"--watchdog", "2500"});
  StartCtl({"wait", "4000"});
  EXPECT_EQ(Status(), 0) << Ctl.Errors();
  EXPECT_TRUE(Box.WaitFor("host closed the port"));
  for (const std::string& text : Box.Texts())
    EXPECT_EQ(text.find("asleep"), std::string::npos) << text;
}

TEST_F(Program, HelpAndVersion) {
  StartCtl({"--help"});
  EXPECT_EQ(Status(), 0);
  ASSERT_FALSE(Ctl.Lines().empty());
  EXPECT_EQ(Ctl.Lines()[0].rfind("usage: tessaloom-ctl", 0), 0u);
  TBoxProcess version;
  std::string error;
  ASSERT_TRUE(version.SpawnProgram(TESSALOOM_CTL, {"--version"}, error)) << error;
  EXPECT_EQ(version.Wait(), 0);
  ASSERT_EQ(version.Lines().size(), 1u);
  EXPECT_EQ(version.Lines()[0].rfind("tessaloom-ctl ", 0), 0u);
}

} // namespace
