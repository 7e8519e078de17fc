#pragma once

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

// The serial link to the control box: opens the port, greets the box, keeps
// it awake, sends output commands and decodes the 19-byte sensor frames it
// streams back. It never throws; failures are reported through OnMessage
// (a diagnostic text) and OnError (a code). Everything runs on the thread
// that delivers the timers' ticks.
//
// The port, clock and timer factory are borrowed and must outlive the link.
class TLDInterface {
public:
  TLDInterface(TSerialPort& port, TTickClock& clock, TTimerFactory& timers);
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

  // Opens, configures and greets the box; blocks for up to about a second.
  // Call only while disconnected.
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
  void DoMessage(const std::string& text);
  void RaiseError(std::uint8_t code);
  // Handles FRxBuffer once it holds a full window of 19 bytes.
  void ExamineFrame();
  // These take the frame itself: a handler raised while a frame is handled
  // may reconnect, which empties FRxBuffer.
  void CheckStopBit(const TByteString& frame);
  void DecodeSensor(const TByteString& frame, int input, int offset);
  std::size_t WriteRaw(std::string_view bytes);

  TSerialPort& FHandle;
  TTickClock& FClock;
  std::string FPortName;
  TByteString FRxBuffer;
  TByteString FLastFrame;
  std::uint32_t FLastRxTick = 0;
  std::unique_ptr<TTimer> FKeepAliveTimer;
  std::unique_ptr<TTimer> FPollTimer;
  std::array<bool, 8> FSensorFlag{};
  std::array<std::int32_t, 8> FRotationPhase{};
  std::array<std::int32_t, 8> FSensorValue{};
  std::array<std::int32_t, 8> FRotationCount{};
  bool FConnected = false;
  bool FStopBit = false;
  // Set while PollTick runs: a handler that runs a nested event loop lets the
  // poll timer tick again, and that tick must not interleave its bytes.
  bool FPolling = false;
  std::array<TOutputState, 8> FOutputs{};
};
