#include "LD70909.h"

#include <algorithm>
#include <utility>

using namespace std::string_view_literals;

const std::array<const char*, 6> ErrorTexts = {
    "Could not open serial port",
    "No contact with the Lego Brick",
    "Send error",
    "Checksum error",
    "Synch error",
    "Stopped!",
};

const std::string_view AllOutputsOff = "\x90\xFF"sv;

namespace {

constexpr std::string_view kGreeting = "p\0###Do you byte, when I knock?$$$"sv;
static_assert(kGreeting.size() == 34);
constexpr std::string_view kKeepAlive = "\x02"sv;

constexpr std::uint32_t kKeepAliveInterval = 1900;
constexpr int kAttempts = 5;
constexpr std::uint32_t kAttemptTime = 200;
constexpr std::uint32_t kSilenceLimit = 1000;
constexpr std::size_t kReplySize = 256;
constexpr std::size_t kReplyTextSize = 32;
constexpr std::size_t kFrameSize = 19;
// A batch takes up to what a terminal's own buffer holds.
constexpr std::size_t kBatchSize = 4096;
// A batch read this much after its time was held up by the program, not by
// the line: what it finds is dated on reading.
constexpr std::uint32_t kLateMs = 25;
// A byte at 9600 baud, 10 bits, in nanoseconds.
constexpr std::uint64_t kLineByteNs = 10ull * 1000000000 / 9600;
// Batches between two looks at a byte as it comes.
constexpr int kBatchesPerReference = 5;
// The line's pace is measured over at least this long.
constexpr std::uint32_t kPaceSpanMs = 1000;

// Frame offsets of the value pairs, in decoding order, with their inputs.
constexpr std::array<std::pair<int, int>, 8> kPairs = {
    {{3, 2}, {7, 4}, {2, 6}, {6, 8}, {1, 10}, {5, 12}, {0, 14}, {4, 16}}};

std::uint8_t ByteAt(std::string_view bytes, std::size_t i) {
  return static_cast<std::uint8_t>(bytes[i]);
}

TByteString TwoBytes(std::uint8_t first, std::uint8_t second) {
  return {static_cast<char>(first), static_cast<char>(second)};
}

// Each byte in upper-case hex without leading zeros, each followed by a space.
std::string Trace(std::string_view frame) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(frame.size() * 3);
  for (char c : frame) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b >= 0x10) {
      text += kDigits[b >> 4];
    }
    text += kDigits[b & 0x0F];
    text += ' ';
  }
  return text;
}

} // namespace

TLDInterface::TLDInterface(TSerialPort& port, TTickClock& clock, TTimerFactory& timers,
                           TReceiveWatchFactory& watches)
    : FHandle(port), FClock(clock) {
  FKeepAliveTimer = timers.CreateTimer();
  FKeepAliveTimer->SetEnabled(false);
  FKeepAliveTimer->SetInterval(kKeepAliveInterval);
  FKeepAliveTimer->SetOnTimer([this] { KeepAliveTick(); });

  FDeadlineTimer = timers.CreateTimer();
  FDeadlineTimer->SetEnabled(false);
  FDeadlineTimer->SetInterval(kSilenceLimit + 1);
  FDeadlineTimer->SetOnTimer([this] { PollTick(); });

  FBatchTimer = timers.CreateTimer();
  FBatchTimer->SetEnabled(false);
  FBatchTimer->SetOnTimer([this] { BatchTick(); });

  FReceiveWatch = watches.CreateReceiveWatch(FHandle);
  FReceiveWatch->SetEnabled(false);
  FReceiveWatch->SetOnReadable([this] { ReceiveReady(); });

  FPortName = "COM1";
  FStopBit = false;
  FConnected = false;
}

TLDInterface::~TLDInterface() {
  // Destroyed by a handler while Connect had the port open: no output has
  // been switched on, but the port is still held.
  if (FConnecting) {
    FConnecting = false;
    FHandle.Close();
  }
  // The OnDisconnect handler runs in here and may still call the link, so the
  // timers go only after Disconnect has returned.
  Disconnect();
  *FAlive = false;
  FKeepAliveTimer.reset();
  FDeadlineTimer.reset();
  FBatchTimer.reset();
  FReceiveWatch.reset();
}

// A handler may reassign the very event that is calling it, or destroy the
// link: the copies keep the running callable and the token alive until it
// returns.
template <class Event, class... Args> bool TLDInterface::Raise(const Event& event, Args&&... args) {
  if (!event) {
    return true;
  }
  const std::shared_ptr<bool> alive = FAlive;
  Event handler = event;
  handler(std::forward<Args>(args)...);
  return *alive;
}

bool TLDInterface::DoMessage(const std::string& text) {
  return Raise(OnMessage, text);
}

bool TLDInterface::RaiseError(std::uint8_t code) {
  return Raise(OnError, code);
}

std::size_t TLDInterface::WriteRaw(std::string_view bytes) {
  return FHandle.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void TLDInterface::Connect() {
  // Opening again would not close what is open, nor stop the running timers.
  if (FConnected) {
    return;
  }

  if (!FHandle.Open(FPortName)) {
    if (DoMessage("Can't create serial port handle")) {
      RaiseError(ecOpen);
    }
    return;
  }
  FConnecting = true;
  // A failure's events come before the port is closed; a handler that
  // destroys the link meanwhile leaves the closing to the destructor.
  const auto fail = [this](const char* text, std::uint8_t code) {
    if (DoMessage(text) && RaiseError(code)) {
      FConnecting = false;
      FHandle.Close();
    }
  };
  TLineSettings settings;
  if (!FHandle.GetSettings(settings)) {
    fail("Can't get initial com port parameters", ecOpen);
    return;
  }
  settings.BaudRate = 9600;
  settings.ByteSize = 8;
  settings.Parity = 0;
  settings.StopBits = 0;
  if (!FHandle.SetSettings(settings)) {
    fail("Can't set communication parameters", ecOpen);
    return;
  }
  FHandle.SetReadsReturnAtOnce();

  // The write position wraps: a peer that is not held to 9600 baud (a
  // pseudo-terminal) can send more than the buffer holds within one attempt,
  // and every byte read must still be counted for its dollar signs. The
  // buffer then always holds the last 256 bytes received.
  std::array<std::uint8_t, kReplySize> reply{};
  std::size_t received = 0;
  bool found = false;
  for (int attempt = 0; attempt < kAttempts && !found; ++attempt) {
    const std::uint32_t start = FClock.Now();
    if (WriteRaw(kGreeting) < kGreeting.size()) {
      if (!DoMessage("Write failed") || !RaiseError(ecSend)) {
        return;
      }
    }
    // Bytes of an earlier attempt stay behind the write position.
    received = 0;
    int dollars = 0;
    while (!found) {
      const auto elapsed = static_cast<std::uint32_t>(FClock.Now() - start);
      if (elapsed >= kAttemptTime) {
        break;
      }
      // Asleep until the next byte or the end of the attempt's time.
      if (!FHandle.WaitReadable(kAttemptTime - elapsed)) {
        continue;
      }
      std::uint8_t& slot = reply[received % kReplySize];
      std::size_t got = 0;
      if (!FHandle.Read(&slot, 1, got) || got == 0) {
        continue;
      }
      if (slot == '$' && ++dollars == 3) {
        found = true;
      }
      ++received;
    }
  }

  if (!found) {
    fail("Lego Control Box is not responding.", ecNoContact);
    return;
  }

  // The answer's last 32 bytes, ending with the third dollar sign; with fewer
  // than 32 in this attempt, the start of the buffer.
  std::string text(kReplyTextSize, '\0');
  const std::size_t first = received >= kReplyTextSize ? received - kReplyTextSize : 0;
  for (std::size_t i = 0; i < kReplyTextSize; ++i) {
    text[i] = static_cast<char>(reply[(first + i) % kReplySize]);
  }

  FConnecting = false;
  FConnected = true;
  // A handler that closed the connection again must not find it polled.
  if (!Raise(OnConnect) || !FConnected || !DoMessage(text) || !FConnected) {
    return;
  }
  FKeepAliveTimer->SetEnabled(true);
  FDeadlineTimer->SetInterval(kSilenceLimit + 1);
  FDeadlineTimer->SetEnabled(true);
  FLastRxTick = FClock.Now();
  FRxBuffer.clear();
  FLastFrame.clear();
  FPaceNext = false;
  StartReading();
}

void TLDInterface::StartReading() {
  if (FBatchMs > 0) {
    FBatchTimer->SetInterval(FBatchMs);
    FBatchTimer->SetEnabled(true);
    FLastBatch = FLastRxTick;
    // Unknown until the watch has seen bytes come.
    ForgetPace();
  } else {
    FBatchTimer->SetEnabled(false);
  }
  SetWatchEnabled(true);
}

void TLDInterface::StopReading() {
  SetWatchEnabled(false);
  FDeadlineTimer->SetEnabled(false);
  FBatchTimer->SetEnabled(false);
}

void TLDInterface::SetBatchInterval(std::uint32_t milliseconds) {
  if (milliseconds == FBatchMs) {
    return;
  }
  const bool wasBatched = FBatchMs > 0;
  FBatchMs = milliseconds;
  if (!FConnected) {
    return;
  }
  if (milliseconds == 0) {
    FBatchTimer->SetEnabled(false);
    // What the line holds now came over the last batch's time.
    FPaceNext = true;
    SetWatchEnabled(true);
  } else if (wasBatched) {
    FBatchTimer->SetInterval(milliseconds);
  } else {
    FLastBatch = FClock.Now();
    ForgetPace();
    FPaceNext = false;
    FBatchTimer->SetInterval(milliseconds);
    FBatchTimer->SetEnabled(true);
    SetWatchEnabled(true);
  }
}

void TLDInterface::Disconnect() {
  DoDisconnect();
}

bool TLDInterface::DoDisconnect() {
  if (FConnected) {
    FKeepAliveTimer->SetEnabled(false);
    WriteRaw(AllOutputsOff);
    FHandle.Close();
    StopReading();
    FConnected = false;
  }
  return Raise(OnDisconnect);
}

void TLDInterface::SetPort(const std::string& name) {
  if (name == FPortName) {
    return;
  }
  const std::string newName = name;
  const bool wasConnected = FConnected;
  if (wasConnected && !DoDisconnect()) {
    return;
  }
  FPortName = newName;
  if (wasConnected) {
    Connect();
  }
}

void TLDInterface::KeepAliveTick() {
  if (!FConnected) {
    return;
  }
  WriteRaw(kKeepAlive);
}

void TLDInterface::SendCommand(const TByteString& bytes) {
  Send(bytes);
}

bool TLDInterface::Send(const TByteString& bytes) {
  if (!FConnected) {
    return true;
  }
  if (WriteRaw(bytes) != bytes.size()) {
    return RaiseError(ecSend);
  }
  return true;
}

void TLDInterface::OutputsOff(std::uint8_t mask) {
  if (!Send(TwoBytes(0x90, mask))) {
    return;
  }
  for (int i = 0; i < 8; ++i) {
    if (mask & (1u << i)) {
      FOutputs[i].Off = true;
    }
  }
}

void TLDInterface::OutputsOn(std::uint8_t mask) {
  if (!Send(TwoBytes(0x91, mask))) {
    return;
  }
  for (int i = 0; i < 8; ++i) {
    if (mask & (1u << i)) {
      FOutputs[i].Off = false;
    }
  }
}

void TLDInterface::SetDirections(std::uint8_t mask, std::uint8_t direction) {
  // Another direction sends nothing, and is kept all the same.
  if ((direction == 0 || direction == 1) && !Send(TwoBytes(direction == 0 ? 0x94 : 0x93, mask))) {
    return;
  }
  for (int i = 0; i < 8; ++i) {
    if (mask & (1u << i)) {
      FOutputs[i].Direction = direction;
    }
  }
}

void TLDInterface::SetDirection(std::uint8_t output, std::uint8_t direction) {
  // Above 7 the command byte would address another output.
  if (output > 7) {
    return;
  }
  if ((direction == 0 || direction == 1) &&
      !Send(TByteString(1, static_cast<char>(output | (direction == 0 ? 0x48 : 0x40))))) {
    return;
  }
  FOutputs[output].Direction = direction;
}

void TLDInterface::SetPower(std::uint8_t mask, std::uint8_t level) {
  if (level == 0) {
    OutputsOff(mask);
    return;
  }
  if (!Send(TwoBytes(static_cast<std::uint8_t>((level - 1) | 0xB0), mask))) {
    return;
  }
  for (int i = 0; i < 8; ++i) {
    if (mask & (1u << i)) {
      FOutputs[i].Power = level;
    }
  }
}

void TLDInterface::SetWatchEnabled(bool enabled) {
  // Told only of a change. It is always off before the port is opened again,
  // so enabling it afterwards looks at the new descriptor.
  if (FReceiveWatch->Enabled() != enabled) {
    FReceiveWatch->SetEnabled(enabled);
  }
}

void TLDInterface::PollTick() {
  Tick(TTickKind::Deadline);
}

void TLDInterface::ReceiveReady() {
  Tick(TTickKind::Announced);
}

void TLDInterface::BatchTick() {
  Tick(TTickKind::Batch);
}

void TLDInterface::ForgetPace() {
  FRefValid = false;
  FBytesSinceRef = 0;
  FReferenceCount = 0;
  FPaceNs = 0;
  FAnchorNs = 0;
  FBatchesSinceRef = 0;
}

bool TLDInterface::WantReference() const {
  return !FRefValid || FPaceNs == 0 || FBatchesSinceRef >= kBatchesPerReference;
}

std::uint32_t TLDInterface::DateRead(std::size_t got, TTickKind kind) {
  const std::uint32_t now = FClock.Now();
  const bool batched = FBatchMs > 0;
  if (!batched && !FPaceNext) {
    return now;
  }
  if (batched && kind == TTickKind::Announced) {
    // A byte seen as it came. Since each reference kept of this run, the line
    // carried what was read meanwhile: that is its pace, if it kept the line
    // full. Over a second at least, and the slowest of them: a reference seen
    // late makes the pace since it look fast, and dating by a fast pace
    // would come early.
    if (got > kFrameSize) {
      // More than a frame had come: the program woke late, and this is no
      // moment of a byte's coming.
      FRefValid = false;
      return now;
    }
    if (got > 0) {
      if (!FRefValid) {
        FReferenceCount = 0;
        FRunBytes = 0;
      } else {
        FRunBytes += got;
      }
      FPaceNs = 0;
      for (std::size_t i = 0; i < FReferenceCount; ++i) {
        const TReference& r = FReferences[i];
        const auto span = static_cast<std::uint32_t>(now - r.Tick);
        if (span >= kPaceSpanMs && FRunBytes > r.Bytes) {
          FPaceNs =
              std::max(FPaceNs, static_cast<std::uint64_t>(span) * 1000000 / (FRunBytes - r.Bytes));
        }
      }
      if (FPaceNs > kLineByteNs * 5 / 4) {
        FPaceNs = 0;
      } else if (FPaceNs > 0) {
        FPaceNs = std::max(FPaceNs, kLineByteNs);
      }
      // Kept a quarter of the span apart: a few seconds of them.
      if (FReferenceCount == 0 ||
          static_cast<std::uint32_t>(now - FReferences[FReferenceCount - 1].Tick) >=
              kPaceSpanMs / 4) {
        if (FReferenceCount == FReferences.size()) {
          std::copy(FReferences.begin() + 1, FReferences.end(), FReferences.begin());
          --FReferenceCount;
        }
        FReferences[FReferenceCount++] = {now, FRunBytes};
      }
      FRefValid = true;
      FRefTick = now;
      FBytesSinceRef = 0;
      FBatchesSinceRef = 0;
      // Each reference came when it was seen or a little before, never
      // after: at the pace, the earliest of them says best where this one's
      // bytes stand on the line.
      FAnchorNs = 0;
      for (std::size_t i = 0; FPaceNs > 0 && i < FReferenceCount; ++i) {
        const TReference& r = FReferences[i];
        const std::int64_t at =
            -static_cast<std::int64_t>(static_cast<std::uint32_t>(now - r.Tick)) * 1000000 +
            static_cast<std::int64_t>((FRunBytes - r.Bytes) * FPaceNs);
        FAnchorNs = std::min(FAnchorNs, at);
      }
    }
    return now;
  }
  const std::uint32_t interval = batched ? FBatchMs : QuietBatchMs;
  const auto since = static_cast<std::uint32_t>(now - FLastBatch);
  const bool late = since > interval + kLateMs;
  FLastBatch = now;
  // The program has paused, or the line has (nothing for longer than a
  // frame): what comes next is not on from the reference.
  if (late || (got == 0 && since > kLateMs)) {
    FRefValid = false;
  }
  if (got == 0 || late) {
    return now;
  }
  ++FBatchesSinceRef;
  FBytesSinceRef += got;
  FRunBytes += got;
  if (!FRefValid || FPaceNs == 0) {
    return now;
  }
  // Rounded up: the clock read at a reference counts whole milliseconds
  // down, and the earliest of them is the one most counted down.
  const std::int64_t ns = FAnchorNs + static_cast<std::int64_t>(FBytesSinceRef * FPaceNs);
  const std::int64_t ms = ns >= 0 ? (ns + 999999) / 1000000 : -(-ns / 1000000);
  std::uint32_t at = FRefTick + static_cast<std::uint32_t>(static_cast<std::int32_t>(ms));
  // None from the future: a line that outran its pace was read just now.
  if (static_cast<std::int32_t>(at - now) > 0) {
    at = now;
  }
  // Nor before a byte read earlier: a pace a little fast would date the
  // bytes after it, dated on reading, before them.
  if (static_cast<std::int32_t>(at - FLastRxTick) < 0) {
    at = FLastRxTick;
  }
  return at;
}

void TLDInterface::Tick(TTickKind kind) {
  if (!FConnected) {
    return;
  }
  const bool announced = kind == TTickKind::Announced;
  if (FPolling) {
    // A handler's nested loop. The watch would call again at once for the
    // bytes left unread, so it waits for the outer tick, which turns it on
    // again. The timer comes back at the deadline as reckoned now; once that
    // has passed, the outer tick finds the line silent when it is done. A
    // batch waits for its next turn.
    if (announced) {
      SetWatchEnabled(false);
    } else if (kind == TTickKind::Deadline) {
      const auto silence = static_cast<std::uint32_t>(FClock.Now() - FLastRxTick);
      FDeadlineTimer->SetInterval(silence > kSilenceLimit ? kSilenceLimit + 1
                                                          : kSilenceLimit + 1 - silence);
    }
    return;
  }
  FPolling = true;

  // Read as soon as bytes come, a frame's worth at a time; in batches, all
  // there is.
  std::array<std::uint8_t, kBatchSize> bytes;
  std::size_t got = 0;
  if (FBatchMs == 0 && !FPaceNext) {
    FHandle.Read(bytes.data(), kFrameSize, got);
    got = std::min(got, kFrameSize);
  } else {
    while (got < bytes.size()) {
      std::size_t n = 0;
      FHandle.Read(bytes.data() + got, bytes.size() - got, n);
      n = std::min(n, bytes.size() - got);
      if (n == 0) {
        break;
      }
      got += n;
    }
  }
  const bool paceNext = FPaceNext;
  if (got > 0) {
    FLastRxTick = DateRead(got, kind);
    FPaceNext = false;
    // Up to a full window at a time: only examining one raises anything.
    for (std::size_t i = 0; i < got;) {
      const std::size_t n = std::min(got - i, kFrameSize - FRxBuffer.size());
      FRxBuffer.append(reinterpret_cast<const char*>(bytes.data() + i), n);
      i += n;
      if (FRxBuffer.size() == kFrameSize) {
        // Each frame at its place in the read, at the line's pace.
        FFrameTick = FLastRxTick -
                     static_cast<std::uint32_t>(
                         ((got - i) * (FPaceNs > 0 ? FPaceNs : kLineByteNs) + 500000) / 1000000);
        if (!ExamineFrame()) {
          return;
        }
        // A handler ended the connection; the rest of this read belonged to it.
        if (!FConnected) {
          FPolling = false;
          return;
        }
      }
    }
  } else if (FBatchMs > 0 || paceNext) {
    DateRead(0, kind);
  }

  if (static_cast<std::uint32_t>(FClock.Now() - FLastRxTick) > kSilenceLimit) {
    if (!DoMessage("Lost contact with the Lego Control Box!")) {
      return;
    }
    // The tick ends here: a connection that the OnDisconnect handler makes
    // is read afresh.
    FPolling = false;
    if (!DoDisconnect()) {
      return;
    }
    // Unless the OnDisconnect handler has connected again.
    if (!FConnected) {
      StopReading();
    }
    RaiseError(ecNoContact);
    return;
  }

  FPolling = false;
  if (!FConnected) {
    return;
  }
  if (FBatchMs > 0) {
    // The watch waits only for a reference: the first byte after a batch
    // that wants one.
    if (announced) {
      SetWatchEnabled(false);
      return;
    }
    if (got > 0 && WantReference()) {
      SetWatchEnabled(true);
    }
    if (kind == TTickKind::Batch) {
      return;
    }
  } else {
    // A read for the watch leaves the timer alone: it was set for the first
    // moment of lost contact as reckoned from an earlier byte, so it comes
    // early, never late, and is set again then. That keeps a timer restart out
    // of every frame. Announced but nothing there: the line has hung up, or a
    // byte was only late; the watch rests until the timer has looked, so a
    // dead line is looked at once more, at the deadline, and found silent.
    if (announced) {
      SetWatchEnabled(got > 0);
      return;
    }
    SetWatchEnabled(true);
  }
  const auto silence = static_cast<std::uint32_t>(FClock.Now() - FLastRxTick);
  FDeadlineTimer->SetInterval(silence >= kSilenceLimit ? 1 : kSilenceLimit + 1 - silence);
}

bool TLDInterface::ExamineFrame() {
  if (FRxBuffer == FLastFrame) {
    FRxBuffer.clear();
    return true;
  }
  const std::uint8_t status = ByteAt(FRxBuffer, 0);
  if ((status != 0x00 && status != 0x10) || ByteAt(FRxBuffer, 1) != 0x00) {
    FRxBuffer.erase(0, 1);
    return RaiseError(ecSync);
  }

  // A copy on the stack, not on the heap: this runs for every new frame.
  std::array<char, kFrameSize> copy{};
  std::copy(FRxBuffer.begin(), FRxBuffer.end(), copy.begin());
  const std::string_view frame(copy.data(), copy.size());
  std::uint8_t sum = 0;
  for (char c : frame) {
    sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  }
  if (sum == 0xFF) {
    // Only an assigned handler can see the trace, so build it only then.
    if (OnMessage && !DoMessage(Trace(frame))) {
      return false;
    }
    if (!CheckStopBit(frame)) {
      return false;
    }
    for (const auto& [input, offset] : kPairs) {
      DecodeSensor(frame, input, offset);
    }
    if (!Raise(OnData)) {
      return false;
    }
    FLastFrame.assign(frame);
  } else {
    if (!DoMessage("Checksum error!") || !RaiseError(ecChecksum)) {
      return false;
    }
  }
  FRxBuffer.clear();
  return true;
}

bool TLDInterface::CheckStopBit(std::string_view frame) {
  const bool bit = (ByteAt(frame, 0) & 0x10) != 0;
  if (bit != FStopBit) {
    FStopBit = bit;
    return RaiseError(ecStopped);
  }
  return true;
}

void TLDInterface::DecodeSensor(std::string_view frame, int input, int offset) {
  const std::uint8_t v = ByteAt(frame, offset);
  const std::uint8_t l = ByteAt(frame, offset + 1);
  FSensorFlag[input] = v == 0x2E;
  FSensorValue[input] = v * 4 + (l >> 6);
  const int steps = l & 3;
  if (steps == 0) {
    return;
  }
  // The running total wraps rather than overflow after months of turning.
  auto count = static_cast<std::uint32_t>(FRotationCount[input]);
  if (l & 4) {
    FRotationPhase[input] = (FRotationPhase[input] + steps) % 16;
    count += steps;
  } else {
    FRotationPhase[input] = (FRotationPhase[input] + 16 - steps) % 16;
    count -= steps;
  }
  FRotationCount[input] = static_cast<std::int32_t>(count);
}
