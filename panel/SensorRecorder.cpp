#include "SensorRecorder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TSensorRecorder::~TSensorRecorder() {
  Stop();
}

bool TSensorRecorder::Start(const std::string& path, std::uint32_t now) {
  Stop();
  FError.clear();
  FPath = path;
  FLines = 0;
  // Non-blocking only for the open: a pipe with no reader fails at once
  // instead of holding the window.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    FError = "Could not create " + path + ": " + std::strerror(errno) + ".";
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
