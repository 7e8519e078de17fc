/*
 * Keeps the last reading, frame counters and a tick-ordered sample history, with FJoinNext
 * carrying from one event to the next whether the plot's line runs on.
 */
#include "SensorModel.h"

void TSensorModel::Connected() {
  FConnected = true;
  FJoinNext = false;
  FCounters = {};
  ++FRevision;
}

void TSensorModel::Disconnected(std::uint32_t tick) {
  // Repeats the last sample at the closing tick so its line extends that far. Without data since
  // connecting, FJoinNext is false and nothing is added.
  if (FConnected && FJoinNext && !FHistory.empty()) {
    TSensorSample last = FHistory.back();
    last.Tick = tick;
    last.Joined = true;
    FHistory.push_back(last);
  }
  FConnected = false;
  FJoinNext = false;
  ++FRevision;
}

void TSensorModel::Data(const TSensorReading& reading, std::uint32_t tick) {
  FReading = reading;
  FDataTick = tick;
  ++FCounters.Good;
  FHistory.push_back({tick, reading.Value, reading.Count, FJoinNext});
  FJoinNext = true;
  Expire(tick);
  ++FRevision;
}

void TSensorModel::Error(std::uint8_t code) {
  switch (code) {
  case ecChecksum:
    ++FCounters.Checksum;
    break;
  case ecSync:
    ++FCounters.Framing;
    break;
  case ecStopped:
    ++FCounters.StopBitChanges;
    break;
  default:
    return;
  }
  ++FRevision;
}

// Unsigned subtraction survives tick wraparound: now 5 and Tick 4294967291 give an age of 10.
void TSensorModel::Expire(std::uint32_t now) {
  // A sample stays while the next one, which ends its line, is still in view.
  while (FHistory.size() > 1 && now - FHistory[1].Tick >= HistoryMs) {
    FHistory.pop_front();
  }
  if (FHistory.size() == 1 && now - FHistory.front().Tick > HistoryMs && !FConnected) {
    FHistory.pop_front();
  }
}
