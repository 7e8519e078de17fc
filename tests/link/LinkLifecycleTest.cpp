// Construction, destruction, events, Disconnect, SetPort and keep-alive.

#include "LinkFixture.h"
#include "SensorFrame.h"

namespace {

// Construction creates the timers and the watch but touches nothing on the port, so the journal
// must still be empty at the end.
TEST_F(LinkTest, FreshLinkIsDisconnectedOnCom1WithBothTimersStopped) {
  EXPECT_FALSE(link->Connected());
  EXPECT_EQ(link->PortName(), "COM1");
  EXPECT_FALSE(link->StopBit());
  EXPECT_TRUE(link->RxBuffer().empty());
  EXPECT_TRUE(link->LastFrame().empty());
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(link->SensorValue()[i], 0);
    EXPECT_EQ(link->RotationCount()[i], 0);
    EXPECT_FALSE(link->Outputs()[i].Off);
  }
  // The fixture's accessors find the timers by creation order: 0 keep-alive, 1 deadline, 2 batch.
  // The count is asserted first because those accessors dereference the pointers they get.
  ASSERT_EQ(timers.Created(), 3u);
  EXPECT_FALSE(BatchTimer().Enabled());
  EXPECT_EQ(link->BatchInterval(), 0u) << "reads as soon as bytes come";
  EXPECT_EQ(KeepAliveTimer().Interval(), 1900u);
  EXPECT_EQ(PollTimer().Interval(), 1001u) << "the first moment of lost contact";
  EXPECT_FALSE(KeepAliveTimer().Enabled());
  EXPECT_FALSE(PollTimer().Enabled());
  ASSERT_EQ(watches.Created(), 1u);
  // Compares addresses: the watch must observe the very port object handed to the link.
  EXPECT_EQ(&Watch().Port(), &port);
  EXPECT_FALSE(Watch().Enabled());
  EXPECT_TRUE(KeepAliveTimer().HasHandler());
  EXPECT_TRUE(PollTimer().HasHandler());
  EXPECT_TRUE(port.Journal.empty());
}

TEST_F(LinkTest, TimersRunOnlyWhileConnectedAndDriveKeepAliveAndPolling) {
  ConnectOk();
  EXPECT_TRUE(KeepAliveTimer().Enabled());
  EXPECT_TRUE(PollTimer().Enabled());
  EXPECT_TRUE(Watch().Enabled());

  ASSERT_TRUE(KeepAliveTimer().Fire());
  // ConnectOk has cleared the greeting from the records, so the one byte left here can only come
  // from the keep-alive tick.
  EXPECT_EQ(port.Writes, std::vector<std::string>{"\x02"s});
  port.LimitNextWrite(0);
  KeepAliveTimer().Fire();
  EXPECT_TRUE(errors.empty()) << "a short keep-alive write is ignored";

  // Receive works by firing the poll timer, so one data event shows that this timer's handler is
  // what reads and decodes the frame.
  Receive(MakeFrame(0x00, 0, {0x40, 0}));
  EXPECT_EQ(data, 1);

  link->Disconnect();
  EXPECT_FALSE(KeepAliveTimer().Enabled());
  EXPECT_FALSE(PollTimer().Enabled());
  EXPECT_FALSE(Watch().Enabled());

  // Enabled afresh for the port opened again.
  ConnectOk();
  EXPECT_TRUE(Watch().Enabled());
  EXPECT_TRUE(PollTimer().Enabled());
}

// Disconnect and destruction, each of a connected link and of one that is not.
struct EndCase {
  // Destroy chooses between deleting the link and calling Disconnect. Expected is the whole
  // journal from that step on, so an extra write or event fails the case too.
  const char* Name;
  bool Connected;
  bool Destroy;
  Journal Expected;
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.Name;
}

class EndTest : public LinkTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndTest, SendsAllOffAndClosesOnlyIfConnectedThenRaisesOnDisconnectOnce) {
  const EndCase& c = GetParam();
  if (c.Connected) {
    ConnectOk();
  }
  // Leaves a power of 4 on output 0 for the check after the disconnect. Clear follows so that
  // nothing this call records can show up in Expected.
  link->SetPower(0x01, 4);
  Clear();
  TLDInterface* raw = link.get();
  bool stateInHandler = false;
  // The handler goes through raw because unique_ptr::reset sets the pointer to null before it
  // deletes the object; link-> would dereference null while the destructor raises this event.
  raw->OnDisconnect = [&, raw] {
    stateInHandler = !raw->Connected() && !KeepAliveTimer().Enabled() && !PollTimer().Enabled() &&
                     !port.IsOpen();
    ++disconnects;
    port.Note("disconnect");
  };
  // Only one of the two off bytes gets through, yet the journal shows "write 90 FF" in full, since
  // it records what the link tried to send.
  port.LimitNextWrite(1);
  if (c.Destroy) {
    link.reset();
  } else {
    link->Disconnect();
  }

  EXPECT_EQ(port.Journal, c.Expected);
  EXPECT_EQ(disconnects, 1);
  EXPECT_TRUE(stateInHandler) << "stopped and closed before OnDisconnect";
  EXPECT_TRUE(errors.empty()) << "a short write of the off bytes raises nothing";
  if (c.Destroy) {
    EXPECT_EQ(timers.Destroyed(), (std::vector<std::size_t>{0, 1, 2}))
        << "keep-alive timer first, then the deadline and batch timers";
    // After reset there is no link left for the checks below to query.
    return;
  }
  EXPECT_FALSE(link->Outputs()[0].Off) << "the off bytes are not recorded";
  EXPECT_EQ(link->Outputs()[0].Power, 4);
  // Again: nothing to send or close, but the event all the same.
  port.ClearRecords();
  // The repeated call is judged by the journal alone; the disconnects counter is not reset and
  // goes on to 2.
  link->Disconnect();
  EXPECT_EQ(port.Journal, Journal{"disconnect"});
  // The fixture's teardown disconnects again, after stateInHandler is gone.
  link->OnDisconnect = nullptr;
}

const Journal kAllOffAndClose{"write 90 FF", "close", "disconnect"};

INSTANTIATE_TEST_SUITE_P(
    Cases, EndTest,
    ::testing::Values(EndCase{"DisconnectConnected", true, false, kAllOffAndClose},
                      EndCase{"DisconnectNotConnected", false, false, Journal{"disconnect"}},
                      EndCase{"DestroyConnected", true, true, kAllOffAndClose},
                      EndCase{"DestroyNotConnected", false, true, Journal{"disconnect"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The window's disconnect handler puts its sliders back, which calls SetPower
// on the link that is being destroyed.
TEST_F(LinkTest, OnDisconnectHandlerMayUseTheLinkDuringDestruction) {
  ConnectOk();
  TLDInterface* raw = link.get();
  bool timersAlive = false;
  bool connected = true;
  int power = 0;
  raw->OnDisconnect = [&, raw] {
    // SetPower and OutputsOn take a bit mask, SetDirection an index: 0x04 is 1 << 2, so all three
    // calls address output 2. The port is already closed, so they may change the stored state but
    // must not write.
    raw->SetPower(0x04, 5);
    raw->SetDirection(2, 1);
    raw->OutputsOn(0x04);
    // Clears the handler while it is running. The lines below still use its captures, which works
    // only because the link calls a copy.
    raw->OnDisconnect = nullptr;
    timersAlive = timers.Timer(0) != nullptr && timers.Timer(1) != nullptr;
    connected = raw->Connected();
    power = raw->Outputs()[2].Power;
  };
  // release empties the fixture's pointer first, so the teardown does not delete the link a second
  // time.
  delete link.release();

  EXPECT_TRUE(timersAlive);
  EXPECT_FALSE(connected);
  EXPECT_EQ(power, 5);
  EXPECT_EQ(port.Writes, std::vector<std::string>{"\x90\xFF"s}) << "nothing sent after closing";
  EXPECT_EQ(timers.Destroyed(), (std::vector<std::size_t>{0, 1, 2}));
}

TEST_F(LinkTest, EventReassignedWhileItIsRaisedFinishesAndIsReplaced) {
  // The captured text is read after the reassignment has destroyed the
  // stored handler, so the link must be calling a copy.
  std::vector<std::string> seen;
  link->OnError = [this, &seen, tag = std::string(64, 'x')](std::uint8_t) {
    link->OnError = [&seen](std::uint8_t) { seen.push_back("second"); };
    seen.push_back(tag);
  };
  // The flag stays set, so both Connect calls fail and raise one error each: the first reaches the
  // original handler, the second its replacement.
  port.FailOpen = true;
  link->Connect();
  link->Connect();
  EXPECT_EQ(seen, (std::vector<std::string>{std::string(64, 'x'), "second"}));
}

TEST_F(LinkTest, OnConnectHandlerThatDisconnectsLeavesTheTimersStopped) {
  // Disconnect runs here inside Connect, which must not leave a timer running on the closed port
  // once the handler returns.
  link->OnConnect = [this] { link->Disconnect(); };
  port.Feed("$$$");
  link->Connect();
  EXPECT_FALSE(link->Connected());
  EXPECT_FALSE(KeepAliveTimer().Enabled());
  EXPECT_FALSE(PollTimer().Enabled());
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(LinkTest, ConnectWhileConnectedDoesNothing) {
  ConnectOk();
  link->Connect();
  EXPECT_TRUE(port.Journal.empty());
  EXPECT_TRUE(link->Connected());
}

struct SetPortCase {
  const char* Name;
  bool Connected;
  std::string NewName;
  bool ConnectedAfter;
  Journal Expected;
};

void PrintTo(const SetPortCase& c, std::ostream* os) {
  *os << c.Name;
}

// The order matters: the old connection is shut down completely before the new port is opened, and
// OnConnect comes before the message with the box's answer.
const Journal kReconnectToCom7 = {
    "write 90 FF",  "close",         "disconnect",   "open COM7", "get-settings",
    "set-settings", "reads-at-once", kGreetingWrite, "connect",   "message " + kQuickAnswerText,
};

class SetPortTest : public LinkTest, public ::testing::WithParamInterface<SetPortCase> {};

TEST_P(SetPortTest, ChangesNameAndReconnectsOnlyWhenConnected) {
  const SetPortCase& c = GetParam();
  port.MissingPorts = {"COM9"};
  if (c.Connected) {
    ConnectOk();
  }
  // Queued beforehand because the reconnect reads its answer inside SetPort. Where no reconnect
  // happens, the bytes simply stay unread.
  port.Feed("$$$");
  link->SetPort(c.NewName);

  EXPECT_EQ(port.Journal, c.Expected);
  // The new name is kept even when its port cannot be opened, as with COM9.
  EXPECT_EQ(link->PortName(), c.NewName);
  EXPECT_EQ(link->Connected(), c.ConnectedAfter);
}

// Names are compared exactly, so "com1" counts as a change from "COM1" and forces a full
// reconnect.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetPortTest,
    ::testing::Values(SetPortCase{"SameNameDisconnected", false, "COM1", false, {}},
                      SetPortCase{"SameNameConnected", true, "COM1", true, {}},
                      SetPortCase{"OtherNameDisconnectedOnlyStoresIt", false, "COM7", false, {}},
                      SetPortCase{"OtherNameConnected", true, "COM7", true, kReconnectToCom7},
                      SetPortCase{"CaseCountsConnected",
                                  true,
                                  "com1",
                                  true,
                                  {"write 90 FF", "close", "disconnect", "open com1",
                                   "get-settings", "set-settings", "reads-at-once", kGreetingWrite,
                                   "connect", "message " + kQuickAnswerText}},
                      SetPortCase{"MissingPortConnected",
                                  true,
                                  "COM9",
                                  false,
                                  {"write 90 FF", "close", "disconnect", "open-failed COM9",
                                   "message Can't create serial port handle", "error 0"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Every operation, with nothing assigned to any event.
TEST(LinkWithoutEvents, EveryOperationRunsSilently) {
  // Starts 0x1000 = 4096 ms before the 32-bit millisecond count wraps to 0.
  FakeClock clock(0xFFFFF000);
  FakeSerialPort port;
  ManualTimerFactory timers;
  ManualReceiveWatchFactory watches;
  port.DriveClock(clock, 0, 1);
  auto link = std::make_unique<TLDInterface>(port, clock, timers, watches);

  // Each flag is reset before the next is set, so successive Connect calls fail one step later:
  // opening, reading the settings, writing them, and at last waiting for an answer.
  port.FailOpen = true;
  link->Connect();
  port.FailOpen = false;
  port.FailGetSettings = true;
  link->Connect();
  port.FailGetSettings = false;
  port.FailSetSettings = true;
  link->Connect();
  port.FailSetSettings = false;
  link->Connect(); // no answer
  EXPECT_FALSE(link->Connected());

  // Cuts the greeting short; the connection must succeed all the same, because the answer is
  // there.
  port.LimitNextWrite(3);
  port.Feed("$$$");
  link->Connect();
  ASSERT_TRUE(link->Connected());

  // Unlike LimitNextWrite, this limit holds for all the commands below, until the largest size_t
  // value lifts it.
  port.WriteLimit = 1;
  link->SetPower(0xFF, 3);
  link->SetDirection(1, 0);
  link->SetDirections(0x03, 1);
  link->OutputsOn(0x01);
  link->OutputsOff(0x01);
  port.WriteLimit = static_cast<std::size_t>(-1);

  const std::string good = MakeFrame(0x10, 0, {0x2E, 0x07});
  std::string bad = MakeFrame(0x00, 1, {0x11, 0x01});
  bad[18] = static_cast<char>(bad[18] + 1);
  // 2 stray bytes and 3 frames of 19 make 59 bytes. They cover two framing errors, a stop bit
  // change, a dropped repeat and a checksum error, all with no handler assigned.
  port.Feed("\x55\x55" + good + good + bad);
  while (port.Pending() > 0) {
    timers.Timer(1)->Fire();
  }
  // 0x2E * 4 = 184 comes from the good frame. The bad one carries its pair on input 1, so decoding
  // it would have set input 0 back to 0.
  EXPECT_EQ(link->SensorValue()[0], 0x2E * 4);

  port.Feed("$$$");
  link->SetPort("COM2");
  ASSERT_TRUE(link->Connected());
  // One millisecond over the 1000 allowed without a byte, so the next tick of the deadline timer
  // drops the connection.
  clock.Advance(1001);
  timers.Timer(1)->Fire();
  EXPECT_FALSE(link->Connected());

  // Disconnecting and destroying a link that is already disconnected would still raise
  // OnDisconnect, which is unset here.
  link->Disconnect();
  link.reset();
}

} // namespace
