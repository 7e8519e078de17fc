// The signal pipe: signals as bytes in the order they came, errno untouched
// by the handler, and the earlier actions back when it goes.

#include "SignalPipe.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int Earlier = 0;
void EarlierHandler(int signal) {
  Earlier = signal;
}

std::vector<int> TakeAll(TSignalPipe& pipe) {
  std::vector<int> got;
  while (const int signal = pipe.Take())
    got.push_back(signal);
  return got;
}

TEST(SignalPipeTest, SeveralSignalsArriveInOrder) {
  TSignalPipe pipe{SIGUSR1, SIGUSR2, SIGHUP};
  ASSERT_GE(pipe.Descriptor(), 0);
  EXPECT_EQ(pipe.Take(), 0) << "nothing caught yet";
  raise(SIGUSR2);
  raise(SIGHUP);
  raise(SIGUSR1);
  raise(SIGUSR2);
  EXPECT_EQ(TakeAll(pipe), (std::vector<int>{SIGUSR2, SIGHUP, SIGUSR1, SIGUSR2}));
}

// A read of a pipe that nobody writes, as a write to one that nobody reads,
// waits for ever unless the signal ends it: it must not be restarted.
TEST(SignalPipeTest, ABlockingCallEndsAtTheSignal) {
  TSignalPipe signals{SIGUSR1};
  ASSERT_GE(signals.Descriptor(), 0);
  int idle[2];
  ASSERT_EQ(pipe(idle), 0);
  const unsigned before = SignalsCaught();
  std::atomic<bool> ended{false};
  const pthread_t reader = pthread_self();
  // Again and again, in case one comes before the read has begun; a byte
  // at last, so that a read restarted for ever fails rather than hangs.
  std::thread sender([&] {
    for (int i = 0; !ended; ++i) {
      if (i == 400) [[maybe_unused]]
        const ssize_t unblock = write(idle[1], "x", 1);
      pthread_kill(reader, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  char byte = 0;
  const ssize_t got = read(idle[0], &byte, 1);
  const int error = errno;
  ended = true;
  sender.join();
  EXPECT_EQ(got, -1);
  EXPECT_EQ(error, EINTR);
  EXPECT_GT(SignalsCaught(), before);
  EXPECT_EQ(signals.Take(), SIGUSR1);
  close(idle[0]);
  close(idle[1]);
}

TEST(SignalPipeTest, HandlerKeepsErrnoWhenThePipeIsFull) {
  TSignalPipe pipe{SIGUSR1};
  ASSERT_GE(pipe.Descriptor(), 0);
  // The smallest pipe there is, so that a few thousand signals fill it and
  // the handler's write then fails.
  const int size = fcntl(pipe.Descriptor(), F_SETPIPE_SZ, 4096);
  ASSERT_GT(size, 0);
  for (int i = 0; i < size; ++i)
    raise(SIGUSR1);
  errno = EDOM;
  raise(SIGUSR1);
  EXPECT_EQ(errno, EDOM);
  EXPECT_EQ(TakeAll(pipe).size(), static_cast<std::size_t>(size)) << "the one too many is lost";
}

TEST(SignalPipeTest, OnePerProcessAndTheEarlierActionsComeBack) {
  struct sigaction earlier {};
  earlier.sa_handler = EarlierHandler;
  sigemptyset(&earlier.sa_mask);
  struct sigaction saved1 {
  }, saved2{};
  ASSERT_EQ(sigaction(SIGUSR1, &earlier, &saved1), 0);
  ASSERT_EQ(sigaction(SIGUSR2, &earlier, &saved2), 0);
  {
    TSignalPipe pipe{SIGUSR1, SIGUSR2};
    ASSERT_GE(pipe.Descriptor(), 0);
    errno = 0;
    TSignalPipe second{SIGUSR1};
    EXPECT_EQ(second.Descriptor(), -1);
    EXPECT_EQ(errno, EBUSY);
    raise(SIGUSR1);
    EXPECT_EQ(Earlier, 0) << "caught by the pipe, not the earlier handler";
    EXPECT_EQ(pipe.Take(), SIGUSR1) << "the second one took nothing from the first";
  }
  raise(SIGUSR2);
  EXPECT_EQ(Earlier, SIGUSR2);

  // A signal that cannot be caught fails the whole pipe and gives back what
  // it took; the next pipe may be made.
  {
    errno = 0;
    TSignalPipe failed{SIGUSR1, SIGKILL};
    EXPECT_EQ(failed.Descriptor(), -1);
    EXPECT_EQ(errno, EINVAL);
    Earlier = 0;
    raise(SIGUSR1);
    EXPECT_EQ(Earlier, SIGUSR1);
  }
  TSignalPipe next{SIGUSR1};
  EXPECT_GE(next.Descriptor(), 0);

  sigaction(SIGUSR1, &saved1, nullptr);
  sigaction(SIGUSR2, &saved2, nullptr);
}

} // namespace
