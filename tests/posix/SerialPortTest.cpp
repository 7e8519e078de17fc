#include "NotATerminal.h"
#include "PortAlias.h"
#include "PortNames.h"
#include "PosixClock.h"
#include "PosixSerialPort.h"
#include "ProtocolBytes.h"
#include "Pty.h"
#include "ReadUpTo.h"
#include "SameTerminal.h"
#include "TempEnvTest.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TSteady = std::chrono::steady_clock;

namespace {

const TLineSettings Line8N1{9600, 8, 0, 0};

// A pseudo-terminal pair: the test talks on the master, the port opens the
// slave by its path. The slave is left cooked (echo, canonical, CR/NL
// translation), as a fresh terminal is, so raw mode has something to undo.
// The test keeps only the master open, or the port would find the slave in
// use; the slave's settings are read and set through the master.
class PtyPort : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(FPty.Path.empty());
    struct termios cooked {};
    ASSERT_EQ(tcgetattr(FPty.Master, &cooked), 0);
    cooked.c_lflag |= ECHO | ICANON | ISIG;
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    cfsetspeed(&cooked, B38400);
    ASSERT_EQ(tcsetattr(FPty.Master, TCSANOW, &cooked), 0);
  }

  void TearDown() override {
    FPort.Close();
    CloseMaster();
  }

  void CloseMaster() { FPty.CloseMaster(); }

  // Opens and configures the port as the link does.
  void OpenConfigured() {
    ASSERT_TRUE(FPort.Open(FPty.Path));
    TLineSettings settings;
    ASSERT_TRUE(FPort.GetSettings(settings));
    ASSERT_TRUE(FPort.SetSettings(Line8N1));
    FPort.SetReadsReturnAtOnce();
  }

  void WriteMaster(const std::string& bytes) {
    ASSERT_EQ(write(FPty.Master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads from the port until count bytes have come or a second has passed;
  // the pty hands bytes over asynchronously.
  std::string ReadPort(std::size_t count) {
    std::string got;
    const auto deadline = TSteady::now() + 1s;
    while (got.size() < count && TSteady::now() < deadline) {
      std::uint8_t buffer[64];
      std::size_t n = 0;
      FPort.Read(buffer, std::min(sizeof buffer, count - got.size()), n);
      got.append(reinterpret_cast<const char*>(buffer), n);
      if (n == 0)
        std::this_thread::sleep_for(1ms);
    }
    return got;
  }

  std::string ReadMaster(std::size_t count) { return ReadUpTo(FPty.Master, count, 1s); }

  TPty FPty;
  TPosixSerialPort FPort;
};

TEST_F(PtyPort, ConfiguresRaw8N1At9600) {
  // The settings read are those of the terminal as it was.
  struct termios before {};
  ASSERT_EQ(tcgetattr(FPty.Master, &before), 0);
  // (A pseudo-terminal keeps 8 bits and no parity, so only these can differ.)
  before.c_cflag |= CSTOPB;
  ASSERT_EQ(tcsetattr(FPty.Master, TCSANOW, &before), 0);
  ASSERT_TRUE(FPort.Open(FPty.Path));
  TLineSettings read;
  ASSERT_TRUE(FPort.GetSettings(read));
  EXPECT_EQ(read.BaudRate, 38400u);
  EXPECT_EQ(read.ByteSize, 8);
  EXPECT_EQ(read.Parity, 0);
  EXPECT_EQ(read.StopBits, 2);

  ASSERT_TRUE(FPort.SetSettings(Line8N1));
  FPort.SetReadsReturnAtOnce();
  struct termios t {};
  ASSERT_EQ(tcgetattr(FPty.Master, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(cfgetispeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
  EXPECT_EQ(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF), 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(PtyPort, CloseLeavesTheTerminalAsOpenFoundIt) {
  struct termios before {};
  ASSERT_EQ(tcgetattr(FPty.Master, &before), 0);
  for (int round = 0; round < 2; ++round) {
    OpenConfigured();
    struct termios during {};
    ASSERT_EQ(tcgetattr(FPty.Master, &during), 0);
    ASSERT_NE(cfgetospeed(&during), cfgetospeed(&before)) << "the port changed nothing";
    const std::uint8_t bytes[] = {0x90, 0x0A, 0xFF};
    ASSERT_EQ(FPort.Write(bytes, sizeof bytes), sizeof bytes);
    FPort.Close();
    struct termios after {};
    ASSERT_EQ(tcgetattr(FPty.Master, &after), 0);
    ExpectSameTerminal(before, after);
    // What was written before the close went out as written.
    EXPECT_EQ(ReadMaster(3), std::string("\x90\x0A\xFF", 3));
  }
}

// What the peer wrote before the line was set up is no answer to anything
// sent after: a pseudo-terminal keeps it for whoever opens it next, and
// three stale dollar signs would pass for the box's answer to a greeting.
TEST_F(PtyPort, BytesFromBeforeTheSetUpAreDropped) {
  WriteMaster("$$$ stale");
  OpenConfigured();
  WriteMaster("fresh");
  EXPECT_EQ(ReadPort(5), "fresh");
}

struct TFrameCase {
  const char* Label;
  TLineSettings Settings;
  bool Accepted;
  speed_t Speed;
  tcflag_t Frame; // CSIZE | PARENB | PARODD | CSTOPB
};

void PrintTo(const TFrameCase& c, std::ostream* out) {
  *out << c.Label;
}

class LineSettings : public PtyPort, public ::testing::WithParamInterface<TFrameCase> {};

TEST_P(LineSettings, AppliesOrRefuses) {
  const TFrameCase& c = GetParam();
  ASSERT_TRUE(FPort.Open(FPty.Path));
  TLineSettings read;
  ASSERT_TRUE(FPort.GetSettings(read));
  ASSERT_EQ(FPort.SetSettings(c.Settings), c.Accepted);
  struct termios t {};
  ASSERT_EQ(tcgetattr(FPty.Master, &t), 0);
  if (c.Accepted) {
    EXPECT_EQ(cfgetospeed(&t), c.Speed);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.Frame);
  } else {
    // A refused setting leaves the terminal as it was.
    EXPECT_EQ(cfgetospeed(&t), B38400);
    EXPECT_NE(t.c_lflag & ICANON, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineSettings,
    ::testing::Values(TFrameCase{"Baud9600_8N1", {9600, 8, 0, 0}, true, B9600, CS8},
                      TFrameCase{"Baud1200_8N2", {1200, 8, 0, 2}, true, B1200, CS8 | CSTOPB},
                      TFrameCase{"Baud115200_8N1", {115200, 8, 0, 0}, true, B115200, CS8},
                      // Valid, but a pseudo-terminal does not take it: the read-back sees that.
                      TFrameCase{"SevenBitsNotTaken", {19200, 7, 2, 0}, false, B0, 0},
                      TFrameCase{"UnknownBaud", {9601, 8, 0, 0}, false, B0, 0},
                      TFrameCase{"ZeroBaud", {0, 8, 0, 0}, false, B0, 0},
                      TFrameCase{"NineDataBits", {9600, 9, 0, 0}, false, B0, 0},
                      TFrameCase{"FourDataBits", {9600, 4, 0, 0}, false, B0, 0},
                      TFrameCase{"MarkParity", {9600, 8, 3, 0}, false, B0, 0},
                      TFrameCase{"OneAndAHalfStopBits", {9600, 8, 0, 1}, false, B0, 0}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(PtyPort, BytesWithoutNewlineArriveAtOnceAndUntranslated) {
  OpenConfigured();
  // Cooked, "ab$" would wait for a newline, CR would become NL, and XOFF/XON
  // would be swallowed as flow control.
  WriteMaster("ab$");
  EXPECT_EQ(ReadPort(3), "ab$");
  const std::string binary("\r\x13\x11\x00\xff\x03$", 7);
  WriteMaster(binary);
  EXPECT_EQ(ReadPort(binary.size()), binary);
  // Output is not post-processed either: "\n" stays one byte. These are the
  // first bytes the master sees, so nothing before them came back as echo.
  const std::uint8_t out[] = {'x', '\n', 0x00};
  EXPECT_EQ(FPort.Write(out, sizeof out), sizeof out);
  EXPECT_EQ(ReadMaster(sizeof out), std::string("x\n\0", 3));
}

TEST_F(PtyPort, ReadWithNothingReturnsAtOnce) {
  OpenConfigured();
  std::uint8_t buffer[19];
  std::size_t got = 99;
  const auto start = TSteady::now();
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(FPort.Read(buffer, sizeof buffer, got));
    EXPECT_EQ(got, 0u);
  }
  EXPECT_LT(TSteady::now() - start, 100ms);
}

TEST_F(PtyPort, WriteReportsCountAndBytesArrive) {
  OpenConfigured();
  std::vector<std::uint8_t> greeting{0x70, 0x00};
  for (char c : kGreetingText)
    greeting.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(FPort.Write(greeting.data(), greeting.size()), 34u);
  EXPECT_EQ(ReadMaster(64), std::string(greeting.begin(), greeting.end()));
}

TEST_F(PtyPort, WriteGivesUpWhenThePeerStopsReading) {
  OpenConfigured();
  // Far more than a pty buffers; the master never reads.
  const std::vector<std::uint8_t> flood(1 << 20, 0x55);
  const auto start = TSteady::now();
  const std::size_t written = FPort.Write(flood.data(), flood.size());
  const auto took = TSteady::now() - start;
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, flood.size());
  // The wait is cut to whole milliseconds; load only makes it longer.
  EXPECT_GE(took, std::chrono::milliseconds(TPosixSerialPort::WriteTimeoutMs - 1));
  EXPECT_LT(took, std::chrono::milliseconds(TPosixSerialPort::WriteTimeoutMs + 3000));
}

TEST_F(PtyPort, ClosedMasterCountsAsNoBytes) {
  OpenConfigured();
  CloseMaster();
  std::uint8_t buffer[19];
  std::size_t got = 99;
  const auto start = TSteady::now();
  FPort.Read(buffer, sizeof buffer, got);
  EXPECT_EQ(got, 0u);
  const std::uint8_t keepAlive = 0x02;
  EXPECT_EQ(FPort.Write(&keepAlive, 1), 0u);
  EXPECT_LT(TSteady::now() - start, 500ms);
}

// CPU time of this thread, to tell a wait that sleeps from one that spins.
std::chrono::nanoseconds ThreadCpu() {
  struct timespec t {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

TEST_F(PtyPort, WaitReadableSleepsUntilAByteOrItsTime) {
  EXPECT_FALSE(FPort.WaitReadable(1000)) << "closed: at once";
  EXPECT_EQ(FPort.Descriptor(), -1);
  OpenConfigured();
  EXPECT_GE(FPort.Descriptor(), 0);

  auto start = TSteady::now();
  auto cpu = ThreadCpu();
  EXPECT_FALSE(FPort.WaitReadable(40));
  EXPECT_GE(TSteady::now() - start, 40ms);
  EXPECT_LT(ThreadCpu() - cpu, 10ms) << "asleep, not spinning";

  std::thread writer([this] {
    std::this_thread::sleep_for(20ms);
    WriteMaster("$");
  });
  start = TSteady::now();
  EXPECT_TRUE(FPort.WaitReadable(5000));
  EXPECT_LT(TSteady::now() - start, 2s) << "woken by the byte";
  writer.join();
  EXPECT_EQ(ReadPort(1), "$");

  // The line gone: nothing can come, and the wait sleeps out its time.
  CloseMaster();
  start = TSteady::now();
  cpu = ThreadCpu();
  EXPECT_FALSE(FPort.WaitReadable(40));
  EXPECT_GE(TSteady::now() - start, 40ms);
  EXPECT_LT(ThreadCpu() - cpu, 10ms);
}

// Tries to open the slave from a forked child: the child's exit status
// says whether it got it.
bool ChildCanOpen(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    TPosixSerialPort port;
    const bool opened = port.Open(path);
    port.Close();
    _exit(opened ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return false;
  return WEXITSTATUS(status) == 0;
}

TEST_F(PtyPort, OnlyOneOpenerAtATime) {
  ASSERT_TRUE(FPort.Open(FPty.Path));
  TPosixSerialPort second;
  EXPECT_FALSE(second.Open(FPty.Path));
  EXPECT_FALSE(second.IsOpen());
  EXPECT_FALSE(ChildCanOpen(FPty.Path));
  // A refused opener must not have lifted the holder's claim.
  EXPECT_FALSE(second.Open(FPty.Path));

  FPort.Close();
  FPort.Close();
  EXPECT_FALSE(FPort.IsOpen());
  EXPECT_TRUE(ChildCanOpen(FPty.Path));
  EXPECT_TRUE(second.Open(FPty.Path));
  EXPECT_FALSE(FPort.Open(FPty.Path));
  second.Close();
  EXPECT_TRUE(FPort.Open(FPty.Path));
}

TEST_F(PtyPort, ClosedPortNeitherReadsNorWrites) {
  std::uint8_t byte = 0x02;
  std::size_t got = 99;
  EXPECT_FALSE(FPort.Read(&byte, 1, got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(FPort.Write(&byte, 1), 0u);
  TLineSettings settings;
  EXPECT_FALSE(FPort.GetSettings(settings));
  EXPECT_FALSE(FPort.SetSettings(Line8N1));
}

// --- Opening through a port alias ------------------------------------------

class AliasedPty : public TTempEnvTest {};

TEST_F(AliasedPty, OpensThePublishedDevice) {
  TPty pty(true);
  ASSERT_FALSE(pty.Path.empty());
  std::string error;
  ASSERT_TRUE(PublishPortAlias("COM4", pty.Path, error)) << error;
  {
    TPosixSerialPort port;
    ASSERT_TRUE(port.Open("COM4"));
    ASSERT_TRUE(port.SetSettings(Line8N1));
    const std::uint8_t byte = 0x02;
    EXPECT_EQ(port.Write(&byte, 1), 1u);
    // The alias leads to the same device, so the lock holds across names.
    TPosixSerialPort other;
    EXPECT_FALSE(other.Open(pty.Path));
  }
  char got = 0;
  EXPECT_EQ(read(pty.Master, &got, 1), 1);
  EXPECT_EQ(got, 0x02);
}

// --- What is not a terminal -------------------------------------------------

class NotATerminal : public TTempEnvTest,
                     public ::testing::WithParamInterface<TNotATerminalCase> {};

TEST_P(NotATerminal, OpensAsStatedAndNeverTalks) {
  const TNotATerminalCase& c = GetParam();
  const std::string path = c.Make(Root());
  const bool existed = fs::exists(path);
  TPosixSerialPort port;
  bool opened = port.Open(path);
  // Another test may hold a shared device's lock for a moment.
  for (int retry = 0; c.Shared && c.Opens && !opened && retry < 200; ++retry) {
    std::this_thread::sleep_for(5ms);
    opened = port.Open(path);
  }
  ASSERT_EQ(opened, c.Opens);
  EXPECT_EQ(port.IsOpen(), c.Opens);
  TLineSettings settings;
  EXPECT_FALSE(port.GetSettings(settings));
  EXPECT_FALSE(port.SetSettings(Line8N1));
  const std::uint8_t byte = 0x70;
  EXPECT_EQ(port.Write(&byte, 1), 0u);
  std::uint8_t buffer[4];
  std::size_t got = 99;
  EXPECT_FALSE(port.Read(buffer, sizeof buffer, got));
  EXPECT_EQ(got, 0u);
  port.Close();
  EXPECT_EQ(fs::exists(path), existed);
  if (fs::is_regular_file(path)) {
    EXPECT_EQ(fs::file_size(path), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, NotATerminal, ::testing::ValuesIn(kNotATerminals),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PosixSerialPort, MissingOrEmptyNamesFailToOpen) {
  TPosixSerialPort port;
  EXPECT_FALSE(port.Open("/nonexistent/tessaloom/ttyS0"));
  EXPECT_FALSE(port.Open(""));
  EXPECT_FALSE(port.Open(".."));
  EXPECT_FALSE(port.IsOpen());
}

// --- Clock ----------------------------------------------------------------------

// The monotonic clock in whole milliseconds, as the port's clock should read it.
std::uint32_t MonotonicMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000);
}

TEST(PosixClock, MonotonicMillisecondsTruncated) {
  // Each reading is bracketed by the system's, so a pause anywhere in between
  // widens the brackets instead of failing the test.
  TPosixClock clock;
  const std::uint32_t before = MonotonicMs();
  const std::uint32_t first = clock.Now();
  const std::uint32_t after = MonotonicMs();
  EXPECT_LE(static_cast<std::uint32_t>(first - before), static_cast<std::uint32_t>(after - before));
  std::this_thread::sleep_for(20ms);
  const std::uint32_t second = clock.Now();
  const std::uint32_t last = MonotonicMs();
  EXPECT_GE(static_cast<std::uint32_t>(second - first), 20u);
  EXPECT_LE(static_cast<std::uint32_t>(second - first), static_cast<std::uint32_t>(last - before));
}

} // namespace
