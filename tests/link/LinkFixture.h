#pragma once

#include "FakeClock.h"
#include "FakeSerialPort.h"
#include "LD70909.h"
#include "ManualReceiveWatch.h"
#include "ManualTimer.h"
#include "ProtocolBytes.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;

inline const std::string kGreetingWrite = "write " + Hex(kGreeting);
// What OnMessage gets for a box that answers "$$$" at once: the answer's last
// 32 bytes, the rest of the buffer still empty.
inline const std::string kQuickAnswerText = "$$$" + std::string(29, '\0');

// A link on a fake port, clock, timers and receive watch whose events are written into the
// port's journal, so that the order of writes and events can be checked.
class LinkTest : public ::testing::Test {
protected:
  LinkTest() {
    // Idle reads take a millisecond, so the greeting's waits end.
    port.DriveClock(clock, 0, 1);
    link = std::make_unique<TLDInterface>(port, clock, timers, watches);
    Attach(*link);
  }

  void Attach(TLDInterface& l) {
    l.OnError = [this](std::uint8_t code) {
      errors.push_back(code);
      port.Note("error " + std::to_string(code));
    };
    l.OnMessage = [this](const std::string& text) {
      messages.push_back(text);
      port.Note("message " + text);
    };
    l.OnConnect = [this] {
      ++connects;
      port.Note("connect");
    };
    l.OnDisconnect = [this] {
      ++disconnects;
      port.Note("disconnect");
    };
    l.OnData = [this] {
      ++data;
      port.Note("data");
    };
  }

  ManualTimer& KeepAliveTimer() { return *timers.Timer(0); }
  // The deadline timer: its tick is the poll of old, reading what has come.
  ManualTimer& PollTimer() { return *timers.Timer(1); }
  // The batch timer: reads what the line holds, in batches.
  ManualTimer& BatchTimer() { return *timers.Timer(2); }
  ManualReceiveWatch& Watch() { return *watches.Watch(0); }

  // Connects to a box that answers at once, then forgets what that recorded.
  void ConnectOk() {
    port.Feed("$$$");
    link->Connect();
    ASSERT_TRUE(link->Connected());
    Clear();
  }

  // Feeds the bytes in chunks and ticks the poll timer until all are read.
  void Receive(const std::string& bytes, std::size_t chunk = 19) {
    port.FeedChunked(bytes, chunk);
    while (port.Pending() > 0 && PollTimer().Fire()) {
    }
  }

  // Feeds the bytes in chunks and lets the watch announce them, as an event
  // loop does, until all are read.
  void Announce(const std::string& bytes, std::size_t chunk) {
    port.FeedChunked(bytes, chunk);
    while (port.Pending() > 0 && Watch().Fire()) {
    }
  }

  void Clear() {
    port.ClearRecords();
    errors.clear();
    messages.clear();
    connects = disconnects = data = 0;
  }

  FakeClock clock{5000};
  FakeSerialPort port;
  ManualTimerFactory timers;
  ManualReceiveWatchFactory watches;
  std::vector<std::uint8_t> errors;
  std::vector<std::string> messages;
  int connects = 0;
  int disconnects = 0;
  int data = 0;
  // Last, so that it goes first: its destructor still raises OnDisconnect.
  std::unique_ptr<TLDInterface> link;
};

using Journal = std::vector<std::string>;
