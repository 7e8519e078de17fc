#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// How long anything may take on a loaded machine before a test gives up.
// Only failures wait this long.
inline constexpr int kPatienceMs = 20000;

// The built tessaloom-box as a child process, with its standard input for
// typed commands and both of its output streams read into lines. Every wait
// here reads both streams, so the box never blocks on a full pipe while the
// test waits for it. The process is killed, if still running, on
// destruction, and it dies with the test should the test crash. It depends on
// no test framework, so GoogleTest and QtTest use it alike.
class TBoxProcess {
public:
  TBoxProcess() = default;
  ~TBoxProcess();
  TBoxProcess(const TBoxProcess&) = delete;
  TBoxProcess& operator=(const TBoxProcess&) = delete;

  // Starts it with the arguments; false, with the reason in error, if it
  // could not be started.
  bool Spawn(const std::vector<std::string>& arguments, std::string& error);
  // The same for another program, such as one that talks to the box.
  bool SpawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                    std::string& error);
  // Spawns it and waits for the terminal's path on its first line.
  bool Start(const std::vector<std::string>& arguments, std::string& error);
  const std::string& SlavePath() const { return FSlavePath; }

  bool Type(const std::string& line);
  // Ends its standard input, as Ctrl-D would.
  void CloseInput();
  bool Signal(int signal);

  // Reads what the box has printed, waiting up to milliseconds for the first
  // of it. A test that waits in a loop of its own calls this in that loop.
  void Drain(int milliseconds);
  // The next line of standard output (or, with error, of standard error) that
  // has not been taken yet, calling meanwhile as it waits.
  std::optional<std::string> Line(int milliseconds = kPatienceMs, bool error = false,
                                  const std::function<void()>& meanwhile = {});
  // Takes lines until one whose text after the time stamp is `text`; false if
  // none comes in time.
  bool WaitFor(const std::string& text, const std::function<void()>& meanwhile = {});

  // Every line of standard output read so far, as printed.
  const std::vector<std::string>& Lines() const { return FOut.Lines; }
  // Log lines without their time stamps, in order (the first line excluded).
  const std::vector<std::string>& Texts() const { return FTexts; }
  std::size_t Count(const std::string& text) const;
  bool Saw(const std::string& text) const { return Count(text) > 0; }
  // All of standard error read so far.
  const std::string& Errors() const { return FErr.Text; }

  // The exit status, once it has ended.
  std::optional<int> Wait(int milliseconds = kPatienceMs);
  // Types quit and waits for the exit status; kills it if it does not end.
  std::optional<int> Quit();
  bool Running() const { return FPid > 0; }
  // Its process id while it runs.
  pid_t Pid() const { return FPid; }

private:
  struct TStream {
    int Fd = -1;
    std::string Text;
    std::size_t Parsed = 0;
    std::vector<std::string> Lines;
    std::size_t Taken = 0;
  };
  void TakeLines(TStream& stream);

  pid_t FPid = -1;
  int FIn = -1;
  TStream FOut;
  TStream FErr;
  std::string FSlavePath;
  std::vector<std::string> FTexts;
};
