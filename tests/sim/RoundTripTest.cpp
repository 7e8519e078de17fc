// The link against the simulator in this process, over a real
// pseudo-terminal. The box takes a step whenever the link reads its clock or
// waits for a byte, so the link's waits while greeting give the box its turns.

#include "LD70909.h"
#include "ManualReceiveWatch.h"
#include "ManualTimer.h"
#include "PortNames.h"
#include "PosixSerialPort.h"
#include "ProtocolBytes.h"
#include "RealTime.h"
#include "Simulator.h"
#include "TempEnvTest.h"
#include "UnplugAndPlug.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

using C = TConsoleKind;

// The link's port, whose waits for a byte step the box meanwhile.
class TSteppingPort : public TPosixSerialPort {
public:
  // Looks at the port without waiting, then gives the box a turn, and repeats until the deadline.
  // The port is looked at before the time, so a byte sent in the last turn still counts, and a
  // time-out of 0 means one look and no turn.
  bool WaitReadable(std::uint32_t timeoutMs) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (TPosixSerialPort::WaitReadable(0))
        return true;
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      if (Step)
        Step();
    }
  }
  std::function<void()> Step;
};

class RoundTrip : public TTempEnvTest {
protected:
  void SetUp() override {
    TTempEnvTest::SetUp();
    TSimulatorSetup setup;
    setup.Fast = true;
    setup.Seed = 3;
    Sim = std::make_unique<TSimulator>(
        setup, [this](const std::string& line) { Lines.push_back(line); },
        [this](const std::string& line) { Errors.push_back(line); });
    // A fatal failure in SetUp keeps the test body from running, but TearDown still runs, so it
    // must cope with a Link that was never made.
    ASSERT_TRUE(Sim->Start());
    // Both hooks reach the box through Sim, so Sim must exist whenever the link reads the clock or
    // waits on the port. They must also be set before Connect, or the box would get no turn to
    // answer the greeting.
    Clock.BeforeEachReading = [this] { Sim->Step(0); };
    Port.Step = [this] { Sim->Step(1); };

    Link = std::make_unique<TLDInterface>(Port, Clock, Timers, Watches);
    // Connects, disconnects and errors go into one list, so that a test can check their order as
    // well as their number.
    Link->OnConnect = [this] { Events.push_back("connect"); };
    Link->OnDisconnect = [this] { Events.push_back("disconnect"); };
    Link->OnError = [this](std::uint8_t code) {
      Events.push_back("error " + std::to_string(code));
    };
    Link->OnMessage = [this](const std::string& text) { Messages.push_back(text); };
    Link->OnData = [this] { ++Frames; };
    // Through the alias the simulator has just published.
    Link->SetPort("COM4");
  }

  void TearDown() override {
    // The link goes before the simulator, because whatever it does with the clock or port on its
    // way out still steps the box through Sim.
    Link.reset();
    Sim.reset();
    TTempEnvTest::TearDown();
  }

  // One turn: the box first, so that what it sends is there for the link to poll. The manual
  // timers tick only when fired, so PollTick is called here directly.
  void Step() {
    Sim->Step(0);
    if (Link->Connected())
      Link->PollTick();
  }
  // Allows three seconds of real time. The condition is tested before the first step, so one that
  // already holds costs no turn.
  bool PumpUntil(const std::function<bool()>& done) {
    return Within(3000, done, [this] { Step(); });
  }

  // The log without its time stamps.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    // A line with no space is kept whole: find gives npos, and adding 1 wraps it round to 0.
    for (const std::string& line : Lines)
      texts.push_back(line.substr(line.find(' ') + 1));
    return texts;
  }
  bool Logged(const std::string& text) const {
    const auto texts = Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  bool Raised(const std::string& event) const {
    return std::find(Events.begin(), Events.end(), event) != Events.end();
  }

  // Pauses the stream and reads until the link has the box's last frame.
  void PauseAndDrain() {
    // The pause has to come before the copy, or the box could send a newer frame and the copy
    // would no longer be its last.
    Sim->Perform({C::Pause});
    const std::string last = FrameBytes(Sim->Box().LastFrame());
    ASSERT_TRUE(PumpUntil([&] { return Link->LastFrame() == last; }));
  }

  std::unique_ptr<TSimulator> Sim;
  std::vector<std::string> Lines;
  std::vector<std::string> Errors;
  TSteppingPort Port;
  TOffsetClock Clock;
  ManualTimerFactory Timers;
  ManualReceiveWatchFactory Watches;
  std::unique_ptr<TLDInterface> Link;
  std::vector<std::string> Events;
  std::vector<std::string> Messages;
  int Frames = 0;
};

TEST_F(RoundTrip, CommandsReachTheBoxAndFramesMatchItsModel) {
  Link->Connect();
  ASSERT_TRUE(Link->Connected());
  EXPECT_EQ(Events, (std::vector<std::string>{"connect"}));
  ASSERT_FALSE(Messages.empty());
  EXPECT_EQ(Messages[0], kAnswer);
  EXPECT_TRUE(Sim->Box().Awake());

  // Bit 0 is A, so 0x07 is A, B and C, and 0x04 is C alone. SetDirection takes an index instead,
  // where 1 is B, while SetDirections takes a mask again, where 0x01 is A.
  Link->OutputsOn(0x07);
  Link->SetPower(0x04, 5);
  Link->SetDirection(1, 0);
  Link->SetDirections(0x01, 1);
  Link->SetPower(0x01, 8);
  ASSERT_TRUE(PumpUntil([&] { return Logged("A power 8"); }));

  const auto texts = Texts();
  const auto greeting = std::find(texts.begin(), texts.end(), "greeting, answered; streaming");
  // Room for the greeting's line and the five commands after it, checked before the range below is
  // read.
  ASSERT_LE(greeting + 6, texts.end());
  EXPECT_EQ(std::vector<std::string>(greeting + 1, greeting + 6),
            (std::vector<std::string>{"A+B+C on", "C power 5", "B direction 0", "A direction 1",
                                      "A power 8"}));
  const auto& outputs = Sim->Box().Model().Outputs();
  // No command gave A or C a direction of 0, nor B a power, so B's 8 is a value that the box held
  // by itself.
  EXPECT_EQ(outputs[0], (TBoxOutput{true, 1, 8}));
  EXPECT_EQ(outputs[1], (TBoxOutput{true, 0, 8}));
  EXPECT_EQ(outputs[2], (TBoxOutput{true, 1, 5}));
  for (int i = 3; i < 8; ++i)
    EXPECT_EQ(outputs[i], TBoxOutput{}) << i;

  // Long enough for the readings to move as well as the motors.
  ASSERT_TRUE(
      PumpUntil([&] { return Sim->Box().Model().Frames() > 2 * TBoxModel::ValueHoldFrames; }));
  // Without this, frames still on their way would leave the link's readings behind the model's.
  PauseAndDrain();

  const TBoxModel& model = Sim->Box().Model();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Link->SensorValue()[i], model.Values()[i]) << "input " << i;
    EXPECT_EQ(Link->RotationCount()[i], model.Counts()[i]) << "input " << i;
    // The remainder of a negative count is negative in C++, so 16 is added first: -3 gives -3,
    // then 13, and 13 stays. A count of 5 gives 21, then 5.
    EXPECT_EQ(Link->RotationPhase()[i], ((model.Counts()[i] % 16) + 16) % 16) << "input " << i;
  }
  // Inputs 0 to 2 turn with outputs A to C: direction 1 counts up and direction 0, given to B,
  // counts down.
  EXPECT_GT(model.Counts()[0], 0);
  EXPECT_LT(model.Counts()[1], 0);
  EXPECT_GT(model.Counts()[2], 0);
  EXPECT_GT(Frames, 0);
  EXPECT_EQ(Events, (std::vector<std::string>{"connect"}));
  EXPECT_TRUE(Errors.empty());
}

TEST_F(RoundTrip, PauseLeadsToLostContact) {
  Link->Connect();
  ASSERT_TRUE(Link->Connected());
  ASSERT_TRUE(PumpUntil([&] { return Frames >= 5; }));
  PauseAndDrain();

  // Nothing more comes in fifty turns of the box, each of which would send a
  // frame while streaming; then the rest of the second is skipped.
  const std::uint64_t sent = Sim->BytesSent();
  for (int turn = 0; turn < 50; ++turn)
    Step();
  EXPECT_EQ(Sim->BytesSent(), sent);
  ASSERT_TRUE(Link->Connected());
  // The offset adds to the real time that has passed, so the next reading is at least 1001 ms
  // after the last frame came.
  Clock.Offset += 1001;
  Link->PollTick();
  EXPECT_EQ(Events, (std::vector<std::string>{"connect", "disconnect", "error 1"}));
  EXPECT_EQ(Messages.back(), "Lost contact with the Lego Control Box!");

  // The link switched everything off on its way out.
  ASSERT_TRUE(PumpUntil([&] { return Logged("host closed the port"); }));
  EXPECT_TRUE(Logged("all off"));

  // Resumed, the stream flows on the next connection.
  Sim->Perform({C::Resume});
  Link->Connect();
  ASSERT_TRUE(Link->Connected());
  // Frames runs on across connections, so only the growth from here shows that the stream is back.
  const int before = Frames;
  EXPECT_TRUE(PumpUntil([&] { return Frames > before + 5; }));
}

TEST_F(RoundTrip, TwoDollarsFailAfterFiveGreetings) {
  Sim->Perform({C::Dollars, 2});
  Link->Connect();
  EXPECT_FALSE(Link->Connected());
  EXPECT_EQ(Events, (std::vector<std::string>{"error 1"}));
  EXPECT_EQ(Messages.back(), "Lego Control Box is not responding.");

  // The link is not connected, so these turns step the box alone, until it has noticed the host
  // leaving. The greeting count is final by then.
  ASSERT_TRUE(PumpUntil([&] { return !Sim->HostPresent(); }));
  EXPECT_EQ(Sim->Box().Greetings(), 5u);
  EXPECT_FALSE(Sim->Box().Awake());
  const auto texts = Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "greeting, answered with 2 $, staying asleep"),
            5);
}

TEST_F(RoundTrip, UnplugLeadsToLostContactAndACleanDisconnect) {
  Link->Connect();
  ASSERT_TRUE(Link->Connected());
  ASSERT_TRUE(PumpUntil([&] { return Frames >= 5; }));

  UnplugAndPlug(*Link, Events, RuntimePortsDir() + "/COM4",
                {[&] {
                   Sim->Perform({C::Unplug});
                   EXPECT_FALSE(Sim->Plugged());
                 },
                 [&] {
                   for (int turn = 0; turn < 50; ++turn)
                     Step();
                   // Pulling the plug does not end the connection by itself; the link gives up
                   // only once the silence has lasted long enough.
                   ASSERT_TRUE(Link->Connected());
                   Clock.Offset += 1001;
                   Link->PollTick();
                   EXPECT_FALSE(Port.IsOpen());
                 },
                 [&] {
                   Sim->Perform({C::Plug});
                   EXPECT_TRUE(Sim->Plugged());
                   EXPECT_TRUE(Logged("plugged in at " + Sim->SlavePath()));
                   return Sim->SlavePath();
                 }});
}

TEST_F(RoundTrip, MisbehavioursReachTheLink) {
  Link->Connect();
  ASSERT_TRUE(Link->Connected());
  ASSERT_TRUE(PumpUntil([&] { return Frames >= 3; }));

  Sim->Perform({C::BadSum});
  ASSERT_TRUE(PumpUntil([&] { return Raised("error 3"); }));
  EXPECT_NE(std::find(Messages.begin(), Messages.end(), "Checksum error!"), Messages.end());

  Sim->Perform({C::StopBit});
  ASSERT_TRUE(PumpUntil([&] { return Raised("error 5"); }));
  EXPECT_TRUE(Link->StopBit());

  // Random bytes throw the frames out of step until the link finds them again.
  const std::size_t events = Events.size();
  Sim->Perform({C::Garbage, 5});
  ASSERT_TRUE(PumpUntil([&] { return Sim->Box().HasQueued() == false && Events.size() > events; }));
  // Counted only after the queue is empty and an error has been raised, so the frames awaited next
  // show recovery.
  const int before = Frames;
  ASSERT_TRUE(PumpUntil([&] { return Frames > before + 5; }));
  // Which errors the random bytes cause is not fixed, so each new event is checked by itself. A
  // disconnect among them would fail too.
  for (std::size_t i = events; i < Events.size(); ++i)
    EXPECT_TRUE(Events[i] == "error 3" || Events[i] == "error 4") << Events[i];
  EXPECT_TRUE(Link->Connected());
}

} // namespace
