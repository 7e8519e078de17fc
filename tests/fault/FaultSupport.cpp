#include "FaultSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#if TESSALOOM_ASAN
// The sanitizer's own count; GCC installs no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using TSteady = std::chrono::steady_clock;

int MillisecondsLeft(TSteady::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TSteady::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

// Appends what the descriptor has without blocking; false at its end.
bool ReadAvailable(int fd, std::string& buffer) {
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      buffer.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR)
      continue;
    return got != 0;
  }
}

} // namespace

TTempRuntime::TTempRuntime() {
  for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "HOME"}) {
    const char* value = std::getenv(name);
    FSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tessaloom-fault-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    return;
  const std::filesystem::path root = pattern;
  std::error_code error;
  for (const char* dir : {"run", "config", "home"})
    std::filesystem::create_directory(root / dir, error);
  // The runtime directory must be the user's own for aliases to count.
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all, error);
  if (error) {
    std::filesystem::remove_all(root, error);
    return;
  }
  setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("HOME", (root / "home").c_str(), 1);
  FRoot = root;
}

TTempRuntime::~TTempRuntime() {
  for (const auto& [name, value] : FSaved)
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  std::error_code ignored;
  if (!FRoot.empty())
    std::filesystem::remove_all(FRoot, ignored);
}

TBoxProcess::~TBoxProcess() {
  if (FPid > 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  for (const int fd : {FIn, FOut, FErr})
    if (fd >= 0)
      close(fd);
}

bool TBoxProcess::Start(const std::vector<std::string>& arguments, std::string& error) {
  // A box that has died must not take the test with it when typed to.
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    error = "no pipes";
    return false;
  }
  std::vector<char*> argv{const_cast<char*>(TESSALOOM_BOX)};
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe after fork in a program with threads (the Qt
    // tests have some). The box goes with the test, should the test crash.
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
      _exit(126);
    execv(TESSALOOM_BOX, argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  FIn = in[1];
  FOut = out[0];
  FErr = err[0];
  if (pid < 0) {
    error = "cannot start " TESSALOOM_BOX;
    return false;
  }
  FPid = pid;
  fcntl(FOut, F_SETFL, O_NONBLOCK);
  fcntl(FErr, F_SETFL, O_NONBLOCK);

  const auto deadline = TSteady::now() + std::chrono::milliseconds(kPatienceMs);
  while (!FGotPath && TSteady::now() < deadline)
    Drain(MillisecondsLeft(deadline));
  if (!FGotPath || FSlavePath.rfind("/dev/pts/", 0) != 0) {
    error = "no terminal path from the box: \"" + FSlavePath + "\", stderr: " + FErrBuffer;
    return false;
  }
  return true;
}

bool TBoxProcess::Type(const std::string& line) {
  const std::string text = line + "\n";
  return FIn >= 0 && write(FIn, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void TBoxProcess::Drain(int milliseconds) {
  pollfd fds[2] = {{FOut, POLLIN, 0}, {FErr, POLLIN, 0}};
  if (poll(fds, 2, milliseconds) <= 0)
    return;
  ReadAvailable(FOut, FOutBuffer);
  ReadAvailable(FErr, FErrBuffer);
  TakeLines();
}

void TBoxProcess::TakeLines() {
  for (std::size_t end; (end = FOutBuffer.find('\n')) != std::string::npos;) {
    std::string line = FOutBuffer.substr(0, end);
    FOutBuffer.erase(0, end + 1);
    if (!FGotPath) {
      FSlavePath = line;
      FGotPath = true;
      continue;
    }
    const std::size_t space = line.find(' ');
    FTexts.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
}

std::size_t TBoxProcess::Count(const std::string& text) const {
  return static_cast<std::size_t>(std::count(FTexts.begin(), FTexts.end(), text));
}

std::optional<int> TBoxProcess::Quit() {
  if (FPid <= 0)
    return std::nullopt;
  Type("quit");
  const auto deadline = TSteady::now() + std::chrono::milliseconds(kPatienceMs);
  while (TSteady::now() < deadline) {
    int status = 0;
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
      FPid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    Drain(5);
  }
  kill(FPid, SIGKILL);
  waitpid(FPid, nullptr, 0);
  FPid = -1;
  return std::nullopt;
}

bool TCountingPort::Open(const std::string& name) {
  ++Opens;
  return FInner.Open(name);
}

bool TCountingPort::Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) {
  const bool ok = FInner.Read(buffer, count, got);
  if (got > 0) {
    BytesRead += got;
    LastByteTick = FClock.Now();
    if (Recording)
      Received.append(reinterpret_cast<const char*>(buffer), got);
  }
  return ok;
}

std::size_t TCountingPort::Write(const std::uint8_t* bytes, std::size_t count) {
  ++WriteCalls;
  const std::size_t written = FInner.Write(bytes, count);
  BytesWritten += written;
  if (Recording)
    Writes.emplace_back(reinterpret_cast<const char*>(bytes), count);
  return written;
}

void TCountingPort::Close() {
  FInner.Close();
}

std::size_t OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr)
    return 0;
  std::size_t count = 0;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.')
      ++count;
  closedir(dir);
  // Less the one that reads the directory.
  return count - 1;
}

std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t HeapBytesInUse() {
#if TESSALOOM_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

std::size_t ValidFrameWindows(const std::string& bytes) {
  std::size_t windows = 0;
  for (std::size_t at = 0; at + 19 <= bytes.size(); ++at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
    if ((byte(0) != 0x00 && byte(0) != 0x10) || byte(1) != 0x00)
      continue;
    unsigned sum = 0;
    for (std::size_t i = 0; i < 19; ++i)
      sum += byte(i);
    if (sum % 256 == 0xFF)
      ++windows;
  }
  return windows;
}

const std::string& GreetingBytes() {
  static const std::string greeting = std::string("p\0", 2) + "###Do you byte, when I knock?$$$";
  return greeting;
}
