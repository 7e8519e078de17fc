#include "SensorRecorder.h"

TSensorRecorder::~TSensorRecorder() {
  Stop();
}

bool TSensorRecorder::Start(const std::string& path, std::uint32_t now) {
  Stop();
  FError.clear();
  FPath = path;
  FLines = 0;
  // A pipe with no reader fails at once instead of holding the window.
  std::string why;
  if (!FFile.Create(path, why)) {
    FError = "Could not create " + path + ": " + why;
    return false;
  }
  FStart = now;
  FLastFlush = now;
  FPending = CsvHeader();
  if (!WriteOut()) {
    FError = "Could not create " + path + ": " + FError;
    return false;
  }
  return true;
}

void TSensorRecorder::Record(const TSensorReading& reading, std::uint32_t now) {
  if (!Recording()) {
    return;
  }
  FPending += CsvLine(now - FStart, reading);
  ++FLines;
  Tick(now);
}

void TSensorRecorder::Tick(std::uint32_t now) {
  if (Recording() && now - FLastFlush >= FlushMs) {
    FLastFlush = now;
    if (!WriteOut()) {
      Fail(FError);
    }
  }
}

void TSensorRecorder::Stop() {
  if (!Recording()) {
    return;
  }
  if (!WriteOut()) {
    Fail(FError);
    return;
  }
  // The last lines may only fail here, on a file system that writes late.
  if (!Close()) {
    Fail(FError);
  }
}

bool TSensorRecorder::WriteOut() {
  if (!FFile.WriteAll(FPending, FError)) {
    Close();
    return false;
  }
  FPending.clear();
  return true;
}

void TSensorRecorder::Fail(const std::string& reason) {
  FError = "Recording to " + FPath + " stopped: " + reason;
  if (OnFailed) {
    OnFailed(FError);
  }
}

bool TSensorRecorder::Close() {
  FPending.clear();
  return FFile.Close(FError);
}
