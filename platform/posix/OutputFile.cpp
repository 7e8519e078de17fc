#include "OutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Reason(int error) {
  return std::string(std::strerror(error)) + ".";
}

constexpr const char* ThroughALink =
    "it is a symbolic link, and a recording is never written through one. Choose another name.";

// Opens the file that is at path already, emptied, when it may be replaced:
// a regular file of the user's own with no other name; or a pipe of the
// user's own that a program reads, written into as it is. Looked at before
// it is opened so that nothing else ever is. -1, with why, otherwise.
int OpenToReplace(const std::string& path, std::string& why) {
  struct stat found {};
  if (::lstat(path.c_str(), &found) != 0) {
    why = Reason(errno);
    return -1;
  }
  if (S_ISLNK(found.st_mode)) {
    why = ThroughALink;
    return -1;
  }
  const bool pipe = S_ISFIFO(found.st_mode);
  if (!S_ISREG(found.st_mode) && !pipe) {
    why = "it is not a regular file. Choose another name.";
    return -1;
  }
  if (pipe && found.st_uid != ::geteuid()) {
    why = "it is a pipe that belongs to another user, so nothing is written into it. Choose "
          "another name.";
    return -1;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0 && pipe && errno == ENXIO) {
    why = "it is a pipe that no program reads. Start its reader first, or choose another name.";
    return -1;
  }
  if (fd < 0) {
    why = errno == ELOOP ? ThroughALink : Reason(errno);
    return -1;
  }
  const auto refuse = [fd, &why](const std::string& reason) {
    ::close(fd);
    why = reason;
    return -1;
  };
  // What was opened is what was looked at.
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || opened.st_dev != found.st_dev || opened.st_ino != found.st_ino ||
      opened.st_mode != found.st_mode) {
    return refuse("it changed while it was being opened. Choose another name.");
  }
  if (pipe && opened.st_uid == ::geteuid()) {
    return fd;
  }
  if (opened.st_uid != ::geteuid()) {
    return refuse("it belongs to another user, so it is not replaced. Choose another name.");
  }
  if (opened.st_nlink != 1) {
    return refuse("it has other names (hard links), which replacing it would empty too. Choose "
                  "another name.");
  }
  if (::ftruncate(fd, 0) != 0) {
    return refuse(Reason(errno));
  }
  return fd;
}

} // namespace

TOutputFile::~TOutputFile() {
  std::string ignored;
  Close(ignored);
}

bool TOutputFile::Create(const std::string& path, std::string& why) {
  Close(why);
  // Non-blocking: a pipe with no reader fails at once instead of holding
  // the caller, and one that nobody reads holds a write only until the
  // writer gives up. Never through a link.
  constexpr int Flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  int fd = ::open(path.c_str(), Flags | O_CREAT | O_EXCL, 0666);
  if (fd < 0 && errno == EEXIST) {
    fd = OpenToReplace(path, why);
  } else if (fd < 0) {
    why = Reason(errno);
  }
  if (fd < 0) {
    return false;
  }
  FHandle = fd;
  return true;
}

bool TOutputFile::WriteAll(const std::string& data, std::string& why,
                           const std::atomic<bool>* giveUp) {
  std::size_t done = 0;
  while (done < data.size()) {
    if (giveUp != nullptr && *giveUp) {
      why = "the file took nothing.";
      std::string ignored;
      Close(ignored);
      return false;
    }
    const ssize_t n = ::write(static_cast<int>(FHandle), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd ready {
        static_cast<int>(FHandle), POLLOUT, 0
      };
      ::poll(&ready, 1, 200); // ms: how soon a writer given up notices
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
  if (::fstat(static_cast<int>(FHandle), &st) == 0 && st.st_nlink == 0) {
    why = "the file was removed.";
    std::string ignored;
    Close(ignored);
    return false;
  }
  return true;
}

bool TOutputFile::Close(std::string& why) {
  if (FHandle == Closed) {
    return true;
  }
  const int fd = static_cast<int>(FHandle);
  FHandle = Closed;
  if (::close(fd) == 0 || errno == EINTR) {
    return true;
  }
  why = Reason(errno);
  return false;
}
