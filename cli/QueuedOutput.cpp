/*
 * Writes text to a descriptor, either directly on the caller's thread or through a queue whose
 * writer runs the same loop.
 */
#include "QueuedOutput.h"

#include "Console.h"

#include <cerrno>
#include <unistd.h>

int WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0)
      errno = WriteErrno(errno);
    if (n < 0 && errno == EINTR)
      continue;
    // A write of zero bytes sets no errno, so EIO is returned instead of looping on.
    if (n <= 0)
      return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

TQueuedOutput::TQueuedOutput(int fd)
    : FWriter(
          [fd](const std::string& text, const std::atomic<bool>&) { return WriteAll(fd, text); },
          QueueBytes, {}, GatherMs) {}

int TQueuedOutput::Print(const std::string& text) {
  // While an earlier write's failure stands, new text is refused, not queued.
  if (const int error = FWriter.Error(); error != 0)
    return error;
  FWriter.Push(text);
  return 0;
}

bool TQueuedOutput::Finish() {
  return FWriter.Finish(TQueuedWriter::LastWaitMs);
}
