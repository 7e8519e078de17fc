#include "SensorRecorder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The writer's own failures, beside the errno values.
constexpr int kRemoved = -1;   // the file was removed while recording
constexpr int kNothing = -2;   // a write took nothing and said no error
constexpr int kAbandoned = -3; // given up: the file took nothing for too long

std::string ErrorText(int error) {
  switch (error) {
  case kRemoved:
    return "the file was removed.";
  case kNothing:
    return "nothing was written.";
  case kAbandoned:
    return "the file took nothing.";
  default:
    return std::string(std::strerror(error)) + ".";
  }
}

// All of text to the file, on the writer's thread. Non-blocking, so that a
// pipe that nobody reads is waited on only until the writer gives up.
int WriteToFile(int fd, const std::string& text, const std::atomic<bool>& abandoned) {
  std::size_t done = 0;
  while (done < text.size()) {
    if (abandoned) {
      return kAbandoned;
    }
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd ready {
        fd, POLLOUT, 0
      };
      ::poll(&ready, 1, 200); // ms: how soon an abandoned writer notices
      continue;
    }
    return n < 0 ? errno : kNothing;
  }
  // Lines written to a file that has been removed would be lost unseen.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
    return kRemoved;
  }
  return 0;
}

} // namespace

std::string CsvLine(std::uint32_t ms, const TSensorReading& reading) {
  TSensorSnapshot snapshot;
  snapshot.TimeMs = ms;
  snapshot.Values = reading.Value;
  snapshot.Touch = reading.Flag;
  snapshot.Phases = reading.Phase;
  snapshot.Counts = reading.Count;
  snapshot.StopBit = reading.StopBit;
  return CsvLine(snapshot);
}

TSensorRecorder::~TSensorRecorder() {
  Stop();
  // The box is off by the time the window goes: what is on its way may be
  // written, for a while.
  if (FClosing) {
    FClosing->Finish(TQueuedWriter::LastWaitMs);
  }
}

bool TSensorRecorder::Start(const std::string& path, std::uint32_t now) {
  Stop();
  FError.clear();
  FDropped = 0;
  FPath = path;
  FLines = 0;
  // Non-blocking: a pipe with no reader fails at once instead of holding
  // the window, and one that nobody reads holds the writer only until it
  // gives up.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    FError = "Could not create " + path + ": " + std::strerror(errno) + ".";
    return false;
  }
  // The writer's thread has it from now on; it waits on nothing else.
  FWriter = std::make_unique<TQueuedWriter>(
      [fd](const std::string& text, const std::atomic<bool>& abandoned) {
        return WriteToFile(fd, text, abandoned);
      },
      QueueBytes, [fd] { return ::close(fd) == 0 || errno == EINTR ? 0 : errno; });
  FRecording = true;
  FStart = now;
  FLastFlush = now;
  FProgressAt = now;
  FTakenSeen = 0;
  FPending = CsvHeader();
  FPendingLines = 0;
  Hand();
  if (FWriter->WaitIdle(StartWait) && FWriter->Error() != 0) {
    FError = "Could not create " + path + ": " + ErrorText(FWriter->Error());
    End();
    return false;
  }
  return true;
}

void TSensorRecorder::Record(const TSensorReading& reading, std::uint32_t now) {
  if (!Recording()) {
    return;
  }
  FPending += CsvLine(now - FStart, reading);
  ++FPendingLines;
  ++FLines;
  Tick(now);
}

void TSensorRecorder::Tick(std::uint32_t now) {
  if (FClosing && FClosing->Ended()) {
    const int error = FClosing->Error();
    FClosing.reset();
    // The last lines may only fail here, on a file system that writes late;
    // a recording that failed has said why already.
    if (error != 0 && !Recording() && FError.empty()) {
      Fail(ErrorText(error));
    }
  }
  if (!Recording()) {
    return;
  }
  if (now - FLastFlush >= FlushMs) {
    FLastFlush = now;
    Hand();
  }
  Check(now);
}

void TSensorRecorder::Hand() {
  if (FPending.empty()) {
    return;
  }
  FWriter->Push(std::move(FPending), FPendingLines);
  FPending.clear();
  FPendingLines = 0;
}

bool TSensorRecorder::Check(std::uint32_t now) {
  if (const int error = FWriter->Error(); error != 0) {
    End();
    Fail(ErrorText(error));
    return false;
  }
  const std::uint64_t taken = FWriter->Taken();
  if (taken != FTakenSeen || FWriter->Queued() == 0) {
    FTakenSeen = taken;
    FProgressAt = now;
  } else if (now - FProgressAt >= StallMs) {
    const std::uint64_t dropped = Dropped();
    FWriter->Abandon();
    End();
    Fail("the file took nothing for " + std::to_string(StallMs / 1000) + " s" +
         (dropped > 0 ? "; " + std::to_string(dropped) + " lines dropped." : "."));
    return false;
  }
  return true;
}

void TSensorRecorder::Stop() {
  if (!Recording()) {
    return;
  }
  Hand();
  if (Check(FProgressAt)) {
    End();
  }
}

bool TSensorRecorder::Settle(std::chrono::milliseconds wait) const {
  const TQueuedWriter* writer = FWriter ? FWriter.get() : FClosing.get();
  return writer == nullptr || writer->WaitIdle(wait);
}

std::uint64_t TSensorRecorder::Dropped() const {
  return FWriter ? FWriter->Dropped() : FDropped;
}

void TSensorRecorder::Fail(const std::string& reason) {
  FError = "Recording to " + FPath + " stopped: " + reason;
  if (OnFailed) {
    OnFailed(FError);
  }
}

// Ends the recording; the writer finishes the file on its own.
void TSensorRecorder::End() {
  FRecording = false;
  FPending.clear();
  FPendingLines = 0;
  if (FWriter) {
    FDropped = FWriter->Dropped();
    FWriter->Finish(std::chrono::milliseconds(0));
    FClosing = std::move(FWriter);
  }
}
