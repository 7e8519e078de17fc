/*
 * Turns Windows serial calls into functions that return 0 or an error code, reached through one
 * shared object. Reads and writes are overlapped: each starts a request, then waits for it to end,
 * because its OVERLAPPED lives on the stack. A read leaves the time limit to the port's time-outs,
 * while a write is given its own. The write is a free function that the object forwards to, so it
 * can also be called without the object.
 */
#include "CommApi.h"

namespace {

class TSystemCommApi : public TCommApi {
public:
  DWORD Open(const std::string& path, HANDLE& handle) override {
    handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
    return handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  }
  DWORD GetState(HANDLE handle, DCB& state) override {
    // GetCommState expects DCBlength to be filled in by the caller.
    state = {};
    state.DCBlength = sizeof state;
    return GetCommState(handle, &state) ? 0 : GetLastError();
  }
  DWORD SetState(HANDLE handle, const DCB& state) override {
    // SetCommState takes a non-const pointer, hence the copy.
    DCB copy = state;
    return SetCommState(handle, &copy) ? 0 : GetLastError();
  }
  DWORD SetTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts) override {
    COMMTIMEOUTS copy = timeouts;
    return SetCommTimeouts(handle, &copy) ? 0 : GetLastError();
  }
  DWORD PurgeInput(HANDLE handle) override {
    return PurgeComm(handle, PURGE_RXCLEAR) ? 0 : GetLastError();
  }
  DWORD QueuedOutput(HANDLE handle, DWORD& bytes) override {
    DWORD errors = 0;
    COMSTAT status{};
    bytes = 0;
    // The call that reports queue sizes also clears the port's error flags; the flags it returns
    // are dropped here.
    if (ClearCommError(handle, &errors, &status) == 0)
      return GetLastError();
    bytes = status.cbOutQue;
    return 0;
  }
  DWORD Read(HANDLE handle, std::uint8_t* buffer, DWORD count, DWORD& got) override {
    got = 0;
    // One event per reading thread, closed as the thread ends.
    thread_local const struct TThreadEvent {
      HANDLE Handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      ~TThreadEvent() {
        if (Handle != nullptr)
          CloseHandle(Handle);
      }
    } event;
    if (event.Handle == nullptr)
      return GetLastError();
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.Handle;
    ResetEvent(event.Handle);
    // ERROR_IO_PENDING is the normal start of a read. One that completes at once also goes on to
    // GetOverlappedResult, which supplies the byte count either way.
    if (ReadFile(handle, buffer, count, nullptr, &overlapped) == 0) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING)
        return error;
    }
    // The port's time-outs end the read; no time-out of its own here.
    if (GetOverlappedResult(handle, &overlapped, &got, TRUE) == 0)
      return GetLastError();
    return 0;
  }
  DWORD Write(HANDLE handle, const std::uint8_t* bytes, DWORD count, DWORD timeoutMs,
              DWORD& done) override {
    return WriteOverlapped(handle, bytes, count, timeoutMs, done);
  }
  // With no OVERLAPPED named, this reaches requests started by other threads, pending writes
  // included.
  void CancelReads(HANDLE handle) override { CancelIoEx(handle, nullptr); }
  void Close(HANDLE handle) override { CloseHandle(handle); }
};

} // namespace

TCommApi& SystemCommApi() {
  static TSystemCommApi api;
  return api;
}

DWORD WriteOverlapped(HANDLE handle, const std::uint8_t* bytes, DWORD count, DWORD timeoutMs,
                      DWORD& done) {
  done = 0;
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr)
    return GetLastError();
  DWORD error = 0;
  // Three ways on: pending waits below, immediate success leaves error at 0 and only fetches the
  // count, and any other error skips both branches with done still 0.
  if (WriteFile(handle, bytes, count, nullptr, &overlapped) == 0 &&
      (error = GetLastError()) == ERROR_IO_PENDING) {
    error = 0;
    if (WaitForSingleObject(overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
      // Held up by the peer: given up, and the request must end before the
      // OVERLAPPED on this stack goes.
      CancelIoEx(handle, &overlapped);
      error = ERROR_TIMEOUT;
    }
    DWORD got = 0;
    // Also waits out a cancelled request. Testing error keeps ERROR_TIMEOUT from being replaced by
    // the cancellation's own code.
    if (GetOverlappedResult(handle, &overlapped, &got, TRUE) == 0 && error == 0)
      error = GetLastError();
    done = got;
  } else if (error == 0) {
    DWORD got = 0;
    if (GetOverlappedResult(handle, &overlapped, &got, TRUE) == 0)
      error = GetLastError();
    done = got;
  }
  CloseHandle(overlapped.hEvent);
  return error;
}

std::string SystemErrorText(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  LocalFree(text);
  // Error 87, "The parameter is incorrect." plus a line break, becomes "The parameter is incorrect
  // (error 87)".
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                             result.back() == ' ' || result.back() == '.'))
    result.pop_back();
  if (result.empty())
    return "Windows error " + std::to_string(error);
  return result + " (error " + std::to_string(error) + ")";
}
