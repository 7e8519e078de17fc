// The greeting under arbitrary answers: any bytes, dollar signs anywhere,
// hundreds of bytes within one 200 ms attempt, any chunking and any clock
// step per read, short greeting writes and failures of the port. A model of
// the five attempts runs on a copy of the same scripted port; the link must
// make the same waits, reads and writes, connect exactly when the model does
// and raise the same events.
//
// Input: a header of 7 bytes, then ops.
//   header[0] % 8   1 open fails, 2 settings cannot be read, 3 nor applied
//   header[1]       bit i: the greeting write of attempt i is short
//   header[2..5]    starting tick, little-endian
//   header[6]       once the script has run dry, the longest a wait for a byte
//                   lasts before it gives up (0 is 1): a port that wakes early
// Every read advances the clock by the step that was current when its script
// entry was made (0 at first). A wait returns at once while the script has
// an entry.
//   00-3F  a chunk of (op + 1) bytes that follow
//   40     a fill: the next byte, repeated (next 2 bytes & 0xFFF) times
//   41     step := next byte                 42  step := next 2 bytes
//   43     (next byte + 1) idle reads        44  a failed read
//   45     one "$"
//   other  the op byte itself as a one-byte chunk
#include "FakeSerialPort.h"
#include "FuzzInput.h"
#include "LD70909.h"
#include "ManualReceiveWatch.h"
#include "ManualTimer.h"
#include "ProtocolBytes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

class StepClock : public TTickClock {
public:
  explicit StepClock(std::uint32_t start) : Ticks(start) {}
  std::uint32_t Now() override { return Ticks; }
  std::uint32_t Ticks;
};

struct Entry {
  enum Kind { Bytes, Idle, Failed } What;
  std::string Data;
  std::uint32_t Step;
  std::size_t Taken = 0;
};

// A port played from a script; two copies of it, one for the link and one
// for the model, must end in the same state.
class ScriptPort : public TSerialPort {
public:
  ScriptPort(StepClock& clock, std::deque<Entry> script, std::uint32_t dryStep)
      : FClock(clock), Script(std::move(script)), FDryStep(dryStep) {}

  bool FailOpen = false;
  bool FailGet = false;
  bool FailSet = false;
  std::uint8_t ShortWrites = 0;

  bool Open(const std::string&) override {
    if (FailOpen || IsOpen) {
      return false;
    }
    IsOpen = true;
    ++Opens;
    return true;
  }
  bool GetSettings(TLineSettings& settings) override {
    settings = {};
    return IsOpen && !FailGet;
  }
  bool SetSettings(const TLineSettings& settings) override {
    Applied = settings;
    return IsOpen && !FailSet;
  }
  void SetReadsReturnAtOnce() override { AtOnce = true; }
  bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
    ++Reads;
    got = 0;
    if (!IsOpen) {
      return false;
    }
    if (Script.empty()) {
      return true;
    }
    Entry& e = Script.front();
    const std::uint32_t step = e.Step;
    bool ok = true;
    if (e.What == Entry::Bytes) {
      got = std::min(count, e.Data.size() - e.Taken);
      std::memcpy(buffer, e.Data.data() + e.Taken, got);
      e.Taken += got;
      if (e.Taken == e.Data.size()) {
        Script.pop_front();
      }
    } else {
      ok = e.What == Entry::Idle;
      Script.pop_front();
    }
    FClock.Ticks += step;
    return ok;
  }
  bool WaitReadable(std::uint32_t timeoutMs) override {
    ++Waits;
    if (!IsOpen) {
      return false;
    }
    if (!Script.empty()) {
      return true;
    }
    FClock.Ticks += std::min(timeoutMs, FDryStep);
    return false;
  }
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override {
    Writes.emplace_back(reinterpret_cast<const char*>(bytes), count);
    if (!IsOpen) {
      return 0;
    }
    // Only greetings are ever cut short.
    if (count == kGreeting.size() && (ShortWrites & (1u << Greetings++)) != 0) {
      return count - 1;
    }
    return count;
  }
  void Close() override { IsOpen = false; }

  StepClock& FClock;
  std::deque<Entry> Script;
  std::uint32_t FDryStep;
  bool IsOpen = false;
  bool AtOnce = false;
  TLineSettings Applied{};
  std::size_t Opens = 0;
  std::size_t Reads = 0;
  std::size_t Waits = 0;
  unsigned Greetings = 0;
  std::vector<std::string> Writes;
};

struct Outcome {
  bool Connected = false;
  std::vector<std::string> Events;
  // The bytes of the attempt that found the answer.
  std::string Answer;
};

// Connect as the protocol describes it.
Outcome ModelConnect(ScriptPort& port, StepClock& clock) {
  Outcome out;
  const auto fail = [&](const char* text, int code, bool close) {
    out.Events.push_back(std::string("message ") + text);
    out.Events.push_back("error " + std::to_string(code));
    if (close) {
      port.Close();
    }
    return out;
  };
  if (!port.Open("COM1")) {
    return fail("Can't create serial port handle", 0, false);
  }
  TLineSettings settings;
  if (!port.GetSettings(settings)) {
    return fail("Can't get initial com port parameters", 0, true);
  }
  settings.BaudRate = 9600;
  settings.ByteSize = 8;
  settings.Parity = 0;
  settings.StopBits = 0;
  if (!port.SetSettings(settings)) {
    return fail("Can't set communication parameters", 0, true);
  }
  port.SetReadsReturnAtOnce();
  bool found = false;
  for (int attempt = 0; attempt < 5 && !found; ++attempt) {
    const std::uint32_t start = clock.Now();
    if (port.Write(reinterpret_cast<const std::uint8_t*>(kGreeting.data()), kGreeting.size()) <
        kGreeting.size()) {
      out.Events.push_back("message Write failed");
      out.Events.push_back("error 2");
    }
    out.Answer.clear();
    int dollars = 0;
    while (!found) {
      const auto elapsed = static_cast<std::uint32_t>(clock.Now() - start);
      if (elapsed >= 200) {
        break;
      }
      if (!port.WaitReadable(200 - elapsed)) {
        continue;
      }
      std::uint8_t byte = 0;
      std::size_t got = 0;
      if (!port.Read(&byte, 1, got) || got == 0) {
        continue;
      }
      out.Answer.push_back(static_cast<char>(byte));
      if (byte == '$' && ++dollars == 3) {
        found = true;
      }
    }
  }
  if (!found) {
    return fail("Lego Control Box is not responding.", 1, true);
  }
  out.Connected = true;
  out.Events.push_back("connect");
  out.Events.push_back("answer");
  return out;
}

void Same(const ScriptPort& link, const ScriptPort& model) {
  FUZZ_REQUIRE(link.Waits == model.Waits, "link waited %zu times, model %zu", link.Waits,
               model.Waits);
  FUZZ_REQUIRE(link.Reads == model.Reads, "link read %zu times, model %zu", link.Reads,
               model.Reads);
  FUZZ_REQUIRE(link.Writes == model.Writes, "link wrote %zu times, model %zu", link.Writes.size(),
               model.Writes.size());
  FUZZ_REQUIRE(link.IsOpen == model.IsOpen, "port %s for the link",
               link.IsOpen ? "open" : "closed");
  FUZZ_REQUIRE(link.Script.size() == model.Script.size() &&
                   (link.Script.empty() || link.Script.front().Taken == model.Script.front().Taken),
               "the link left another part of the answer unread than the model");
  FUZZ_REQUIRE(link.FClock.Ticks == model.FClock.Ticks, "clocks apart");
}

// FUZZ_TRACE=1 shows what an input does, for writing seeds.
bool Tracing() {
  static const bool tracing = std::getenv("FUZZ_TRACE") != nullptr;
  return tracing;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::uint8_t failure = in.Byte() % 8;
  const std::uint8_t shortWrites = in.Byte();
  const std::uint32_t start = in.Uint(4);
  const std::uint32_t dryStep = std::max<std::uint32_t>(in.Byte(), 1);

  // The script, bounded so that one input stays fast: sixteen times the
  // reply buffer, read a byte at a time by the link and the model alike.
  constexpr std::size_t kMaxScriptBytes = 4096;
  std::deque<Entry> script;
  std::size_t scriptBytes = 0;
  std::uint32_t step = 0;
  const auto chunk = [&](std::string bytes) {
    if (!bytes.empty() && scriptBytes + bytes.size() <= kMaxScriptBytes) {
      scriptBytes += bytes.size();
      script.push_back({Entry::Bytes, std::move(bytes), step});
    }
  };
  while (!in.AtEnd()) {
    const std::uint8_t op = in.Byte();
    if (op <= 0x3F) {
      chunk(in.Bytes(op + 1u));
    } else if (op == 0x40) {
      const char fill = static_cast<char>(in.Byte());
      chunk(std::string(in.Uint(2) & 0xFFF, fill));
    } else if (op == 0x41) {
      step = in.Byte();
    } else if (op == 0x42) {
      step = in.Uint(2);
    } else if (op == 0x43) {
      for (int n = in.Byte() + 1; n > 0; --n) {
        script.push_back({Entry::Idle, {}, step});
      }
    } else if (op == 0x44) {
      script.push_back({Entry::Failed, {}, step});
    } else if (op == 0x45) {
      chunk("$");
    } else {
      chunk(std::string(1, static_cast<char>(op)));
    }
  }

  StepClock clock(start);
  ScriptPort port(clock, script, dryStep);
  StepClock modelClock(start);
  ScriptPort modelPort(modelClock, script, dryStep);
  for (ScriptPort* p : {&port, &modelPort}) {
    p->FailOpen = failure == 1;
    p->FailGet = failure == 2;
    p->FailSet = failure == 3;
    p->ShortWrites = shortWrites;
  }
  const Outcome expected = ModelConnect(modelPort, modelClock);

  ManualTimerFactory timers;
  ManualReceiveWatchFactory watches;
  std::vector<std::string> events;
  {
    TLDInterface link(port, clock, timers, watches);
    bool connecting = true;
    link.OnError = [&](std::uint8_t code) { events.push_back("error " + std::to_string(code)); };
    link.OnConnect = [&] { events.push_back("connect"); };
    link.OnDisconnect = [&] { events.push_back("disconnect"); };
    link.OnMessage = [&](const std::string& text) {
      if (!connecting || !link.Connected()) {
        events.push_back("message " + text);
        return;
      }
      // The 32 bytes that end with the third dollar sign; with fewer in the
      // answering attempt, they stand at the start of the text.
      FUZZ_REQUIRE(text.size() == 32, "answer text of %zu bytes", text.size());
      const std::string& answer = expected.Answer;
      if (answer.size() >= 32) {
        FUZZ_REQUIRE(text == answer.substr(answer.size() - 32), "answer text %s",
                     Hex(text).c_str());
        FUZZ_REQUIRE(text.back() == '$', "answer text does not end with \"$\"");
      } else {
        FUZZ_REQUIRE(text.compare(0, answer.size(), answer) == 0, "answer text %s",
                     Hex(text).c_str());
      }
      events.push_back("answer");
    };

    link.Connect();
    connecting = false;
    Same(port, modelPort);
    FUZZ_REQUIRE(link.Connected() == expected.Connected, "link %s, model %s",
                 link.Connected() ? "connected" : "not connected",
                 expected.Connected ? "connected" : "not");
    FUZZ_REQUIRE(events == expected.Events, "%zu events, model %zu", events.size(),
                 expected.Events.size());
    FUZZ_REQUIRE(timers.Timer(0)->Enabled() == expected.Connected &&
                     timers.Timer(1)->Enabled() == expected.Connected &&
                     watches.Watch()->Enabled() == expected.Connected,
                 "timers and watch %s after connecting",
                 timers.Timer(1)->Enabled() ? "run" : "stopped");
    if (port.Opens > 0 && failure != 2) {
      FUZZ_REQUIRE(port.Applied.BaudRate == 9600 && port.Applied.ByteSize == 8 &&
                       port.Applied.Parity == 0 && port.Applied.StopBits == 0,
                   "line settings");
    }

    if (Tracing()) {
      std::fprintf(stderr, "%s after %u greetings and %zu reads; events:",
                   link.Connected() ? "connected" : "not connected", port.Greetings, port.Reads);
      for (const std::string& e : events) {
        std::fprintf(stderr, " [%s]", e.c_str());
      }
      std::fprintf(stderr, "\n");
    }

    // What followed the answer is read as the watch announces it and by the
    // deadline timer's ticks; then close.
    for (int i = 0; i < 4; ++i) {
      watches.Watch()->Fire();
      timers.Timer(1)->Fire();
    }
    const bool connected = link.Connected();
    const std::size_t writes = port.Writes.size();
    events.clear();
    link.Disconnect();
    FUZZ_REQUIRE(!port.IsOpen, "port still open after Disconnect");
    FUZZ_REQUIRE(port.Writes.size() == writes + (connected ? 1 : 0), "Disconnect wrote %zu times",
                 port.Writes.size() - writes);
    if (connected) {
      FUZZ_REQUIRE(port.Writes.back() == "\x90\xFF", "Disconnect did not send all-off");
    }
    FUZZ_REQUIRE(events.size() == 1 && events[0] == "disconnect", "Disconnect raised %zu events",
                 events.size());
  }
  return 0;
}
