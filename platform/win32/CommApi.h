#pragma once

#include <cstdint>
#include <string>
#include <windows.h>

// The Windows calls behind TWin32SerialPort, so that a test can play the
// failures that Wine never gives (a port in use, a device that is no serial
// port, settings refused). Each returns 0 or the GetLastError() of the
// failure. Reads and writes are overlapped, on a handle opened with
// FILE_FLAG_OVERLAPPED: a pending read on one thread would otherwise hold up
// every write on another.
class TCommApi {
public:
  virtual ~TCommApi() = default;
  // Opens the device at path for reading and writing, not shared.
  virtual DWORD Open(const std::string& path, HANDLE& handle) = 0;
  virtual DWORD GetState(HANDLE handle, DCB& state) = 0;
  virtual DWORD SetState(HANDLE handle, const DCB& state) = 0;
  virtual DWORD SetTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts) = 0;
  // Drops the bytes that the driver holds and nobody has read.
  virtual DWORD PurgeInput(HANDLE handle) = 0;
  // How many written bytes the driver still holds, not yet sent.
  virtual DWORD QueuedOutput(HANDLE handle, DWORD& bytes) = 0;
  // Reads up to count bytes, returning as the port's time-outs say.
  virtual DWORD Read(HANDLE handle, std::uint8_t* buffer, DWORD count, DWORD& got) = 0;
  // Writes count bytes, waiting at most timeoutMs for the device to take them.
  virtual DWORD Write(HANDLE handle, const std::uint8_t* bytes, DWORD count, DWORD timeoutMs,
                      DWORD& done) = 0;
  // Ends a Read pending on another thread, as far as the driver lets it.
  virtual void CancelReads(HANDLE handle) = 0;
  virtual void Close(HANDLE handle) = 0;
};

// The calls as Windows (or Wine) makes them.
TCommApi& SystemCommApi();

// Writes count bytes to an overlapped handle, waiting at most timeoutMs;
// 0 or the error. Safe from a console control handler or an exception filter.
DWORD WriteOverlapped(HANDLE handle, const std::uint8_t* bytes, DWORD count, DWORD timeoutMs,
                      DWORD& done);

// The system's text for a Windows error, without the trailing full stop and
// line break: "The system cannot find the file specified".
std::string SystemErrorText(DWORD error);
