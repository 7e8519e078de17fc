/*
 * Plays a serial device in memory. The test queues bytes and errors in one line of arrivals, and
 * Read, which may run on another thread, sleeps until something is queued, a cancel comes or the
 * time-out ends. FLock guards that queue, the cancel flag and the time-outs. Settings and written
 * bytes are kept in plain members that a test looks at directly.
 */
#include "FakeCommApi.h"

#include <chrono>
#include <cstring>

FakeCommApi::FakeCommApi() {
  State.DCBlength = sizeof State;
  State.BaudRate = CBR_19200;
  State.ByteSize = 7;
  State.Parity = EVENPARITY;
  State.StopBits = TWOSTOPBITS;
  State.fOutxCtsFlow = TRUE;
  State.fOutX = TRUE;
  State.fInX = TRUE;
  State.fAbortOnError = TRUE;
  State.XonChar = 0x11;
  State.XoffChar = 0x13;
  State.XonLim = 123;
}

void FakeCommApi::Arrive(const std::string& bytes) {
  std::lock_guard lock(FLock);
  FArrivals.push_back({0, bytes});
  FChanged.notify_all();
}

void FakeCommApi::FailNextRead(DWORD error) {
  std::lock_guard lock(FLock);
  FArrivals.push_back({error, {}});
  FChanged.notify_all();
}

DWORD FakeCommApi::Open(const std::string& path, HANDLE& handle) {
  Path = path;
  {
    std::lock_guard lock(FLock);
    FCancelled = false;
  }
  handle = OpenError == 0 ? Handle : INVALID_HANDLE_VALUE;
  return OpenError;
}

DWORD FakeCommApi::GetState(HANDLE, DCB& state) {
  if (GetStateError == 0)
    state = State;
  return GetStateError;
}

DWORD FakeCommApi::SetState(HANDLE, const DCB& state) {
  if (SetStateError != 0)
    return SetStateError;
  const DCB before = State;
  State = state;
  // Runs after the copy, and the call still reports success, so a caller learns that a field was
  // not taken only by reading the state back.
  if (Ignored)
    Ignored(State, before);
  return 0;
}

DWORD FakeCommApi::QueuedOutput(HANDLE, DWORD& bytes) {
  bytes = 0;
  return 0;
}

DWORD FakeCommApi::SetTimeouts(HANDLE, const COMMTIMEOUTS& timeouts) {
  std::lock_guard lock(FLock);
  Timeouts = timeouts;
  return 0;
}

DWORD FakeCommApi::PurgeInput(HANDLE) {
  std::lock_guard lock(FLock);
  // Queued errors survive: after "ab" and a failure, a purge leaves the failure for the next Read.
  std::erase_if(FArrivals, [](const TArrival& a) { return a.Error == 0; });
  return 0;
}

DWORD FakeCommApi::Read(HANDLE, std::uint8_t* buffer, DWORD count, DWORD& got) {
  got = 0;
  ++Reads;
  std::unique_lock lock(FLock);
  const DWORD idle =
      Timeouts.ReadTotalTimeoutConstant != 0 ? Timeouts.ReadTotalTimeoutConstant : 20;
  FChanged.wait_for(lock, std::chrono::milliseconds(idle),
                    [this] { return !FArrivals.empty() || FCancelled; });
  // Looked at before the queue, so bytes that wait stay for a later read. Clearing the flag lets a
  // cancel end a single read, even one that starts after it.
  if (FCancelled) {
    FCancelled = false;
    return ERROR_OPERATION_ABORTED;
  }
  if (FArrivals.empty())
    return 0;
  TArrival& next = FArrivals.front();
  if (next.Error != 0) {
    const DWORD error = next.Error;
    FArrivals.pop_front();
    return error;
  }
  // A read never joins two arrivals: with 5 bytes at the front and a count of 3 it gives 3, and
  // the next read gives the other 2.
  got = static_cast<DWORD>(std::min<std::size_t>(count, next.Bytes.size()));
  std::memcpy(buffer, next.Bytes.data(), got);
  next.Bytes.erase(0, got);
  if (next.Bytes.empty())
    FArrivals.pop_front();
  return 0;
}

DWORD FakeCommApi::Write(HANDLE, const std::uint8_t* bytes, DWORD count, DWORD, DWORD& done) {
  done = 0;
  if (WriteError != 0)
    return WriteError;
  Written.append(reinterpret_cast<const char*>(bytes), count);
  done = count;
  return 0;
}

void FakeCommApi::CancelReads(HANDLE) {
  std::lock_guard lock(FLock);
  FCancelled = true;
  FChanged.notify_all();
}

void FakeCommApi::Close(HANDLE) {
  ++Closes;
}
