#include "Guardian.h"

#include "WriteWithin.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Everything the guardian runs after fork() is async-signal-safe: the
// program may have had other threads, whose locks (malloc's, stdio's) are
// copied held.
namespace {

// The longest the command may take to leave, and then the line to drain
// before its settings go back, so that a line held up by flow control
// cannot keep the guardian.
constexpr int WriteMs = 500;
constexpr int DrainMs = 500;

long NowMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void CloseFrom(unsigned first, unsigned last) {
  if (first > last)
    return;
  if (close_range(first, last, 0) == 0)
    return;
  // Kernels before 5.9.
  struct rlimit limit {};
  unsigned top = 65536;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < top)
    top = static_cast<unsigned>(limit.rlim_cur);
  for (unsigned fd = first; fd <= last && fd < top; ++fd)
    close(static_cast<int>(fd));
}

// Every descriptor but the two, so that the guardian holds no window
// connection, file or pipe of the program's beyond its life.
void CloseAllBut(int a, int b) {
  const unsigned low = static_cast<unsigned>(a < b ? a : b);
  const unsigned high = static_cast<unsigned>(a < b ? b : a);
  if (low > 0)
    CloseFrom(0, low - 1);
  CloseFrom(low + 1, high - 1);
  CloseFrom(high + 1, ~0U);
}

void SetSignals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_DFL;
  // The program's handlers write to its pipes; the glibc-internal ones
  // refuse the change, which does no harm.
  for (int signal = 1; signal < NSIG; ++signal)
    if (signal != SIGKILL && signal != SIGSTOP)
      sigaction(signal, &action, nullptr);
  action.sa_handler = SIG_IGN;
  for (const int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
    sigaction(signal, &action, nullptr);
}

void SwitchOff(int port, const char* command, std::size_t size, const struct termios* original) {
  WriteWithin(port, command, size, WriteMs);
  if (original != nullptr) {
    // Settings changed under bytes still on their way would garble them.
    const long drained = NowMs() + DrainMs;
    int queued = 0;
    while (ioctl(port, TIOCOUTQ, &queued) == 0 && queued > 0 && NowMs() < drained) {
      struct timespec pause {
        0, 2000000
      };
      nanosleep(&pause, nullptr);
    }
    tcsetattr(port, TCSANOW, original);
  }
  ioctl(port, TIOCNXCL);
}

[[noreturn]] void Guard(int port, int socket, const char* command, std::size_t size,
                        const struct termios* original) {
  SetSignals();
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  prctl(PR_SET_NAME, "tessaloom-guard", 0, 0, 0);
  setpgid(0, 0);
  CloseAllBut(port, socket);
  for (;;) {
    struct pollfd ready {
      socket, POLLIN, 0
    };
    if (poll(&ready, 1, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    char bytes[16];
    const ssize_t n = read(socket, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (n <= 0)
      break;
    for (ssize_t i = 0; i < n; ++i)
      if (bytes[i] == GuardianReleased) {
        // The port first: once the socket reads closed, the port is free.
        close(port);
        close(socket);
        _exit(0);
      }
  }
  SwitchOff(port, command, size, original);
  close(port);
  _exit(0);
}

// What the program hands its guardian's program first on the socket.
struct THandOver {
  std::uint8_t Size = 0;
  char Command[255] = {};
  std::uint8_t HaveSettings = 0;
  struct termios Settings {};
};

// The guardian's program, run with the port as 3 and its end of the socket
// as 4 (the descriptors are copied above 4 first, so that neither is
// overwritten by the other's copy); nothing else of this process's passes,
// and every signal starts at its default and blocked, in a group of its own.
pid_t SpawnGuardian(const std::string& program, int port, int socket) {
  const int portCopy = fcntl(port, F_DUPFD_CLOEXEC, 5);
  const int socketCopy = fcntl(socket, F_DUPFD_CLOEXEC, 5);
  pid_t pid = -1;
  int error = EMFILE;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (portCopy >= 0 && socketCopy >= 0 && posix_spawn_file_actions_init(&actions) == 0) {
    if (posix_spawnattr_init(&attributes) == 0) {
      sigset_t all;
      sigfillset(&all);
      posix_spawn_file_actions_adddup2(&actions, portCopy, 3);
      posix_spawn_file_actions_adddup2(&actions, socketCopy, 4);
      posix_spawn_file_actions_addclosefrom_np(&actions, 5);
      // Blocked until it has set its own dispositions, as across the fork.
      posix_spawnattr_setsigmask(&attributes, &all);
      posix_spawnattr_setsigdefault(&attributes, &all);
      posix_spawnattr_setpgroup(&attributes, 0);
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                POSIX_SPAWN_SETPGROUP);
      char* const arguments[] = {const_cast<char*>("tessaloom-guard"), nullptr};
      error = posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments, environ);
      if (error != 0)
        pid = -1;
      posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  if (portCopy >= 0)
    close(portCopy);
  if (socketCopy >= 0)
    close(socketCopy);
  errno = error;
  return pid;
}

} // namespace

std::string GuardianProgram() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return {};
  std::string path(self, static_cast<std::size_t>(n));
  path.erase(path.rfind('/') + 1);
  path += "../libexec/tessaloom/tessaloom-guard";
  return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

bool StartGuardian(int port, std::string_view command, TGuardian& guardian,
                   const std::string& program) {
  THandOver handOver;
  if (command.size() > sizeof handOver.Command) {
    errno = EINVAL;
    return false;
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    return false;
  handOver.Size = static_cast<std::uint8_t>(command.size());
  std::memcpy(handOver.Command, command.data(), command.size());
  handOver.HaveSettings = tcgetattr(port, &handOver.Settings) == 0;
  pid_t pid = -1;
  // Into the socket before the guardian starts, so that nothing waits on it.
  if (!program.empty() && send(pair[0], &handOver, sizeof handOver, MSG_NOSIGNAL | MSG_DONTWAIT) ==
                              static_cast<ssize_t>(sizeof handOver)) {
    pid = SpawnGuardian(program, port, pair[1]);
    if (pid < 0) {
      // A fork reads none of it; a fresh socket for that.
      close(pair[0]);
      close(pair[1]);
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    }
  }
  if (pid < 0) {
    // Blocked across the fork, so that no signal reaches the guardian before
    // its own dispositions are set.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pid = fork();
    if (pid == 0)
      Guard(port, pair[1], command.data(), command.size(),
            handOver.HaveSettings ? &handOver.Settings : nullptr);
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
  }
  const int error = errno;
  close(pair[1]);
  if (pid < 0) {
    close(pair[0]);
    errno = error;
    return false;
  }
  guardian.Pid = pid;
  guardian.Socket = pair[0];
  return true;
}

int RunGuardianProgram() {
  THandOver handOver;
  auto* bytes = reinterpret_cast<char*>(&handOver);
  std::size_t got = 0;
  while (got < sizeof handOver) {
    const ssize_t n = read(4, bytes + got, sizeof handOver - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return 2;
    got += static_cast<std::size_t>(n);
  }
  if (isatty(3) != 1)
    return 2;
  Guard(3, 4, handOver.Command, handOver.Size,
        handOver.HaveSettings ? &handOver.Settings : nullptr);
}

void TellGuardianReleased(int socket) {
  if (socket < 0)
    return;
  const char byte = GuardianReleased;
  [[maybe_unused]] const ssize_t sent = send(socket, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void ReleaseGuardian(TGuardian& guardian, int waitMs) {
  if (guardian.Pid < 0)
    return;
  TellGuardianReleased(guardian.Socket);
  // Its end closes once it has let go of the port.
  const long deadline = NowMs() + waitMs;
  bool gone = false;
  while (!gone) {
    const long left = deadline - NowMs();
    if (left <= 0)
      break;
    struct pollfd ready {
      guardian.Socket, POLLIN, 0
    };
    const int polled = poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR)
      continue;
    if (polled <= 0)
      break;
    char byte = 0;
    const ssize_t n = read(guardian.Socket, &byte, 1);
    gone = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
  }
  if (!gone)
    kill(guardian.Pid, SIGKILL);
  close(guardian.Socket);
  while (waitpid(guardian.Pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  guardian = {};
}
