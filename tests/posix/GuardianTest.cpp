// The outputs' guardian on a pseudo-terminal, as its own program and as a
// fork where that cannot run: all off when its owner ends without releasing
// it (killed, _exit, the socket closed), nothing when it is released, the
// line's settings as they were, only the port and its socket held, and the
// terminal's signals ignored.

#include "Guardian.h"

#include "Pty.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <tuple>
#include <unistd.h>

namespace {

const std::string kAllOff("\x90\xFF", 2);

// What the master reads within waitMs, until quiet for quietMs after a byte.
std::string ReadFor(int master, int waitMs) {
  std::string got;
  for (;;) {
    struct pollfd ready {
      master, POLLIN, 0
    };
    if (poll(&ready, 1, got.empty() ? waitMs : 50) <= 0)
      return got;
    char bytes[64];
    const ssize_t n = read(master, bytes, sizeof bytes);
    if (n <= 0)
      return got;
    got.append(bytes, static_cast<std::size_t>(n));
  }
}

// Whether pid has ended (gone, or a zombie nobody reaps), within a second.
bool EndsSoon(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
      return true;
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
      return true;
    usleep(10000);
  }
  return false;
}

int OpenDescriptors(pid_t pid) {
  DIR* fds = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (fds == nullptr)
    return -1;
  int count = 0;
  while (const dirent* entry = readdir(fds))
    count += entry->d_name[0] != '.';
  closedir(fds);
  return count;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b) &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// How the guardian runs: its program, or a fork of the test.
struct TMode {
  const char* Name;
  const char* Program;
};
const TMode kModes[] = {{"Program", TESSALOOM_GUARD_PROGRAM}, {"Fork", ""}};

// How the owner of a guardian ends, as seen from the guardian.
enum class TEnding { Killed, UnderscoreExit, Aborted, SocketClosed };

struct TEndingCase {
  const char* Name;
  TEnding Ending;
};

class GuardianEndingTest : public ::testing::TestWithParam<std::tuple<TMode, TEndingCase>> {};

// The owner is a child process of the test, so that it can be killed as the
// program would be; it tells the test its guardian's pid and ends.
TEST_P(GuardianEndingTest, SwitchesOffOnceAndEnds) {
  TPty pty(true);
  ASSERT_FALSE(pty.Path.empty());
  termios original{};
  ASSERT_EQ(tcgetattr(pty.Slave, &original), 0);
  int told[2];
  ASSERT_EQ(pipe(told), 0);
  const TEnding ending = std::get<1>(GetParam()).Ending;
  const std::string program = std::get<0>(GetParam()).Program;
  const pid_t owner = fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    TGuardian guardian;
    if (!StartGuardian(pty.Slave, kAllOff, guardian, program))
      _exit(3);
    // The line set up as the program sets it, which the guardian undoes.
    termios raw = original;
    cfmakeraw(&raw);
    cfsetspeed(&raw, B9600);
    tcsetattr(pty.Slave, TCSANOW, &raw);
    [[maybe_unused]] const ssize_t sent = write(told[1], &guardian.Pid, sizeof guardian.Pid);
    switch (ending) {
    case TEnding::Killed:
      raise(SIGKILL);
      break;
    case TEnding::UnderscoreExit:
      _exit(1);
    case TEnding::Aborted:
      signal(SIGABRT, SIG_DFL);
      abort();
    case TEnding::SocketClosed:
      close(guardian.Socket);
      pause();
      break;
    }
    _exit(2);
  }
  close(told[1]);
  pid_t guardian = -1;
  ASSERT_EQ(read(told[0], &guardian, sizeof guardian), static_cast<ssize_t>(sizeof guardian));
  close(told[0]);

  EXPECT_EQ(ReadFor(pty.Master, 1000), kAllOff);
  EXPECT_TRUE(EndsSoon(guardian));
  termios after{};
  ASSERT_EQ(tcgetattr(pty.Slave, &after), 0);
  EXPECT_TRUE(SameSettings(after, original)) << "the line's settings as the port opened";

  kill(owner, SIGKILL);
  waitpid(owner, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, GuardianEndingTest,
    ::testing::Combine(::testing::ValuesIn(kModes),
                       ::testing::Values(TEndingCase{"Killed", TEnding::Killed},
                                         TEndingCase{"UnderscoreExit", TEnding::UnderscoreExit},
                                         TEndingCase{"Aborted", TEnding::Aborted},
                                         TEndingCase{"SocketClosed", TEnding::SocketClosed})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).Name) + std::get<1>(info.param).Name;
    });

class GuardianTest : public ::testing::TestWithParam<TMode> {};

TEST_P(GuardianTest, ReleasedItLetsGoOfThePortAndWritesNothing) {
  TPty pty(true);
  ASSERT_FALSE(pty.Path.empty());
  TGuardian guardian;
  ASSERT_TRUE(StartGuardian(pty.Slave, kAllOff, guardian, GetParam().Program));
  const pid_t pid = guardian.Pid;
  // The port and its socket, nothing else of this process's, once it has
  // closed what it was forked with.
  int held = OpenDescriptors(pid);
  for (int i = 0; i < 100 && held != 2; ++i, usleep(10000))
    held = OpenDescriptors(pid);
  EXPECT_EQ(held, 2);
  ReleaseGuardian(guardian, 500);
  EXPECT_EQ(guardian.Pid, -1);
  EXPECT_EQ(kill(pid, 0), -1) << "reaped";
  // With this process's own end closed too, nobody holds the terminal.
  pty.CloseSlave();
  struct pollfd hangup {
    pty.Master, POLLIN, 0
  };
  ASSERT_EQ(poll(&hangup, 1, 1000), 1);
  EXPECT_NE(hangup.revents & POLLHUP, 0) << "the guardian still holds the terminal";
  char byte = 0;
  EXPECT_LE(read(pty.Master, &byte, 1), 0) << "wrote something";
}

// Ctrl-C, a closed terminal and a polite stop go to the program, which ends
// in order; the guardian stays until it is released or its owner is gone.
TEST_P(GuardianTest, TheTerminalsAndSessionsSignalsLeaveItOnGuard) {
  TPty pty(true);
  ASSERT_FALSE(pty.Path.empty());
  TGuardian guardian;
  ASSERT_TRUE(StartGuardian(pty.Slave, kAllOff, guardian, GetParam().Program));
  for (const int signal : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE, SIGTSTP})
    kill(guardian.Pid, signal);
  usleep(20000);
  int status = 0;
  EXPECT_EQ(waitpid(guardian.Pid, &status, WNOHANG | WUNTRACED), 0) << "ended or stopped";
  close(guardian.Socket);
  EXPECT_EQ(ReadFor(pty.Master, 1000), kAllOff);
  EXPECT_EQ(waitpid(guardian.Pid, &status, 0), guardian.Pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, GuardianTest, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
