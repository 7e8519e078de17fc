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
// While connected the receive watch is on and the link reads when it says
// bytes have come; a deadline timer, which sets itself at each of its ticks
// for the time left until 1000 ms have passed since the last byte, reads as
// well and finds a silent line lost. A quiet line costs no wake-ups
// but the keep-alive. A line announced readable that has nothing to read (one that has hung up)
// rests the watch until the deadline, so that it never spins.
//
// Read in batches (SetBatchInterval), a batch timer takes what the line holds
// every so often instead, and the watch is armed only for the first byte
// after every fifth batch: its moment dates the bytes that follow at the
// line's pace, as measured between two such moments, so that lost contact
// still counts from the box's last byte and each frame keeps the time it
// came (FrameTick). Where the pace is not known, or the line is not kept
// full, a batch dates what it finds at the moment of reading, late but never
// early; so does a batch that comes late (the program stalled), so that a
// stall is never taken for silence.
//
// Handlers. Every event is raised from inside a call into the link or a tick
// of its timers or watch, and its handler may, directly or from a nested
// event loop (a message box):
//  - call any operation of the link, which finds it in the state the event
//    describes (disconnected in OnDisconnect, connected in OnConnect);
//  - reassign or clear any event, including the one running;
//  - disconnect, reconnect, or change the port;
//  - destroy the link.
// The link promises in return that it survives its own destruction during
// an event it raises: every event is raised with a liveness token on the
// stack, checked when the handler returns, and once the link has gone the
// call that raised the event returns at once, touching none of the link's
// members, timers or watch. Destruction still switches every output off,
// closes the port and raises OnDisconnect, as at any other time. While a
// tick is running, the ticks that a handler's nested loop lets in read
// nothing, and a watch that calls meanwhile is switched off until the outer
// tick is done. A handler that has destroyed the link must not use it again.
//
// The port, clock and factories are borrowed and must outlive the link.
class TLDInterface {
public:
  TLDInterface(TSerialPort& port, TTickClock& clock, TTimerFactory& timers,
               TReceiveWatchFactory& watches);
  // Disconnects first, which raises OnDisconnect even when no connection was
  // open; until that has returned the link is whole and may be called back.
  // A handler may run this from inside an event of the link's own.
  virtual ~TLDInterface();

  TLDInterface(const TLDInterface&) = delete;
  TLDInterface& operator=(const TLDInterface&) = delete;

  // Events: raised only when assigned. What a handler may do is above.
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
  // 0 (the default): read as soon as bytes come. Otherwise read in batches
  // this many ms apart; takes effect at once, also while connected.
  void SetBatchInterval(std::uint32_t milliseconds);
  std::uint32_t BatchInterval() const { return FBatchMs; }
  // The interval for a reader whom nobody watches.
  static constexpr std::uint32_t QuietBatchMs = 100;

  // Output commands. While disconnected they send nothing but still record
  // the commanded state in Outputs().
  void SendCommand(const TByteString& bytes);
  void OutputsOff(std::uint8_t mask);
  void OutputsOn(std::uint8_t mask);
  void SetDirections(std::uint8_t mask, std::uint8_t direction);
  void SetDirection(std::uint8_t output, std::uint8_t direction);
  void SetPower(std::uint8_t mask, std::uint8_t level);

  // Timer handlers, public so that an owner without timers can drive them.
  // PollTick reads what has come (at most 19 bytes; a whole batch when
  // reading in batches), handles it and checks for silence; it is the
  // deadline timer's handler and runs for the receive watch too.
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
  // When the last byte of the frame being (or last) handled came, on the
  // link's clock: read for OnData, it is that frame's time, also for frames
  // that came in one batch.
  std::uint32_t FrameTick() const { return FFrameTick; }

private:
  // The two handlers of what has come, and the tick behind them; a tick
  // inside another is turned away.
  void ReceiveReady();
  void BatchTick();
  enum class TTickKind : std::uint8_t { Announced, Deadline, Batch };
  void Tick(TTickKind kind);
  // Starts or stops what reads while connected, as the batch interval has it.
  void StartReading();
  void StopReading();
  // When the last of `got` bytes read now came.
  std::uint32_t DateRead(std::size_t got, TTickKind kind);
  // Whether the watch should wait for the next byte after this batch.
  bool WantReference() const;
  void ForgetPace();
  void SetWatchEnabled(bool enabled);
  // These return whether the link is still alive afterwards: false once a
  // handler has destroyed it, and then nothing of it may be touched.
  template <class Event, class... Args> bool Raise(const Event& event, Args&&... args);
  bool DoMessage(const std::string& text);
  bool RaiseError(std::uint8_t code);
  bool Send(const TByteString& bytes);
  bool DoDisconnect();
  // Handles FRxBuffer once it holds a full window of 19 bytes.
  bool ExamineFrame();
  // These take the frame itself: a handler raised while a frame is handled
  // may reconnect, which empties FRxBuffer.
  bool CheckStopBit(std::string_view frame);
  void DecodeSensor(std::string_view frame, int input, int offset);
  std::size_t WriteRaw(std::string_view bytes);

  TSerialPort& FHandle;
  TTickClock& FClock;
  // Cleared by the destructor; a copy on the stack outlives the link.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  std::string FPortName;
  TByteString FRxBuffer;
  TByteString FLastFrame;
  std::uint32_t FLastRxTick = 0;
  std::unique_ptr<TTimer> FKeepAliveTimer;
  std::unique_ptr<TTimer> FDeadlineTimer;
  std::unique_ptr<TTimer> FBatchTimer;
  std::unique_ptr<TReceiveWatch> FReceiveWatch;
  std::array<bool, 8> FSensorFlag{};
  std::array<std::int32_t, 8> FRotationPhase{};
  std::array<std::int32_t, 8> FSensorValue{};
  std::array<std::int32_t, 8> FRotationCount{};
  bool FConnected = false;
  // Inside Connect with the port open, before the box has answered: a link
  // destroyed meanwhile closes the port itself.
  bool FConnecting = false;
  bool FStopBit = false;
  // Set while a tick runs: a handler that runs a nested event loop lets the
  // watch and the timer call again, and that call must not interleave its
  // bytes.
  bool FPolling = false;
  std::array<TOutputState, 8> FOutputs{};
  std::uint32_t FBatchMs = 0;
  std::uint32_t FFrameTick = 0;
  // Reading in batches: when the last batch was read; the moment the watch
  // last saw a byte come (the reference), the bytes read since, and the pace
  // they came at, measured over the last references of an unbroken run: 0
  // while not known, or while the line is not kept full.
  struct TReference {
    std::uint32_t Tick = 0;
    std::uint64_t Bytes = 0; // read in the run up to it
  };
  std::uint32_t FLastBatch = 0;
  bool FRefValid = false;
  std::uint32_t FRefTick = 0;
  std::uint64_t FBytesSinceRef = 0;
  std::uint64_t FRunBytes = 0;
  std::array<TReference, 8> FReferences{};
  std::size_t FReferenceCount = 0;
  std::uint64_t FPaceNs = 0;
  // Where the last reference's byte stands on the line, from the earliest
  // of the references at the pace: 0 or before it, in ns.
  std::int64_t FAnchorNs = 0;
  int FBatchesSinceRef = 0;
  // The next read in the watch's turn still dates by the pace: it takes what
  // a batch would have.
  bool FPaceNext = false;
};
