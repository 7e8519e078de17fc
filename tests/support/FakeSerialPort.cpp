/*
 * Plays the far end of a serial line from a queue. The Feed methods append entries, Read and
 * WaitReadable work on the front one, and both move the driven clock through Pass, which also
 * wears down delays at the front. Failed opens, reads and writes are recorded too, and
 * ClearRecords empties the records without touching the script.
 */
#include "FakeSerialPort.h"

#include "FakeClock.h"

#include <algorithm>
#include <cstring>

void FakeSerialPort::Feed(const std::string& bytes) {
  if (!bytes.empty()) {
    FScript.push_back({EntryKind::Bytes, bytes});
  }
}

void FakeSerialPort::FeedChunked(const std::string& bytes, std::size_t chunk) {
  // A step of 0 would never end the loop. Five bytes with chunk 2 become 2, 2 and 1.
  chunk = std::max<std::size_t>(chunk, 1);
  for (std::size_t i = 0; i < bytes.size(); i += chunk) {
    Feed(bytes.substr(i, chunk));
  }
}

void FakeSerialPort::FeedIdle(std::size_t reads) {
  for (std::size_t i = 0; i < reads; ++i) {
    FScript.push_back({EntryKind::Idle, {}});
  }
}

void FakeSerialPort::FeedFailedRead(const std::string& bytes) {
  FScript.push_back({EntryKind::Failed, bytes});
}

void FakeSerialPort::FeedDelay(std::uint32_t milliseconds) {
  // A delay at the front makes Read idle, so one of 0 ms would still cost an idle Read.
  if (milliseconds > 0) {
    FScript.push_back({EntryKind::Delay, {}, 0, milliseconds});
  }
}

void FakeSerialPort::Pass(std::uint32_t milliseconds) {
  // Time moves only on the driven clock; without one, delays stay.
  if (FClock == nullptr) {
    return;
  }
  FClock->Advance(milliseconds);
  // With delays of 30 and 50 at the front, 40 ms remove the first and leave 40 of the second.
  while (milliseconds > 0 && !FScript.empty() && FScript.front().Kind == EntryKind::Delay) {
    Entry& e = FScript.front();
    const std::uint32_t passed = std::min(milliseconds, e.DelayMs);
    e.DelayMs -= passed;
    milliseconds -= passed;
    if (e.DelayMs == 0) {
      FScript.pop_front();
    }
  }
}

bool FakeSerialPort::WaitReadable(std::uint32_t timeoutMs) {
  Waits.push_back(timeoutMs);
  if (!FOpen) {
    return false;
  }
  std::uint32_t left = timeoutMs;
  while (!FScript.empty() && FScript.front().Kind == EntryKind::Delay) {
    // With 100 ms to wait and a delay of 30 before some bytes, the clock moves 30 and the result
    // is true; with 20 to wait it moves 20, leaves 10 and gives false. Without a clock the delay
    // stays, but left still shrinks, so the loop ends.
    const std::uint32_t step = std::min(left, FScript.front().DelayMs);
    Pass(step);
    left -= step;
    if (left == 0) {
      break;
    }
  }
  if (!FScript.empty() && FScript.front().Kind != EntryKind::Delay) {
    return true;
  }
  Pass(left);
  return false;
}

std::size_t FakeSerialPort::Pending() const {
  std::size_t n = 0;
  for (const Entry& e : FScript) {
    n += e.Bytes.size() - e.Taken;
  }
  return n;
}

void FakeSerialPort::DriveClock(FakeClock& clock, std::uint32_t perRead,
                                std::uint32_t perIdleRead) {
  // Only the address is kept, so the clock must outlive its use here or be dropped with
  // StopDrivingClock.
  FClock = &clock;
  FPerRead = perRead;
  FPerIdleRead = perIdleRead;
}

void FakeSerialPort::ClearRecords() {
  Journal.clear();
  Writes.clear();
  Wire.clear();
  OpenedNames.clear();
  Waits.clear();
  Opens = 0;
  Closes = 0;
  ReadCounts.clear();
}

bool FakeSerialPort::Open(const std::string& name) {
  OpenedNames.push_back(name);
  // Held exclusively: a second Open fails as it would for another opener.
  if (FailOpen || MissingPorts.count(name) != 0 || FOpen) {
    Journal.push_back("open-failed " + name);
    return false;
  }
  FOpen = true;
  ++Opens;
  Journal.push_back("open " + name);
  return true;
}

bool FakeSerialPort::GetSettings(TLineSettings& settings) {
  Journal.push_back("get-settings");
  if (!FOpen || FailGetSettings) {
    return false;
  }
  settings = InitialSettings;
  return true;
}

bool FakeSerialPort::SetSettings(const TLineSettings& settings) {
  Journal.push_back("set-settings");
  if (!FOpen || FailSetSettings) {
    return false;
  }
  AppliedSettings = settings;
  return true;
}

void FakeSerialPort::SetReadsReturnAtOnce() {
  Journal.push_back("reads-at-once");
  ReadsReturnAtOnce = true;
}

bool FakeSerialPort::Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) {
  ReadCounts.push_back(count);
  got = 0;
  bool ok = FOpen;
  if (FOpen && !FScript.empty() && FScript.front().Kind != EntryKind::Delay) {
    Entry& e = FScript.front();
    const std::size_t n = std::min(count, e.Bytes.size() - e.Taken);
    std::memcpy(buffer, e.Bytes.data() + e.Taken, n);
    e.Taken += n;
    got = n;
    ok = e.Kind != EntryKind::Failed;
    // Idle and failed entries last one Read, so bytes of a failed one beyond count are dropped.
    if (e.Kind != EntryKind::Bytes || e.Taken == e.Bytes.size()) {
      FScript.pop_front();
    }
  }
  // Time passes after the script is looked at, so bytes behind a delay that ends here come with
  // the next Read.
  Pass(FPerRead + (got == 0 ? FPerIdleRead : 0));
  return ok;
}

std::size_t FakeSerialPort::Write(const std::uint8_t* bytes, std::size_t count) {
  const std::string asked(reinterpret_cast<const char*>(bytes), count);
  Writes.push_back(asked);
  Journal.push_back((FOpen ? "write " : "write-closed ") + Hex(asked));
  if (!FOpen) {
    return 0;
  }
  std::size_t taken = std::min(count, WriteLimit);
  if (!FWriteLimits.empty()) {
    // The smallest limit wins: 10 bytes under a WriteLimit of 8 and a one-off 3 put 3 on Wire,
    // while Writes holds all 10.
    taken = std::min(taken, FWriteLimits.front());
    FWriteLimits.pop_front();
  }
  Wire.append(asked, 0, taken);
  return taken;
}

void FakeSerialPort::Close() {
  if (!FOpen) {
    return;
  }
  FOpen = false;
  ++Closes;
  Journal.push_back("close");
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (char c : bytes) {
    // Where char is signed, 0x90 would be negative and its shift would index before kDigits.
    const auto b = static_cast<unsigned char>(c);
    if (!text.empty()) {
      text += ' ';
    }
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}
