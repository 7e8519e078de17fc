#pragma once

#include "OutputFile.h"
#include "QueuedWriter.h"
#include "SensorLines.h"
#include "SensorModel.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Writes one CSV line per decoded frame to a file. Lines are gathered and
// handed to a writer thread at least every FlushMs, on the next Record or
// Tick, so a crash of the program loses at most that much. The caller's
// thread never waits on the file: while the file takes nothing (a pipe that
// nobody reads, a hung network file system) the writer's queue fills, later
// lines are dropped and counted (Dropped), and after StallMs without
// progress the recording stops. A failed write, or the file being removed,
// ends the recording too: the file is closed and OnFailed says why, on a Tick
// after the writer has found it. It knows nothing of the link, so a failure
// cannot reach the connection.
class TSensorRecorder {
public:
  static constexpr std::uint32_t FlushMs = 500;
  // What the writer's queue holds before lines are dropped: about 16 s of
  // frames at 50 a second.
  static constexpr std::size_t QueueBytes = 64 * 1024;
  // How long the file may take nothing while lines wait before the
  // recording stops.
  static constexpr std::uint32_t StallMs = 30000;
  // How long Start waits for the header to be written, so that a file that
  // takes nothing at all is said at once.
  static constexpr std::chrono::milliseconds StartWait{100};

  TSensorRecorder() = default;
  ~TSensorRecorder();
  TSensorRecorder(const TSensorRecorder&) = delete;
  TSensorRecorder& operator=(const TSensorRecorder&) = delete;

  // Creates the file, or empties it, and writes the header at once. It never
  // writes through a symbolic link, and replaces only a regular file that
  // belongs to the user and has no other name: the caller has asked before
  // (the file dialog does). On failure returns false and Error() says why;
  // any recording before is stopped first.
  bool Start(const std::string& path, std::uint32_t now);
  // `now`: when the frame came, which may be a little before the call.
  void Record(const TSensorReading& reading, std::uint32_t now);
  // Writes out what is gathered if it is due; call it at least every FlushMs.
  void Tick(std::uint32_t now);
  // Hands what is gathered to the writer, which writes it and closes the
  // file on its own; a failure it meets is reported on a later Tick.
  void Stop();
  // Waits at most `wait` until the writer has written all it was given (or
  // failed): a test's way to see the file settle.
  bool Settle(std::chrono::milliseconds wait) const;

  bool Recording() const { return FRecording; }
  const std::string& Path() const { return FPath; }
  // Lines recorded, those dropped not counted.
  std::uint64_t Lines() const { return FLines - Dropped(); }
  // Lines dropped because the file did not take them in time.
  std::uint64_t Dropped() const;
  // Why the last recording could not start or had to stop; empty if it did not.
  const std::string& Error() const { return FError; }

  // Raised once when a write fails and the recording stops, with Error().
  std::function<void(const std::string& message)> OnFailed;

private:
  void Hand();
  // Reports what the writer met, or a stall; true if the recording goes on.
  bool Check(std::uint32_t now);
  void Fail(const std::string& message);
  void End();

  // The file and, once a write or the close has failed, why: the writer's
  // thread has both while it runs.
  struct TFile {
    TOutputFile Output;
    std::string Why;
  };
  std::string ErrorText(int error, const TFile* file) const;

  bool FRecording = false;
  std::unique_ptr<TQueuedWriter> FWriter;
  std::shared_ptr<TFile> FFile;
  // A stopped recording's writer, finishing on its own, and its file.
  std::unique_ptr<TQueuedWriter> FClosing;
  std::shared_ptr<TFile> FClosingFile;
  std::string FPath;
  std::string FPending;
  std::uint64_t FPendingLines = 0;
  std::uint32_t FStart = 0;
  std::uint32_t FLastFlush = 0;
  std::uint64_t FLines = 0;
  std::uint64_t FDropped = 0; // by the writer of the recording that ended
  std::uint64_t FTakenSeen = 0;
  std::uint32_t FProgressAt = 0;
  std::string FError;
};
