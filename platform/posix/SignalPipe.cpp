#include "SignalPipe.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end of the live TSignalPipe, for the handler; -1 while none is.
// A lock-free atomic int may be read in a signal handler.
std::atomic<int> WriteEnd{-1};
std::atomic<bool> Taken{false};
std::atomic<unsigned> Caught{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

void OnSignal(int signal) {
  const int saved = errno;
  Caught.fetch_add(1);
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t ignored = write(WriteEnd.load(), &byte, 1);
  errno = saved;
}

} // namespace

TSignalPipe::TSignalPipe(std::initializer_list<int> caught)
    : TSignalPipe(std::vector<int>(caught)) {}

TSignalPipe::TSignalPipe(const std::vector<int>& caught) {
  if (Taken.exchange(true)) {
    errno = EBUSY;
    return;
  }
  if (pipe2(FPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    FPipe[0] = FPipe[1] = -1;
    Taken = false;
    return;
  }
  WriteEnd = FPipe[1];
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Not restarted: a call that waits (a write to a pipe nobody reads) ends
  // with EINTR, so that nothing waits on past the signal for ever.
  action.sa_flags = 0;
  for (const int signal : caught) {
    struct sigaction previous {};
    if (sigaction(signal, &action, &previous) != 0) {
      const int why = errno;
      Release();
      errno = why;
      return;
    }
    FSignals.push_back(signal);
    FPrevious.push_back(previous);
  }
}

TSignalPipe::~TSignalPipe() {
  Release();
}

void TSignalPipe::Release() {
  if (FPipe[0] < 0)
    return;
  // The previous actions first, so that no handler writes to a pipe that is
  // closed, or to a descriptor reused by then.
  for (std::size_t i = FSignals.size(); i-- > 0;)
    sigaction(FSignals[i], &FPrevious[i], nullptr);
  FSignals.clear();
  FPrevious.clear();
  WriteEnd = -1;
  close(FPipe[0]);
  close(FPipe[1]);
  FPipe[0] = FPipe[1] = -1;
  Taken = false;
}

int TSignalPipe::Take() {
  if (FPipe[0] < 0)
    return 0;
  unsigned char byte = 0;
  return read(FPipe[0], &byte, 1) == 1 ? byte : 0;
}

unsigned SignalsCaught() {
  return Caught.load();
}
