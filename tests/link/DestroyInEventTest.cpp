// A handler that destroys the link, directly or from a nested event loop, at
// every place the link raises an event. The link must still close the port
// and switch the outputs off, raise OnDisconnect from its destructor, and
// touch nothing of itself once it has gone (AddressSanitizer sees to that).

#include "LinkFixture.h"
#include "SensorFrame.h"

#include <functional>
#include <random>

namespace {

// Destroys the link from inside one of its own event handlers and checks that nothing but the
// destructor's work follows. The port's actions and the link's events are noted in one journal;
// the chosen event's handler remembers the journal's length and resets the link, and the rest is
// then compared with what the state at that moment calls for. A connected link switches the
// outputs off, closes and reports; one with the port merely open closes and reports; one with the
// port closed just reports. A table names the events one by one, a nested-loop test calls back
// into the link first, and a seeded stream picks the event at random.
class DestroyInEventTest;

struct DestroyCase {
  const char* Name;
  bool Connected; // connected before the trigger
  std::function<void(DestroyInEventTest&)> Trigger;
  std::string At;     // the event, as journalled, whose handler destroys the link
  Journal Afterwards; // the journal after that event: what the destructor does, and nothing more
};

void PrintTo(const DestroyCase& c, std::ostream* os) {
  *os << c.Name;
}

class DestroyInEventTest : public LinkTest, public ::testing::WithParamInterface<DestroyCase> {
public:
  // The triggers in the table below reach the fixture's fakes.
  using LinkTest::clock;
  using LinkTest::link;
  using LinkTest::port;
  using LinkTest::timers;
  using LinkTest::watches;

  // Every event is journalled; the one named destroys the link. The
  // destructor's own OnDisconnect finds the link gone and only notes itself.
  void Arm(const std::string& at) {
    // Captures by value, because the handlers hold their copies long after Arm has returned.
    auto seen = [this, at](const std::string& entry) {
      port.Note(entry);
      // The pointer is already null while the destructor runs, so its OnDisconnect does not reset
      // a second time, even when the chosen event is itself "disconnect".
      if (link && entry == at) {
        // Taken before the reset, since the destructor adds its own entries to the journal.
        destroyedAfter = port.Journal.size();
        // Must stay the last step: the link owns the handler this runs in, so the captures may be
        // gone once it returns.
        link.reset();
      }
    };
    link->OnError = [seen](std::uint8_t code) { seen("error " + std::to_string(code)); };
    link->OnMessage = [seen](const std::string& text) { seen("message " + text); };
    link->OnConnect = [seen] { seen("connect"); };
    link->OnDisconnect = [seen] { seen("disconnect"); };
    link->OnData = [seen] { seen("data"); };
  }

  std::size_t destroyedAfter = 0;
};

TEST_P(DestroyInEventTest, LinkDestroyedByAHandlerEndsCleanlyAndTouchesNothingAfter) {
  const DestroyCase& c = GetParam();
  if (c.Connected) {
    ConnectOk();
  }
  // Armed after ConnectOk, so the events of that connection cannot destroy the link ahead of the
  // trigger.
  Arm(c.At);
  c.Trigger(*this);

  // Stops here if the link survived: destroyedAfter would still be 0 and the slice below would be
  // the whole journal.
  ASSERT_EQ(link, nullptr) << "no handler saw " << c.At;
  const Journal afterwards(port.Journal.begin() + static_cast<std::ptrdiff_t>(destroyedAfter),
                           port.Journal.end());
  EXPECT_EQ(afterwards, c.Afterwards);
  EXPECT_FALSE(port.IsOpen());
  // The link must take its two timers and its watch with it; the fakes give null for one that is
  // gone.
  EXPECT_EQ(timers.Timer(0), nullptr);
  EXPECT_EQ(timers.Timer(1), nullptr);
  EXPECT_EQ(watches.Watch(0), nullptr);
}

// A good frame with the stop bit set: a trace, code 5, then OnData.
const std::string kStopFrame = MakeFrame(0x10);
// The trace lists the 19 bytes of the frame in hex without leading zeros: 10, then seventeen
// zeros, then EF. The last byte brings the sum to FF, as 0x10 + 0xEF = 0xFF.
const std::string kStopTrace = "10 " + [] {
  std::string zeros;
  for (int i = 0; i < 17; ++i) {
    zeros += "0 ";
  }
  return zeros;
}() + "EF ";

// What the destructor leaves for a port that is open but not connected. OnDisconnect is raised
// even though there was no connection.
const Journal kClosed{"close", "disconnect"};
// For a connected link. 90 FF is the command that switches off all eight outputs, and it has to go
// out before the port closes.
const Journal kAllOff{"write 90 FF", "close", "disconnect"};
// For a port that is closed already, or was not opened at all.
const Journal kOnlyEvent{"disconnect"};

void Connect(DestroyInEventTest& t) {
  t.link->Connect();
}

// The link's timers and watch, looked up afresh: they go with the link.
void TickDeadline(DestroyInEventTest& t) {
  t.timers.Timer(1)->Fire();
}
void Announce(DestroyInEventTest& t) {
  t.watches.Watch(0)->Fire();
}

// Feeds the bytes, then lets the link read them through the watch if announced, or else through
// the deadline timer. Both paths raise the same events and must both survive losing the link. The
// bytes are captured by value because the table keeps the function.
std::function<void(DestroyInEventTest&)> Frame(std::string bytes, bool announced) {
  return [bytes, announced](DestroyInEventTest& t) {
    t.port.Feed(bytes);
    announced ? Announce(t) : TickDeadline(t);
  };
}

std::function<void(DestroyInEventTest&)> Silence(bool announced) {
  return [announced](DestroyInEventTest& t) {
    // From here time moves just by the step below, not by what the port does.
    t.port.StopDrivingClock();
    t.clock.Advance(1001);
    if (announced) {
      // Gives the watch something to announce that yields no byte. A real byte would count as
      // contact and the loss would not be found.
      t.port.FeedFailedRead();
      Announce(t);
    } else {
      TickDeadline(t);
    }
  };
}

// Makes the port take just the given number of bytes of the command. The limit is for the next
// write, so the destructor's own 90 FF, written after it, is not cut short.
std::function<void(DestroyInEventTest&)> ShortCommand(std::size_t taken,
                                                      std::function<void(TLDInterface&)> call) {
  return [taken, call](DestroyInEventTest& t) {
    t.port.LimitNextWrite(taken);
    call(*t.link);
  };
}

std::string BadSum() {
  std::string frame = MakeFrame(0x00, 1, {0x20, 0x00});
  // Byte 18 is the last of the 19, the checksum. Flipping a bit is sure to change it, so the frame
  // keeps its length and place and fails on its sum alone.
  frame[18] = static_cast<char>(frame[18] ^ 0x01);
  return frame;
}

// The last field of a row follows from when the event is raised. The lost-contact message comes
// while the link is still connected, so the outputs are switched off; the "disconnect" and "error
// 1" after it come with the port closed, so the event is all that is left. A failure to configure
// is reported before the port is closed, hence kClosed. FrameDataAnnounced feeds two frames, and
// the second must leave no trace once the first has ended the link.
INSTANTIATE_TEST_SUITE_P(
    Cases, DestroyInEventTest,
    ::testing::Values(
        // The greeting: the port is open, the box not yet greeted.
        DestroyCase{"OpenFailedMessage", false,
                    [](DestroyInEventTest& t) {
                      // With the port not open there is nothing to close, so the destructor leaves
                      // a bare "disconnect".
                      t.port.FailOpen = true;
                      Connect(t);
                    },
                    "message Can't create serial port handle", kOnlyEvent},
        DestroyCase{"OpenFailedError", false,
                    [](DestroyInEventTest& t) {
                      t.port.FailOpen = true;
                      Connect(t);
                    },
                    "error 0", kOnlyEvent},
        DestroyCase{"SettingsUnreadableMessage", false,
                    [](DestroyInEventTest& t) {
                      t.port.FailGetSettings = true;
                      Connect(t);
                    },
                    "message Can't get initial com port parameters", kClosed},
        DestroyCase{"SettingsUnreadableError", false,
                    [](DestroyInEventTest& t) {
                      t.port.FailGetSettings = true;
                      Connect(t);
                    },
                    "error 0", kClosed},
        DestroyCase{"SettingsRefusedError", false,
                    [](DestroyInEventTest& t) {
                      t.port.FailSetSettings = true;
                      Connect(t);
                    },
                    "error 0", kClosed},
        DestroyCase{"NoAnswerMessage", false, Connect,
                    "message Lego Control Box is not responding.", kClosed},
        DestroyCase{"NoAnswerError", false, Connect, "error 1", kClosed},
        DestroyCase{"GreetingWrittenShortMessage", false,
                    [](DestroyInEventTest& t) {
                      t.port.LimitNextWrite(3);
                      // The answer is there although the greeting fell short. A connection attempt
                      // that carried on after its link had gone would read it and show up in the
                      // journal.
                      t.port.Feed("$$$");
                      Connect(t);
                    },
                    "message Write failed", kClosed},
        DestroyCase{"GreetingWrittenShortError", false,
                    [](DestroyInEventTest& t) {
                      t.port.LimitNextWrite(3);
                      t.port.Feed("$$$");
                      Connect(t);
                    },
                    "error 2", kClosed},
        DestroyCase{"OnConnect", false,
                    [](DestroyInEventTest& t) {
                      // Queued beforehand, because Connect does not return until it has an answer
                      // or has given up.
                      t.port.Feed("$$$");
                      Connect(t);
                    },
                    "connect", kAllOff},
        DestroyCase{"AnswerText", false,
                    [](DestroyInEventTest& t) {
                      t.port.Feed("$$$");
                      Connect(t);
                    },
                    "message " + kQuickAnswerText, kAllOff},
        // Lost contact, found by the deadline timer and by the watch.
        DestroyCase{"LostContactMessage", true, Silence(false),
                    "message Lost contact with the Lego Control Box!", kAllOff},
        DestroyCase{"LostContactDisconnect", true, Silence(false), "disconnect", kOnlyEvent},
        DestroyCase{"LostContactError", true, Silence(false), "error 1", kOnlyEvent},
        DestroyCase{"LostContactAnnouncedError", true, Silence(true), "error 1", kOnlyEvent},
        // A command written short.
        DestroyCase{"SetPowerShort", true,
                    ShortCommand(1, [](TLDInterface& l) { l.SetPower(0x01, 3); }), "error 2",
                    kAllOff},
        DestroyCase{"SetPowerZeroShort", true,
                    ShortCommand(1, [](TLDInterface& l) { l.SetPower(0x01, 0); }), "error 2",
                    kAllOff},
        DestroyCase{"OutputsOnShort", true,
                    ShortCommand(0, [](TLDInterface& l) { l.OutputsOn(0x02); }), "error 2",
                    kAllOff},
        DestroyCase{"SetDirectionsShort", true,
                    ShortCommand(1, [](TLDInterface& l) { l.SetDirections(0x02, 1); }), "error 2",
                    kAllOff},
        DestroyCase{"SetDirectionShort", true,
                    ShortCommand(0, [](TLDInterface& l) { l.SetDirection(3, 0); }), "error 2",
                    kAllOff},
        // A frame, read for the deadline timer and for the watch.
        DestroyCase{"FrameTrace", true, Frame(kStopFrame, false), "message " + kStopTrace, kAllOff},
        DestroyCase{"FrameStopped", true, Frame(kStopFrame, false), "error 5", kAllOff},
        DestroyCase{"FrameData", true, Frame(kStopFrame, false), "data", kAllOff},
        DestroyCase{"FrameDataAnnounced", true, Frame(kStopFrame + kStopFrame, true), "data",
                    kAllOff},
        DestroyCase{"FrameOutOfStep", true, Frame(std::string(25, '\x55'), true), "error 4",
                    kAllOff},
        DestroyCase{"FrameChecksumMessage", true, Frame(BadSum(), false), "message Checksum error!",
                    kAllOff},
        DestroyCase{"FrameChecksumError", true, Frame(BadSum(), true), "error 3", kAllOff},
        // The owner's own calls.
        DestroyCase{"Disconnect", true, [](DestroyInEventTest& t) { t.link->Disconnect(); },
                    "disconnect", kOnlyEvent},
        DestroyCase{"SetPortDisconnect", true,
                    [](DestroyInEventTest& t) {
                      // SetPort on a connected link disconnects and connects again, and this would
                      // answer the new greeting. With the link destroyed at "disconnect", no
                      // opening of COM2 may follow.
                      t.port.Feed("$$$");
                      t.link->SetPort("COM2");
                    },
                    "disconnect", kOnlyEvent},
        DestroyCase{"SetPortConnect", true,
                    [](DestroyInEventTest& t) {
                      // Here the handler lets the disconnection pass and acts on the second
                      // "connect", when the link is connected again and has outputs to switch off.
                      t.port.Feed("$$$");
                      t.link->SetPort("COM2");
                    },
                    "connect", kAllOff}),
    [](const auto& info) { return std::string(info.param.Name); });

// The window's message box runs a nested event loop inside OnError; there the
// watch and the deadline timer call again (and are turned away) before a
// signal ends the window and with it the link.
TEST_F(LinkTest, LinkDestroyedInsideANestedLoopOfItsOwnEvent) {
  ConnectOk();
  port.StopDrivingClock();
  link->OnError = [this](std::uint8_t) {
    // A whole frame waits during the nested calls, so a call that was not turned away would have
    // something to read.
    port.Feed(MakeFrame(0x00));
    watches.Watch(0)->Fire();
    timers.Timer(1)->Fire();
    watches.Watch(0)->Fire();
    link.reset();
  };
  // The stop bit in this frame raises code 5, which brings the link into the handler above.
  port.Feed(kStopFrame);
  Watch().Fire();
  EXPECT_EQ(link, nullptr);
  // 19 bytes are exactly the frame fed inside the handler; the outer call had already taken its
  // own.
  EXPECT_EQ(port.Pending(), 19u) << "the nested calls read nothing";
  EXPECT_EQ(port.Writes.back(), "\x90\xFF"s);
  EXPECT_FALSE(port.IsOpen());
}

// The table above, at every event of a seeded stream of frames, garbage,
// repeats, silences, short writes and reconnections: whichever event's
// handler destroys the link, the destructor's journal is all that follows.
TEST(LinkDestroyedAtAnyEvent, OfASeededStream) {
  // The seed decides the whole run, and the trace names it, so a failing run can be repeated by
  // itself.
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // A number from 0 to n - 1.
    const auto pick = [&random](std::uint32_t n) {
      return static_cast<std::uint32_t>(random() % n);
    };
    // Starts anywhere from 4096 ms before the 32-bit clock wraps to 4095 ms after it, so that many
    // runs cross the wrap.
    FakeClock clock(0xFFFFF000u + pick(0x2000));
    FakeSerialPort port;
    ManualTimerFactory timers;
    ManualReceiveWatchFactory watches;
    port.DriveClock(clock, 0, 1);
    auto link = std::make_unique<TLDInterface>(port, clock, timers, watches);

    const std::uint32_t destroyAt = 1 + pick(60);
    std::uint32_t events = 0;
    std::size_t destroyedAfter = 0;
    Journal expected;
    const auto seen = [&](const std::string& entry) {
      port.Note(entry);
      // Events are counted only while the link exists, so the destructor's own OnDisconnect is
      // noted but not counted.
      if (link && ++events == destroyAt) {
        destroyedAfter = port.Journal.size();
        // The expectation is fixed before the reset, from the state at this very event. Connected
        // is asked first, because a connected link has its port open too.
        if (link->Connected()) {
          expected = {"write 90 FF", "close", "disconnect"};
        } else if (port.IsOpen()) {
          expected = {"close", "disconnect"};
        } else {
          expected = {"disconnect"};
        }
        link.reset();
      }
    };
    link->OnError = [&seen](std::uint8_t code) { seen("error " + std::to_string(code)); };
    link->OnMessage = [&seen](const std::string& text) { seen("message " + text); };
    link->OnConnect = [&seen] { seen("connect"); };
    link->OnDisconnect = [&seen] { seen("disconnect"); };
    link->OnData = [&seen] { seen("data"); };

    // Gives the repeat and the bad-checksum steps a frame to work on before the first new one is
    // made.
    std::string last = MakeFrame(0x00);
    // The loop ends as soon as the link is gone. Within a step, the call that may destroy it comes
    // last, so keep any further use of the link ahead of that call.
    for (int op = 0; op < 400 && link; ++op) {
      switch (pick(12)) {
      case 0:
        if (!link->Connected()) {
          // Two times in three the box answers; otherwise the link has just what is still queued.
          if (pick(3) != 0) {
            port.Feed("$$$");
          }
          link->Connect();
        }
        break;
      case 1: {
        std::array<SensorPair, 8> inputs{};
        inputs[pick(8)] = {static_cast<std::uint8_t>(pick(256)),
                           static_cast<std::uint8_t>(pick(256))};
        last = MakeFrame(pick(2) ? 0x10 : 0x00, inputs);
        // Chunks of 1 to 25 bytes: from 19 up the frame arrives whole, below that in pieces.
        port.FeedChunked(last, 1 + pick(25));
        break;
      }
      case 2:
        port.Feed(last);
        break;
      case 3:
        port.Feed(std::string(1 + pick(5), static_cast<char>(pick(256))));
        break;
      case 4: {
        // A copy, so that a later repeat sends the good frame again.
        std::string bad = last;
        bad[18] = static_cast<char>(bad[18] ^ 0x01);
        port.Feed(bad);
        break;
      }
      case 5:
        // One time in three the silence is 1001 to 1100 ms, long enough to lose contact; otherwise
        // it is under 300 ms.
        clock.Advance(pick(3) == 0 ? 1001 + pick(100) : pick(300));
        break;
      case 6:
        if (pick(4) == 0) {
          // Takes 0 or 1 bytes, both too few for the two bytes of SetPower.
          port.LimitNextWrite(pick(2));
        }
        // Levels 0 to 8, where 0 takes the path that switches off.
        link->SetPower(static_cast<std::uint8_t>(pick(256)), static_cast<std::uint8_t>(pick(9)));
        break;
      case 7:
        if (pick(4) == 0) {
          link->Disconnect();
        } else {
          link->SetDirection(static_cast<std::uint8_t>(pick(8)),
                             static_cast<std::uint8_t>(pick(2)));
        }
        break;
      case 8:
        port.FeedFailedRead();
        break;
      case 9:
        if (ManualTimer* keepAlive = timers.Timer(0)) {
          keepAlive->Fire();
        }
        break;
      case 10:
        if (ManualReceiveWatch* watch = watches.Watch(0)) {
          watch->Fire();
        }
        break;
      default:
        if (ManualTimer* deadline = timers.Timer(1)) {
          deadline->Fire();
        }
        break;
      }
    }
    if (link) {
      continue; // fewer events than destroyAt: nothing to see
    }
    const Journal afterwards(port.Journal.begin() + static_cast<std::ptrdiff_t>(destroyedAfter),
                             port.Journal.end());
    EXPECT_EQ(afterwards, expected);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(timers.Timer(0), nullptr);
    EXPECT_EQ(timers.Timer(1), nullptr);
    EXPECT_EQ(watches.Watch(0), nullptr);
    // One failing seed is enough; the later ones would only bury its report.
    if (HasFailure()) {
      break;
    }
  }
}

} // namespace
