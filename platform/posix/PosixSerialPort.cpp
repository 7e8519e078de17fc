#include "PosixSerialPort.h"

#include "DeviceHolders.h"
#include "EmergencyOff.h"
#include "LineProfile.h"
#include "PortNames.h"
#include "TermiosSettings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

TPortFault FaultOfErrno(int error) {
  switch (error) {
  case ENOENT:
  case ENODEV:
  case ENXIO:
    return TPortFault::NoSuchDevice;
  case EACCES:
  case EPERM:
  case EROFS:
    return TPortFault::PermissionDenied;
  case EBUSY:
  case EWOULDBLOCK:
    return TPortFault::InUse;
  case ENOTTY:
    return TPortFault::NotSerial;
  default:
    return TPortFault::Other;
  }
}

} // namespace

TPosixSerialPort::~TPosixSerialPort() {
  Close();
}

bool TPosixSerialPort::Fail(TPortFault fault, int error) {
  FFailure.Fault = fault;
  FFailure.Errno = error;
  return false;
}

std::string TPosixSerialPort::HolderOf(int fd, bool terminal) const {
  // Only a terminal has one user at a time; /dev/null has hundreds.
  struct stat device {};
  if (!terminal || fstat(fd, &device) != 0 || !S_ISCHR(device.st_mode))
    return {};
  // A program that only glances at the device, as udev's probes and a
  // simulator clearing its queue do, lets go within a few milliseconds.
  std::string holders;
  for (int look = 0; look < HolderLooks; ++look) {
    holders = DescribeHolders(DeviceHolders(device.st_rdev, getpid()));
    if (holders.empty())
      return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(HolderPauseMs));
  }
  return holders;
}

bool TPosixSerialPort::Open(const std::string& name) {
  Close();
  const TPortLookup lookup = LookUpPort(name);
  FFailure = lookup.Failure;
  FPath = lookup.Path;
  if (FPath.empty())
    return false;
  FFailure.Path = FPath;
  // Non-blocking so that opening a modem line without carrier returns at once.
  const int fd = open(FPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    // TIOCEXCL refuses with EBUSY; say who has it, as for the lock.
    if (error == EBUSY)
      if (const int peek = open(FPath.c_str(), O_PATH | O_CLOEXEC); peek >= 0) {
        FFailure.Holder = HolderOf(peek, true);
        close(peek);
      }
    return Fail(FaultOfErrno(error), error);
  }
  // The lock comes first: only its holder may touch the terminal's
  // exclusive flag, or a refused second opener would clear the holder's.
  const bool terminal = isatty(fd) == 1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    FFailure.Holder = HolderOf(fd, terminal);
    close(fd);
    return Fail(FaultOfErrno(error), error);
  }
  // The lock and the exclusive flag stop only later openers; a program that
  // had the device open before (a terminal program, ModemManager probing a
  // new adapter) would share its bytes.
  FFailure.Holder = HolderOf(fd, terminal);
  if (!FFailure.Holder.empty()) {
    close(fd);
    return Fail(TPortFault::InUse, EBUSY);
  }
  const int flags = fcntl(fd, F_GETFL);
  if ((terminal && ioctl(fd, TIOCEXCL) != 0) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    return Fail(FaultOfErrno(error), error);
  }
  FFd = fd;
  FIsTerminal = terminal;
  FHaveSettings = false;
  FHaveOriginal = terminal && tcgetattr(fd, &FOriginal) == 0;
  FFailure = {};
  FFailure.Name = lookup.Failure.Name;
  FFailure.Path = FPath;
  // Still worth saying should the settings fail: why an alias was not used.
  FFailure.Skipped = lookup.Failure.Skipped;
  // Only a terminal can be the box's line.
  if (terminal)
    EmergencyPortOpened(FFd);
  return true;
}

bool TPosixSerialPort::GetSettings(TLineSettings& settings) {
  if (FFd < 0)
    return Fail(TPortFault::Other, EBADF);
  if (tcgetattr(FFd, &FSettings) != 0)
    return Fail(TPortFault::NotSerial, errno);
  FHaveSettings = true;
  settings = SettingsFromTermios(cfgetospeed(&FSettings), FSettings.c_cflag);
  return true;
}

bool TPosixSerialPort::SetSettings(const TLineSettings& settings) {
  if (FFd < 0)
    return Fail(TPortFault::Other, EBADF);
  if (!FHaveSettings && tcgetattr(FFd, &FSettings) != 0)
    return Fail(TPortFault::NotSerial, errno);
  FHaveSettings = true;
  speed_t speed = B0;
  tcflag_t frame = 0;
  if (!TermiosFromSettings(settings, speed, frame))
    return Fail(TPortFault::SettingsRefused, EINVAL);

  // Every setting the link relies on, whatever an earlier program left.
  struct termios wanted = FSettings;
  ApplyLineProfile(wanted, speed, frame);
  if (tcsetattr(FFd, TCSANOW, &wanted) != 0)
    return Fail(TPortFault::SettingsRefused, errno);

  // tcsetattr succeeds when any part of the change took, so read it back;
  // a pseudo-terminal, for one, keeps 8 bits and no parity whatever it is told.
  struct termios applied {};
  if (tcgetattr(FFd, &applied) != 0 || LineProfileMismatch(applied, speed, frame) != nullptr) {
    tcsetattr(FFd, TCSANOW, &FSettings);
    return Fail(TPortFault::SettingsRefused, 0);
  }
  FSettings = applied;
  // What came before the line was set up answers nothing sent after it: a
  // pseudo-terminal keeps what its peer wrote while nobody had it open.
  tcflush(FFd, TCIFLUSH);
  FFailure.Fault = TPortFault::None;
  return true;
}

void TPosixSerialPort::SetReadsReturnAtOnce() {
  if (FFd < 0 || (!FHaveSettings && tcgetattr(FFd, &FSettings) != 0))
    return;
  FHaveSettings = true;
  FSettings.c_cc[VMIN] = 0;
  FSettings.c_cc[VTIME] = 0;
  tcsetattr(FFd, TCSANOW, &FSettings);
}

bool TPosixSerialPort::Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  if (FFd < 0 || !FIsTerminal)
    return false;
  ssize_t n = 0;
  do
    n = read(FFd, buffer, count);
  while (n < 0 && errno == EINTR);
  // EAGAIN, and EIO once the device is gone, are simply no bytes.
  if (n < 0)
    return false;
  got = static_cast<std::size_t>(n);
  return true;
}

bool TPosixSerialPort::WaitReadable(std::uint32_t timeoutMs) {
  if (FFd < 0 || !FIsTerminal)
    return false;
  using TClock = std::chrono::steady_clock;
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
    struct pollfd ready {
      FFd, POLLIN, 0
    };
    const int polled = poll(&ready, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
    if (polled < 0 && errno == EINTR)
      continue;
    if (polled <= 0)
      return false;
    if ((ready.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0)
      return (ready.revents & POLLIN) != 0;
    // The line is gone (a pseudo-terminal also reports POLLIN then, with
    // nothing to read): no byte can come, so sleep out the time.
    if (left > 0)
      poll(nullptr, 0, static_cast<int>(left));
    return false;
  }
}

std::size_t TPosixSerialPort::Write(const std::uint8_t* bytes, std::size_t count) {
  if (FFd < 0 || !FIsTerminal || count == 0)
    return 0;
  // Non-blocking for the write only, so the wait below stays bounded.
  const int flags = fcntl(FFd, F_GETFL);
  if (flags < 0 || fcntl(FFd, F_SETFL, flags | O_NONBLOCK) != 0)
    return 0;

  using TClock = std::chrono::steady_clock;
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(WriteTimeoutMs);
  std::size_t written = 0;
  while (written < count) {
    const ssize_t n = write(FFd, bytes + written, count - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (left <= 0)
      break;
    struct pollfd ready {
      FFd, POLLOUT, 0
    };
    const int polled = poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR)
      continue;
    if (polled <= 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
      break;
  }
  fcntl(FFd, F_SETFL, flags);
  return written;
}

TReadiness TPosixSerialPort::Readiness() const {
  if (Descriptor() < 0)
    return {};
  return {TReadiness::TKind::Descriptor, Descriptor()};
}

void TPosixSerialPort::DrainOutput() const {
  // tcdrain could wait for ever on a line that flow control holds up.
  using TClock = std::chrono::steady_clock;
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(DrainTimeoutMs);
  int queued = 0;
  int asked = 0;
  while ((asked = ioctl(FFd, TIOCOUTQ, &queued)) == 0 && queued > 0 && TClock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // With the queue empty, what a UART's own buffer holds takes at most a few
  // characters' time.
  if (asked == 0 && queued == 0)
    tcdrain(FFd);
}

void TPosixSerialPort::Close() {
  if (FFd < 0)
    return;
  // Settings changed under bytes still on their way would garble them.
  if (FHaveOriginal) {
    DrainOutput();
    tcsetattr(FFd, TCSANOW, &FOriginal);
  }
  // The exclusive flag belongs to the terminal, not to this descriptor, and
  // would otherwise outlive the close where the device stays open elsewhere.
  if (FIsTerminal)
    ioctl(FFd, TIOCNXCL);
  EmergencyPortClosed(FFd);
  close(FFd);
  FFd = -1;
  FIsTerminal = false;
  FHaveSettings = false;
  FHaveOriginal = false;
}
