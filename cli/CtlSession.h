#pragma once

#include "CtlCommand.h"
#include "LD70909.h"
#include "SensorReading.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Exit statuses of tessaloom-ctl; a signal ends it with 128 + its number.
enum TCtlExit : int {
  ceDone = 0,
  ceOutput = 1,   // standard output could not be written
  ceUsage = 2,    // usage or script error; nothing was sent
  ceOpen = 3,     // the port could not be opened
  ceNoAnswer = 4, // the box did not answer the greeting
  ceLost = 5,     // contact lost, or a command could not be written
  ceTimedOut = 6, // an until timed out
};

struct TCtlSetup {
  std::string Port = "COM4";
  // The port as named in messages, e.g. "COM4" (/dev/pts/3).
  std::string PortLabel = "COM4";
  TWatchFormat Format = TWatchFormat::Auto;
  bool Terminal = false; // standard output is a terminal
  // Why the port could not be opened, naming it, and what to do, on one
  // line; empty when the port cannot tell.
  std::function<std::string()> OpenFailureReason;
  // Said after "no answer": a simulator that publishes the port name where
  // this program does not look, on one line; empty when there is none.
  std::function<std::string()> NoAnswerHint;
  // Whether a signal has come that the event loop has not delivered yet
  // (through Interrupt): no command goes out after it.
  std::function<bool()> SignalCame;
};

// Runs the commands on a link, one after the other: connects as the window
// does, sends what each command asks, waits where one waits, and ends with
// all outputs off through the link's Disconnect, whatever ends it. Every
// wait runs on the link's own timers and events, so the owner's event loop
// does the waiting.
//
// Standard output gets only what watch prints: out returns 0, or the errno of
// a failed write. Diagnostics go to err, one line each, without newline.
class TCtlSession {
public:
  using TOut = std::function<int(const std::string& text)>;
  using TErr = std::function<void(const std::string& line)>;

  TCtlSession(TLDInterface& link, TTimerFactory& timers, TTickClock& clock, TCtlSetup setup,
              std::vector<TCtlCommand> commands, TOut out, TErr err);
  ~TCtlSession();
  TCtlSession(const TCtlSession&) = delete;
  TCtlSession& operator=(const TCtlSession&) = delete;

  // Connects (blocking up to about a second, as the link does) and runs the
  // commands as far as they go without waiting.
  void Begin();
  // Ends at once, all outputs off, with the given status and reason.
  void Interrupt(int status, const std::string& reason);

  bool Finished() const { return FFinished; }
  int ExitStatus() const { return FStatus; }
  // Raised once, when it has finished and the link is disconnected.
  std::function<void()> OnFinished;

private:
  enum class TWaiting { None, Wait, Until, Watch };

  void LinkConnected();
  void LinkError(std::uint8_t code);
  void LinkData();
  void TimerTick();
  bool Signalled() const;
  // Runs commands until one waits, a signal has come or all are done.
  void Next();
  void Perform(const TCtlCommand& command);
  void Arm(std::uint32_t ms);
  // What an until compares: the input's value or its rotation count.
  std::int32_t Reading(const TCtlCommand& until) const;
  bool Met(const TCtlCommand& until) const;
  void Show();
  // Writes to standard output; on failure finishes and returns false.
  bool Print(const std::string& text);
  void Finish(int status, const std::string& reason);

  TLDInterface& FLink;
  TTickClock& FClock;
  std::unique_ptr<TTimer> FTimer;
  TCtlSetup FSetup;
  std::vector<TCtlCommand> FCommands;
  TOut FOut;
  TErr FErr;

  std::size_t FNext = 0;
  TWaiting FWaiting = TWaiting::None;
  const TCtlCommand* FCurrent = nullptr; // the until or watch that waits
  TWatchFormat FFormat = TWatchFormat::Json;
  bool FTableShown = false;
  bool FConnecting = false;
  int FConnectStatus = ceNoAnswer;
  std::string FLinkMessage;
  std::uint32_t FWatchStart = 0; // the time of a watch's lines counts from here
  std::uint64_t FFrames = 0;
  bool FFinished = false;
  int FStatus = ceDone;
};
