#include "SensorRecorder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
}

namespace {

// Opens path for writing without ever following a link: a new file is
// created, an existing one replaced only when it is a regular file of the
// user's own with no other name. -1 with the reason otherwise.
int OpenRecordFile(const std::string& path, std::string& why) {
  // Non-blocking only for the open: a pipe with no reader fails at once
  // instead of holding the window.
  constexpr int Flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  int fd = ::open(path.c_str(), Flags | O_CREAT | O_EXCL, 0666);
  if (fd >= 0 || errno != EEXIST) {
    if (fd < 0) {
      why = std::string(std::strerror(errno)) + ".";
    }
    return fd;
  }
  // Looked at before it is opened, so that nothing but a file is.
  struct stat found {};
  if (::lstat(path.c_str(), &found) != 0) {
    why = std::string(std::strerror(errno)) + ".";
    return -1;
  }
  if (S_ISLNK(found.st_mode)) {
    why = "it is a symbolic link, and a recording is never written through one. Choose another "
          "name.";
    return -1;
  }
  if (!S_ISREG(found.st_mode)) {
    why = "it is not a regular file. Choose another name.";
    return -1;
  }
  fd = ::open(path.c_str(), Flags);
  if (fd < 0) {
    why = std::string(errno == ELOOP ? "it is a symbolic link, and a recording is never written "
                                       "through one"
                                     : std::strerror(errno)) +
          ". Choose another name.";
    return -1;
  }
  // What was opened is what was looked at, and still replaceable.
  struct stat opened {};
  const auto refuse = [&fd, &why](const std::string& reason) {
    ::close(fd);
    fd = -1;
    why = reason;
    return -1;
  };
  if (::fstat(fd, &opened) != 0 || opened.st_dev != found.st_dev || opened.st_ino != found.st_ino ||
      !S_ISREG(opened.st_mode)) {
    return refuse("it changed while it was being opened. Choose another name.");
  }
  if (opened.st_uid != ::geteuid()) {
    return refuse("it belongs to another user, so it is not replaced. Choose another name.");
  }
  if (opened.st_nlink != 1) {
    return refuse("it has other names (hard links), which replacing it would empty too. Choose "
                  "another name.");
  }
  if (::ftruncate(fd, 0) != 0) {
    return refuse(std::string(std::strerror(errno)) + ".");
  }
  return fd;
}

} // namespace

bool TSensorRecorder::Start(const std::string& path, std::uint32_t now) {
  Stop();
  FError.clear();
  FPath = path;
  FLines = 0;
  std::string why;
  const int fd = OpenRecordFile(path, why);
  if (fd < 0) {
    FError = "Could not create " + path + ": " + why;
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  FFd = fd;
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
    FError = std::string(std::strerror(errno)) + ".";
    Fail(FError);
  }
}

bool TSensorRecorder::WriteOut() {
  std::size_t done = 0;
  while (done < FPending.size()) {
    const ssize_t n = ::write(FFd, FPending.data() + done, FPending.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      FError = std::string(n < 0 ? std::strerror(errno) : "nothing was written") + ".";
      Close();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  FPending.clear();
  // Lines written to a file that has been removed would be lost unseen.
  struct stat st {};
  if (::fstat(FFd, &st) == 0 && st.st_nlink == 0) {
    FError = "the file was removed.";
    Close();
    return false;
  }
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
  if (FFd < 0) {
    return true;
  }
  const int fd = FFd;
  FFd = -1;
  return ::close(fd) == 0 || errno == EINTR;
}
