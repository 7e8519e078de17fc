/*
 * Runs a program as a child over three pipes and turns its output into lines a test can wait for.
 * Line, WaitFor and Wait loop over Drain, which reads both output pipes and has TakeLines cut out
 * the finished lines. Line and WaitFor share one cursor on standard output, so a line taken by
 * either is gone for the other, though Lines() and Count still see it. FPid above 0 means a child
 * not yet reaped.
 */
#include "BoxProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using TSteady = std::chrono::steady_clock;

TSteady::time_point After(int milliseconds) {
  return TSteady::now() + std::chrono::milliseconds(milliseconds);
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
    // The descriptor must be non-blocking: with nothing left, read gives -1 with EAGAIN, which
    // counts as still open. Only 0 means the end.
    return got != 0;
  }
}

} // namespace

TBoxProcess::~TBoxProcess() {
  if (FPid > 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  for (const int fd : {FIn, FOut.Fd, FErr.Fd})
    if (fd >= 0)
      close(fd);
}

bool TBoxProcess::Spawn(const std::vector<std::string>& arguments, std::string& error) {
  return SpawnProgram(TESSALOOM_BOX, arguments, error);
}

bool TBoxProcess::SpawnProgram(const std::string& program,
                               const std::vector<std::string>& arguments, std::string& error) {
  // A box that has died must not take the test with it when typed to.
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // Close-on-exec leaves the child only the dup2 copies, which do not carry the flag. If its own
  // in[1] survived execv, CloseInput would never bring it the end of input.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    error = "no pipes";
    return false;
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Taken before fork: if the parent dies before prctl takes effect no signal comes, but getppid
  // no longer matches.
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
    execv(argv[0], argv.data());
    // A program that cannot be run still lets this method return true; it shows as status 127 from
    // Wait.
    _exit(127);
  }
  // If the parent kept the write ends of the outputs, reading them would never reach the end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  FIn = in[1];
  FOut.Fd = out[0];
  FErr.Fd = err[0];
  if (pid < 0) {
    error = "cannot start " + program;
    return false;
  }
  FPid = pid;
  fcntl(FOut.Fd, F_SETFL, O_NONBLOCK);
  fcntl(FErr.Fd, F_SETFL, O_NONBLOCK);
  return true;
}

bool TBoxProcess::Start(const std::vector<std::string>& arguments, std::string& error) {
  if (!Spawn(arguments, error))
    return false;
  FSlavePath = Line().value_or("");
  if (FSlavePath.rfind("/dev/pts/", 0) != 0) {
    error = "no terminal path from the box: \"" + FSlavePath + "\", stderr: " + FErr.Text;
    return false;
  }
  return true;
}

bool TBoxProcess::Type(const std::string& line) {
  const std::string text = line + "\n";
  return FIn >= 0 && write(FIn, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void TBoxProcess::CloseInput() {
  if (FIn >= 0)
    close(FIn);
  FIn = -1;
}

bool TBoxProcess::Signal(int signal) {
  return FPid > 0 && kill(FPid, signal) == 0;
}

void TBoxProcess::Drain(int milliseconds) {
  // A stream at its end is closed and so left out; with both closed, this
  // only waits.
  pollfd fds[2] = {{FOut.Fd, POLLIN, 0}, {FErr.Fd, POLLIN, 0}};
  if (poll(fds, 2, milliseconds) <= 0)
    return;
  // Both are read whichever was ready, as non-blocking reads allow. TakeLines runs even at the
  // end, for the last bytes.
  for (TStream* stream : {&FOut, &FErr}) {
    if (stream->Fd < 0)
      continue;
    if (!ReadAvailable(stream->Fd, stream->Text)) {
      close(stream->Fd);
      stream->Fd = -1;
    }
    TakeLines(*stream);
  }
}

// Parsed marks the start of the first unfinished line, so a line split over two reads is cut once
// its newline comes. "12 open" goes into FTexts as "open".
void TBoxProcess::TakeLines(TStream& stream) {
  for (std::size_t end; (end = stream.Text.find('\n', stream.Parsed)) != std::string::npos;) {
    std::string line = stream.Text.substr(stream.Parsed, end - stream.Parsed);
    stream.Parsed = end + 1;
    if (&stream == &FOut && !stream.Lines.empty()) {
      const std::size_t space = line.find(' ');
      FTexts.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    stream.Lines.push_back(std::move(line));
  }
}

std::optional<std::string> TBoxProcess::Line(int milliseconds, bool error,
                                             const std::function<void()>& meanwhile) {
  TStream& stream = error ? FErr : FOut;
  const auto deadline = After(milliseconds);
  for (;;) {
    if (stream.Taken < stream.Lines.size())
      return stream.Lines[stream.Taken++];
    if (TSteady::now() > deadline)
      return std::nullopt;
    Drain(meanwhile ? 1 : 10);
    if (meanwhile)
      meanwhile();
  }
}

bool TBoxProcess::WaitFor(const std::string& text, const std::function<void()>& meanwhile) {
  // For a line without a space, npos + 1 is 0 and the whole line is compared; being longer than
  // text, it cannot match. The time-out starts anew with each line.
  while (const auto line = Line(kPatienceMs, false, meanwhile))
    if (line->size() > text.size() &&
        line->compare(line->find(' ') + 1, std::string::npos, text) == 0)
      return true;
  return false;
}

std::size_t TBoxProcess::Count(const std::string& text) const {
  return static_cast<std::size_t>(std::count(FTexts.begin(), FTexts.end(), text));
}

std::optional<int> TBoxProcess::Wait(int milliseconds) {
  const auto deadline = After(milliseconds);
  while (FPid > 0 && TSteady::now() < deadline) {
    int status = 0;
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
      // Once reaped, the number may be reused, so later calls must not signal it.
      FPid = -1;
      // Death by a signal is told apart by the added 128: SIGKILL, 9, gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    Drain(2);
  }
  return std::nullopt;
}

std::optional<int> TBoxProcess::Quit() {
  if (FPid <= 0)
    return std::nullopt;
  Type("quit");
  if (const auto status = Wait())
    return status;
  kill(FPid, SIGKILL);
  waitpid(FPid, nullptr, 0);
  FPid = -1;
  return std::nullopt;
}
