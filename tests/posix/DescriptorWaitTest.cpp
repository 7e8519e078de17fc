// The repeated wait on one set of descriptors: it reports what poll(2) would
// report for the same set, whether the kernel took the set (pipes, an
// eventfd) or refused part of it (a regular file) and poll(2) waits instead.

#include "DescriptorWait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

struct TWaitCase {
  const char* Name;
  bool RegularFile;   // a regular file joins the set
  bool ListPipeTwice; // the pipe's reading end appears twice
  bool WriteFirst;    // a byte waits in the pipe before the wait
  bool CloseWriter;   // the pipe's writing end is closed before the wait
  bool SignalEvent;   // the eventfd is signalled before the wait
};

class DescriptorWaitTest : public ::testing::TestWithParam<TWaitCase> {
protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(FPipe, O_NONBLOCK | O_CLOEXEC), 0);
    FEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(FEvent, 0);
  }
  void TearDown() override {
    close(FPipe[0]);
    if (FPipe[1] >= 0)
      close(FPipe[1]);
    close(FEvent);
    if (FFile >= 0)
      close(FFile);
  }

  int FPipe[2] = {-1, -1};
  int FEvent = -1;
  int FFile = -1;
};

// What poll(2) says of the same set, for comparison.
std::vector<pollfd> Polled(std::vector<pollfd> fds) {
  for (pollfd& p : fds)
    p.revents = 0;
  EXPECT_GE(poll(fds.data(), fds.size(), 0), 0);
  return fds;
}

TEST_P(DescriptorWaitTest, ReportsWhatPollWould) {
  const TWaitCase& c = GetParam();
  std::vector<pollfd> fds = {{FPipe[0], POLLIN, 0}, {-1, POLLIN, 0}, {FEvent, POLLIN, 0}};
  if (c.ListPipeTwice)
    fds.push_back({FPipe[0], POLLIN, 0});
  if (c.RegularFile) {
    FFile = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(FFile, 0);
    fds.push_back({FFile, POLLIN, 0});
  }
  TDescriptorWait wait;
  wait.Begin(fds.data(), fds.size());

  if (c.WriteFirst) {
    ASSERT_EQ(write(FPipe[1], "x", 1), 1);
  }
  if (c.CloseWriter) {
    close(FPipe[1]);
    FPipe[1] = -1;
  }
  if (c.SignalEvent) {
    ASSERT_EQ(eventfd_write(FEvent, 1), 0);
  }

  const std::vector<pollfd> expected = Polled(fds);
  int expectedReady = 0;
  for (const pollfd& p : expected)
    expectedReady += p.revents != 0;
  // Of a descriptor listed twice only the first listing is reported.
  const std::size_t reported = c.ListPipeTwice ? 3 : fds.size();
  if (c.ListPipeTwice && expected[3].revents != 0) {
    --expectedReady;
  }

  const int ready = wait.Wait(expectedReady == 0 ? 10 : 1000);
  ASSERT_EQ(ready, expectedReady);
  for (std::size_t i = 0; i < reported; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fds[i].revents, expected[i].revents);
  }
  // Nothing is taken by the wait: a second one says the same.
  EXPECT_EQ(wait.Wait(0), ready);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, DescriptorWaitTest,
    ::testing::Values(TWaitCase{"TimesOutWhenQuiet", false, false, false, false, false},
                      TWaitCase{"BytesInThePipe", false, false, true, false, false},
                      TWaitCase{"EventSignalled", false, false, false, false, true},
                      TWaitCase{"PipeAndEventTogether", false, false, true, false, true},
                      TWaitCase{"HungUpPipe", false, false, false, true, false},
                      TWaitCase{"DescriptorListedTwice", false, true, true, false, false},
                      TWaitCase{"RegularFileWaitsWithPoll", true, false, false, false, false},
                      TWaitCase{"RegularFileAndBytes", true, false, true, false, true}),
    [](const ::testing::TestParamInfo<TWaitCase>& info) { return std::string(info.param.Name); });

// From one run to the next: a descriptor whose number went to another file
// is watched for the new file, and one left out is no longer reported.
TEST(DescriptorWaitRunsTest, FollowsReusedNumbersAndDroppedDescriptors) {
  int first[2];
  int other[2];
  ASSERT_EQ(pipe2(first, O_NONBLOCK | O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(other, O_NONBLOCK | O_CLOEXEC), 0);
  std::vector<pollfd> fds = {{first[0], POLLIN, 0}, {other[0], POLLIN, 0}};
  TDescriptorWait wait;
  wait.Begin(fds.data(), fds.size());
  EXPECT_EQ(wait.Wait(0), 0);

  // The same number, another pipe.
  const int number = first[0];
  close(first[0]);
  close(first[1]);
  int second[2];
  ASSERT_EQ(pipe2(second, O_NONBLOCK | O_CLOEXEC), 0);
  ASSERT_EQ(second[0], number);
  ASSERT_EQ(write(second[1], "x", 1), 1);
  wait.Begin(fds.data(), fds.size());
  ASSERT_EQ(wait.Wait(1000), 1);
  EXPECT_EQ(fds[0].revents, POLLIN);

  // Left out of the next run: its bytes say nothing there.
  ASSERT_EQ(write(other[1], "y", 1), 1);
  std::vector<pollfd> fewer = {{second[0], POLLIN, 0}};
  char byte;
  ASSERT_EQ(read(second[0], &byte, 1), 1);
  wait.Begin(fewer.data(), fewer.size());
  EXPECT_EQ(wait.Wait(10), 0);

  for (int fd : {second[0], second[1], other[0], other[1]})
    close(fd);
}

} // namespace
