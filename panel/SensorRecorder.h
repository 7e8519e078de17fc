#pragma once

#include "OutputFile.h"
#include "SensorLines.h"
#include "SensorModel.h"

#include <cstdint>
#include <functional>
#include <string>

// Writes one CSV line per decoded frame to a file. Lines are gathered and
// written out at least every FlushMs, on the next Record or Tick, so a crash
// of the program loses at most that much. A failed write, or the file being
// removed, ends the recording: the file is closed and OnFailed says why. It
// knows nothing of the link, so a failure cannot reach the connection.
class TSensorRecorder {
public:
  static constexpr std::uint32_t FlushMs = 500;

  TSensorRecorder() = default;
  ~TSensorRecorder();
  TSensorRecorder(const TSensorRecorder&) = delete;
  TSensorRecorder& operator=(const TSensorRecorder&) = delete;

  // Creates or empties the file and writes the header at once. On failure
  // returns false and Error() says why; any recording before is stopped first.
  bool Start(const std::string& path, std::uint32_t now);
  void Record(const TSensorReading& reading, std::uint32_t now);
  // Writes out what is gathered if it is due; call it at least every FlushMs.
  void Tick(std::uint32_t now);
  // Writes out what is gathered and closes the file. A failure here is
  // reported as in Record.
  void Stop();

  bool Recording() const { return FFile.IsOpen(); }
  const std::string& Path() const { return FPath; }
  std::uint64_t Lines() const { return FLines; }
  // Why the last recording could not start or had to stop; empty if it did not.
  const std::string& Error() const { return FError; }

  // Raised once when a write fails and the recording stops, with Error().
  std::function<void(const std::string& message)> OnFailed;

private:
  bool WriteOut();
  void Fail(const std::string& message);
  bool Close();

  TOutputFile FFile;
  std::string FPath;
  std::string FPending;
  std::uint32_t FStart = 0;
  std::uint32_t FLastFlush = 0;
  std::uint64_t FLines = 0;
  std::string FError;
};
