#pragma once

#include "BoxModel.h"
#include "CommandDecoder.h"
#include "Console.h"
#include "Frame.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// The box itself, without any input or output: it takes the host's bytes and
// the typed misbehaviours, and hands out the bytes to send. Times are
// milliseconds on any steady scale.
//
// Asleep it waits for the greeting and ignores everything else. A greeting
// answered with at least three dollar signs wakes it: it restarts its
// rotation counts, carries out every command and streams frames until
// nothing has arrived for the watchdog's time.
class TBox {
public:
  // The text of the answer before its dollar signs: 29 bytes, so that the
  // usual answer with three of them is 32 bytes long.
  static constexpr std::string_view AnswerText = "###Knock knock, box is awake!";
  // The answer with the given number of dollar signs.
  static std::string Answer(std::uint32_t dollars);
  // The most bytes waiting to be handed out, as a real box's buffer holds
  // only so much: room for the longest burst of garbage and a few answers.
  // What does not fit is dropped, as a box drops what it cannot send, so a
  // host that greets and never reads cannot make it grow.
  static constexpr std::size_t MaxQueuedBytes = MaxGarbage + 1024;

  TBox(std::uint32_t watchdogMs, std::uint32_t seed);

  // One line of text for the log, for each command and change of state.
  std::function<void(const std::string& line)> OnLog;

  void Receive(const std::uint8_t* bytes, std::size_t count, std::int64_t now);
  void Receive(std::string_view bytes, std::int64_t now);
  // Carries out a misbehaviour. Unplug, Plug and Quit belong to whoever runs
  // the box and are passed over.
  void Perform(const TConsoleCommand& command);
  // Falls asleep when the watchdog has run out.
  void Tick(std::int64_t now);
  // When the watchdog runs out, while awake.
  std::optional<std::int64_t> WatchdogDeadline() const;

  // The next bytes to send: answers and garbage first, in the order they
  // were made, then one frame when streaming. Empty when there is nothing.
  std::string NextChunk();
  // Throws away answers and garbage not yet handed out.
  void DropQueued() {
    FQueued.clear();
    FDropping = false;
  }
  bool HasQueued() const { return !FQueued.empty(); }
  bool Streaming() const { return FAwake && !FPaused; }

  bool Awake() const { return FAwake; }
  bool Paused() const { return FPaused; }
  bool Silent() const { return FSilent; }
  std::uint32_t Dollars() const { return FDollars; }
  bool StopBit() const { return FStopBit; }
  const TBoxModel& Model() const { return FModel; }
  // The last frame handed out, and how many have been.
  const TFrame& LastFrame() const { return FLastFrame; }
  std::uint64_t FramesSent() const { return FFramesSent; }
  std::uint32_t Greetings() const { return FGreetings; }
  // Keep-alive bytes since the box last woke.
  std::uint32_t KeepAlives() const { return FKeepAlives; }

private:
  void Log(const std::string& line);
  // Queues what fits of bytes; false when some had to be dropped.
  bool Queue(std::string_view bytes);
  void Handle(const TBoxCommand& command);
  void LogSkipped();
  void FallAsleep(const std::string& why);

  TCommandDecoder FDecoder;
  TBoxModel FModel;
  std::mt19937 FRandom;
  std::uint32_t FWatchdogMs;
  std::int64_t FLastRx = 0;
  bool FAwake = false;
  bool FPaused = false;
  bool FSilent = false;
  std::uint32_t FDollars = 3;
  bool FStopBit = false;
  bool FBadSum = false;
  std::string FQueued;
  bool FDropping = false; // since the queue was last handed out
  std::string FSkipped;   // skipped bytes of the chunk being received
  TFrame FLastFrame{};
  std::uint64_t FFramesSent = 0;
  std::uint32_t FGreetings = 0;
  std::uint32_t FKeepAlives = 0;
};
