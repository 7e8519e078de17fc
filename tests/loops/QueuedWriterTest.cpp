// The queued writer against a write that the test holds up and lets go: what
// is queued goes out whole and in order, what does not fit is dropped and
// counted, and whoever queues never waits.

#include "QueuedWriter.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Only failures wait this long.
constexpr auto kPatience = 10s;

// A file that takes nothing until it is opened, as a pipe that nobody reads.
class HeldFile {
public:
  TQueuedWriter::TWrite Write() {
    return [this](const std::string& text, const std::atomic<bool>& abandoned) {
      std::unique_lock lock(FLock);
      ++FWrites;
      FChanged.notify_all();
      // Polls the flag as a real write polls its descriptor.
      while (!FOpen && !abandoned)
        FChanged.wait_for(lock, 1ms);
      if (!FOpen)
        return ECANCELED;
      if (FFailWith != 0)
        return FFailWith;
      FText += text;
      return 0;
    };
  }
  void Open(int failWith = 0) {
    std::lock_guard lock(FLock);
    FOpen = true;
    FFailWith = failWith;
    FChanged.notify_all();
  }
  // Waits until the writer is inside its first write, holding what it took.
  bool WaitForWrite() {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, kPatience, [this] { return FWrites > 0; });
  }
  std::string Text() {
    std::lock_guard lock(FLock);
    return FText;
  }

private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FOpen = false;
  int FFailWith = 0;
  int FWrites = 0;
  std::string FText;
};

TEST(QueuedWriter, AFullQueueDropsAndCountsAndTheRestGoesOutInOrder) {
  HeldFile file;
  TQueuedWriter writer(file.Write(), 10);
  EXPECT_TRUE(writer.Push("a\n"));
  ASSERT_TRUE(file.WaitForWrite()); // "a\n" is in the write that waits
  EXPECT_TRUE(writer.Push("bb\n"));
  EXPECT_TRUE(writer.Push("cc\ncc\n", 2));
  EXPECT_FALSE(writer.Push("dd\n")) << "the queue holds 11 bytes";
  EXPECT_FALSE(writer.Push("ee\nee\nee\n", 3));
  EXPECT_EQ(writer.Dropped(), 4u);
  EXPECT_EQ(writer.Queued(), 11u);
  EXPECT_EQ(writer.Taken(), 0u);

  file.Open();
  ASSERT_TRUE(writer.WaitIdle(kPatience));
  EXPECT_EQ(file.Text(), "a\nbb\ncc\ncc\n");
  EXPECT_EQ(writer.Taken(), 11u);
  EXPECT_TRUE(writer.Push("ff\n")) << "room again";
  EXPECT_TRUE(writer.Finish(kPatience));
  EXPECT_EQ(file.Text(), "a\nbb\ncc\ncc\nff\n");
  EXPECT_EQ(writer.Error(), 0);
}

TEST(QueuedWriter, AFailedWriteEndsItAndClosesOnce) {
  HeldFile file;
  int closes = 0;
  TQueuedWriter writer(file.Write(), 100, [&closes] {
    ++closes;
    return 0;
  });
  writer.Push("a\n");
  file.Open(ENOSPC);
  ASSERT_TRUE(writer.WaitIdle(kPatience));
  EXPECT_EQ(writer.Error(), ENOSPC);
  EXPECT_FALSE(writer.Push("b\n"));
  EXPECT_TRUE(writer.Finish(kPatience));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(writer.Dropped(), 0u) << "refused, not dropped for want of room";
}

TEST(QueuedWriter, FinishingWritesWhatIsQueuedAndAbandoningGivesUp) {
  HeldFile file;
  TQueuedWriter writer(file.Write(), 100);
  writer.Push("a\n");
  ASSERT_TRUE(file.WaitForWrite());
  writer.Push("b\n");
  EXPECT_FALSE(writer.Finish(0ms)) << "the file takes nothing yet";
  EXPECT_FALSE(writer.Push("c\n")) << "finishing takes no more";
  writer.Abandon();
  EXPECT_TRUE(writer.Finish(kPatience)) << "the waiting write was told to stop";
  EXPECT_EQ(writer.Error(), ECANCELED);
  EXPECT_EQ(file.Text(), "");
}

// A writer destroyed while its file takes nothing leaves its thread behind,
// holding what it needs, and does not wait.
TEST(QueuedWriter, DestroyedWhileHeldItDoesNotWait) {
  auto file = std::make_shared<HeldFile>();
  {
    TQueuedWriter writer(
        [file](const std::string& text, const std::atomic<bool>& abandoned) {
          return file->Write()(text, abandoned);
        },
        100);
    writer.Push("a\n");
    ASSERT_TRUE(file->WaitForWrite());
  }
  file->Open();
  // The thread goes on and writes it once the file takes it.
  for (int i = 0; i < 1000 && file->Text().empty(); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(file->Text(), "a\n");
}

} // namespace
