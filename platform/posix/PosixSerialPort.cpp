#include "PosixSerialPort.h"

#include "DeviceHolders.h"
#include "EmergencyOff.h"
#include "PortNames.h"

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

struct TBaud {
  std::uint32_t Rate;
  speed_t Speed;
};

constexpr TBaud BaudRates[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool SpeedForRate(std::uint32_t rate, speed_t& speed) {
  for (const TBaud& baud : BaudRates)
    if (baud.Rate == rate) {
      speed = baud.Speed;
      return true;
    }
  return false;
}

std::uint32_t RateForSpeed(speed_t speed) {
  for (const TBaud& baud : BaudRates)
    if (baud.Speed == speed)
      return baud.Rate;
  return 0;
}

bool SizeFlag(std::uint8_t byteSize, tcflag_t& flag) {
  switch (byteSize) {
  case 5:
    flag = CS5;
    return true;
  case 6:
    flag = CS6;
    return true;
  case 7:
    flag = CS7;
    return true;
  case 8:
    flag = CS8;
    return true;
  default:
    return false;
  }
}

std::uint8_t ByteSizeOf(tcflag_t cflag) {
  switch (cflag & CSIZE) {
  case CS5:
    return 5;
  case CS6:
    return 6;
  case CS7:
    return 7;
  default:
    return 8;
  }
}

// Parity 0 none, 1 odd, 2 even; stop bits 0 one, 2 two (the values Windows
// uses). Mark, space and one and a half stop bits have no termios form.
bool FrameFlags(const TLineSettings& settings, tcflag_t& flags) {
  tcflag_t size = 0;
  if (!SizeFlag(settings.ByteSize, size))
    return false;
  flags = size;
  switch (settings.Parity) {
  case 0:
    break;
  case 1:
    flags |= PARENB | PARODD;
    break;
  case 2:
    flags |= PARENB;
    break;
  default:
    return false;
  }
  switch (settings.StopBits) {
  case 0:
    break;
  case 2:
    flags |= CSTOPB;
    break;
  default:
    return false;
  }
  return true;
}

constexpr tcflag_t FrameMask = CSIZE | PARENB | PARODD | CSTOPB;

// What cfmakeraw does, and software flow control off as well: the box's
// answer ends in "$", not in a newline, and its frames are binary.
void MakeRaw(struct termios& t) {
  t.c_iflag &=
      ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~tcflag_t(OPOST);
  t.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
}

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
  FFailure = {};
  FFailure.Name = lookup.Failure.Name;
  FFailure.Path = FPath;
  EmergencyPortOpened(FFd);
  return true;
}

bool TPosixSerialPort::GetSettings(TLineSettings& settings) {
  if (FFd < 0)
    return Fail(TPortFault::BadName, EBADF);
  if (tcgetattr(FFd, &FSettings) != 0)
    return Fail(TPortFault::NotSerial, errno);
  FHaveSettings = true;
  settings.BaudRate = RateForSpeed(cfgetospeed(&FSettings));
  settings.ByteSize = ByteSizeOf(FSettings.c_cflag);
  settings.Parity = (FSettings.c_cflag & PARENB) ? ((FSettings.c_cflag & PARODD) ? 1 : 2) : 0;
  settings.StopBits = (FSettings.c_cflag & CSTOPB) ? 2 : 0;
  return true;
}

bool TPosixSerialPort::SetSettings(const TLineSettings& settings) {
  if (FFd < 0)
    return Fail(TPortFault::BadName, EBADF);
  if (!FHaveSettings && tcgetattr(FFd, &FSettings) != 0)
    return Fail(TPortFault::NotSerial, errno);
  FHaveSettings = true;
  speed_t speed = B0;
  tcflag_t frame = 0;
  if (!SpeedForRate(settings.BaudRate, speed) || !FrameFlags(settings, frame))
    return Fail(TPortFault::SettingsRefused, EINVAL);

  struct termios wanted = FSettings;
  MakeRaw(wanted);
  wanted.c_cflag = (wanted.c_cflag & ~FrameMask) | frame | CLOCAL | CREAD;
  if (cfsetispeed(&wanted, speed) != 0 || cfsetospeed(&wanted, speed) != 0 ||
      tcsetattr(FFd, TCSANOW, &wanted) != 0)
    return Fail(TPortFault::SettingsRefused, errno);

  // tcsetattr succeeds when any part of the change took, so read it back;
  // a pseudo-terminal, for one, keeps 8 bits and no parity whatever it is told.
  struct termios applied {};
  if (tcgetattr(FFd, &applied) != 0 || cfgetospeed(&applied) != speed ||
      cfgetispeed(&applied) != speed || (applied.c_cflag & FrameMask) != frame ||
      (applied.c_lflag & (ICANON | ECHO)) != 0) {
    tcsetattr(FFd, TCSANOW, &FSettings);
    return Fail(TPortFault::SettingsRefused, 0);
  }
  FSettings = applied;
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

void TPosixSerialPort::Close() {
  if (FFd < 0)
    return;
  // The exclusive flag belongs to the terminal, not to this descriptor, and
  // would otherwise outlive the close where the device stays open elsewhere.
  if (FIsTerminal)
    ioctl(FFd, TIOCNXCL);
  EmergencyPortClosed(FFd);
  close(FFd);
  FFd = -1;
  FIsTerminal = false;
  FHaveSettings = false;
}
