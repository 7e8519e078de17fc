#pragma once

#include <atomic>
#include <string>

// A file written from start to end, as a recording is, through the system's
// own calls. The reasons it gives are the system's words with a full stop.
// Paths are UTF-8. While open, the file cannot be deleted or renamed (no
// delete sharing): Windows tells whoever tries that it is in use, so no line
// is written to a file without a name.
class TOutputFile {
public:
  TOutputFile() = default;
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Creates or empties the file at path for writing; a pipe with no reader
  // fails at once. On failure returns false and says why.
  bool Create(const std::string& path, std::string& why);
  // Writes all of data. giveUp, once set, fails the write with "the file
  // took nothing." before its next piece (a piece being written is not
  // interrupted). On failure closes the file and says why.
  bool WriteAll(const std::string& data, std::string& why,
                const std::atomic<bool>* giveUp = nullptr);
  // False, with why, when the system reports that the last writes failed.
  bool Close(std::string& why);

  bool IsOpen() const { return FHandle != nullptr; }

private:
  void* FHandle = nullptr;
};
