#include "Win32SerialPort.h"

#include "DcbProfile.h"
#include "EmergencyOff.h"
#include "PortNames.h"

#include <algorithm>
#include <chrono>
#include <cstring>

TWin32SerialPort::TWin32SerialPort(TCommApi& api) : FApi(api) {
  FReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

TWin32SerialPort::~TWin32SerialPort() {
  Close();
  if (FReady != nullptr)
    CloseHandle(FReady);
}

bool TWin32SerialPort::Fail(TPortFault fault, DWORD error) {
  FFailure.Fault = fault;
  FFailure.Errno = static_cast<int>(error);
  return false;
}

bool TWin32SerialPort::Open(const std::string& name) {
  Close();
  const TPortLookup lookup = LookUpPort(name);
  FFailure = lookup.Failure;
  FPath = lookup.Path;
  if (FPath.empty())
    return false;
  FFailure.Path = FPath;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (const DWORD error = FApi.Open(FPath, handle); error != 0) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return Fail(TPortFault::NoSuchDevice, error);
    // Windows refuses a second opener of a COM port with access denied.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return Fail(TPortFault::InUse, error);
    default:
      return Fail(TPortFault::Other, error);
    }
  }
  FHandle = handle;
  // Writes never wait on the peer for ever; reads return at once until the
  // reader thread takes over.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.WriteTotalTimeoutConstant = WriteTimeoutMs;
  FApi.SetTimeouts(FHandle, timeouts);
  EmergencyPortOpened(FHandle);
  return true;
}

bool TWin32SerialPort::GetSettings(TLineSettings& settings) {
  FFailure.Fault = TPortFault::None;
  if (!IsOpen())
    return Fail(TPortFault::Other, ERROR_INVALID_HANDLE);
  DCB state{};
  if (const DWORD error = FApi.GetState(FHandle, state); error != 0)
    return Fail(TPortFault::NotSerial, error);
  FSettings = state;
  FHaveSettings = true;
  if (!FHaveOriginal) {
    FOriginal = state;
    FHaveOriginal = true;
  }
  settings.BaudRate = state.BaudRate;
  settings.ByteSize = state.ByteSize;
  settings.Parity = state.Parity;     // NOPARITY is 0
  settings.StopBits = state.StopBits; // ONESTOPBIT is 0
  return true;
}

bool TWin32SerialPort::SetSettings(const TLineSettings& settings) {
  FFailure.Fault = TPortFault::None;
  if (!IsOpen())
    return Fail(TPortFault::Other, ERROR_INVALID_HANDLE);
  if (!FHaveSettings)
    return Fail(TPortFault::NotSerial, ERROR_INVALID_FUNCTION);
  // Every setting the link relies on, whatever an earlier program left.
  DCB state = FSettings;
  ApplyDcbProfile(state, settings);
  if (const DWORD error = FApi.SetState(FHandle, state); error != 0)
    return Fail(TPortFault::SettingsRefused, error);
  // A driver may take the call and not every field of it.
  DCB applied{};
  if (FApi.GetState(FHandle, applied) != 0 || DcbProfileMismatch(applied, settings) != nullptr) {
    FApi.SetState(FHandle, FSettings);
    return Fail(TPortFault::SettingsRefused, ERROR_INVALID_PARAMETER);
  }
  state = applied;
  FSettings = state;
  // What came before the line was set up answers nothing sent after it: a
  // box still streaming from an earlier connection has filled the driver.
  FApi.PurgeInput(FHandle);
  return true;
}

void TWin32SerialPort::SetReadsReturnAtOnce() {
  if (!IsOpen() || FReader.joinable())
    return;
  // A read returns a millisecond after the bytes that came stop, or after
  // the slice with none. Not MAXDWORD for the interval and the multiplier
  // ("at once when a byte is there"): under Wine such a read did not end
  // when the box's answer came, and the window greeted the box again.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = 1;
  timeouts.ReadTotalTimeoutConstant = ReaderSliceMs;
  timeouts.WriteTotalTimeoutConstant = WriteTimeoutMs;
  if (FApi.SetTimeouts(FHandle, timeouts) != 0) {
    std::lock_guard lock(FLock);
    FLineFailed = true;
    SetEvent(FReady);
    return;
  }
  FStop = false;
  FReader = std::thread([this] { ReaderLoop(); });
}

void TWin32SerialPort::ReaderLoop() {
  std::uint8_t chunk[512];
  while (!FStop) {
    if (std::unique_lock lock(FLock); FBuffer.size() >= BufferLimit) {
      // Nobody reads: wait rather than hold ever more.
      lock.unlock();
      Sleep(1);
      continue;
    }
    DWORD got = 0;
    const DWORD error = FApi.Read(FHandle, chunk, sizeof chunk, got);
    if (FStop)
      break;
    std::lock_guard lock(FLock);
    if (error != 0) {
      FLineFailed = true;
      SetEvent(FReady);
      break;
    }
    if (got > 0) {
      FBuffer.insert(FBuffer.end(), chunk, chunk + got);
      SetEvent(FReady);
    }
  }
}

bool TWin32SerialPort::Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  if (!IsOpen() || !FHaveSettings)
    return false;
  std::lock_guard lock(FLock);
  if (FBuffer.empty())
    return !FLineFailed;
  got = std::min(count, FBuffer.size());
  std::memcpy(buffer, FBuffer.data(), got);
  FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(got));
  if (FBuffer.empty() && !FLineFailed)
    ResetEvent(FReady);
  return true;
}

bool TWin32SerialPort::WaitReadable(std::uint32_t timeoutMs) {
  if (!IsOpen() || !FHaveSettings)
    return false;
  // The steady clock: GetTickCount64 moves in steps of about 16 ms, and a
  // wait cut short by one would end the greeting's attempts early.
  using TClock = std::chrono::steady_clock;
  const TClock::time_point end = TClock::now() + std::chrono::milliseconds(timeoutMs);
  const auto left = [&end] {
    const auto remaining =
        std::chrono::ceil<std::chrono::milliseconds>(end - TClock::now()).count();
    return remaining > 0 ? static_cast<DWORD>(remaining) : DWORD{0};
  };
  for (;;) {
    const bool signalled = WaitForSingleObject(FReady, left()) == WAIT_OBJECT_0;
    bool failed = false;
    {
      std::lock_guard lock(FLock);
      if (!FBuffer.empty())
        return true;
      failed = FLineFailed;
    }
    if (failed) {
      // A failed line has no bytes to come: wait out the time.
      Sleep(left());
      return false;
    }
    if (!signalled && left() == 0)
      return false;
  }
}

std::size_t TWin32SerialPort::Write(const std::uint8_t* bytes, std::size_t count) {
  if (!IsOpen() || !FHaveSettings || count == 0)
    return 0;
  DWORD done = 0;
  const DWORD error = FApi.Write(FHandle, bytes, static_cast<DWORD>(count), WriteTimeoutMs, done);
  if (error != 0 && error != ERROR_TIMEOUT) {
    // A pulled cable: the reads of a pseudo-terminal under Wine only time
    // out, so the failed write is what says the line is gone.
    std::lock_guard lock(FLock);
    FLineFailed = true;
    SetEvent(FReady);
  }
  return done;
}

void TWin32SerialPort::Close() {
  if (!IsOpen())
    return;
  FStop = true;
  FApi.CancelReads(FHandle);
  if (FReader.joinable())
    FReader.join();
  // The next program finds the line as it was, once what was written has
  // gone out (or DrainTimeoutMs passed): settings changed under bytes still
  // on their way would garble them.
  if (FHaveOriginal && std::memcmp(&FOriginal, &FSettings, sizeof FOriginal) != 0) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(DrainTimeoutMs);
    DWORD queued = 0;
    while (FApi.QueuedOutput(FHandle, queued) == 0 && queued > 0 &&
           std::chrono::steady_clock::now() < deadline)
      Sleep(2);
    FApi.SetState(FHandle, FOriginal);
  }
  EmergencyPortClosed(FHandle);
  FApi.Close(FHandle);
  FHandle = INVALID_HANDLE_VALUE;
  FHaveSettings = false;
  FHaveOriginal = false;
  std::lock_guard lock(FLock);
  FBuffer.clear();
  FLineFailed = false;
  ResetEvent(FReady);
}

TReadiness TWin32SerialPort::Readiness() const {
  if (!IsOpen() || FReady == nullptr)
    return {};
  return {TReadiness::TKind::Handle, reinterpret_cast<std::intptr_t>(FReady)};
}
