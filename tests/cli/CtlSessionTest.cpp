// The session of tessaloom-ctl on a fake port, clock and timers: the bytes of
// each command, the waits, the conditions, what watch prints, and that every
// ending leaves all outputs off.

#include "CtlSession.h"

#include "CommandTable.h"
#include "FakeClock.h"
#include "FakeSerialPort.h"
#include "ManualReceiveWatch.h"
#include "ManualTimer.h"
#include "SensorFrame.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <memory>

namespace {

using TArgs = std::vector<std::string>;

// Spelled as Hex writes the two bytes, since the tests compare it with the end of Sent().
const std::string AllOff = "90 FF";

class Session : public ::testing::Test {
protected:
  Session() {
    // Idle reads take a millisecond, so the greeting's waits end.
    port.DriveClock(clock, 0, 1);
    link = std::make_unique<TLDInterface>(port, clock, timers, watches);
  }
  // The order matters. The session holds a reference to the link, so it goes first. Left to the
  // members' own destruction, Out and Err would go before the session whose callbacks write to
  // them, because they are declared after it.
  ~Session() override {
    session.reset();
    link.reset();
  }

  // Parses the arguments and begins; the box answers unless told otherwise.
  void Begin(const TArgs& args, bool answer = true) {
    TCtlInvocation invocation;
    const auto error = ParseInvocation(args, {}, invocation);
    ASSERT_FALSE(error) << error->Text();
    setup.Port = invocation.Port;
    // The quotes belong to the label and show up in the expected messages. Without --port the
    // parsed name is COM4.
    setup.PortLabel = "\"" + invocation.Port + "\"";
    if (setup.Format == TWatchFormat::Auto)
      setup.Format = invocation.Format;
    // Taken before the session is built, so the count of timers made so far is the index the
    // session's timer will get. With two made by the link, it is 2.
    FSessionTimer = timers.Created();
    session = std::make_unique<TCtlSession>(
        *link, timers, clock, setup, invocation.Commands,
        [this](const std::string& text) {
          // OutError is read at each call, so a test can let the session start well and make a
          // later write fail. Zero means the text was taken.
          Out += text;
          return OutError;
        },
        [this](const std::string& line) { Err.push_back(line); });
    session->OnFinished = [this] { ++Finishes; };
    // The answer has to be waiting beforehand: the greeting and its reads all happen inside Begin,
    // with no chance to feed the port in between.
    if (answer)
      port.Feed("$$$");
    session->Begin();
  }

  // The session's own, made after the link's.
  ManualTimer& WaitTimer() { return *timers.Timer(FSessionTimer); }

  // Fires the session's timer until it has finished.
  void RunOut() {
    // The bound stops a session that keeps rearming its timer from hanging the test. A Fire that
    // returns false means the session waits for something other than time, such as an until
    // without a time-out.
    for (int i = 0; i < 100 && !session->Finished(); ++i)
      ASSERT_TRUE(WaitTimer().Fire()) << "waits for nothing";
  }

  // The bytes arrive and the link reads them.
  void Receive(const std::string& bytes) {
    port.Feed(bytes);
    // One tick need not take all the bytes. The check of the connection ends the loop when a frame
    // finishes the session, since the closed link would leave the rest pending for good.
    while (port.Pending() > 0 && link->Connected())
      link->PollTick();
  }

  // The writes after the greeting and the start-up commands, as hex.
  std::string Sent() const {
    std::string bytes;
    // Write 0 is the greeting and writes 1 to 10 are the start-up commands, so the script's own
    // bytes begin at 11. With fewer writes the result is empty.
    for (std::size_t i = 11; i < port.Writes.size(); ++i)
      bytes += port.Writes[i];
    return Hex(bytes);
  }

  // Inputs count from 0 here but from 1 on the command line. The reading is v * 4 plus the top two
  // bits of l: 125 with 0x45 gives 500 + 1 = 501. The low three bits of l carry rotation: 5, 6 and
  // 7 are one, two and three steps up.
  static std::string Frame(int input, std::uint8_t v, std::uint8_t l = 0) {
    return MakeFrame(0x00, input, SensorPair{v, l});
  }

  // Starts away from zero, so a time counted from the start of a watch cannot be mistaken for the
  // clock's own reading.
  FakeClock clock{5000};
  FakeSerialPort port;
  ManualTimerFactory timers;
  ManualReceiveWatchFactory watches;
  std::unique_ptr<TLDInterface> link;
  TCtlSetup setup;
  std::unique_ptr<TCtlSession> session;
  std::string Out;
  int OutError = 0;
  std::vector<std::string> Err;
  int Finishes = 0;
  std::size_t FSessionTimer = 0;
};

class CommandBytes : public Session, public ::testing::WithParamInterface<TCommandCase> {};

// Checks the whole life of a run: ten start-up writes, the case's bytes, then all off. RunOut
// fires any waits at once, so no real time passes, and Finishes shows that the end is announced
// exactly once.
TEST_P(CommandBytes, FollowTheStartupAndEndWithAllOff) {
  Begin(GetParam().Args);
  RunOut();
  std::string startup;
  for (std::size_t i = 1; i < 11 && i < port.Writes.size(); ++i)
    startup += port.Writes[i];
  EXPECT_EQ(Hex(startup), StartupBytes);
  EXPECT_EQ(Sent(), GetParam().Bytes + " " + AllOff);
  EXPECT_EQ(session->ExitStatus(), ceDone);
  EXPECT_EQ(Finishes, 1);
  EXPECT_FALSE(link->Connected());
  EXPECT_TRUE(Err.empty());
}

// The name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, CommandBytes, ::testing::ValuesIn(CommandCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct FailureCase {
  const char* Name;
  // A plain function pointer, so the lambdas in the table can capture nothing and get the port as
  // an argument.
  void (*Break)(FakeSerialPort& port);
  bool Answer;
  int Status;
  std::string Error;
  const char* Reason = nullptr; // what the port says about it
};

class ConnectFailure : public Session, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConnectFailure, EndsWithItsStatusAndSendsNoCommand) {
  // Both the fault and the reason must be in place before Begin, which copies or uses the setup
  // and opens the port within the call.
  GetParam().Break(port);
  if (const char* reason = GetParam().Reason)
    setup.OpenFailureReason = [reason] { return std::string(reason); };
  Begin({"--port", "COM7", "on", "A"}, GetParam().Answer);
  EXPECT_TRUE(session->Finished());
  EXPECT_EQ(session->ExitStatus(), GetParam().Status);
  EXPECT_EQ(Err, std::vector<std::string>{GetParam().Error});
  // A greeting is 34 bytes and starts with 'p', while a command such as 91 01 is two. Where the
  // port never opened there are no writes and the loop checks nothing.
  for (const std::string& write : port.Writes)
    EXPECT_TRUE(write.size() == 34 && write[0] == 'p') << "only greetings: " << Hex(write);
  EXPECT_FALSE(port.IsOpen());
}

// The first two rows break the port alike. Without a reason the message is built from the label,
// the link's text and a hint about --port; with one, the reason takes the place of all three.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectFailure,
    ::testing::Values(
        FailureCase{"NoSuchPort", [](FakeSerialPort& p) { p.FailOpen = true; }, true, ceOpen,
                    "could not open serial port \"COM7\": Can't create serial port handle; check "
                    "the name given with --port"},
        FailureCase{"NoSuchPortWithTheReason", [](FakeSerialPort& p) { p.FailOpen = true; }, true,
                    ceOpen,
                    "could not open serial port: COM7 (/dev/ttyS6): no such device. Serial ports "
                    "present: /dev/ttyUSB0.",
                    "COM7 (/dev/ttyS6): no such device. Serial ports present: /dev/ttyUSB0."},
        FailureCase{"NotASerialPort", [](FakeSerialPort& p) { p.FailGetSettings = true; }, true,
                    ceOpen,
                    "could not open serial port \"COM7\": Can't get initial com port parameters; "
                    "check the name given with --port"},
        FailureCase{"SilentBox", [](FakeSerialPort&) {}, false, ceNoAnswer,
                    "no answer from the box on \"COM7\" to five greetings; is it plugged in and "
                    "switched on?"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Session, UntilIgnoresReadingsFromBeforeTheFirstFrame) {
  // The link's readings start at zero, which would meet "< 100" at once.
  Begin({"until", "1", "<", "100", ";", "on", "B"});
  EXPECT_FALSE(session->Finished());
  EXPECT_FALSE(WaitTimer().Enabled()) << "no time-out was asked for";
  Receive(Frame(0, 125)); // 500
  EXPECT_FALSE(session->Finished());
  // 12 * 4 = 48 meets the condition. The next command and the ending follow inside the same read,
  // without any timer firing.
  Receive(Frame(0, 12)); // 48
  EXPECT_TRUE(session->Finished());
  EXPECT_EQ(session->ExitStatus(), ceDone);
  EXPECT_EQ(Sent(), "91 02 " + AllOff);
}

TEST_F(Session, UntilCountsRotationSteps) {
  Begin({"until", "2", "count", ">=", "3", "--timeout", "9000"});
  Receive(Frame(1, 1, 0x06)); // two steps up
  EXPECT_FALSE(session->Finished());
  // The count goes from 2 to 4 and passes 3 without stopping there. The changed v matters: a frame
  // equal to the last one would be dropped, rotation included.
  Receive(Frame(1, 2, 0x06));
  EXPECT_TRUE(session->Finished());
  EXPECT_EQ(session->ExitStatus(), ceDone);
}

TEST_F(Session, UntilMetByAHeldReadingNeedsNoNewFrame) {
  // A box whose readings hold still sends the same frame over and over, and
  // the link raises nothing for a repeat.
  Begin({"wait", "100", ";", "until", "1", "touch", ";", "on", "C"});
  Receive(Frame(0, 0x2E));
  // Ends the wait, and the until is then judged at once by the reading that came during it.
  // Without that check it would never end, as it has no time-out and no further frame comes.
  ASSERT_TRUE(WaitTimer().Fire());
  EXPECT_TRUE(session->Finished());
  EXPECT_EQ(Sent(), "91 04 " + AllOff);
}

// "touch" is the box's touch flag, as the sensor window's "pressed": a low
// reading alone (a light sensor in the dark) is no touch.
TEST_F(Session, UntilTouchFollowsTheBoxsTouchFlag) {
  Begin({"until", "1", "touch", ";", "on", "A", ";", "until", "1", "release", ";", "on", "B"});
  Receive(Frame(0, 65)); // 260, no flag
  Receive(Frame(0, 3));  // 12, no flag
  EXPECT_EQ(Sent(), "");
  // 0x2E * 4 + 1 = 185. The touch lets A go on and the script moves to the release, which the same
  // frame must not meet; hence only 91 01 so far.
  Receive(Frame(0, 0x2E, 0x40)); // 185, flagged
  EXPECT_EQ(Sent(), "91 01");
  Receive(Frame(0, 0x2F)); // 188: released
  EXPECT_EQ(session->ExitStatus(), ceDone);
  EXPECT_EQ(Sent(), "91 01 91 02 " + AllOff);
}

TEST_F(Session, UntilTouchTimesOutSayingItIsNotPressed) {
  Begin({"until", "2", "touch", "--timeout", "300"});
  Receive(Frame(1, 60));
  // The clock is not moved by 300 ms; firing the timer is enough, and the text repeats the
  // time-out that was asked for. For touch it gives the state in words instead of a number.
  ASSERT_TRUE(WaitTimer().Fire());
  EXPECT_EQ(session->ExitStatus(), ceTimedOut);
  EXPECT_EQ(Err, std::vector<std::string>{"until 2 touch --timeout 300: timed out after 300 ms "
                                          "(input 2 is not pressed)"});
}

TEST_F(Session, UntilTimesOutWithTheReading) {
  Begin({"until", "1", ">", "1000", "--timeout", "5000", ";", "on", "A"});
  Receive(Frame(0, 125));
  EXPECT_EQ(WaitTimer().Interval(), 5000u);
  ASSERT_TRUE(WaitTimer().Fire());
  EXPECT_EQ(session->ExitStatus(), ceTimedOut);
  EXPECT_EQ(Err, std::vector<std::string>{"until 1 > 1000 --timeout 5000: timed out after 5000 ms "
                                          "(input 1 reads 500)"});
  EXPECT_EQ(Sent(), AllOff) << "nothing after the until";
}

TEST_F(Session, WatchPrintsEachNewFrameForItsSeconds) {
  Begin({"--json", "on", "A", ";", "watch", "--seconds", "2", ";", "off", "A"});
  EXPECT_EQ(WaitTimer().Interval(), 2000u);
  // Three frames but two lines, since the second repeats the first. Input index 6 reads 255 * 4 +
  // 3 = 1023.
  Receive(Frame(3, 125, 0x45) + Frame(3, 125, 0x45) + Frame(6, 255, 0xC0));
  const std::string first = "\"values\":[0,0,0,501,0,0,0,0],\"touch\":[false,false,false,false,"
                            "false,false,false,false],\"phases\":[0,0,0,1,0,0,0,0],\"counts\":[0,"
                            "0,0,1,0,0,0,0],\"stopbit\":false}\n";
  // Values are replaced by the new frame, so the 501 is back to 0, while the phase and count of
  // that input add up over frames and stay at 1.
  const std::string second = "\"values\":[0,0,0,0,0,0,1023,0],\"touch\":[false,false,false,false,"
                             "false,false,false,false],\"phases\":[0,0,0,1,0,0,0,0],\"counts\":[0,"
                             "0,0,1,0,0,0,0],\"stopbit\":false}\n";
  ASSERT_EQ(std::count(Out.begin(), Out.end(), '\n'), 2) << Out;
  EXPECT_NE(Out.find(first), std::string::npos) << Out;
  EXPECT_NE(Out.find(second), std::string::npos) << Out;
  // Milliseconds since the watch began, as in the CSV.
  EXPECT_EQ(Out.rfind("{\"ms\":0,", 0), 0u);
  ASSERT_TRUE(WaitTimer().Fire());
  EXPECT_EQ(session->ExitStatus(), ceDone);
  EXPECT_EQ(Sent(), "91 01 90 01 " + AllOff);
}

struct FormatCase {
  const char* Name;
  TArgs Args;
  bool Terminal;
  std::string First;  // how the output starts
  std::string Second; // how the part for the second frame starts
};

class WatchFormat : public Session, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(WatchFormat, FollowsTheOptionsAndTheTerminal) {
  setup.Terminal = GetParam().Terminal;
  Begin(GetParam().Args);
  Receive(Frame(0, 1));
  // Marks where the second frame's output begins. The two frames differ in v, as a repeat would
  // print nothing.
  const std::size_t firstSize = Out.size();
  Receive(Frame(0, 2));
  EXPECT_EQ(Out.substr(0, GetParam().First.size()), GetParam().First) << Out;
  EXPECT_EQ(Out.substr(firstSize, GetParam().Second.size()), GetParam().Second) << Out;
}

// The escape sequence moves the cursor up six lines, so a new table overwrites the old one. The
// last row shows that an option after watch wins over one before the command, and that --table
// holds off a terminal too.
INSTANTIATE_TEST_SUITE_P(
    Table, WatchFormat,
    ::testing::Values(
        FormatCase{"JsonOffATerminal", {"watch"}, false, "{\"ms\":", "{\"ms\":"},
        FormatCase{"TableOnATerminal", {"watch"}, true, "input        1       2", "\x1b[6Finput"},
        FormatCase{"JsonOnATerminal", {"--json", "watch"}, true, "{\"ms\":", "{\"ms\":"},
        FormatCase{"CsvHeaderOnce",
                   {"watch", "--csv"},
                   true,
                   "ms,value1,value2,value3,value4,value5,value6,value7,value8,touch1,",
                   "0,"},
        FormatCase{"GlobalCsv", {"--csv", "watch"}, false, "ms,value1", "0,"},
        FormatCase{"TableOffATerminal", {"--json", "watch", "--table"}, false, "input", "\x1b[6F"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Session, TableShowsTouchesAsTheWindowDoes) {
  setup.Terminal = true;
  Begin({"watch"});
  Receive(MakeFrame(0x00, 0, SensorPair{0x2E, 0})); // input 1 pressed
  EXPECT_NE(Out.find("touch  pressed       -       -"), std::string::npos) << Out;
}

TEST_F(Session, CsvLineHoldsEveryField) {
  Begin({"watch", "--csv"});
  Receive(MakeFrame(0x10, 2, SensorPair{0x2E, 0x47})); // 185, flagged, 3 steps up
  EXPECT_NE(Out.find("\n0,"), std::string::npos);
  // Skips the header line; the comparison then starts at the first comma, past the milliseconds.
  // What follows is eight values, eight touches, eight phases, eight counts and the stop bit,
  // which the 0x10 sets.
  const std::string line = Out.substr(Out.find('\n') + 1);
  EXPECT_EQ(line.substr(line.find(',')),
            ",0,0,185,0,0,0,0,0,0,0,1,0,0,0,0,0,0,0,3,0,0,0,0,0,0,0,3,0,0,0,0,0,1\n");
}

TEST_F(Session, LostContactEndsWithFiveAndAllOff) {
  Begin({"wait", "60000", ";", "on", "A"});
  // One millisecond past the limit of a second. The link's own poll notices it, long before the
  // wait of 60000 would end.
  clock.Advance(1001);
  link->PollTick();
  EXPECT_EQ(session->ExitStatus(), ceLost);
  EXPECT_EQ(Err,
            std::vector<std::string>{
                "lost contact with the box on \"COM4\": nothing received for more than a second"});
  EXPECT_EQ(Sent(), AllOff);
  EXPECT_FALSE(WaitTimer().Enabled());
}

TEST_F(Session, ShortWriteEndsAtThatCommand) {
  // Limits queue up, one for each write. 100 exceeds the longest of these, the 34-byte greeting,
  // so the eleven pass whole and the twelfth, the command for A, gets one of its two bytes
  // through.
  for (int i = 0; i < 11; ++i)
    port.LimitNextWrite(100); // the greeting and the start-up commands go out
  port.LimitNextWrite(1);
  Begin({"on", "A", ";", "on", "B"});
  EXPECT_EQ(session->ExitStatus(), ceLost);
  EXPECT_EQ(Err,
            std::vector<std::string>{"Send error: a command could not be written to \"COM4\""});
  EXPECT_EQ(Sent(), "91 01 " + AllOff) << "B is never switched on";
}

TEST_F(Session, InterruptStopsAWaitWithAllOff) {
  Begin({"on", "A", ";", "wait", "60000", ";", "on", "B"});
  // 130 is the shell's 128 + 2 for SIGINT, and 143 further down is 128 + 15 for SIGTERM. The
  // status is passed through as given.
  session->Interrupt(130, "interrupted: all outputs off");
  EXPECT_EQ(session->ExitStatus(), 130);
  EXPECT_EQ(Err, std::vector<std::string>{"interrupted: all outputs off"});
  EXPECT_EQ(Sent(), "91 01 " + AllOff);
  EXPECT_FALSE(WaitTimer().Enabled());
  session->Interrupt(143, "terminated");
  EXPECT_EQ(session->ExitStatus(), 130) << "only the first ending counts";
  EXPECT_EQ(Finishes, 1);
}

struct SignalCase {
  const char* Name;
  TArgs Args;
  bool Answer;
  std::size_t Writes; // the signal comes once the port has had this many writes
  std::string Sent;   // what went out besides the greetings, all-off included
};

class SignalDuring : public Session, public ::testing::WithParamInterface<SignalCase> {};

// The loop hears of a signal only when it runs again: until then no command
// goes out and nothing is said, and its delivery ends with all outputs off.
TEST_P(SignalDuring, NoCommandGoesOutAfterIt) {
  const SignalCase& c = GetParam();
  setup.SignalCame = [this, &c] { return port.Writes.size() >= c.Writes; };
  Begin(c.Args, c.Answer);
  EXPECT_FALSE(session->Finished()) << "the loop delivers the signal";
  EXPECT_TRUE(Err.empty());
  session->Interrupt(130, "interrupted: all outputs off");
  EXPECT_EQ(session->ExitStatus(), 130);
  EXPECT_EQ(Err, std::vector<std::string>{"interrupted: all outputs off"});
  std::string after;
  for (const std::string& write : port.Writes)
    if (write.size() != 34 || write[0] != 'p') // the greetings
      after += write;
  EXPECT_EQ(Hex(after), c.Sent) << "besides the greetings";
  EXPECT_FALSE(port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignalDuring,
    ::testing::Values(
        // Not even the start-up's directions and powers.
        SignalCase{"TheGreetingAnswered", {"on", "A", ";", "wait", "100"}, true, 1, AllOff},
        SignalCase{"TheGreetingUnanswered", {"on", "A"}, false, 1, ""},
        SignalCase{"AScriptWithoutWaits",
                   {"on", "A", ";", "on", "B"},
                   true,
                   12,
                   StartupBytes + " 91 01 " + AllOff},
        SignalCase{"Start", {"start"}, true, 13, StartupBytes + " 91 01 91 02 " + AllOff}),
    [](const auto& info) { return std::string(info.param.Name); });

struct OutputCase {
  const char* Name;
  int Errno;
  int Status;
  std::vector<std::string> Err;
};

class OutputFailure : public Session, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputFailure, EndsWatchWithAllOff) {
  Begin({"--json", "watch"});
  // Set after Begin, so the session is already watching when its first line of output fails.
  OutError = GetParam().Errno;
  Receive(Frame(0, 1));
  EXPECT_EQ(session->ExitStatus(), GetParam().Status);
  EXPECT_EQ(Err, GetParam().Err);
  EXPECT_EQ(Sent(), AllOff);
}

// A closed pipe ends the run without a message, with 141 = 128 + 13 as if SIGPIPE had struck.
// Other errors are named on the error output.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputFailure,
    ::testing::Values(
        OutputCase{"ReaderGone", EPIPE, 141, {}},
        OutputCase{"DiskFull", ENOSPC, ceOutput, {"standard output: No space left on device"}}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
