// The sensor window's model and its CSV recorder, fed by a real link on a fake
// port, without a window.

#include "SensorModel.h"

#include "FakeClock.h"
#include "FakeSerialPort.h"
#include "LD70909.h"
#include "ManualReceiveWatch.h"
#include "ManualTimer.h"
#include "SensorFrame.h"
#include "SensorRecorder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A link whose events feed a model as the panel's signals do.
struct LinkedModel {
  FakeClock clock{1000};
  FakeSerialPort port;
  ManualTimerFactory timers;
  ManualReceiveWatchFactory watches;
  // Before the link: its destructor disconnects, which the model hears.
  TSensorModel model;
  TLDInterface link{port, clock, timers, watches};

  LinkedModel() {
    link.OnConnect = [this] { model.Connected(); };
    link.OnDisconnect = [this] { model.Disconnected(clock.Now()); };
    link.OnData = [this] { model.Data(ReadingOf(link), clock.Now()); };
    link.OnError = [this](std::uint8_t code) { model.Error(code); };
  }

  void Connect() {
    // The three bytes are queued before link.Connect runs, so they are there when it reads. The
    // clock is driven just for that call; afterwards time moves when a test advances it, which
    // keeps the expected ticks exact.
    port.Feed("$$$");
    port.DriveClock(clock, 0, 1);
    link.Connect();
    port.StopDrivingClock();
  }

  void Receive(const std::string& bytes) {
    port.Feed(bytes);
    // Polls until the fake port is empty, so a test can check results as soon as this returns. If
    // PollTick took no bytes the loop would not end, so the link has to be connected.
    while (port.Pending() > 0) {
      link.PollTick();
    }
  }

  // One script step: "frame", "connect", "disconnect", "bytes", 20 ms apart.
  void Run(const std::vector<std::string>& stream) {
    for (const std::string& step : stream) {
      clock.Advance(20);
      if (step == "connect") {
        Connect();
      } else if (step == "disconnect") {
        link.Disconnect();
      } else {
        Receive(step);
      }
    }
  }
};

std::string Corrupted(std::string frame) {
  frame[18] = static_cast<char>(frame[18] + 1);
  return frame;
}

// A value is the first data byte times four plus the top two bits of the second: 0xFF and 0xC7
// give 1020 + 3 = 1023, 0x2E and 0x41 give 184 + 1 = 185. The second argument counts inputs from
// 0, so 3 means input 4.
const std::string kA = MakeFrame(0x00, 0, {0xFF, 0xC7}); // input 1: 1023, +3 steps
const std::string kB = MakeFrame(0x10, 3, {0x2E, 0x41}); // input 4: 0x2E -> flag, 185, -1 step
const std::string kC = MakeFrame(0x00, 0, {0x10, 0x05}); // input 1: 64, +1 step

struct ModelCase {
  // Also becomes the end of the test's name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* Name;
  std::vector<std::string> Stream;
  std::array<std::int32_t, 8> Value;
  std::array<bool, 8> Flag;
  std::array<std::int32_t, 8> Count;
  bool StopBit;
  bool Connected;
  TFrameCounters Counters;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << c.Name;
}

class ModelFromFrames : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelFromFrames, ShowsWhatTheLinkDecoded) {
  const ModelCase& c = GetParam();
  LinkedModel m;
  m.Run(c.Stream);
  const TSensorReading& r = m.model.Reading();
  EXPECT_EQ(r.Value, c.Value);
  EXPECT_EQ(r.Flag, c.Flag);
  EXPECT_EQ(r.Count, c.Count);
  EXPECT_EQ(r.StopBit, c.StopBit);
  EXPECT_EQ(r, ReadingOf(m.link)); // nothing of the link's state is missed
  EXPECT_EQ(m.model.IsConnected(), c.Connected);
  EXPECT_EQ(m.model.Counters(), c.Counters);
}

// Values and flags come from the latest frame, while counts add up: after kA and kB input 1 is
// back at 0 but keeps its 3 steps. In the last case 3 from kA and 1 from kC make 4 across a
// reconnect, though the frame counter shows 1.
INSTANTIATE_TEST_SUITE_P(
    Table, ModelFromFrames,
    ::testing::Values(
        ModelCase{"NothingYet", {"connect"}, {}, {}, {}, false, true, {}},
        ModelCase{"OneFrame", {"connect", kA}, {1023}, {}, {3}, false, true, {1, 0, 0, 0}},
        ModelCase{"FlagAndStopBit",
                  {"connect", kA, kB},
                  {0, 0, 0, 185},
                  {false, false, false, true},
                  {3, 0, 0, -1},
                  true,
                  true,
                  {2, 0, 0, 1}},
        // A repeat is dropped by the link: no frame counted, no steps twice.
        ModelCase{
            "RepeatNotCounted", {"connect", kA, kA}, {1023}, {}, {3}, false, true, {1, 0, 0, 0}},
        ModelCase{"ChecksumAndFraming",
                  {"connect", Corrupted(kC), std::string("\x07", 1) + kC},
                  {64},
                  {},
                  {1},
                  false,
                  true,
                  {1, 1, 1, 0}},
        // The reading outlives the connection; the counters start again.
        ModelCase{"DisconnectKeepsValues",
                  {"connect", kA, kB, "disconnect"},
                  {0, 0, 0, 185},
                  {false, false, false, true},
                  {3, 0, 0, -1},
                  true,
                  false,
                  {2, 0, 0, 1}},
        ModelCase{"ReconnectKeepsValuesCountsAgain",
                  {"connect", kA, kB, "disconnect", "connect"},
                  {0, 0, 0, 185},
                  {false, false, false, true},
                  {3, 0, 0, -1},
                  true,
                  true,
                  {}},
        ModelCase{"RotationAddsUpAcrossConnections",
                  {"connect", kA, "disconnect", "connect", kC},
                  {64},
                  {},
                  {4},
                  false,
                  true,
                  {1, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SensorModelHistory, KeepsThirtySecondsAndBreaksTheLineBetweenConnections) {
  LinkedModel m;
  m.Connect();
  for (int i = 0; i < 40; ++i) { // one frame a second
    // The data differs in each frame, or the link would drop it as a repeat. The samples end up 0
    // to 39 s old; those from 0 to 29 s and the one at 30 s remain, which makes 31.
    m.clock.Advance(1000);
    m.Receive(MakeFrame(0x00, 0, {static_cast<std::uint8_t>(i), 0}));
  }
  const auto& h = m.model.History();
  // Every sample whose line is still in view at now, and the one before it.
  ASSERT_EQ(h.size(), 31u);
  EXPECT_EQ(m.clock.Peek() - h[1].Tick, 29000u);
  EXPECT_EQ(h.back().Value[0], 39 * 4);

  m.clock.Advance(500);
  m.link.Disconnect();
  // The last reading holds until the disconnection.
  EXPECT_EQ(h.back().Tick, m.clock.Peek());
  EXPECT_EQ(h.back().Value[0], 39 * 4);
  EXPECT_TRUE(h.back().Joined);

  m.clock.Advance(2000);
  m.Connect();
  m.Receive(MakeFrame(0x00, 0, {200, 0}));
  // The first sample after the new connection is not joined to the one before it, so no line
  // crosses the two-second gap.
  EXPECT_FALSE(h.back().Joined);

  // Long after a disconnection nothing is left in view.
  m.link.Disconnect();
  // 31 s is past the 30 s window, so even the sample from the disconnection goes, with no new data
  // needed to push it out.
  m.model.Expire(m.clock.Peek() + 31000);
  EXPECT_TRUE(h.empty());
}

// ---------------------------------------------------------------------------
// CSV

TEST(SensorCsv, HeaderAndLineHaveTheSameFieldsInOrder) {
  EXPECT_EQ(CsvHeader(), "ms,value1,value2,value3,value4,value5,value6,value7,value8,"
                         "touch1,touch2,touch3,touch4,touch5,touch6,touch7,touch8,"
                         "phase1,phase2,phase3,phase4,phase5,phase6,phase7,phase8,"
                         "count1,count2,count3,count4,count5,count6,count7,count8,stopbit\n");
  TSensorReading r;
  r.Value = {1023, 0, 1, 2, 3, 4, 5, 6};
  r.Flag = {false, false, false, true, false, false, false, false};
  r.Phase = {3, 15, 0, 0, 0, 0, 0, 1};
  // Written as a subtraction because 2147483648 does not fit an int. With the tick 4294967295
  // below it checks both ends of 32 bits: ticks print unsigned, counts signed.
  r.Count = {3, -1, 0, 0, 0, 0, 0, -2147483647 - 1};
  r.StopBit = true;
  EXPECT_EQ(CsvLine(4294967295u, r), "4294967295,1023,0,1,2,3,4,5,6,0,0,0,1,0,0,0,0,"
                                     "3,15,0,0,0,0,0,1,3,-1,0,0,0,0,0,-2147483648,1\n");
}

// How long a test lets the writer's thread take a file's bytes; only a
// failure waits this long.
constexpr std::chrono::milliseconds kSettle{10000};

class SensorRecorderTest : public ::testing::Test {
protected:
  SensorRecorderTest() {
    // A table's row is named "Test/Row": one directory all the same.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    dir = std::filesystem::temp_directory_path() /
          ("tessaloom-rec-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::create_directories(dir);
    recorder.OnFailed = [this](const std::string& message) { failures.push_back(message); };
  }
  ~SensorRecorderTest() override { std::filesystem::remove_all(dir); }

  // Opens the file anew, so it sees what the recorder has really written out and not the lines it
  // still holds.
  std::string Contents(const std::filesystem::path& p) const {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path dir;
  TSensorRecorder recorder;
  std::vector<std::string> failures;
};

TEST_F(SensorRecorderTest, RecordsFramesFromALinkAndFlushesWithinHalfASecond) {
  LinkedModel m;
  const auto file = dir / "run.csv";
  m.link.OnData = [&] { recorder.Record(ReadingOf(m.link), m.clock.Now()); };
  m.Connect();
  ASSERT_TRUE(recorder.Start(file.string(), m.clock.Peek()));
  EXPECT_EQ(Contents(file), CsvHeader()); // the header at once

  m.clock.Advance(20);
  m.Receive(kA);
  m.clock.Advance(20);
  m.Receive(kA); // a repeat: no frame, no line
  m.clock.Advance(20);
  m.Receive(kB);
  EXPECT_EQ(Contents(file), CsvHeader()); // gathered, not yet due
  m.clock.Advance(TSensorRecorder::FlushMs - 60);
  recorder.Tick(m.clock.Peek());
  ASSERT_TRUE(recorder.Settle(kSettle));
  const std::string lines =
      CsvHeader() + "20,1023,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,3,0,0,0,0,0,0,0,3,0,0,0,0,0,0,0,0\n" +
      "60,0,0,0,185,0,0,0,0,0,0,0,1,0,0,0,0,3,0,0,15,0,0,0,0,3,0,0,-1,0,0,0,0,1\n";
  EXPECT_EQ(Contents(file), lines);

  m.clock.Advance(20);
  m.Receive(kC);
  recorder.Stop();
  ASSERT_TRUE(recorder.Settle(kSettle));
  EXPECT_EQ(Contents(file), lines + "520,64,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,4,0,0,15,0,0,0,0,4,0,0,"
                                    "-1,0,0,0,0,0\n");
  EXPECT_EQ(recorder.Lines(), 3u);
  EXPECT_FALSE(recorder.Recording());
  EXPECT_TRUE(failures.empty());
  EXPECT_TRUE(m.link.Connected());
}

TEST_F(SensorRecorderTest, WriteErrorsStopTheRecordingWithAMessage) {
  TSensorReading r;
  // A file removed while recording.
  const auto file = dir / "gone.csv";
  ASSERT_TRUE(recorder.Start(file.string(), 0));
  recorder.Record(r, 100);
  std::filesystem::remove(file);
  recorder.Record(r, 200);
  EXPECT_TRUE(failures.empty()); // not yet due
  recorder.Tick(TSensorRecorder::FlushMs);
  // The writer finds it; the next look says so.
  ASSERT_TRUE(recorder.Settle(kSettle));
  recorder.Tick(TSensorRecorder::FlushMs + 1);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "Recording to " + file.string() + " stopped: the file was removed.");
  EXPECT_FALSE(recorder.Recording());
  recorder.Record(r, 1000); // ignored once stopped
  recorder.Stop();
  EXPECT_EQ(failures.size(), 1u);

  // A directory that does not exist.
  EXPECT_FALSE(recorder.Start((dir / "no" / "such.csv").string(), 0));
  EXPECT_EQ(recorder.Error(), "Could not create " + (dir / "no" / "such.csv").string() +
                                  ": No such file or directory.");
}

TEST_F(SensorRecorderTest, AFileThatStopsGrowingStopsTheRecordingAtTheNextFlush) {
  // A file size limit stands in for a disk that fills up while recording:
  // the header fits, the first line only in part.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = CsvHeader().size() + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

  // Too small even for the header: the start fails and says why.
  small.rlim_cur = 5;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool headerFitted = recorder.Start((dir / "tiny.csv").string(), 0);
  const std::string headerError = recorder.Error();
  small.rlim_cur = CsvHeader().size() + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

  const auto file = dir / "full.csv";
  const bool started = recorder.Start(file.string(), 0);
  recorder.Record(TSensorReading{}, 100);
  recorder.Tick(TSensorRecorder::FlushMs);
  recorder.Settle(kSettle);
  recorder.Tick(TSensorRecorder::FlushMs + 1);
  const bool stillRecording = recorder.Recording();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(headerFitted);
  EXPECT_EQ(headerError, "Could not create " + (dir / "tiny.csv").string() + ": File too large.");
  EXPECT_TRUE(started);
  EXPECT_FALSE(stillRecording);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "Recording to " + file.string() + " stopped: File too large.");
  // What was written stays.
  EXPECT_EQ(Contents(file).substr(0, CsvHeader().size()), CsvHeader());
}

// What lies at the chosen path, what Start must do with it, and that whatever
// it refuses is left exactly as it was. "Another user" is a uid with no
// account, which only root can give a file.
struct RecordPathCase {
  const char* Name;
  // Makes what lies at path; victim is a file elsewhere that must not change.
  std::function<void(const std::filesystem::path& path, const std::filesystem::path& victim)> Plant;
  const char* Refusal; // empty: recorded, the header alone in the file
  bool NeedsRoot = false;
};

constexpr uid_t kOtherUid = 64123;

class RecordPath : public SensorRecorderTest,
                   public ::testing::WithParamInterface<RecordPathCase> {};

TEST_P(RecordPath, NeverWritesThroughALinkNorReplacesWhatIsNotTheUsers) {
  const RecordPathCase& c = GetParam();
  if (c.NeedsRoot && ::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  const auto path = dir / "run.csv";
  const auto victim = dir / "victim.txt";
  std::ofstream(victim) << "keep me\n";
  c.Plant(path, victim);
  struct stat before {};
  const bool existed = ::lstat(path.c_str(), &before) == 0;

  const bool started = recorder.Start(path.string(), 0);
  recorder.Stop();

  EXPECT_EQ(Contents(victim), "keep me\n");
  if (*c.Refusal == '\0') {
    EXPECT_TRUE(started) << recorder.Error();
    EXPECT_EQ(Contents(path), CsvHeader());
    return;
  }
  EXPECT_FALSE(started);
  EXPECT_EQ(recorder.Error(), "Could not create " + path.string() + ": " + c.Refusal);
  struct stat after {};
  EXPECT_EQ(::lstat(path.c_str(), &after) == 0, existed);
  if (existed) {
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
  }
}

namespace fs = std::filesystem;

const char* const kLinkRefusal =
    "it is a symbolic link, and a recording is never written through one. Choose another name.";

INSTANTIATE_TEST_SUITE_P(
    Table, RecordPath,
    ::testing::Values(
        RecordPathCase{"NewFile", [](const fs::path&, const fs::path&) {}, ""},
        RecordPathCase{"OwnFileReplaced",
                       [](const fs::path& path, const fs::path&) { std::ofstream(path) << "old"; },
                       ""},
        RecordPathCase{
            "LinkToAFile",
            [](const fs::path& path, const fs::path& victim) { fs::create_symlink(victim, path); },
            kLinkRefusal},
        RecordPathCase{"DanglingLink",
                       [](const fs::path& path, const fs::path& victim) {
                         fs::create_symlink(victim.parent_path() / "made.txt", path);
                       },
                       kLinkRefusal},
        RecordPathCase{"PipeNobodyReads",
                       [](const fs::path& path, const fs::path&) {
                         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                       },
                       "it is a pipe that no program reads. Start its reader first, or choose "
                       "another name."},
        RecordPathCase{"AnotherUsersPipe",
                       [](const fs::path& path, const fs::path&) {
                         ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
                         ASSERT_EQ(::chown(path.c_str(), kOtherUid, kOtherUid), 0);
                       },
                       "it is a pipe that belongs to another user, so nothing is written into "
                       "it. Choose another name.",
                       true},
        RecordPathCase{"Directory",
                       [](const fs::path& path, const fs::path&) { fs::create_directory(path); },
                       "it is not a regular file. Choose another name."},
        RecordPathCase{"HardLinkToAFile",
                       [](const fs::path& path, const fs::path& victim) {
                         fs::create_hard_link(victim, path);
                       },
                       "it has other names (hard links), which replacing it would empty too. "
                       "Choose another name."},
        RecordPathCase{"AnotherUsersFile",
                       [](const fs::path& path, const fs::path&) {
                         std::ofstream(path) << "theirs";
                         ASSERT_EQ(::chown(path.c_str(), kOtherUid, kOtherUid), 0);
                       },
                       "it belongs to another user, so it is not replaced. Choose another name.",
                       true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A pipe that nobody reads, as a hung network file system or a stalled
// stick: the caller never waits, lines that do not fit are dropped and
// counted, the recording stops after StallMs without progress, and what the
// pipe got is every line up to there, whole and in order.
TEST_F(SensorRecorderTest, APipeNobodyReadsNeverHoldsTheCaller) {
  const auto fifo = dir / "unread";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // The smallest pipe: it is full after a few dozen lines.
  ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);

  // As the window does: a reader that goes is a failed write.
  const auto oldHandler = std::signal(SIGPIPE, SIG_IGN);
  ASSERT_TRUE(recorder.Start(fifo.string(), 0));
  TSensorReading r;
  std::uint32_t now = 0;
  // Far more than the pipe and the queue hold, well within StallMs.
  const std::size_t lineBytes = CsvLine(0, r).size();
  const auto count = 2 * (TSensorRecorder::QueueBytes + 4096) / lineBytes + 100;
  for (std::size_t i = 0; i < count; ++i) {
    now += 1;
    r.Value[0] = static_cast<std::uint16_t>(i % 1024);
    recorder.Record(r, now);
  }
  EXPECT_TRUE(recorder.Recording());
  EXPECT_GT(recorder.Dropped(), 0u);
  EXPECT_LT(recorder.Lines(), count);
  EXPECT_TRUE(failures.empty());

  // Nothing more is taken: after StallMs of that, it stops.
  for (int i = 0; i < 200 && recorder.Recording(); ++i) {
    now += TSensorRecorder::StallMs / 4;
    recorder.Tick(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(recorder.Recording());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "Recording to " + fifo.string() +
                             " stopped: the file took nothing for 30 s; " +
                             std::to_string(recorder.Dropped()) + " lines dropped.");

  // The writer given up ends on its own, and says nothing more.
  for (int i = 0; i < 100; ++i) {
    recorder.Tick(now += 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(failures.size(), 1u);

  std::string got;
  char chunk[4096];
  for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;)
    got.append(chunk, static_cast<std::size_t>(n));
  ::close(reader);
  std::signal(SIGPIPE, oldHandler);
  ASSERT_EQ(got.rfind(CsvHeader(), 0), 0u);
  std::istringstream lines(got.substr(CsvHeader().size()));
  std::string line;
  long last = 0;
  std::size_t whole = 0;
  while (std::getline(lines, line) && !lines.eof()) {
    const long ms = std::stol(line);
    EXPECT_EQ(ms, last + 1) << "in order, none missing: " << line;
    last = ms;
    ++whole;
  }
  EXPECT_GT(whole, 10u);
}

} // namespace
