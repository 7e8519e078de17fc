#pragma once

#include "ReceiveWatch.h"
#include "SerialPort.h"
#include "TickClock.h"
#include "Timer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Counted 8-bit bytes that may contain 0x00; compared byte for byte.
using TByteString = std::string;

// What was last commanded for one output.
struct TOutputState {
  bool Off = false;
  std::uint8_t Direction = 0;
  std::uint8_t Power = 0;
};

// Error codes raised through OnError, indexing ErrorTexts.
enum : std::uint8_t {
  ecOpen = 0,
  ecNoContact = 1,
  ecSend = 2,
  ecChecksum = 3,
  ecSync = 4,
  ecStopped = 5,
};

extern const std::array<const char*, 6> ErrorTexts;

// The command that switches every output off, as Disconnect sends it.
extern const std::string_view AllOutputsOff;

// The serial link to the control box: opens the port, greets the box, keeps
// it awake, sends output commands and decodes the 19-byte sensor frames it
// streams back. It never throws; failures are reported through OnMessage
// (a diagnostic text) and OnError (a code). Everything runs on the thread
// that delivers the timers' ticks and the receive watch's calls.
//
// While connected it reads when the receive watch says bytes have come, and
// a deadline timer fires at the latest once 1000 ms have passed since the
// last byte (earlier, it looks and sets itself for the time left): a quiet
// line costs no wake-ups but the keep-alive.
//
// The port, clock and factories are borrowed and must outlive the link.
class TLDInterface {
public:
  TLDInterface(TSerialPort& port, TTickClock& clock, TTimerFactory& timers,
               TReceiveWatchFactory& watches);
  // Disconnects first, which raises OnDisconnect even when no connection was
  // open; until that has returned the link is whole and may be called back.
  virtual ~TLDInterface();

  TLDInterface(const TLDInterface&) = delete;
  TLDInterface& operator=(const TLDInterface&) = delete;

  // Events: raised only when assigned. A handler may call back into the link
  // and may reassign the events.
  std::function<void(std::uint8_t code)> OnError;
  std::function<void()> OnData;
  std::function<void()> OnConnect;
  std::function<void()> OnDisconnect;
  std::function<void(const std::string& text)> OnMessage;

  // Opens, configures and greets the box; blocks for up to about a second,
  // asleep while it waits for the box's answer. Call only while disconnected.
  void Connect();
  // Closes an open connection with the all-outputs-off bytes; always raises
  // OnDisconnect.
  void Disconnect();
  // Changes the port name; reconnects if connected. The same name does
  // nothing at all.
  void SetPort(const std::string& name);

  // Output commands. While disconnected they send nothing but still record
  // the commanded state in Outputs().
  void SendCommand(const TByteString& bytes);
  void OutputsOff(std::uint8_t mask);
  void OutputsOn(std::uint8_t mask);
  void SetDirections(std::uint8_t mask, std::uint8_t direction);
  void SetDirection(std::uint8_t output, std::uint8_t direction);
  void SetPower(std::uint8_t mask, std::uint8_t level);

  // Timer handlers, public so that an owner without timers can drive them.
  // PollTick reads what has come (at most 19 bytes), handles it and checks
  // for silence; it is the deadline timer's handler and runs for the receive
  // watch too.
  void KeepAliveTick();
  void PollTick();

  // Read-only state.
  bool Connected() const { return FConnected; }
  const std::string& PortName() const { return FPortName; }
  bool StopBit() const { return FStopBit; }
  const std::array<bool, 8>& SensorFlag() const { return FSensorFlag; }
  const std::array<std::int32_t, 8>& SensorValue() const { return FSensorValue; }
  const std::array<std::int32_t, 8>& RotationPhase() const { return FRotationPhase; }
  const std::array<std::int32_t, 8>& RotationCount() const { return FRotationCount; }
  const std::array<TOutputState, 8>& Outputs() const { return FOutputs; }
  const TByteString& RxBuffer() const { return FRxBuffer; }
  const TByteString& LastFrame() const { return FLastFrame; }

private:
  // The receive watch's handler, and the tick behind both handlers; false
  // when it was refused because a tick is already running further up.
  void ReceiveReady();
  bool Poll(std::size_t& got);
  // After the outermost tick: lets the watch go again and, after the timer's
  // own tick, restarts the deadline timer for the time left until the silence
  // limit (sooner while the watch rests).
  void Resume();
  void UpdateWatch();
  void SetWatchEnabled(bool enabled);
  void DoMessage(const std::string& text);
  void RaiseError(std::uint8_t code);
  // Handles FRxBuffer once it holds a full window of 19 bytes.
  void ExamineFrame();
  // These take the frame itself: a handler raised while a frame is handled
  // may reconnect, which empties FRxBuffer.
  void CheckStopBit(std::string_view frame);
  void DecodeSensor(std::string_view frame, int input, int offset);
  std::size_t WriteRaw(std::string_view bytes);

  TSerialPort& FHandle;
  TTickClock& FClock;
  std::string FPortName;
  TByteString FRxBuffer;
  TByteString FLastFrame;
  std::uint32_t FLastRxTick = 0;
  std::unique_ptr<TTimer> FKeepAliveTimer;
  std::unique_ptr<TTimer> FDeadlineTimer;
  std::unique_ptr<TReceiveWatch> FReceiveWatch;
  std::array<bool, 8> FSensorFlag{};
  std::array<std::int32_t, 8> FRotationPhase{};
  std::array<std::int32_t, 8> FSensorValue{};
  std::array<std::int32_t, 8> FRotationCount{};
  bool FConnected = false;
  bool FStopBit = false;
  // Set while PollTick runs: a handler that runs a nested event loop lets the
  // watch and the timer call again, and that call must not interleave its
  // bytes. The watch is held back meanwhile, so that bytes left unread do not
  // make it call in a loop, and let go when the outer tick is done.
  bool FPolling = false;
  bool FWatchHeld = false;
  // What the watch was last told.
  bool FWatchEnabled = false;
  // The watch said bytes had come but the read found none: the line has
  // failed, or soon will be found silent. The watch waits for the deadline
  // timer, which comes sooner meanwhile, instead of calling in a loop.
  bool FWatchResting = false;
  // The deadline timer's own tick ran (or was turned away): restart it for
  // the time left when the outermost tick is done.
  bool FRearmDeadline = false;
  std::array<TOutputState, 8> FOutputs{};
};
