/*
 * Plays the box as a state machine fed by received bytes, typed misbehaviours and the clock.
 * Received bytes pass through the decoder to Handle, which wakes the box, applies commands to the
 * model and queues answers; NextChunk hands out that queue before it makes a frame. Tick has to be
 * called regularly, as no other method here puts the box to sleep. The times given to Receive and
 * Tick must share one scale.
 */
#include "Box.h"

#include "LogLines.h"

#include <algorithm>

std::string TBox::Answer(std::uint32_t dollars) {
  return std::string(AnswerText) + std::string(dollars, '$');
}

TBox::TBox(std::uint32_t watchdogMs, std::uint32_t seed) : FRandom(seed), FWatchdogMs(watchdogMs) {}

void TBox::Log(const std::string& line) {
  if (OnLog)
    OnLog(line);
}

bool TBox::Queue(std::string_view bytes) {
  // Capping the size first keeps the unsigned subtraction from wrapping. With 10 bytes of room, a
  // 32-byte answer leaves its first 10 in the queue.
  const std::size_t room = MaxQueuedBytes - std::min(FQueued.size(), MaxQueuedBytes);
  FQueued.append(bytes.substr(0, room));
  if (bytes.size() <= room)
    return true;
  // Logged once per spell of dropping; NextChunk and DropQueued clear the flag.
  if (!FDropping)
    Log("output queue full (" + std::to_string(MaxQueuedBytes) +
        " bytes): what does not fit is dropped until the host reads");
  FDropping = true;
  return false;
}

void TBox::Receive(std::string_view bytes, std::int64_t now) {
  Receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), now);
}

void TBox::Receive(const std::uint8_t* bytes, std::size_t count, std::int64_t now) {
  if (count == 0)
    return;
  // Skipped bytes put the watchdog off too, asleep or awake; an empty call does not.
  FLastRx = now;
  std::vector<TBoxCommand> commands;
  // One byte at a time: a greeting changes what the bytes after it mean.
  for (std::size_t i = 0; i < count; ++i) {
    commands.clear();
    FDecoder.Feed(bytes + i, 1, commands);
    for (const TBoxCommand& command : commands)
      Handle(command);
  }
  LogSkipped();
}

void TBox::Handle(const TBoxCommand& command) {
  if (command.Kind == TBoxCommandKind::Skipped) {
    FSkipped += static_cast<char>(command.Value);
    return;
  }
  // The skipped bytes came before this command, so their log line has to come first.
  LogSkipped();
  switch (command.Kind) {
  case TBoxCommandKind::Greeting:
    ++FGreetings;
    if (FSilent) {
      Log("greeting, not answered (silent)");
      return;
    }
    Queue(Answer(FDollars));
    // Too few dollar signs change no state: a box already awake stays awake and keeps its counts.
    if (FDollars < 3) {
      Log("greeting, answered with " + std::to_string(FDollars) + " $" +
          (FAwake ? "" : ", staying asleep"));
      return;
    }
    // This also happens when the box is already awake, so a repeated greeting restarts the counts
    // without a sleep in between.
    FModel.RestartCounters();
    FKeepAlives = 0;
    if (!FAwake) {
      FAwake = true;
      FDecoder.SetCommandsEnabled(true);
    }
    Log(FPaused ? "greeting, answered; awake, stream paused" : "greeting, answered; streaming");
    return;
  case TBoxCommandKind::KeepAlive:
    ++FKeepAlives;
    return;
  default:
    FModel.Apply(command);
    Log(DescribeCommand(command));
  }
}

void TBox::LogSkipped() {
  if (FSkipped.empty())
    return;
  constexpr std::size_t Shown = 16;
  std::string line = "skipped " + std::to_string(FSkipped.size()) +
                     (FSkipped.size() == 1 ? " byte: " : " bytes: ") +
                     HexBytes(FSkipped.substr(0, Shown));
  if (FSkipped.size() > Shown)
    line += " ...";
  if (!FAwake)
    line += " (asleep)";
  FSkipped.clear();
  Log(line);
}

void TBox::Tick(std::int64_t now) {
  // The limit itself counts, to agree with WatchdogDeadline: with the last byte at 1000 and a
  // watchdog of 5000, the box is awake at 5999 and asleep at 6000.
  if (FAwake && now - FLastRx >= static_cast<std::int64_t>(FWatchdogMs))
    FallAsleep("nothing received for " + std::to_string(FWatchdogMs) + " ms");
}

std::optional<std::int64_t> TBox::WatchdogDeadline() const {
  if (!FAwake)
    return std::nullopt;
  return FLastRx + FWatchdogMs;
}

void TBox::FallAsleep(const std::string& why) {
  FAwake = false;
  // This also drops a half-read command, so a mask byte that arrives later cannot complete it.
  FDecoder.SetCommandsEnabled(false);
  Log("asleep: " + why + " (" + std::to_string(FKeepAlives) + " keep-alives)");
}

void TBox::Perform(const TConsoleCommand& command) {
  switch (command.Kind) {
  case TConsoleKind::Silent:
    FSilent = true;
    Log("silent: greetings go unanswered");
    break;
  case TConsoleKind::Dollars:
    // Setting the dollar signs is also what ends silent.
    FSilent = false;
    FDollars = command.Number;
    Log("greetings answered with " + std::to_string(FDollars) + " $");
    break;
  case TConsoleKind::Pause:
    FPaused = true;
    Log("stream paused");
    break;
  case TConsoleKind::Resume:
    FPaused = false;
    Log(FAwake ? "stream resumed" : "stream resumed; it starts once a greeting wakes the box");
    break;
  case TConsoleKind::Garbage: {
    // The distribution is over int because the standard does not allow character types here.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string garbage;
    for (std::uint32_t i = 0; i < command.Number; ++i)
      garbage += static_cast<char>(byte(FRandom));
    Queue(garbage);
    Log(std::to_string(command.Number) + " random bytes queued");
    break;
  }
  case TConsoleKind::BadSum:
    FBadSum = true;
    Log("the next frame has a wrong checksum");
    break;
  case TConsoleKind::StopBit:
    FStopBit = !FStopBit;
    Log(std::string("stop bit ") + (FStopBit ? "on" : "off") + " from the next frame");
    break;
  case TConsoleKind::Press:
  case TConsoleKind::Release: {
    const bool pressed = command.Kind == TConsoleKind::Press;
    FModel.SetPressed(static_cast<int>(command.Number) - 1, pressed);
    Log("input " + std::to_string(command.Number) + (pressed ? " pressed" : " released"));
    break;
  }
  case TConsoleKind::Unplug:
  case TConsoleKind::Plug:
  case TConsoleKind::Quit:
    break;
  }
}

std::string TBox::NextChunk() {
  if (!FQueued.empty()) {
    std::string chunk;
    chunk.swap(FQueued);
    FDropping = false;
    return chunk;
  }
  if (!Streaming())
    return {};
  // The model moves on only here, so it stands still while the stream is paused or queued bytes go
  // out.
  TFrame frame = EncodeFrame(FStopBit, FModel.Step());
  if (FBadSum) {
    // Adding one changes the byte whatever it holds: 0xFF wraps to 0x00. The flag is then cleared,
    // so just one frame is spoilt.
    frame[18] = static_cast<std::uint8_t>(frame[18] + 1);
    FBadSum = false;
  }
  FLastFrame = frame;
  ++FFramesSent;
  return FrameBytes(frame);
}
