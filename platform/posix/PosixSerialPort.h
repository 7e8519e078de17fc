#pragma once

#include "SerialPort.h"

#include <termios.h>

// A serial device through termios: 8N1 raw mode, exclusive, non-blocking reads.
// SetSettings applies the whole of LineProfile and reads it back.
// Port names are mapped by DevicePathForPort.
//
// Open takes the device with TIOCEXCL and a non-blocking flock, so a second
// opener fails in this process or another (flock also holds against root,
// whom TIOCEXCL lets through), and it refuses a device that another process
// already has open, as far as /proc shows. A path that is not a terminal may
// open, but GetSettings fails on it and the port never reads or writes it.
// LastFailure says why a call failed, with the path that was tried.
//
// The terminal's settings as Open found them are put back before Close lets
// go of it, once what was written has gone out (or DrainTimeoutMs passed), so
// the next program finds the line as it was.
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
  // poll(2) for POLLIN. A hang-up or error of the line counts as no byte to
  // come, so a caller that waits again does not spin on a dead line.
  bool WaitReadable(std::uint32_t timeoutMs) override;
  // Waits at most WriteTimeoutMs in all for the device to take the bytes, so a
  // peer that stopped reading cannot freeze the caller.
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
  void Close() override;
  TPortFailure LastFailure() const override { return FFailure; }
  // The terminal's descriptor while open; None while closed or when what
  // opened is not a terminal.
  TReadiness Readiness() const override;

  bool IsOpen() const { return FFd >= 0; }
  // The device path the last Open tried, or opened.
  const std::string& Path() const { return FPath; }
  // The open terminal's descriptor; -1 while closed or when what opened is
  // not a terminal (it is never read).
  int Descriptor() const { return FIsTerminal ? FFd : -1; }

  static constexpr int WriteTimeoutMs = 1000;
  // The longest Close waits for written bytes to leave before it puts the
  // settings back, so a line held up by flow control cannot freeze it.
  static constexpr int DrainTimeoutMs = 500;
  // How often, and how far apart, another holder is looked for before the
  // device counts as in use.
  static constexpr int HolderLooks = 4;
  static constexpr int HolderPauseMs = 10;

private:
  bool Fail(TPortFault fault, int error);
  std::string HolderOf(int fd, bool terminal) const;
  void DrainOutput() const;

  int FFd = -1;
  bool FIsTerminal = false;
  bool FHaveSettings = false;
  struct termios FSettings {};
  bool FHaveOriginal = false;
  struct termios FOriginal {};
  std::string FPath;
  TPortFailure FFailure;
};
