#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The four line settings the link changes. A port keeps every other setting
// exactly as it read it, until the next GetSettings.
struct TLineSettings {
  std::uint32_t BaudRate = 0;
  std::uint8_t ByteSize = 0;
  std::uint8_t Parity = 0;   // 0: none
  std::uint8_t StopBits = 0; // 0: one stop bit
};

// Why a port could not be opened or set up. The errno, where there is one,
// and the device path that was tried travel with it.
enum class TPortFault : std::uint8_t {
  None,
  BadName,          // empty, or a name that cannot be a device
  NoSuchDevice,     // ENOENT, ENODEV, ENXIO
  PermissionDenied, // EACCES, EPERM
  InUse,            // another opener has it; Holder says who, when known
  NotSerial,        // opened, but not a terminal: its settings cannot be read
  SettingsRefused,  // the device did not take the line settings
  DanglingAlias,    // the name's alias leads nowhere
  AliasNotADevice,  // the name's alias leads to something other than a device
  UnsafeAliasDir,   // the name's alias lies in a directory others could change
  StaleAlias,       // the program that published the alias has ended
  Other,            // any other errno
};

struct TPortFailure {
  TPortFault Fault = TPortFault::None;
  int Errno = 0;
  std::string Name;    // the port name as given
  std::string Path;    // the device or alias that was tried
  std::string Target;  // where an alias leads
  std::string Holder;  // the program that holds the device, e.g. "picocom (pid 4321)"
  std::string Skipped; // an alias directory of another user's, passed over unread
};

// What an event loop waits on to learn that a read would return bytes: a
// file descriptor that polls readable, or a handle (a Windows event object)
// that is signalled. None: the port offers nothing to wait on, and whoever
// reads it must look from time to time.
struct TReadiness {
  enum class TKind : std::uint8_t { None, Descriptor, Handle };
  TKind Kind = TKind::None;
  std::intptr_t Value = -1;

  bool operator==(const TReadiness&) const = default;
};

// A serial port, opened by name and held exclusively while open.
// All calls are synchronous and, once SetReadsReturnAtOnce has been called,
// none of them blocks on the peer except WaitReadable, for its time-out.
class TSerialPort {
public:
  virtual ~TSerialPort() = default;

  // Opens the named port for reading and writing; no other opener, in this
  // process or another, may hold it at the same time. False on any failure.
  virtual bool Open(const std::string& name) = 0;
  // Reads the port's current line settings. False if they cannot be read
  // (for instance when the name opened something that is not a terminal).
  virtual bool GetSettings(TLineSettings& settings) = 0;
  // Applies the four settings on top of those last read. False on failure.
  virtual bool SetSettings(const TLineSettings& settings) = 0;
  // From now on Read returns at once with what has arrived, possibly nothing.
  virtual void SetReadsReturnAtOnce() = 0;
  // Reads up to count bytes. False on failure; got is the number read
  // (0 on failure).
  virtual bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) = 0;
  // Waits until at least one byte can be read or timeoutMs have passed,
  // sleeping meanwhile; true if a byte is there. A closed port returns false
  // at once; a line that has failed (unplugged) has no bytes to come and
  // waits out the time.
  virtual bool WaitReadable(std::uint32_t timeoutMs) = 0;
  // Writes count bytes and returns how many were written.
  virtual std::size_t Write(const std::uint8_t* bytes, std::size_t count) = 0;
  // Releases the port; closing a closed port does nothing.
  virtual void Close() = 0;
  // Why the last Open, GetSettings or SetSettings failed; Fault None after a
  // success. A port that cannot tell leaves it at None.
  virtual TPortFailure LastFailure() const { return {}; }
  // What to wait on while the port is open; it may change with every Open.
  virtual TReadiness Readiness() const { return {}; }
};
