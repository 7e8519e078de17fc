// The receive path under an arbitrary byte stream: a connected link on a
// fake port, fed chunks of any size, with any clock steps between the receive
// watch's announcements and the deadline timer's ticks.
// An independent model of the framing, decoding and silence watch runs beside
// it; after every op the link's events and state must equal the model's.
//
// Input: 4 bytes of starting tick (little-endian), then ops, one byte each
// with its arguments after it:
//   00-3F  a chunk of (op + 1) bytes that follow, as one script entry
//   40-5F  clock step of (op - 0x40) ms
//   60     clock step of the next 2 bytes     61  of the next 4 bytes
//   62     clock step of 1000 ms              63  of 1001 ms
//   64-7F  clock step of (op - 0x64) * 50 ms
//   C0     an idle read                       C1  a failed read
//   C2     a keep-alive tick                  C3  the owner disconnects
//   C4     reconnect (if disconnected) to a box that answers "$$$"
//   C5     a good frame: status bit from the next byte, 16 pair bytes follow
//   C6     the last accepted frame again
//   C7     the receive watch announces bytes (whether or not there are any)
//   other  a tick of the deadline timer
#include "FakeClock.h"
#include "FakeSerialPort.h"
#include "FuzzInput.h"
#include "LD70909.h"
#include "ManualReceiveWatch.h"
#include "ManualTimer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kFrame = 19;

// Remembers what each Read handed to the link.
class RecordingPort : public FakeSerialPort {
public:
  bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
    const bool ok = FakeSerialPort::Read(buffer, count, got);
    ++ReadCalls;
    Handed.append(reinterpret_cast<const char*>(buffer), got);
    return ok;
  }
  std::size_t ReadCalls = 0;
  std::string Handed;
};

std::uint8_t Sum(const std::string& bytes) {
  std::uint8_t sum = 0;
  for (const char c : bytes) {
    sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  }
  return sum;
}

bool InStep(const std::string& window) {
  const auto status = static_cast<std::uint8_t>(window[0]);
  return (status == 0x00 || status == 0x10) && window[1] == 0;
}

// The receive side as the protocol describes it, written apart from the link.
struct Model {
  bool Connected = false;
  std::string Buffer;
  std::string Last;
  std::uint32_t LastRx = 0;
  bool StopBit = false;
  std::array<bool, 8> Flag{};
  std::array<std::int32_t, 8> Value{};
  std::array<std::int32_t, 8> Phase{};
  std::array<std::uint32_t, 8> Count{};
  std::vector<std::string> Events;

  static std::string Trace(const std::string& frame) {
    std::string text;
    for (const char c : frame) {
      char digits[2];
      const auto end = std::to_chars(digits, digits + 2, static_cast<std::uint8_t>(c), 16).ptr;
      for (const char* d = digits; d != end; ++d) {
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(*d)));
      }
      text += ' ';
    }
    return text;
  }

  void Connect(std::uint32_t now) {
    Connected = true;
    Events.push_back("connect");
    Events.push_back("greeting text");
    LastRx = now;
    Buffer.clear();
    Last.clear();
  }

  void Disconnect() {
    Connected = false;
    Events.push_back("disconnect");
  }

  void Decode(int input, std::uint8_t v, std::uint8_t l) {
    Flag[input] = v == 0x2E;
    Value[input] = v * 4 + (l >> 6);
    const int steps = l & 3;
    if (l & 4) {
      Phase[input] = (Phase[input] + steps) % 16;
      Count[input] += steps;
    } else {
      Phase[input] = (Phase[input] + 16 - steps) % 16;
      Count[input] -= steps;
    }
  }

  void Examine() {
    if (Buffer == Last) {
      Buffer.clear();
      return;
    }
    if (!InStep(Buffer)) {
      Buffer.erase(0, 1);
      Events.push_back("error 4");
      return;
    }
    if (Sum(Buffer) == 0xFF) {
      Events.push_back("message " + Trace(Buffer));
      const bool bit = (Buffer[0] & 0x10) != 0;
      if (bit != StopBit) {
        StopBit = bit;
        Events.push_back("error 5");
      }
      // The frame's pairs, offset 2 onwards, belong to inputs 3 7 2 6 1 5 0 4.
      static constexpr int kInputAt[8] = {3, 7, 2, 6, 1, 5, 0, 4};
      for (int k = 0; k < 8; ++k) {
        Decode(kInputAt[k], static_cast<std::uint8_t>(Buffer[2 + 2 * k]),
               static_cast<std::uint8_t>(Buffer[3 + 2 * k]));
      }
      Events.push_back("data");
      Last = Buffer;
    } else {
      Events.push_back("message Checksum error!");
      Events.push_back("error 3");
    }
    Buffer.clear();
  }

  void Tick(const std::string& bytes, std::uint32_t now) {
    if (!bytes.empty()) {
      LastRx = now;
    }
    for (const char c : bytes) {
      Buffer.push_back(c);
      if (Buffer.size() == kFrame) {
        Examine();
      }
    }
    if (static_cast<std::uint32_t>(now - LastRx) > 1000) {
      Events.push_back("message Lost contact with the Lego Control Box!");
      Disconnect();
      Events.push_back("error 1");
    }
  }
};

// FUZZ_TRACE=1 shows the events of an input, for writing seeds.
bool Tracing() {
  static const bool tracing = std::getenv("FUZZ_TRACE") != nullptr;
  return tracing;
}

struct Harness {
  RecordingPort Port;
  FakeClock Clock;
  ManualTimerFactory Timers;
  ManualReceiveWatchFactory Watches;
  // Before the link, which raises OnDisconnect as it goes.
  Model Expected;
  std::vector<std::string> Events;
  TLDInterface Link{Port, Clock, Timers, Watches};
  bool InConnect = false;
  // Tick of the last read that handed over a byte, kept apart from the model.
  std::uint32_t LastByteTick = 0;

  explicit Harness(std::uint32_t start) : Clock(start) {
    Link.OnError = [this](std::uint8_t code) { Events.push_back("error " + std::to_string(code)); };
    Link.OnMessage = [this](const std::string& text) {
      if (InConnect) {
        FUZZ_REQUIRE(text.size() == 32, "greeting text of %zu bytes", text.size());
        Events.push_back("greeting text");
      } else {
        Events.push_back("message " + text);
      }
    };
    Link.OnConnect = [this] { Events.push_back("connect"); };
    Link.OnDisconnect = [this] { Events.push_back("disconnect"); };
    Link.OnData = [this] {
      // The frame being accepted is still in the receive buffer.
      const std::string& frame = Link.RxBuffer();
      FUZZ_REQUIRE(frame.size() == kFrame, "OnData with %zu bytes buffered", frame.size());
      FUZZ_REQUIRE(Sum(frame) == 0xFF, "OnData for %s", Hex(frame).c_str());
      FUZZ_REQUIRE(InStep(frame), "OnData for %s", Hex(frame).c_str());
      FUZZ_REQUIRE(frame != Link.LastFrame(), "OnData for a repeat of %s", Hex(frame).c_str());
      Events.push_back("data");
    };
  }

  ManualTimer& KeepAliveTimer() { return *Timers.Timer(0); }
  ManualTimer& PollTimer() { return *Timers.Timer(1); }
  ManualReceiveWatch& Watch() { return *Watches.Watch(0); }
  // The watch announced bytes that were not there, and waits for the timer.
  bool Resting = false;
  // When the deadline timer, as last started, would tick; and time without
  // the wrap, to tell when the clock has stepped so far that the link's
  // reckoning, modulo 2^32 as the tick counter's, wraps.
  std::uint32_t DeadlineDue = 0;
  std::size_t DeadlineStarts = 0;
  std::uint64_t Now64 = 0;
  std::uint64_t DeadlineStart64 = 0;
  std::uint64_t LastByte64 = 0;

  void Advance(std::uint32_t milliseconds) {
    Clock.Advance(milliseconds);
    Now64 += milliseconds;
  }
  // Brings DeadlineDue up to date after an op; a tick of the timer itself
  // makes it due again one interval later.
  void FollowDeadline(bool ticked) {
    if (PollTimer().Starts() != DeadlineStarts || ticked) {
      DeadlineStarts = PollTimer().Starts();
      DeadlineDue = Clock.Peek() + PollTimer().Interval();
      DeadlineStart64 = Now64;
    }
  }

  void Connect() {
    if (Link.Connected()) {
      return;
    }
    Port.ClearScript();
    Port.Feed("$$$");
    InConnect = true;
    Link.Connect();
    InConnect = false;
    FUZZ_REQUIRE(Link.Connected(), "no connection on a \"$$$\" answer");
    Expected.Connect(Clock.Peek());
    LastByteTick = Clock.Peek();
    Resting = false;
    LastByte64 = Now64;
    FollowDeadline(false);
  }

  void Disconnect() {
    const bool was = Link.Connected();
    const std::size_t writes = Port.Writes.size();
    Link.Disconnect();
    if (was) {
      FUZZ_REQUIRE(Port.Writes.size() == writes + 1 && Port.Writes.back() == "\x90\xFF",
                   "disconnect did not send the all-off bytes");
      Expected.Connected = false;
    }
    Expected.Events.push_back("disconnect");
  }

  void KeepAlive() {
    const std::size_t writes = Port.Writes.size();
    KeepAliveTimer().Fire();
    if (Link.Connected()) {
      FUZZ_REQUIRE(Port.Writes.size() == writes + 1 && Port.Writes.back() == "\x02",
                   "keep-alive tick did not send 02");
    } else {
      FUZZ_REQUIRE(Port.Writes.size() == writes, "keep-alive tick wrote while disconnected");
    }
  }

  // A tick of the deadline timer, or an announcement of the watch; both read.
  void Tick(bool announced) {
    const bool wasConnected = Link.Connected();
    FUZZ_REQUIRE(PollTimer().Enabled() == wasConnected, "deadline timer %s while %s",
                 PollTimer().Enabled() ? "running" : "stopped",
                 wasConnected ? "connected" : "disconnected");
    FUZZ_REQUIRE(Watch().Enabled() == (wasConnected && !Resting), "watch %s while %s%s",
                 Watch().Enabled() ? "on" : "off", wasConnected ? "connected" : "disconnected",
                 Resting ? " and resting" : "");
    Port.ReadCalls = 0;
    Port.Handed.clear();
    const std::size_t starts = PollTimer().Starts();
    if (announced) {
      Watch().Fire();
    } else {
      PollTimer().Fire();
      Resting = false;
    }
    const std::uint32_t now = Clock.Peek();
    if (!wasConnected || (announced && Resting)) {
      FUZZ_REQUIRE(Port.ReadCalls == 0, "a read while disconnected or resting");
      return;
    }
    FUZZ_REQUIRE(Port.ReadCalls == 1, "a poll tick made %zu reads", Port.ReadCalls);
    FUZZ_REQUIRE(Port.Handed.size() <= kFrame, "a read of %zu bytes", Port.Handed.size());
    if (!Port.Handed.empty()) {
      LastByteTick = now;
      LastByte64 = Now64;
    }
    Expected.Tick(Port.Handed, now);

    const bool silent = static_cast<std::uint32_t>(now - LastByteTick) > 1000;
    FUZZ_REQUIRE(Link.Connected() == !silent, "%u ms since the last byte, and %s",
                 static_cast<unsigned>(now - LastByteTick),
                 Link.Connected() ? "still connected" : "contact lost");
    if (silent) {
      const std::size_t n = Events.size();
      FUZZ_REQUIRE(n >= 2 && Events[n - 2] == "disconnect" && Events[n - 1] == "error 1",
                   "lost contact did not end in OnDisconnect, OnError(1)");
      FUZZ_REQUIRE(Port.Writes.back() == "\x90\xFF" && !Port.IsOpen(),
                   "lost contact did not send all-off and close");
      FUZZ_REQUIRE(!PollTimer().Enabled() && !KeepAliveTimer().Enabled() && !Watch().Enabled(),
                   "a timer or the watch still runs after lost contact");
      return;
    }
    if (announced && Port.Handed.empty()) {
      Resting = true;
    }
    FollowDeadline(!announced);
    // The timer comes at the first moment of lost contact or before. (One
    // overdue, after a clock step that no loop would have let pass without
    // it, ticks next.)
    const auto silence = static_cast<std::uint32_t>(now - LastByteTick);
    constexpr std::uint64_t kWrap = std::uint64_t(1) << 31;
    const auto after = [](std::uint32_t a, std::uint32_t b) {
      return static_cast<std::int32_t>(a - b) > 0;
    };
    if (Now64 - LastByte64 < kWrap && Now64 - DeadlineStart64 < kWrap && after(DeadlineDue, now)) {
      FUZZ_REQUIRE(!after(DeadlineDue, LastByteTick + 1001),
                   "deadline %d ms after the first moment of lost contact",
                   static_cast<int>(DeadlineDue - LastByteTick - 1001));
    }
    // The timer's own tick sets it for exactly the time left; a read for the
    // watch leaves it alone, whatever it found.
    if (!announced) {
      const std::uint32_t left = silence >= 1000 ? 1 : 1001 - silence;
      FUZZ_REQUIRE(PollTimer().Interval() == left,
                   "deadline in %u ms after its tick, %u ms after the last byte",
                   static_cast<unsigned>(PollTimer().Interval()), static_cast<unsigned>(silence));
    } else {
      FUZZ_REQUIRE(PollTimer().Starts() == starts,
                   "the deadline restarted by a read for the watch");
    }
  }

  void Check() {
    if (Events != Expected.Events) {
      std::fprintf(stderr, "events differ\n  link : ");
      for (const auto& e : Events) {
        std::fprintf(stderr, "[%s] ", e.c_str());
      }
      std::fprintf(stderr, "\n  model: ");
      for (const auto& e : Expected.Events) {
        std::fprintf(stderr, "[%s] ", e.c_str());
      }
      std::fprintf(stderr, "\n");
      std::abort();
    }
    if (Tracing()) {
      for (const std::string& e : Events) {
        std::fprintf(stderr, "%s\n", e.c_str());
      }
    }
    // Only the events of one op are compared, so a long input stays linear.
    Events.clear();
    Expected.Events.clear();
    FUZZ_REQUIRE(Link.RxBuffer().size() <= kFrame, "%zu bytes buffered", Link.RxBuffer().size());
    for (int i = 0; i < 8; ++i) {
      const auto value = Link.SensorValue()[i];
      const auto phase = Link.RotationPhase()[i];
      FUZZ_REQUIRE(value >= 0 && value <= 1023, "input %d value %d", i, static_cast<int>(value));
      FUZZ_REQUIRE(phase >= 0 && phase <= 15, "input %d phase %d", i, static_cast<int>(phase));
      FUZZ_REQUIRE(value == Expected.Value[i] && phase == Expected.Phase[i] &&
                       static_cast<std::uint32_t>(Link.RotationCount()[i]) == Expected.Count[i] &&
                       Link.SensorFlag()[i] == Expected.Flag[i],
                   "input %d decoded apart from the model", i);
    }
    FUZZ_REQUIRE(Link.Connected() == Expected.Connected, "connection state apart from the model");
    FUZZ_REQUIRE(Link.StopBit() == Expected.StopBit, "stop bit apart from the model");
    FUZZ_REQUIRE(Link.RxBuffer() == Expected.Buffer, "buffer %s, model %s",
                 Hex(Link.RxBuffer()).c_str(), Hex(Expected.Buffer).c_str());
    FUZZ_REQUIRE(Link.LastFrame() == Expected.Last, "last frame apart from the model");
  }
};

std::string GoodFrame(FuzzInput& in) {
  std::string frame(kFrame, '\0');
  frame[0] = (in.Byte() & 1) ? 0x10 : 0x00;
  const std::string pairs = in.Bytes(16);
  frame.replace(2, pairs.size(), pairs);
  frame[18] = static_cast<char>(0xFF - Sum(frame.substr(0, 18)));
  return frame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  Harness h(in.Uint(4));
  h.Connect();
  h.Check();

  while (!in.AtEnd()) {
    const std::uint8_t op = in.Byte();
    if (op <= 0x3F) {
      h.Port.Feed(in.Bytes(op + 1u));
    } else if (op <= 0x5F) {
      h.Advance(op - 0x40u);
    } else if (op == 0x60) {
      h.Advance(in.Uint(2));
    } else if (op == 0x61) {
      h.Advance(in.Uint(4));
    } else if (op == 0x62) {
      h.Advance(1000);
    } else if (op == 0x63) {
      h.Advance(1001);
    } else if (op <= 0x7F) {
      h.Advance((op - 0x64u) * 50u);
    } else if (op == 0xC0) {
      h.Port.FeedIdle();
    } else if (op == 0xC1) {
      h.Port.FeedFailedRead();
    } else if (op == 0xC2) {
      h.KeepAlive();
    } else if (op == 0xC3) {
      h.Disconnect();
    } else if (op == 0xC4) {
      h.Connect();
    } else if (op == 0xC5) {
      h.Port.Feed(GoodFrame(in));
    } else if (op == 0xC6) {
      h.Port.Feed(h.Expected.Last);
    } else if (op == 0xC7) {
      h.Tick(true);
    } else {
      h.Tick(false);
    }
    h.Check();
  }
  return 0;
}
