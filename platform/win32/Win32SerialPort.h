#pragma once

#include "CommApi.h"
#include "SerialPort.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A COM port through the Windows serial API, 8N1 without flow control,
// opened exclusively. SetSettings applies the whole of DcbProfile and reads
// it back; Close puts back the state the first GetSettings found. Port names are mapped by
// LookUpPort.
//
// Once reads return at once, a reader thread of the port waits for bytes with
// reads that return a millisecond after the bytes that came stop
// (ReadIntervalTimeout 1 ms), or after ReaderSliceMs with none, so that an
// idle line wakes it only that rarely; Close cancels the read that waits. It keeps
// the bytes in a buffer that Read takes from; an event object, set while the
// buffer holds bytes or the line has failed, is what the loop waits on
// (Readiness). This works alike on Windows and on Wine, where WaitCommEvent
// on a pseudo-terminal ends at once. Any error of a read or a write counts
// as the line lost. Windows error codes travel in TPortFailure::Errno.
class TWin32SerialPort : public TSerialPort {
public:
  // The calls are borrowed; by default those of the system.
  explicit TWin32SerialPort(TCommApi& api = SystemCommApi());
  ~TWin32SerialPort() override;
  TWin32SerialPort(const TWin32SerialPort&) = delete;
  TWin32SerialPort& operator=(const TWin32SerialPort&) = delete;

  bool Open(const std::string& name) override;
  bool GetSettings(TLineSettings& settings) override;
  bool SetSettings(const TLineSettings& settings) override;
  void SetReadsReturnAtOnce() override;
  bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override;
  bool WaitReadable(std::uint32_t timeoutMs) override;
  // Waits at most WriteTimeoutMs for the device to take the bytes.
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
  void Close() override;
  TPortFailure LastFailure() const override { return FFailure; }
  TReadiness Readiness() const override;

  bool IsOpen() const { return FHandle != INVALID_HANDLE_VALUE; }
  // The device path the last Open tried, or opened (\\.\COM5).
  const std::string& Path() const { return FPath; }

  static constexpr DWORD WriteTimeoutMs = 1000;
  // The longest Close waits for written bytes to leave before it puts the
  // state back.
  static constexpr DWORD DrainTimeoutMs = 500;
  // How long one read of the reader thread waits with nothing arriving, and
  // so how long Close may wait for it where a read cannot be cancelled.
  static constexpr DWORD ReaderSliceMs = 10000;
  // The reader stops taking bytes while this many wait to be read.
  static constexpr std::size_t BufferLimit = 64 * 1024;

private:
  bool Fail(TPortFault fault, DWORD error);
  void ReaderLoop();

  TCommApi& FApi;
  HANDLE FHandle = INVALID_HANDLE_VALUE;
  HANDLE FReady = nullptr; // manual-reset: set while FBuffer holds bytes or FLineFailed
  bool FHaveSettings = false;
  DCB FSettings{};
  bool FHaveOriginal = false;
  DCB FOriginal{};
  std::string FPath;
  TPortFailure FFailure;

  std::thread FReader;
  std::atomic<bool> FStop{false};
  std::mutex FLock; // guards FBuffer and FLineFailed
  std::vector<std::uint8_t> FBuffer;
  bool FLineFailed = false;
};
