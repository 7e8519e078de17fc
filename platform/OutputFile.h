#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// A file written from start to end, as a recording is, through the system's
// own calls; each system's in its folder. The reasons it gives are the
// system's words with a full stop. Paths are UTF-8.
//
// On Linux it never writes through a symbolic link, and replaces only a
// regular file that belongs to the user and has no other name (the caller
// has asked before: the window's file dialog does); a pipe of the user's own
// that a program reads is written into as it is. On Windows the file cannot
// be deleted or renamed while open (no delete sharing): Windows tells
// whoever tries that it is in use, so no line is written to a file without
// a name.
class TOutputFile {
public:
  TOutputFile() = default;
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Creates the file at path for writing, or empties it; a pipe with no
  // reader fails at once instead of blocking. On failure returns false and
  // says why.
  bool Create(const std::string& path, std::string& why);
  // Writes all of data, then, where the system can tell, checks that the
  // file still has a name: lines written to a file that has been removed
  // would be lost unseen. What the file does not take at once (a pipe
  // nobody reads) is waited for until giveUp is set, which fails the write
  // with "the file took nothing." (on Windows before its next piece). On
  // failure closes the file and says why.
  bool WriteAll(const std::string& data, std::string& why,
                const std::atomic<bool>* giveUp = nullptr);
  // False, with why, when the system reports that the last writes failed.
  bool Close(std::string& why);

  bool IsOpen() const { return FHandle != Closed; }

private:
  // The descriptor or the HANDLE; INVALID_HANDLE_VALUE is -1 too.
  static constexpr std::intptr_t Closed = -1;
  std::intptr_t FHandle = Closed;
};
