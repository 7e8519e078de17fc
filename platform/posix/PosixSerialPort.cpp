#include "PosixSerialPort.h"

#include "PortNames.h"
#include "TermiosSettings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// What cfmakeraw does, and software flow control off as well: the box's
// answer ends in "$", not in a newline, and its frames are binary.
void MakeRaw(struct termios& t) {
  t.c_iflag &=
      ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~tcflag_t(OPOST);
  t.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
}

} // namespace

TPosixSerialPort::~TPosixSerialPort() {
  Close();
}

bool TPosixSerialPort::Open(const std::string& name) {
  Close();
  const std::string path = DevicePathForPort(name);
  if (path.empty())
    return false;
  // Non-blocking so that opening a modem line without carrier returns at once.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  // The lock comes first: only its holder may touch the terminal's
  // exclusive flag, or a refused second opener would clear the holder's.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  const bool terminal = isatty(fd) == 1;
  const int flags = fcntl(fd, F_GETFL);
  if ((terminal && ioctl(fd, TIOCEXCL) != 0) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return false;
  }
  FFd = fd;
  FIsTerminal = terminal;
  FHaveSettings = false;
  return true;
}

bool TPosixSerialPort::GetSettings(TLineSettings& settings) {
  if (FFd < 0 || tcgetattr(FFd, &FSettings) != 0)
    return false;
  FHaveSettings = true;
  settings = SettingsFromTermios(cfgetospeed(&FSettings), FSettings.c_cflag);
  return true;
}

bool TPosixSerialPort::SetSettings(const TLineSettings& settings) {
  if (FFd < 0 || (!FHaveSettings && tcgetattr(FFd, &FSettings) != 0))
    return false;
  FHaveSettings = true;
  speed_t speed = B0;
  tcflag_t frame = 0;
  if (!TermiosFromSettings(settings, speed, frame))
    return false;

  struct termios wanted = FSettings;
  MakeRaw(wanted);
  wanted.c_cflag = (wanted.c_cflag & ~TermiosFrameMask) | frame | CLOCAL | CREAD;
  if (cfsetispeed(&wanted, speed) != 0 || cfsetospeed(&wanted, speed) != 0 ||
      tcsetattr(FFd, TCSANOW, &wanted) != 0)
    return false;

  // tcsetattr succeeds when any part of the change took, so read it back;
  // a pseudo-terminal, for one, keeps 8 bits and no parity whatever it is told.
  struct termios applied {};
  if (tcgetattr(FFd, &applied) != 0 || cfgetospeed(&applied) != speed ||
      cfgetispeed(&applied) != speed || (applied.c_cflag & TermiosFrameMask) != frame ||
      (applied.c_lflag & (ICANON | ECHO)) != 0) {
    tcsetattr(FFd, TCSANOW, &FSettings);
    return false;
  }
  FSettings = applied;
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
  close(FFd);
  FFd = -1;
  FIsTerminal = false;
  FHaveSettings = false;
}
