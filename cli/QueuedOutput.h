#pragma once

#include "QueuedWriter.h"

#include <chrono>
#include <cstdint>
#include <string>

// Writes all of text to the descriptor, waiting as long as it takes; 0, or
// the errno of the failure (EPIPE where the reader has gone).
int WriteAll(int fd, const std::string& text);

// Standard output or error written from a thread of its own, so that a
// reader that does not read (watch | sleep 600) never holds the loop that
// drives the box: what does not fit in the queue is dropped and counted.
class TQueuedOutput {
public:
  // About half a minute of the box's frames as JSON lines.
  static constexpr std::size_t QueueBytes = 256 * 1024;
  // Lines gather this long before they go out together: 50 a second then
  // wake the writer ten times a second, not fifty.
  static constexpr std::chrono::milliseconds GatherMs{100};

  explicit TQueuedOutput(int fd);

  // Queues text; 0, or the errno of a write that has failed before. Text
  // dropped because the reader is behind is no failure.
  int Print(const std::string& text);
  // Texts dropped so far.
  std::uint64_t Dropped() const { return FWriter.Dropped(); }
  // Waits at most TQueuedWriter::LastWaitMs for what is queued to go out.
  bool Finish();

private:
  TQueuedWriter FWriter;
};
