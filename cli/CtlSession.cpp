#include "CtlSession.h"

#include "ErrorWords.h"
#include "SensorLines.h"
#include "Session.h"
#include "WatchTable.h"

#include <cerrno>
#include <cstring>

namespace {

// 128 + 13: the status of a program killed by SIGPIPE, also where the system
// has no such signal.
constexpr int kReaderGoneStatus = 141;

bool Compare(std::int32_t a, TCompare op, std::int32_t b) {
  switch (op) {
  case TCompare::Less:
    return a < b;
  case TCompare::LessEqual:
    return a <= b;
  case TCompare::Greater:
    return a > b;
  case TCompare::GreaterEqual:
    return a >= b;
  case TCompare::Equal:
    return a == b;
  case TCompare::NotEqual:
    return a != b;
  }
  return false;
}

} // namespace

TCtlSession::TCtlSession(TLDInterface& link, TTimerFactory& timers, TTickClock& clock,
                         TCtlSetup setup, std::vector<TCtlCommand> commands, TOut out, TErr err)
    : FLink(link), FClock(clock), FTimer(timers.CreateTimer()), FSetup(std::move(setup)),
      FCommands(std::move(commands)), FOut(std::move(out)), FErr(std::move(err)) {
  FTimer->SetEnabled(false);
  FTimer->SetOnTimer([this] { TimerTick(); });
  FLink.OnConnect = [this] { LinkConnected(); };
  FLink.OnError = [this](std::uint8_t code) { LinkError(code); };
  FLink.OnData = [this] { LinkData(); };
}

TCtlSession::~TCtlSession() {
  // The link outlives this and still raises OnDisconnect when it goes.
  FLink.OnConnect = nullptr;
  FLink.OnError = nullptr;
  FLink.OnData = nullptr;
  FLink.OnMessage = nullptr;
  FLink.OnDisconnect = nullptr;
}

void TCtlSession::Begin() {
  FLink.SetPort(FSetup.Port);
  // Only for the reason of a failed connection; frames' traces are not built.
  FLink.OnMessage = [this](const std::string& text) { FLinkMessage = text; };
  FConnecting = true;
  FLink.Connect();
  FConnecting = false;
  FLink.OnMessage = nullptr;
  // A signal during the greeting: the loop delivers it, and nothing else
  // is said or sent before.
  if (FFinished || Signalled())
    return;
  if (!FLink.Connected()) {
    if (FConnectStatus == ceOpen) {
      const std::string reason = FSetup.OpenFailureReason ? FSetup.OpenFailureReason() : "";
      Finish(ceOpen, OpenFailedLine(FSetup.PortLabel, FLinkMessage, reason));
    } else {
      const std::string hint = FSetup.NoAnswerHint ? FSetup.NoAnswerHint() : "";
      Finish(ceNoAnswer, NoAnswerLine(FSetup.PortLabel, hint));
    }
    return;
  }
  Next();
}

void TCtlSession::Interrupt(int status, const std::string& reason) {
  Finish(status, reason);
}

void TCtlSession::LinkConnected() {
  FLink.OnMessage = nullptr;
  FFrames = 0;
  if (Signalled())
    return;
  // As the window starts, so that the box is where a user of the window
  // would expect it.
  SendStartingOutputs(FLink, [this] { return !FFinished && !Signalled(); });
}

void TCtlSession::LinkError(std::uint8_t code) {
  if (FConnecting) {
    if (code == ecOpen)
      FConnectStatus = ceOpen;
    else if (code == ecSend)
      FErr(GreetingShortLine(FSetup.PortLabel));
    return;
  }
  // A command that did not go out is for the user, since what follows relies
  // on it.
  if (!IsForTheUser(code))
    return;
  if (code == ecNoContact)
    Finish(ceLost, LostContactLine(FSetup.PortLabel));
  else if (code == ecSend)
    Finish(ceLost, CommandNotWrittenLine(FSetup.PortLabel));
}

void TCtlSession::LinkData() {
  ++FFrames;
  if (FFinished)
    return;
  if (FWaiting == TWaiting::Until && Met(*FCurrent)) {
    FTimer->SetEnabled(false);
    FWaiting = TWaiting::None;
    Next();
  } else if (FWaiting == TWaiting::Watch) {
    Show();
  }
}

void TCtlSession::TimerTick() {
  FTimer->SetEnabled(false);
  const TWaiting was = FWaiting;
  FWaiting = TWaiting::None;
  if (was == TWaiting::Until) {
    const std::int32_t now = Reading(*FCurrent);
    const std::string reading =
        FFrames == 0
            ? "no frame from the box yet"
            : "input " + std::to_string(FCurrent->Input + 1) +
                  (FCurrent->Quantity == TQuantity::Touch
                       ? (now != 0 ? " is pressed" : " is not pressed")
                       : (FCurrent->Quantity == TQuantity::Count ? " counts " : " reads ") +
                             std::to_string(now));
    Finish(ceTimedOut, FCurrent->Text + ": timed out after " + std::to_string(FCurrent->Ms) +
                           " ms (" + reading + ")");
    return;
  }
  if (was != TWaiting::None)
    Next();
}

bool TCtlSession::Signalled() const {
  return FSetup.SignalCame && FSetup.SignalCame();
}

void TCtlSession::Next() {
  while (!FFinished && FNext < FCommands.size()) {
    if (Signalled())
      return;
    const TCtlCommand& command = FCommands[FNext++];
    switch (command.Kind) {
    case TCtlKind::Wait:
      if (command.Ms > 0) {
        FWaiting = TWaiting::Wait;
        Arm(command.Ms);
        return;
      }
      break;
    case TCtlKind::Until:
      // Until the first frame the link's readings are not this box's. After
      // it they hold: a frame that repeats the last one changes nothing and
      // raises no event.
      if (FFrames > 0 && Met(command))
        break;
      FCurrent = &command;
      FWaiting = TWaiting::Until;
      if (command.HasTimeout && command.Ms == 0)
        TimerTick();
      else if (command.HasTimeout)
        Arm(command.Ms);
      return;
    case TCtlKind::Watch: {
      if (command.HasTimeout && command.Ms == 0)
        break;
      FCurrent = &command;
      FFormat = command.Format != TWatchFormat::Auto ? command.Format
                : FSetup.Format != TWatchFormat::Auto
                    ? FSetup.Format
                    : (FSetup.Terminal ? TWatchFormat::Table : TWatchFormat::Json);
      FTableShown = false;
      FWaiting = TWaiting::Watch;
      FWatchStart = FClock.Now();
      if (FFormat == TWatchFormat::Csv && !Print(CsvHeader()))
        return;
      if (command.HasTimeout)
        Arm(command.Ms);
      return;
    }
    default:
      Perform(command);
      break;
    }
  }
  if (!FFinished && !Signalled())
    Finish(ceDone, "");
}

void TCtlSession::Perform(const TCtlCommand& command) {
  switch (command.Kind) {
  case TCtlKind::On:
    FLink.OutputsOn(command.Mask);
    break;
  case TCtlKind::Off:
    FLink.OutputsOff(command.Mask);
    break;
  case TCtlKind::AllOff:
    FLink.OutputsOff(0xFF);
    break;
  case TCtlKind::Direction:
    FLink.SetDirections(command.Mask, static_cast<std::uint8_t>(command.Value));
    break;
  case TCtlKind::Power:
    FLink.SetPower(command.Mask, static_cast<std::uint8_t>(command.Value));
    break;
  case TCtlKind::Start:
  case TCtlKind::Stop:
    SwitchStartedOutputs(FLink, command.Kind == TCtlKind::Start,
                         [this] { return !FFinished && !Signalled(); });
    break;
  default:
    break;
  }
}

void TCtlSession::Arm(std::uint32_t ms) {
  FTimer->SetInterval(ms);
  FTimer->SetEnabled(true);
}

std::int32_t TCtlSession::Reading(const TCtlCommand& until) const {
  const TSensorReading r = ReadingOf(FLink);
  switch (until.Quantity) {
  case TQuantity::Count:
    return r.Count[until.Input];
  case TQuantity::Touch:
    return r.Flag[until.Input] ? 1 : 0;
  default:
    return r.Value[until.Input];
  }
}

bool TCtlSession::Met(const TCtlCommand& until) const {
  return Compare(Reading(until), until.Op, until.Value);
}

void TCtlSession::Show() {
  const auto ms = static_cast<std::uint32_t>(FClock.Now() - FWatchStart);
  const TSensorReading r = ReadingOf(FLink);
  std::string text;
  switch (FFormat) {
  case TWatchFormat::Table:
    text = Table(ms, r, FFrames, FTableShown);
    FTableShown = true;
    break;
  case TWatchFormat::Csv:
    text = CsvLine(ms, r);
    break;
  default:
    text = JsonLine(ms, r);
    break;
  }
  Print(text);
}

bool TCtlSession::Print(const std::string& text) {
  const int error = FOut(text);
  if (error == 0)
    return true;
  // A reader that has gone (watch | head) ends it as it would end a program
  // killed by SIGPIPE, without a word.
  if (error == EPIPE)
    Finish(kReaderGoneStatus, "");
  else
    Finish(ceOutput, std::string("standard output: ") + std::strerror(error));
  return false;
}

void TCtlSession::Finish(int status, const std::string& reason) {
  if (FFinished)
    return;
  FFinished = true;
  FStatus = status;
  FWaiting = TWaiting::None;
  FTimer->SetEnabled(false);
  if (!reason.empty())
    FErr(reason);
  // Disconnect writes the all-outputs-off bytes, as when the window closes.
  if (FLink.Connected())
    FLink.Disconnect();
  if (OnFinished)
    OnFinished();
}
