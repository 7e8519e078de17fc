#pragma once

#include <termios.h>

#include "SerialPort.h"

// A serial device through termios: 8N1 raw mode, exclusive, non-blocking reads.
// Port names are mapped by DevicePathForPort.
class TPosixSerialPort : public TSerialPort {
public:
  TPosixSerialPort() = default;
  ~TPosixSerialPort() override;
  TPosixSerialPort(const TPosixSerialPort&) = delete;
  TPosixSerialPort& operator=(const TPosixSerialPort&) = delete;

  bool Open(const std::string& name) override;
  bool GetSettings(TLineSettings& settings) override;
  bool SetSettings(const TLineSettings& settings) override;
  void SetReadsReturnAtOnce() override;
  bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override;
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
  void Close() override;

  bool IsOpen() const { return FFd >= 0; }

private:
  int FFd = -1;
  struct termios FSettings {};
};
