#include "OutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Reason(int error) {
  return std::string(std::strerror(error)) + ".";
}

} // namespace

TOutputFile::~TOutputFile() {
  std::string ignored;
  Close(ignored);
}

bool TOutputFile::Create(const std::string& path, std::string& why) {
  Close(why);
  // Non-blocking only for the open: a pipe with no reader fails at once
  // instead of holding the caller.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    why = Reason(errno);
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  FFd = fd;
  return true;
}

bool TOutputFile::WriteAll(const std::string& data, std::string& why) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(FFd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      why = n < 0 ? Reason(errno) : "nothing was written.";
      std::string ignored;
      Close(ignored);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  struct stat st {};
  if (::fstat(FFd, &st) == 0 && st.st_nlink == 0) {
    why = "the file was removed.";
    std::string ignored;
    Close(ignored);
    return false;
  }
  return true;
}

bool TOutputFile::Close(std::string& why) {
  if (FFd < 0) {
    return true;
  }
  const int fd = FFd;
  FFd = -1;
  if (::close(fd) == 0 || errno == EINTR) {
    return true;
  }
  why = Reason(errno);
  return false;
}
