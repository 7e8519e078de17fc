#include "Simulator.h"

#include "LogLines.h"
#include "PortAlias.h"
#include "PortNames.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// While the host has the port closed the master reports a hang-up at once,
// so it is looked at only this often.
constexpr std::int64_t HostCheckUs = 20000;
// Paced writes go out a frame at a time.
constexpr std::size_t PacedChunk = 19;
constexpr std::size_t MaxConsoleLine = 4096;

void MakeRaw(int fd) {
  struct termios settings {};
  if (tcgetattr(fd, &settings) != 0)
    return;
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&settings, B9600);
  cfsetospeed(&settings, B9600);
  tcsetattr(fd, TCSANOW, &settings);
}

// Empties the host's receive queue, so that a host who opens the port next
// does not read what its predecessor left.
void FlushSlaveInput(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return;
  tcflush(fd, TCIFLUSH);
  close(fd);
}

} // namespace

TSimulator::TSimulator(TSimulatorSetup setup, TSink out, TSink err)
    : TSimulator(*new TEventLoop, std::move(setup), std::move(out), std::move(err)) {
  FOwnLoop.reset(&FLoop);
}

TSimulator::TSimulator(TEventLoop& loop, TSimulatorSetup setup, TSink out, TSink err)
    : FLoop(loop), FSetup(std::move(setup)), FOut(std::move(out)), FErr(std::move(err)),
      FBox(FSetup.WatchdogMs, FSetup.Seed), FStart(std::chrono::steady_clock::now()) {
  FBox.OnLog = [this](const std::string& line) { Log(line); };
  // In this order, so that a stop and a typed command are seen before the line.
  FStopWatch = FLoop.WatchDescriptor(-1, POLLIN, [this](short) {
    ReadStop();
    Arrange();
  });
  FConsoleWatch = FLoop.WatchDescriptor(-1, POLLIN, [this](short) {
    ReadConsole();
    Arrange();
  });
  FMasterWatch = FLoop.WatchDescriptor(-1, POLLIN, [this](short revents) { OnMaster(revents); });
  FWake = FLoop.CreateTimer();
  FWake->SetOnTimer([this] { Arrange(); });
}

TSimulator::~TSimulator() {
  Unplug();
  // The watches and the timer go before an owned loop does.
  FStopWatch.reset();
  FConsoleWatch.reset();
  FMasterWatch.reset();
  FWake.reset();
}

std::int64_t TSimulator::NowUs() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               FStart)
      .count();
}

void TSimulator::Log(const std::string& line) {
  if (!FSetup.Quiet && FOut)
    FOut(StampedLine(NowUs() / 1000, line));
}

bool TSimulator::Start() {
  if (!Plug())
    return false;
  // The path comes last, so that whoever reads it finds the alias in place.
  std::string error;
  if (!PublishPortAlias(FSetup.PortName, FSlavePath, error))
    FErr("tessaloom-box: no port name " + FSetup.PortName + " (" + error + "); open " + FSlavePath +
         " instead");
  FOut(FSlavePath);
  Arrange();
  return true;
}

bool TSimulator::Plug() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) {
    FErr(std::string("tessaloom-box: no pseudo-terminal: ") + std::strerror(errno));
    return false;
  }
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    FErr(std::string("tessaloom-box: no pseudo-terminal: ") + std::strerror(errno));
    close(master);
    return false;
  }
  // Raw from the start, so that nothing is echoed or translated before the
  // host sets the line up itself. The settings stay with the slave while the
  // master is open; the master's own side is raw already.
  MakeRaw(master);
  const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave >= 0) {
    MakeRaw(slave);
    close(slave);
  }
  // A new pseudo-terminal may reuse the old one's number; what was polled on
  // the old one must not count for it.
  FMasterWatch->SetDescriptor(-1);
  FMaster = master;
  ++FPlugs;
  FSlavePath = name;
  FHostPresent = false;
  FNextHostCheckUs = 0;
  return true;
}

void TSimulator::Unplug() {
  if (FMaster < 0)
    return;
  RemovePortAlias(FSetup.PortName, FSlavePath);
  FMasterWatch->SetDescriptor(-1);
  close(FMaster);
  FMaster = -1;
  FSlavePath.clear();
  FHostPresent = false;
  FOutgoing.clear();
  FBox.DropQueued();
}

void TSimulator::HostGone() {
  FHostPresent = false;
  FOutgoing.clear();
  FBox.DropQueued();
  FlushSlaveInput(FSlavePath);
  Log("host closed the port");
}

void TSimulator::Type(std::string_view line) {
  if (IsBlankLine(line))
    return;
  if (const auto command = ParseConsoleLine(line))
    Perform(*command);
  else
    FErr(ConsoleUsage());
}

void TSimulator::Perform(const TConsoleCommand& command) {
  PerformNow(command);
  // Called from outside the loop too: what to watch may have changed.
  Arrange();
}

void TSimulator::PerformNow(const TConsoleCommand& command) {
  switch (command.Kind) {
  case TConsoleKind::Unplug:
    if (FMaster < 0) {
      Log("unplugged already");
      return;
    }
    Unplug();
    Log("unplugged");
    return;
  case TConsoleKind::Plug:
    if (FMaster >= 0) {
      Log("plugged in already at " + FSlavePath);
      return;
    }
    if (Plug()) {
      std::string error;
      if (!PublishPortAlias(FSetup.PortName, FSlavePath, error))
        FErr("tessaloom-box: no port name " + FSetup.PortName + " (" + error + ")");
      // The new path matters even to a quiet simulator.
      FOut(StampedLine(NowUs() / 1000, "plugged in at " + FSlavePath));
    }
    return;
  case TConsoleKind::Quit:
    Log("quit");
    FFinished = true;
    return;
  default:
    FBox.Perform(command);
  }
}

void TSimulator::Run() {
  while (!FFinished)
    Step(-1);
}

void TSimulator::Step(int timeoutMs) {
  Arrange();
  if (!FLoop.RunOnce(timeoutMs))
    FErr(std::string("tessaloom-box: poll: ") + std::strerror(errno));
}

void TSimulator::Arrange() {
  const std::int64_t nowUs = NowUs();
  FBox.Tick(nowUs / 1000);

  const bool watchMaster = FMaster >= 0 && (FHostPresent || nowUs >= FNextHostCheckUs);
  const bool haveOutput =
      FHostPresent && (!FOutgoing.empty() || FBox.HasQueued() || FBox.Streaming());
  const bool lineFree = FSetup.Fast || nowUs >= FLineFreeUs;

  std::int64_t waitUs = -1;
  const auto waitAtMost = [&waitUs](std::int64_t us) {
    us = std::max<std::int64_t>(us, 0);
    if (waitUs < 0 || us < waitUs)
      waitUs = us;
  };
  if (const auto deadline = FBox.WatchdogDeadline())
    waitAtMost(*deadline * 1000 - nowUs);
  if (haveOutput && !lineFree)
    waitAtMost(FLineFreeUs - nowUs);
  if (FMaster >= 0 && !watchMaster)
    waitAtMost(FNextHostCheckUs - nowUs);

  FStopWatch->SetDescriptor(FFinished ? -1 : FSetup.StopFd);
  FConsoleWatch->SetDescriptor(FFinished ? -1 : FSetup.ConsoleFd);
  // Writable also tells that a host has opened the port, before it writes.
  const bool watchWritable = (haveOutput && lineFree) || !FHostPresent;
  FMasterWatch->SetDescriptor(watchMaster && !FFinished ? FMaster : -1);
  FMasterWatch->SetEvents(static_cast<short>(POLLIN | (watchWritable ? POLLOUT : 0)));
  if (waitUs < 0 || FFinished) {
    FWake->SetEnabled(false);
  } else {
    // Rounded up, so that a wait for the line does not spin just short of it.
    FWake->SetInterval(static_cast<std::uint32_t>((waitUs + 999) / 1000));
    FWake->SetEnabled(true);
  }
}

void TSimulator::OnMaster(short events) {
  const std::int64_t nowUs = NowUs();
  const bool hungUp = (events & (POLLHUP | POLLERR)) != 0;
  if (!hungUp && !FHostPresent) {
    FHostPresent = true;
    Log("host opened the port");
  }
  // What a host wrote before it closed the port still counts.
  if (events & POLLIN)
    ReadHost(nowUs);
  if (hungUp) {
    if (FHostPresent)
      HostGone();
    FNextHostCheckUs = nowUs + HostCheckUs;
  } else if (FMaster >= 0 && (events & POLLOUT) && (FSetup.Fast || nowUs >= FLineFreeUs)) {
    WriteHost(nowUs);
  }
  Arrange();
}

void TSimulator::ReadHost(std::int64_t nowUs) {
  std::uint8_t buffer[512];
  for (int round = 0; round < 16; ++round) {
    const ssize_t got = read(FMaster, buffer, sizeof buffer);
    if (got <= 0)
      return;
    FBox.Receive(buffer, static_cast<std::size_t>(got), nowUs / 1000);
    if (FMaster < 0)
      return;
  }
}

void TSimulator::WriteHost(std::int64_t nowUs) {
  if (FOutgoing.empty())
    FOutgoing = FBox.NextChunk();
  if (FOutgoing.empty())
    return;
  const std::size_t count = FSetup.Fast ? FOutgoing.size() : std::min(FOutgoing.size(), PacedChunk);
  const ssize_t written = write(FMaster, FOutgoing.data(), count);
  if (written <= 0)
    return; // full: held until the host reads
  FOutgoing.erase(0, static_cast<std::size_t>(written));
  FBytesSent += static_cast<std::uint64_t>(written);
  if (!FSetup.Fast) {
    // A line's bytes leave at its clock's pace: a write that comes late by
    // less than it takes keeps to the schedule, so that the simulator's own
    // late wakeups do not slow the stream; after a pause it starts afresh.
    const std::int64_t busyUs = written * 1000000 / LineRate;
    FLineFreeUs = (nowUs - FLineFreeUs < busyUs ? FLineFreeUs : nowUs) + busyUs;
  }
}

void TSimulator::ReadConsole() {
  char buffer[1024];
  const ssize_t got = read(FSetup.ConsoleFd, buffer, sizeof buffer);
  if (got < 0 && (errno == EAGAIN || errno == EINTR))
    return;
  if (got <= 0) {
    // End of input, or a terminal that this background process may not
    // read (a job started with &): the box goes on without typed commands,
    // quietly, as it does with no terminal at all.
    const int error = errno;
    if (got < 0 && !(error == EIO && isatty(FSetup.ConsoleFd) == 1))
      FErr(std::string("tessaloom-box: standard input: ") + std::strerror(error) +
           "; typed commands are off");
    FSetup.ConsoleFd = -1;
    return;
  }
  for (ssize_t i = 0; i < got && !FFinished; ++i) {
    if (buffer[i] != '\n') {
      if (FConsoleLine.size() < MaxConsoleLine)
        FConsoleLine += buffer[i];
      continue;
    }
    const std::string line = std::move(FConsoleLine);
    FConsoleLine.clear();
    Type(line);
  }
}

void TSimulator::ReadStop() {
  unsigned char signal = 0;
  if (read(FSetup.StopFd, &signal, 1) == 1 && signal != 0) {
    const char* name = strsignal(signal);
    Log(std::string("ended by signal: ") + (name ? name : std::to_string(signal)));
  }
  FFinished = true;
}
