#pragma once

#include "LD70909.h"
#include "SensorReading.h"

#include <array>
#include <cstdint>
#include <deque>

// What the link reported since the panel last connected.
struct TFrameCounters {
  std::uint64_t Good = 0;           // frames accepted and decoded
  std::uint64_t Checksum = 0;       // code 3
  std::uint64_t Framing = 0;        // code 4
  std::uint64_t StopBitChanges = 0; // code 5

  bool operator==(const TFrameCounters&) const = default;
};

// One point of the rolling plot: what the inputs read from Tick on.
struct TSensorSample {
  std::uint32_t Tick = 0;
  std::array<std::int32_t, 8> Value{};
  std::array<std::int32_t, 8> Count{};
  // Whether the line from the sample before runs on to this one; false for
  // the first sample after connecting, so a plot leaves the time between
  // connections empty.
  bool Joined = false;
};

// The sensor window's state, fed from the panel's link events: the last
// reading, the counters since connecting and the last HistoryMs of samples.
// The reading and the history survive a reconnection, as the link's own
// decoded state does; the counters start again.
class TSensorModel {
public:
  static constexpr std::uint32_t HistoryMs = 30000;

  void Connected();
  // The last reading stays; the plot's line holds it up to `tick`.
  void Disconnected(std::uint32_t tick);
  void Data(const TSensorReading& reading, std::uint32_t tick);
  // Counts checksum, framing and stop-bit reports; other codes are not about
  // frames and count nothing.
  void Error(std::uint8_t code);
  // Drops the samples that are older than HistoryMs at `now`.
  void Expire(std::uint32_t now);

  bool IsConnected() const { return FConnected; }
  const TSensorReading& Reading() const { return FReading; }
  const TFrameCounters& Counters() const { return FCounters; }
  // When the last frame came.
  std::uint32_t DataTick() const { return FDataTick; }
  // Oldest first.
  const std::deque<TSensorSample>& History() const { return FHistory; }
  // Moves on at every change, so a view can tell whether to repaint.
  std::uint64_t Revision() const { return FRevision; }

private:
  bool FConnected = false;
  bool FJoinNext = false;
  TSensorReading FReading;
  TFrameCounters FCounters;
  std::deque<TSensorSample> FHistory;
  std::uint64_t FRevision = 0;
  std::uint32_t FDataTick = 0;
};
