// Reading in batches: what the line holds, every so often, handed on frame by
// frame in order with each frame's own time; lost contact still counted from
// the box's last byte, and a stall of the program still no silence.

#include "LinkFixture.h"
#include "SensorFrame.h"

#include <optional>

namespace {

// Frames that differ from each other, so none is taken for a repeat.
std::string Frame(int tag) {
  return MakeFrame(0x00, 1, {static_cast<std::uint8_t>(tag & 0xFF), 0x00});
}

// 19 bytes at 9600 baud, 10 bits a byte.
constexpr std::uint64_t kFrameUs = 19 * 10 * 1000000 / 9600;

class BatchTest : public LinkTest {
protected:
  void SetUp() override {
    ConnectOk();
    port.StopDrivingClock();
    link->OnData = [this] {
      ++data;
      ticks.push_back(link->FrameTick());
      values.push_back(link->SensorValue()[1]);
    };
  }

  // Reads the way an event loop would: what the watch announces at once.
  void LetWatchRead() {
    while (Watch().Enabled() && port.Pending() > 0 && Watch().Fire()) {
    }
  }

  std::vector<std::uint32_t> ticks;
  std::vector<std::int32_t> values;
};

TEST_F(BatchTest, BatchesTakeAllTheLineHoldsAndKeepTheFramesInOrder) {
  link->SetBatchInterval(100);
  EXPECT_TRUE(BatchTimer().Enabled());
  EXPECT_EQ(BatchTimer().Interval(), 100u);
  EXPECT_TRUE(Watch().Enabled()) << "for the first byte only";

  // Two and a half frames, in pieces as a terminal hands them over.
  const std::string stream = Frame(1) + Frame(2) + Frame(3);
  port.FeedChunked(stream.substr(0, 47), 5);
  clock.Advance(100);
  BatchTimer().Fire();
  EXPECT_EQ(data, 2);
  EXPECT_EQ(link->RxBuffer(), stream.substr(38, 9)) << "the split frame waits";
  EXPECT_TRUE(std::all_of(port.ReadCounts.begin(), port.ReadCounts.end(), [](std::size_t n) {
    return n >= 1024;
  })) << "one read takes a batch, not a frame";

  // A short batch: the rest of the split frame and no more.
  port.Feed(stream.substr(47));
  clock.Advance(100);
  BatchTimer().Fire();
  EXPECT_EQ(data, 3);
  EXPECT_EQ(values, (std::vector<std::int32_t>{4, 8, 12}));
  EXPECT_TRUE(link->RxBuffer().empty());
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(link->Connected());
}

// A line whose frames come one after another, as bursts of a frame (a
// pseudo-terminal written a frame at a time) or byte by byte (a real line),
// until the box stops; the link's timers and watch run at their times, as an
// event loop would run them. Time here is in microseconds; the link's clock
// counts whole milliseconds of it.
struct LineCase {
  const char* Name;
  std::uint32_t BatchMs;  // 0: read as soon as bytes come
  std::size_t Chunk;      // bytes written to the line at once
  int Frames;             // frames the box sends before it stops
  std::uint64_t StartUs;  // where in its millisecond the stream starts
  std::uint64_t PeriodUs; // from one frame to the next; 0: back to back
  double LatestMs;        // all off at most this long after the last byte
  // The program wakes for the watch up to this late, by turns none, a
  // third, two thirds and all of it.
  std::uint64_t WakeLatencyUs = 0;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.Name;
}

class TimedLineTest : public BatchTest, public ::testing::WithParamInterface<LineCase> {
protected:
  struct TTimerDue {
    std::size_t Starts = 0;
    std::uint64_t DueUs = 0;
  };

  // When a timer is next due, following restarts as the seam has them.
  void Follow(ManualTimer& timer, TTimerDue& due) {
    if (timer.Starts() != due.Starts) {
      due.Starts = timer.Starts();
      due.DueUs = (nowUs / 1000 + timer.Interval()) * 1000;
    }
  }
  void Fire(ManualTimer& timer, TTimerDue& due) {
    timer.Fire();
    due.DueUs = (nowUs / 1000 + timer.Interval()) * 1000;
  }
  void MoveTo(std::uint64_t us) {
    nowUs = us;
    clock.Set(base + static_cast<std::uint32_t>(us / 1000));
  }

  // Streams the case's frames and runs until contact is lost; records when
  // each frame's last byte came and when all off went out.
  void Run(const LineCase& c) {
    base = clock.Peek();
    link->SetBatchInterval(c.BatchMs);
    std::string stream;
    for (int i = 0; i < c.Frames; ++i) {
      stream += Frame(i);
    }
    const std::uint64_t chunkUs = c.Chunk * 10 * 1000000 / 9600;
    const std::uint64_t gapUs = c.PeriodUs == 0 ? 0 : c.PeriodUs - 19 * 10 * 1000000 / 9600;
    std::size_t sent = 0;
    TTimerDue batch, deadline;
    Follow(BatchTimer(), batch);
    Follow(PollTimer(), deadline);
    std::uint64_t nextChunkUs = c.StartUs + chunkUs;
    std::optional<std::uint64_t> wakeUs; // the watch's call, once bytes wait
    int wakes = 0;
    const std::uint64_t never = ~std::uint64_t(0);
    while (!offUs && nowUs < 20000000) {
      // The next of: a chunk's last bit on the line, the watch's call, the
      // batch, the deadline.
      std::uint64_t next = deadline.DueUs;
      if (BatchTimer().Enabled())
        next = std::min(next, batch.DueUs);
      if (sent < stream.size())
        next = std::min(next, nextChunkUs);
      next = std::min(next, wakeUs.value_or(never));
      MoveTo(next);
      if (wakeUs && next == *wakeUs) {
        wakeUs.reset();
        LetWatchRead();
      } else if (sent < stream.size() && next == nextChunkUs) {
        port.Feed(stream.substr(sent, c.Chunk));
        sent += c.Chunk;
        lastByteUs = nowUs;
        if (sent % 19 == 0)
          arrivals.push_back(nowUs);
        nextChunkUs += chunkUs + (sent % 19 == 0 ? gapUs : 0);
      } else if (BatchTimer().Enabled() && next == batch.DueUs) {
        Fire(BatchTimer(), batch);
      } else {
        Fire(PollTimer(), deadline);
      }
      Follow(BatchTimer(), batch);
      Follow(PollTimer(), deadline);
      // Bytes wait and the watch is on: it calls, as late as the case says.
      if (!Watch().Enabled() || port.Pending() == 0)
        wakeUs.reset();
      else if (!wakeUs)
        wakeUs = nowUs + c.WakeLatencyUs * static_cast<std::uint64_t>(wakes++ % 4) / 3;
      if (!link->Connected())
        offUs = nowUs;
    }
  }

  std::uint32_t base = 0;
  std::uint64_t nowUs = 0;
  std::uint64_t lastByteUs = 0;
  std::vector<std::uint64_t> arrivals; // each frame's last byte
  std::optional<std::uint64_t> offUs;
};

TEST_P(TimedLineTest, AllOffComesASecondAfterTheBoxsLastByteAndFramesKeepTheirTimes) {
  const LineCase& c = GetParam();
  Run(c);
  ASSERT_TRUE(offUs.has_value());
  EXPECT_EQ(data, c.Frames) << "every frame handed on, in order";
  EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()));
  EXPECT_EQ(port.Writes.back(), std::string(AllOutputsOff));
  const double afterMs = static_cast<double>(*offUs - lastByteUs) / 1000;
  // Never early, but for the link's clock, which counts whole milliseconds.
  EXPECT_GE(afterMs, 999.0);
  EXPECT_LE(afterMs, c.LatestMs);
  // Once the line's pace is known (looks at bytes as they come over a
  // second), frames read in one batch keep the times they came.
  if (c.LatestMs <= 1005) {
    ASSERT_EQ(ticks.size(), arrivals.size());
    for (std::size_t i = ticks.size() - 20; i < ticks.size(); ++i) {
      SCOPED_TRACE(i);
      const double came = static_cast<double>(base) + static_cast<double>(arrivals[i]) / 1000;
      // Read as they come, frames are as late as the program wakes; in
      // batches, within the millisecond clock and a pace taken slow rather
      // than fast.
      const double wake = c.BatchMs == 0 ? static_cast<double>(c.WakeLatencyUs) / 1000 : 1.0;
      EXPECT_NEAR(static_cast<double>(ticks[i]), came, 2.0 + wake);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimedLineTest,
    ::testing::Values(LineCase{"AsBytesCome", 0, 19, 40, 300, 0, 1005},
                      LineCase{"BatchesOfFrameBursts", 100, 19, 140, 300, 0, 1005},
                      LineCase{"BatchesOfFrameBurstsOtherPhase", 100, 19, 143, 900, 0, 1005},
                      LineCase{"BatchesStopRightAfterOne", 100, 19, 146, 0, 0, 1005},
                      LineCase{"BatchesOfFrameBurstsLongRun", 100, 19, 451, 450, 0, 1005},
                      LineCase{"BatchesByteByByte", 100, 1, 137, 120, 0, 1005},
                      LineCase{"BatchesByteByByteOtherPhase", 100, 1, 152, 770, 0, 1005},
                      LineCase{"BatchesFramesEvery20Ms", 100, 19, 177, 330, 20000, 1005},
                      LineCase{"BatchesFramesEvery20point6Ms", 100, 19, 197, 330, 20600, 1005},
                      LineCase{"SlowBatchesOfFrameBursts", 250, 19, 161, 610, 0, 1005},
                      // Woken late now and then: the earliest look counts.
                      LineCase{"BatchesWokenLate", 100, 19, 146, 300, 0, 1005, 3000},
                      LineCase{"BatchesWokenLateByteByByte", 100, 1, 152, 770, 0, 1005, 3000},
                      LineCase{"AsBytesComeWokenLate", 0, 19, 40, 300, 0, 1005, 3000},
                      // Before the pace is known, and where there is none to
                      // count on (gaps between frames), batches date what
                      // they find on reading: late, but never early.
                      LineCase{"BatchesTooShortForAPace", 100, 19, 30, 210, 0, 1101},
                      LineCase{"BatchesFramesEvery30Ms", 100, 19, 80, 210, 30000, 1101},
                      LineCase{"BatchesFramesEvery60Ms", 100, 19, 40, 640, 60000, 1101}),
    [](const auto& info) { return std::string(info.param.Name); });

struct BatchStallCase {
  const char* Name;
  int FramesDuringStall; // what the box sent while the program was stopped
  bool DeadlineFirst;    // on waking, the deadline runs before the batch
};

void PrintTo(const BatchStallCase& c, std::ostream* os) {
  *os << c.Name;
}

class BatchStallTest : public BatchTest, public ::testing::WithParamInterface<BatchStallCase> {};

// The program stopped for 1.6 s: a batch read late dates what it finds at the
// moment of reading, so bytes that waited in the port are no silence, and a
// box that sent nothing meanwhile is found silent at once.
TEST_P(BatchStallTest, AStallOfTheProgramIsNotSilence) {
  const BatchStallCase& c = GetParam();
  link->SetBatchInterval(100);
  clock.Advance(5);
  port.Feed(Frame(1));
  LetWatchRead();
  clock.Advance(95);
  BatchTimer().Fire();

  clock.Advance(1600);
  std::string sent;
  for (int i = 0; i < c.FramesDuringStall; ++i)
    sent += Frame(10 + i);
  port.Feed(sent);
  const std::uint32_t resumed = clock.Peek();
  if (c.DeadlineFirst)
    PollTimer().Fire();
  if (link->Connected())
    BatchTimer().Fire();
  if (c.FramesDuringStall == 0) {
    EXPECT_FALSE(link->Connected());
    EXPECT_EQ(errors, std::vector<std::uint8_t>{ecNoContact});
    return;
  }
  ASSERT_TRUE(link->Connected());
  EXPECT_EQ(data, 1 + c.FramesDuringStall);
  clock.Set(resumed + 1000);
  PollTimer().Fire();
  EXPECT_TRUE(link->Connected()) << "a second from the bytes found on waking";
  clock.Set(resumed + 1001);
  PollTimer().Fire();
  EXPECT_FALSE(link->Connected());
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchStallTest,
                         ::testing::Values(BatchStallCase{"BoxWentOnBatchFirst", 80, false},
                                           BatchStallCase{"BoxWentOnDeadlineFirst", 80, true},
                                           BatchStallCase{"BoxSilentThroughout", 0, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(BatchTest, SwitchingWhileConnectedKeepsEveryFrameAndItsTime) {
  link->SetBatchInterval(100);
  clock.Advance(3);
  port.Feed(Frame(1));
  LetWatchRead();
  const std::uint32_t first = clock.Peek();
  // Someone starts watching: what the line holds now came at its pace.
  port.Feed(Frame(2) + Frame(3));
  clock.Advance(60);
  link->SetBatchInterval(0);
  EXPECT_FALSE(BatchTimer().Enabled());
  EXPECT_TRUE(Watch().Enabled());
  LetWatchRead();
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_GE(port.ReadCounts.back(), 1024u) << "what the line holds, in one go";
  EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()));
  EXPECT_GE(ticks[1], first);
  // From now on each frame is read as it comes, and dated then.
  clock.Advance(20);
  port.Feed(Frame(4));
  LetWatchRead();
  EXPECT_EQ(ticks.back(), clock.Peek());
  EXPECT_EQ(port.ReadCounts.back(), 19u);
  EXPECT_TRUE(Watch().Enabled());

  EXPECT_EQ(data, 4);

  // And back to batches: the watch waits for a first byte again.
  link->SetBatchInterval(100);
  EXPECT_TRUE(BatchTimer().Enabled());
  link->Disconnect();
  EXPECT_FALSE(BatchTimer().Enabled());
  EXPECT_FALSE(Watch().Enabled());
  ConnectOk();
  EXPECT_TRUE(BatchTimer().Enabled()) << "the interval holds across connections";
}

// A line that has hung up is announced readable with nothing to read: the
// watch rests, batches do not wake it again, and the deadline finds the
// line silent.
TEST_F(BatchTest, HungUpLineDoesNotSpinAndIsFoundSilent) {
  link->SetBatchInterval(100);
  port.FeedFailedRead();
  EXPECT_TRUE(Watch().Fire());
  EXPECT_FALSE(Watch().Enabled());
  for (int i = 0; i < 9; ++i) {
    clock.Advance(100);
    BatchTimer().Fire();
    EXPECT_FALSE(Watch().Enabled());
  }
  clock.Advance(101);
  PollTimer().Fire();
  EXPECT_FALSE(link->Connected());
  EXPECT_EQ(errors, std::vector<std::uint8_t>{ecNoContact});
}

} // namespace
