#pragma once

#include "Box.h"
#include "Console.h"
#include "EventLoop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct TSimulatorSetup {
  std::string PortName = "COM4";
  bool Fast = false;  // no pacing: send as fast as the host reads
  bool Quiet = false; // no time-stamped lines
  std::uint32_t WatchdogMs = 5000;
  std::uint32_t Seed = 0; // for the garbage bytes
  int ConsoleFd = -1;     // typed commands, one a line; -1 for none
  int StopFd = -1;        // ends the simulator once readable; -1 for none
};

// The box on a pseudo-terminal: the host opens the slave side as its serial
// port, the simulator works the master side from an event loop without Qt,
// its own or one it shares with the rest of a program.
//
// While no host has the port open the box sends nothing and keeps what it
// has to send; when the host closes the port, what the host left unread and
// what was still to go are thrown away, as on a real line. Writes never
// block: a host that stops reading holds the box back.
class TSimulator {
public:
  using TSink = std::function<void(const std::string& line)>;

  // Lines go to out (the log) and err (usage and failures), without newline.
  TSimulator(TSimulatorSetup setup, TSink out, TSink err);
  // On a loop that others use too; it must outlive the simulator.
  TSimulator(TEventLoop& loop, TSimulatorSetup setup, TSink out, TSink err);
  ~TSimulator();
  TSimulator(const TSimulator&) = delete;
  TSimulator& operator=(const TSimulator&) = delete;

  // Opens the pseudo-terminal, writes its path as the first line of out and
  // publishes the port name. False if there is no pseudo-terminal.
  bool Start();
  // One round of the loop, waiting up to timeoutMs for something to do
  // (-1: as long as it takes).
  void Step(int timeoutMs);
  // Steps until finished. On a shared loop, running the loop is enough.
  void Run();
  bool Finished() const { return FFinished; }

  // As if typed.
  void Type(std::string_view line);
  void Perform(const TConsoleCommand& command);

  const TBox& Box() const { return FBox; }
  // The slave's path, empty while unplugged.
  const std::string& SlavePath() const { return FSlavePath; }
  bool Plugged() const { return FMaster >= 0; }
  // Whether a host has the port open, as last seen.
  bool HostPresent() const { return FHostPresent; }
  std::uint64_t BytesSent() const { return FBytesSent; }

  // Bytes a second at 9600 baud with a start and a stop bit.
  static constexpr int LineRate = 960;

private:
  std::int64_t NowUs() const;
  // After every turn: what to watch, and when to wake for the line, the
  // watchdog or a look at whether the host is back.
  void Arrange();
  void OnMaster(short revents);
  void PerformNow(const TConsoleCommand& command);
  void Log(const std::string& line);
  bool Plug();
  void Unplug();
  void HostGone();
  void ReadHost(std::int64_t nowUs);
  void WriteHost(std::int64_t nowUs);
  void ReadConsole();
  void ReadStop();

  std::unique_ptr<TEventLoop> FOwnLoop;
  TEventLoop& FLoop;
  TSimulatorSetup FSetup;
  TSink FOut;
  TSink FErr;
  TBox FBox;
  std::chrono::steady_clock::time_point FStart;
  int FMaster = -1;
  std::uint64_t FPlugs = 0; // pseudo-terminals opened so far
  std::string FSlavePath;
  bool FHostPresent = false;
  std::int64_t FNextHostCheckUs = 0;
  std::string FOutgoing;        // handed out by the box, not yet written
  std::int64_t FLineFreeUs = 0; // when the bytes written so far have gone
  std::uint64_t FBytesSent = 0;
  std::string FConsoleLine;
  bool FFinished = false;
  std::unique_ptr<TDescriptorWatch> FStopWatch;
  std::unique_ptr<TDescriptorWatch> FConsoleWatch;
  std::unique_ptr<TDescriptorWatch> FMasterWatch;
  std::unique_ptr<TTimer> FWake;
};
