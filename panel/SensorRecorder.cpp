#include "SensorRecorder.h"

namespace {

// The writer's failures: the file's own words are in its Why.
constexpr int kFileFailed = -1;
constexpr int kAbandoned = -3; // given up: the file took nothing for too long

} // namespace

std::string TSensorRecorder::ErrorText(int error, const TFile* file) const {
  if (error == kAbandoned) {
    return "the file took nothing.";
  }
  // Written by the writer's thread before it reported the error.
  return file != nullptr && !file->Why.empty() ? file->Why : "nothing was written.";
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
  // A pipe with no reader fails at once instead of holding the window, and
  // one that nobody reads holds the writer only until it gives up.
  auto file = std::make_shared<TFile>();
  std::string why;
  if (!file->Output.Create(path, why)) {
    FError = "Could not create " + path + ": " + why;
    return false;
  }
  // The writer's thread has it from now on; it waits on nothing else.
  FFile = file;
  FWriter = std::make_unique<TQueuedWriter>(
      [file](const std::string& text, const std::atomic<bool>& abandoned) {
        if (file->Output.WriteAll(text, file->Why, &abandoned)) {
          return 0;
        }
        return abandoned ? kAbandoned : kFileFailed;
      },
      QueueBytes, [file] { return file->Output.Close(file->Why) ? 0 : kFileFailed; });
  FRecording = true;
  FStart = now;
  FLastFlush = now;
  FProgressAt = now;
  FTakenSeen = 0;
  FPending = CsvHeader();
  FPendingLines = 0;
  Hand();
  if (FWriter->WaitIdle(StartWait) && FWriter->Error() != 0) {
    FError = "Could not create " + path + ": " + ErrorText(FWriter->Error(), FFile.get());
    End();
    return false;
  }
  return true;
}

void TSensorRecorder::Record(const TSensorReading& reading, std::uint32_t now) {
  if (!Recording()) {
    return;
  }
  // A frame dated a little before the recording began counts from its start.
  const auto since = static_cast<std::int32_t>(now - FStart);
  FPending += CsvLine(since > 0 ? static_cast<std::uint32_t>(since) : 0, reading);
  ++FPendingLines;
  ++FLines;
  Tick(now);
}

void TSensorRecorder::Tick(std::uint32_t now) {
  if (FClosing && FClosing->Ended()) {
    const int error = FClosing->Error();
    const std::string text = ErrorText(error, FClosingFile.get());
    FClosing.reset();
    FClosingFile.reset();
    // The last lines may only fail here, on a file system that writes late;
    // a recording that failed has said why already.
    if (error != 0 && !Recording() && FError.empty()) {
      Fail(text);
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
    const std::string text = ErrorText(error, FFile.get());
    End();
    Fail(text);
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
  // The reason may be FError itself; the new text is complete before it is assigned.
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
    FClosingFile = std::move(FFile);
  }
}
