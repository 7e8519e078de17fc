/*
 * Text goes from any caller to one detached thread: Push queues it under the lock, Run takes the
 * whole queue as one string and writes it with the lock released. A single condition variable
 * serves both directions, waking the thread for text or an ending and waking WaitIdle and Finish
 * for progress. Once Finishing is set or a write has failed, Push takes nothing more, and Run
 * leaves its loop, closes and sets Ended last.
 */
#include "QueuedWriter.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Shared by the owner and the thread. Lock guards the fields that change, while Taken and
// Abandoned are atomic because they are also read without it.
struct TQueuedWriter::TShared {
  TWrite Write;
  TClose Close;
  std::size_t Limit;
  std::chrono::milliseconds Gather{0};

  mutable std::mutex Lock;
  mutable std::condition_variable Changed;
  std::deque<std::string> Queue;
  std::size_t QueuedBytes = 0; // the queue's and the text being written
  bool Finishing = false;
  bool Idle = false; // the thread waits for text: a push wakes it
  bool Ended = false;
  int Error = 0;
  std::uint64_t Dropped = 0;
  std::atomic<std::uint64_t> Taken{0};
  std::atomic<bool> Abandoned{false};

  void Run() {
    std::unique_lock lock(Lock);
    for (;;) {
      Idle = true;
      Changed.wait(lock, [this] { return !Queue.empty() || Finishing || Abandoned; });
      Idle = false;
      // A push does not cut this wait short, as the predicate looks only at the two ways of
      // ending.
      if (Gather.count() > 0 && !Finishing && !Abandoned)
        Changed.wait_for(lock, Gather, [this] { return Finishing || Abandoned; });
      if (Abandoned || Error != 0 || (Queue.empty() && Finishing))
        break;
      // Everything queued in one write.
      std::string text;
      while (!Queue.empty()) {
        text += Queue.front();
        Queue.pop_front();
      }
      // Push must not wait on a slow write, so the lock is released for it.
      lock.unlock();
      const int error = Write(text, Abandoned);
      lock.lock();
      // Subtracted only after the write, so text in progress still counts against Limit and keeps
      // WaitIdle waiting.
      QueuedBytes -= text.size();
      if (error != 0) {
        Error = error;
        break;
      }
      Taken += text.size();
      Changed.notify_all();
    }
    lock.unlock();
    // Runs after a failed or abandoned write too; its error is kept only if no write failed
    // before.
    const int closed = Close ? Close() : 0;
    lock.lock();
    if (Error == 0)
      Error = closed;
    Ended = true;
    Changed.notify_all();
  }
};

TQueuedWriter::TQueuedWriter(TWrite write, std::size_t limitBytes, TClose close,
                             std::chrono::milliseconds gather)
    : FShared(std::make_shared<TShared>()) {
  FShared->Write = std::move(write);
  FShared->Close = std::move(close);
  FShared->Limit = limitBytes;
  FShared->Gather = gather;
  // The thread holds the state, so that a write that never returns may
  // outlive this object.
  std::thread([shared = FShared] { shared->Run(); }).detach();
}

TQueuedWriter::~TQueuedWriter() {
  // The thread may still call the write and close functions after this returns, so whatever they
  // refer to must live that long.
  Finish(std::chrono::milliseconds(0));
}

bool TQueuedWriter::Push(std::string text, std::uint64_t lines) {
  std::lock_guard lock(FShared->Lock);
  TShared& s = *FShared;
  if (s.Finishing || s.Error != 0)
    return false;
  // Tested before the text is added, so the last one may overshoot: with a limit of 100 and 99
  // queued, 50 more bytes are taken, making 149, and the next push is dropped.
  if (s.QueuedBytes >= s.Limit) {
    s.Dropped += lines;
    return false;
  }
  s.QueuedBytes += text.size();
  s.Queue.push_back(std::move(text));
  // Only a thread that waits for text needs waking; one that gathers or
  // writes takes this with the rest.
  if (s.Idle)
    s.Changed.notify_all();
  return true;
}

std::uint64_t TQueuedWriter::Dropped() const {
  std::lock_guard lock(FShared->Lock);
  return FShared->Dropped;
}

std::uint64_t TQueuedWriter::Taken() const {
  return FShared->Taken;
}

std::size_t TQueuedWriter::Queued() const {
  std::lock_guard lock(FShared->Lock);
  return FShared->QueuedBytes;
}

int TQueuedWriter::Error() const {
  std::lock_guard lock(FShared->Lock);
  return FShared->Error;
}

bool TQueuedWriter::Ended() const {
  std::lock_guard lock(FShared->Lock);
  return FShared->Ended;
}

bool TQueuedWriter::WaitIdle(std::chrono::milliseconds wait) const {
  std::unique_lock lock(FShared->Lock);
  // An abandoned or failed queue may never reach 0 bytes, hence the other two conditions.
  return FShared->Changed.wait_for(lock, wait, [this] {
    return FShared->QueuedBytes == 0 || FShared->Error != 0 || FShared->Ended;
  });
}

bool TQueuedWriter::Finish(std::chrono::milliseconds wait) {
  std::unique_lock lock(FShared->Lock);
  FShared->Finishing = true;
  FShared->Changed.notify_all();
  return FShared->Changed.wait_for(lock, wait, [this] { return FShared->Ended; });
}

void TQueuedWriter::Abandon() {
  std::lock_guard lock(FShared->Lock);
  FShared->Finishing = true;
  FShared->Abandoned = true;
  FShared->Changed.notify_all();
}
