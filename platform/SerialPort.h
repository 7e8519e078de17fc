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
};
