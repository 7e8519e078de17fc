#pragma once

#include "SerialPort.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

class FakeClock;

// A serial port played by the test.
//
// Reads follow a script of entries, each consumed by Read calls in order:
//  - a chunk of bytes: one Read returns at most `count` bytes of it, so a
//    chunk larger than the read spreads over several Reads;
//  - an idle read: one Read that returns true with no byte;
//  - a failed read: one Read that returns false (optionally handing over
//    bytes anyway, for a port that breaks its contract);
//  - a delay: nothing arrives for so many milliseconds of the clock given
//    to DriveClock; Reads meanwhile are idle.
// Once the script is empty every Read is idle. A closed port reads nothing
// and leaves the script alone.
//
// WaitReadable returns true at once while a byte, idle read or failed read
// is next in the script; otherwise it waits out the delay or, with nothing
// scripted, its whole time-out, on the driven clock, and returns whether
// something came meanwhile.
//
// Every call is written to Journal ("open COM1", "get-settings",
// "set-settings", "reads-at-once", "write 90 FF", "close"), where a test can
// Note() its own events to check the order across the port and the link.
class FakeSerialPort : public TSerialPort {
public:
  // --- What the peer sends ---
  void Feed(const std::string& bytes);
  // The bytes as chunks of at most `chunk` bytes each.
  void FeedChunked(const std::string& bytes, std::size_t chunk);
  void FeedIdle(std::size_t reads = 1);
  void FeedFailedRead(const std::string& bytes = {});
  void FeedDelay(std::uint32_t milliseconds);
  // Scripted bytes not yet read.
  std::size_t Pending() const;
  void ClearScript() { FScript.clear(); }

  // Advances `clock` on each Read: by `perRead` ms on every Read, plus
  // `perIdleRead` on one that hands over no byte. A busy loop that waits on the
  // clock then ends once the script runs dry.
  void DriveClock(FakeClock& clock, std::uint32_t perRead, std::uint32_t perIdleRead);
  void StopDrivingClock() { FClock = nullptr; }

  // --- Failures ---
  bool FailOpen = false;
  std::set<std::string> MissingPorts; // names whose Open fails
  bool FailGetSettings = false;
  bool FailSetSettings = false;
  // The next Write takes only this many bytes (one entry per Write).
  void LimitNextWrite(std::size_t accepted) { FWriteLimits.push_back(accepted); }
  // Every Write takes at most this many bytes, after the one-off limits.
  std::size_t WriteLimit = static_cast<std::size_t>(-1);

  // --- Records ---
  std::vector<std::string> Journal;
  void Note(const std::string& entry) { Journal.push_back(entry); }
  // The bytes of every Write call as asked, one string per call.
  std::vector<std::string> Writes;
  // The bytes the port took, concatenated.
  std::string Wire;
  // Every name passed to Open, whether it opened or not.
  std::vector<std::string> OpenedNames;
  std::size_t Opens = 0;               // successful Opens
  std::size_t Closes = 0;              // Close calls that closed an open port
  std::vector<std::size_t> ReadCounts; // `count` of every Read call
  std::vector<std::uint32_t> Waits;    // time-out of every WaitReadable call
  TLineSettings InitialSettings{1200, 7, 2, 2};
  TLineSettings AppliedSettings{};
  bool ReadsReturnAtOnce = false;
  bool IsOpen() const { return FOpen; }
  void ClearRecords();

  // --- TSerialPort ---
  bool Open(const std::string& name) override;
  bool GetSettings(TLineSettings& settings) override;
  bool SetSettings(const TLineSettings& settings) override;
  void SetReadsReturnAtOnce() override;
  bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override;
  bool WaitReadable(std::uint32_t timeoutMs) override;
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
  void Close() override;

private:
  enum class EntryKind { Bytes, Idle, Failed, Delay };
  struct Entry {
    EntryKind Kind;
    std::string Bytes;
    std::size_t Taken = 0;
    std::uint32_t DelayMs = 0;
  };
  void Pass(std::uint32_t milliseconds);

  std::deque<Entry> FScript;
  std::deque<std::size_t> FWriteLimits;
  FakeClock* FClock = nullptr;
  std::uint32_t FPerRead = 0;
  std::uint32_t FPerIdleRead = 0;
  bool FOpen = false;
};

// A fake port that says to wait on whatever the test gives it.
class TOfferingPort : public FakeSerialPort {
public:
  explicit TOfferingPort(TReadiness offer) : FOffer(offer) {}
  TReadiness Readiness() const override { return FOffer; }

private:
  TReadiness FOffer;
};

// Bytes as upper-case two-digit hex separated by spaces: "90 FF".
std::string Hex(const std::string& bytes);
