#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Writes text from a thread of its own through a bounded queue, so that
// whoever queues (an event loop that keeps a box safe) never waits on a file,
// a pipe or a terminal that does not take the bytes. When the queue is full,
// what is pushed is dropped and counted; what is queued is written whole and
// in order. The owner looks at the counters to see whether the writing goes
// on (Taken grows) or has stalled.
class TQueuedWriter {
public:
  // Writes all of text; 0 or an error number. Runs on the writer's thread;
  // one that can wait (a pipe) should give up, with any error, once
  // `abandoned` is set.
  using TWrite = std::function<int(const std::string& text, const std::atomic<bool>& abandoned)>;
  // Ends the writing (closes the file); 0 or an error number. Runs on the
  // writer's thread, last.
  using TClose = std::function<int()>;

  // limitBytes: what the queue holds at most before it drops. gather: how
  // long the thread lets text gather once some has come before it writes, so
  // that a line at a time does not wake it a line at a time.
  TQueuedWriter(TWrite write, std::size_t limitBytes, TClose close = {},
                std::chrono::milliseconds gather = std::chrono::milliseconds(0));
  // Finishes without waiting: the thread writes what is queued and ends on
  // its own.
  ~TQueuedWriter();
  TQueuedWriter(const TQueuedWriter&) = delete;
  TQueuedWriter& operator=(const TQueuedWriter&) = delete;

  // What a program that ends waits at most for the last text to go out.
  static constexpr std::chrono::milliseconds LastWaitMs{1000};

  // Queues text that stands for `lines` lines. False, with the lines counted
  // as dropped, if the queue is full; false too, and not counted, once a
  // write has failed or the writer is finishing.
  bool Push(std::string text, std::uint64_t lines = 1);

  // Lines dropped so far.
  std::uint64_t Dropped() const;
  // Bytes written so far: what progress is.
  std::uint64_t Taken() const;
  // Bytes queued and not yet written, including those being written.
  std::size_t Queued() const;
  // The first error of a write or of the close; 0 while there is none.
  int Error() const;
  // The thread has written everything, closed and ended (or has failed).
  bool Ended() const;

  // Waits at most `wait` until nothing is queued (or a write has failed);
  // true if so.
  bool WaitIdle(std::chrono::milliseconds wait) const;
  // Takes no more text; the thread writes what is queued, closes and ends.
  // Waits at most `wait` for that; true if it has ended.
  bool Finish(std::chrono::milliseconds wait);
  // Gives up what is queued: a write that can wait is told to stop, and the
  // thread ends on its own (a write that cannot be stopped holds it).
  void Abandon();

private:
  struct TShared;
  std::shared_ptr<TShared> FShared;
};
