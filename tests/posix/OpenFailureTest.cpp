/*
 * Checks that a port that cannot be opened or set up reports the right fault and tells the user
 * what to do about it. The table-driven cases make a bad name, device or alias, run the open and
 * setup steps on it, and compare the fault and the text made from it. The other tests need a
 * second process: a forked child that holds the device, or one that gives up root and tries to
 * open it. Such children report through a pipe or /proc, so that no check runs before they are
 * ready. The fixtures keep the child's pid and the test user's name, which TearDown uses to clean
 * up even after a failed assertion.
 */
#include "Guardian.h"
#include "PortAlias.h"
#include "PortFailureText.h"
#include "PortNames.h"
#include "PosixSerialPort.h"
#include "Pty.h"
#include "TempEnvTest.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const TLineSettings Line8N1{9600, 8, 0, 0};

// Opens and sets up the port as the link does; the failure of the first step
// that fails, or Fault None.
TPortFailure TryPort(TPosixSerialPort& port, const std::string& name,
                     const TLineSettings& line = Line8N1) {
  TLineSettings read;
  // The steps stop at the first that fails, so a later one cannot replace its failure.
  if (port.Open(name) && port.GetSettings(read) && port.SetSettings(line))
    return port.LastFailure();
  return port.LastFailure();
}

struct TFailureCase {
  const char* Label;
  // Makes the name to open; may use the pty and the temporary root.
  std::string (*Name)(const TPty& pty, const fs::path& root);
  TLineSettings Line;
  TPortFault Fault;
  std::vector<std::string> Says; // fragments of the text, in order
};

void PrintTo(const TFailureCase& c, std::ostream* out) {
  *out << c.Label;
}

// The temporary environment is already a test fixture, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class OpenFailure : public TTempEnvTest, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(OpenFailure, SaysWhatWasTriedWhyAndWhatToDo) {
  const TFailureCase& c = GetParam();
  TPty pty;
  ASSERT_FALSE(pty.Path.empty());
  TPosixSerialPort port;
  const std::string name = c.Name(pty, Root());
  const TPortFailure failure = TryPort(port, name, c.Line);
  EXPECT_EQ(failure.Fault, c.Fault);
  const std::string text = PortFailureText(failure);
  std::size_t at = 0;
  for (const std::string& fragment : c.Says) {
    const std::size_t found = text.find(fragment, at);
    EXPECT_NE(found, std::string::npos) << "\"" << fragment << "\" in:\n" << text;
    // The search goes on behind the match, which is what holds the fragments to their order. A
    // missing fragment leaves the position alone, so the ones after it are still checked.
    at = found == std::string::npos ? at : found + fragment.size();
  }
  // The same on one line, for standard error.
  const std::string line = PortFailureLine(failure);
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  // Equal length means that a line break may be exchanged for one other character, but nothing
  // dropped or added.
  EXPECT_EQ(line.size(), text.size());
}

// The removal names a target that is not the link's own, so the link stays while its lock goes.
// The name comes back in lower case to show that the text repeats it as typed, while the alias
// path keeps COM4.
std::string StaleCom4(const TPty& pty, const fs::path&) {
  std::string error;
  PublishPortAlias("COM4", pty.Path, error);
  // What a simulator killed with SIGKILL leaves: the link without its lock.
  RemovePortAlias("COM4", "/elsewhere");
  return "com4";
}

std::string DanglingCom4(const TPty&, const fs::path& root) {
  fs::create_directories(root / "config/tessaloom/ports");
  // Set outright, since create_directories is subject to the umask: the directories are 0700 and
  // the missing target is left as the only thing wrong.
  fs::permissions(root / "config/tessaloom", fs::perms::owner_all);
  fs::permissions(root / "config/tessaloom/ports", fs::perms::owner_all);
  fs::create_symlink("/dev/serial/by-id/usb-Unplugged-if00-port0",
                     root / "config/tessaloom/ports/COM4");
  // The spaces must be gone from the text: the case looks for "COM4: its alias", which "COM4 : its
  // alias" would not match.
  return " COM4 ";
}

// COM200 stands for /dev/ttyS199, as COMn counts from 1 and ttyS from 0. "erial port" lacks its
// first letter so that it matches in either case. SettingsRefused opens a working pseudo-terminal
// and asks for 7 data bits, which it does not take: it stays at 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailure,
    ::testing::Values(
        TFailureCase{"NoSuchDevice",
                     [](const TPty&, const fs::path&) { return std::string("/dev/ttyUSB97"); },
                     Line8N1,
                     TPortFault::NoSuchDevice,
                     {"/dev/ttyUSB97: no such device.\n", "erial port"}},
        TFailureCase{"ComNameNamesItsDevice",
                     [](const TPty&, const fs::path&) { return std::string("COM200"); },
                     Line8N1,
                     TPortFault::NoSuchDevice,
                     {"COM200 (/dev/ttyS199): no such device.\n", "erial port",
                      "\nTo try the program without a box, start the simulated box first: "
                      "\"tessaloom-box --port COM200\"."}},
        TFailureCase{"NoName",
                     [](const TPty&, const fs::path&) { return std::string("  "); },
                     Line8N1,
                     TPortFault::BadName,
                     {"No port name was given.", "COM4"}},
        TFailureCase{"NotSerial",
                     [](const TPty&, const fs::path&) { return std::string("/dev/null"); },
                     Line8N1,
                     TPortFault::NotSerial,
                     {"/dev/null: not a serial device.\n"}},
        TFailureCase{"SettingsRefused",
                     [](const TPty& pty, const fs::path&) { return pty.Path; },
                     TLineSettings{19200, 7, 2, 0},
                     TPortFault::SettingsRefused,
                     {": the device refused the line settings", "try another port"}},
        TFailureCase{"StaleSimulatorAlias",
                     StaleCom4,
                     Line8N1,
                     TPortFault::StaleAlias,
                     {"com4: its alias ",
                      "/COM4 was published by a simulator that is no longer running",
                      "Start tessaloom-box again"}},
        TFailureCase{"DanglingAlias",
                     DanglingCom4,
                     Line8N1,
                     TPortFault::DanglingAlias,
                     {"COM4: its alias ", " leads to /dev/serial/by-id/usb-Unplugged-if00-port0, "
                                          "which is not there.\nPlug the adapter in"}}),
    [](const auto& info) { return std::string(info.param.Label); });

// A program started before the panel that has the device open.
class HeldDevice : public ::testing::Test {
protected:
  void TearDown() override {
    // With a pid of -1, kill would signal every process this one may signal.
    if (FHolder > 0) {
      kill(FHolder, SIGKILL);
      waitpid(FHolder, nullptr, 0);
    }
  }

  // Starts sleep with the device as its standard input; true once it runs.
  bool StartHolder(const std::string& path) {
    FHolder = fork();
    if (FHolder == 0) {
      // O_NOCTTY keeps the device from becoming the child's controlling terminal.
      const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
      if (fd < 0 || dup2(fd, STDIN_FILENO) < 0)
        _exit(126);
      // The child opens the device before exec, and its descriptors stay open across it; once the
      // name is "sleep", the device is surely held.
      execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Until exec has replaced the name and the device is open.
    for (int i = 0; i < 2000; ++i) {
      // Up to 2000 tries 1 ms apart, so at least 2 seconds. A child that failed never takes the
      // name, and the loop runs out.
      std::string comm;
      if (FILE* f = fopen(("/proc/" + std::to_string(FHolder) + "/comm").c_str(), "r")) {
        char buffer[64] = {};
        if (fgets(buffer, sizeof buffer, f))
          comm = buffer;
        fclose(f);
      }
      // fgets keeps the line break that ends comm.
      if (comm == "sleep\n")
        return true;
      usleep(1000);
    }
    return false;
  }

  // A child of this test that holds the device with an outputs' guardian
  // beside it, as the programs do; true once both hold it.
  bool StartGuardedHolder(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0)
      return false;
    FHolder = fork();
    if (FHolder == 0) {
      const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
      TGuardian guardian;
      if (fd < 0 || !StartGuardian(fd, "\x90\xFF", guardian, TESSALOOM_GUARD_PROGRAM))
        _exit(126);
      // Until the guardian has closed what it was started with.
      usleep(100000);
      [[maybe_unused]] const ssize_t told = write(ready[1], "x", 1);
      // Holds the device until TearDown kills the child.
      pause();
      _exit(0);
    }
    // The parent's copy of the write end must go, or a child that exits early would leave the read
    // below waiting instead of ending it with 0 bytes.
    close(ready[1]);
    char byte = 0;
    const bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    return started;
  }

  // The child that holds the device, or -1 when there is none to kill and reap.
  pid_t FHolder = -1;
};

TEST_F(HeldDevice, AHoldersGuardianIsNotNamed) {
  TPty pty;
  ASSERT_TRUE(StartGuardedHolder(pty.Path));
  TPosixSerialPort port;
  EXPECT_FALSE(port.Open(pty.Path));
  std::string comm;
  // This child never calls exec, so it bears the test program's own name, which is read here
  // rather than spelt out. The comparison is with the whole holder text, so a guardian listed
  // beside it would fail the test.
  std::ifstream("/proc/" + std::to_string(FHolder) + "/comm") >> comm;
  EXPECT_EQ(port.LastFailure().Holder, comm + " (pid " + std::to_string(FHolder) + ")");
}

TEST_F(HeldDevice, IsRefusedNamingTheProgramUntilItLetsGo) {
  TPty pty;
  ASSERT_TRUE(StartHolder(pty.Path));
  TPosixSerialPort port;
  EXPECT_FALSE(port.Open(pty.Path));
  EXPECT_FALSE(port.IsOpen());
  const TPortFailure failure = port.LastFailure();
  EXPECT_EQ(failure.Fault, TPortFault::InUse);
  const std::string holder = "sleep (pid " + std::to_string(FHolder) + ")";
  EXPECT_EQ(failure.Holder, holder);
  EXPECT_EQ(PortFailureText(failure),
            pty.Path + ": in use by " + holder + ".\nClose it, then connect again.");

  kill(FHolder, SIGKILL);
  // SIGKILL takes effect in its own time; once the child is reaped, its descriptors are closed and
  // the device is free.
  waitpid(FHolder, nullptr, 0);
  // The pid may be given to another process now, which TearDown must not kill.
  FHolder = -1;
  EXPECT_TRUE(port.Open(pty.Path));
  EXPECT_EQ(port.LastFailure().Fault, TPortFault::None);
}

// --- Permission denied, as a user who is not root ---------------------------

struct TUserCase {
  const char* Label;
  bool InGroupDatabase; // joined dialout, but not in this session
  const char* Says;     // with USER for the user's name
};

void PrintTo(const TUserCase& c, std::ostream* out) {
  *out << c.Label;
}

class PermissionDenied : public ::testing::TestWithParam<TUserCase> {
protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "needs root to make an unprivileged user for the test";
    if (getgrnam("dialout") == nullptr)
      GTEST_SKIP() << "no dialout group on this machine";
    // The pid keeps test runs that overlap from choosing the same name.
    FUser = "tl-test-" + std::to_string(getpid());
    std::string command = "useradd -M -N -s /usr/sbin/nologin ";
    if (GetParam().InGroupDatabase)
      command += "-G dialout ";
    if (std::system((command + FUser + " >/dev/null 2>&1").c_str()) != 0) {
      // An empty name tells TearDown, which runs after a skip too, that there is no account to
      // delete.
      FUser.clear();
      GTEST_SKIP() << "useradd could not make a test user";
    }
  }
  void TearDown() override {
    if (!FUser.empty()) [[maybe_unused]]
      const int ignored = std::system(("userdel " + FUser + " >/dev/null 2>&1").c_str());
  }

  // The failure text of opening path as the test user.
  std::string TextAsUser(const std::string& path) {
    const passwd* account = getpwnam(FUser.c_str());
    if (account == nullptr)
      return "no account";
    // Copied out because getpwnam returns storage that a later call may overwrite.
    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;
    int out[2];
    if (pipe(out) != 0)
      return "no pipe";
    // Giving up root cannot be undone, and this process still needs it for userdel, so a child
    // does it.
    const pid_t child = fork();
    if (child == 0) {
      close(out[0]);
      // The user id goes last, as the two group calls need root. Dropping the supplementary groups
      // also makes the session of JoinedSinceLogin: the database lists the user in dialout, but
      // the process does not have the group. A failure here leaves the text empty, which matches
      // no case.
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
        _exit(126);
      TPosixSerialPort port;
      const std::string text = port.Open(path) ? "opened" : PortFailureText(port.LastFailure());
      [[maybe_unused]] const ssize_t n = write(out[1], text.data(), text.size());
      _exit(0);
    }
    // Without this the loop below would never see the end of the pipe.
    close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    waitpid(child, nullptr, 0);
    return text;
  }

  std::string FUser;
};

TEST_P(PermissionDenied, NamesTheGroupAndHowToJoinIt) {
  TPty pty;
  ASSERT_FALSE(pty.Path.empty());
  // As udev leaves a USB serial adapter.
  ASSERT_EQ(chown(pty.Path.c_str(), 0, getgrnam("dialout")->gr_gid), 0);
  // Read and write for root and the group, nothing for others, which is what the test user is in
  // both cases.
  ASSERT_EQ(chmod(pty.Path.c_str(), 0660), 0);
  std::string says = GetParam().Says;
  says.replace(says.find("USER"), 4, FUser);
  // NotInTheGroup has USER twice, JoinedSinceLogin once. The name put in first is in lower case,
  // so this search cannot find it again.
  if (const std::size_t again = says.find("USER"); again != std::string::npos)
    says.replace(again, 4, FUser);
  EXPECT_EQ(TextAsUser(pty.Path), pty.Path + ": permission denied.\n" + says);
}

INSTANTIATE_TEST_SUITE_P(
    Users, PermissionDenied,
    ::testing::Values(
        TUserCase{"NotInTheGroup", false,
                  "The device belongs to the group \"dialout\", and you (USER) are not in "
                  "it.\nJoin it with \"sudo usermod -aG dialout USER\", then log in again."},
        TUserCase{"JoinedSinceLogin", true,
                  "The device belongs to the group \"dialout\", which you (USER) have joined "
                  "since this session began.\nLog out and log in again."}),
    [](const auto& info) { return std::string(info.param.Label); });

} // namespace
