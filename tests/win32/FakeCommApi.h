#pragma once

#include "CommApi.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// The Windows serial calls as a test plays them: each call may fail with the
// error a real Windows gives (which Wine never does, such as access denied
// for a port that another program holds), and the bytes that arrive are
// handed over by the test, on the port's reader thread.
class FakeCommApi : public TCommApi {
public:
  FakeCommApi();

  DWORD OpenError = 0;
  DWORD GetStateError = 0;
  DWORD SetStateError = 0;
  DWORD WriteError = 0;
  DCB State{}; // what the device reports
  // Fields the device does not take from SetState (as a driver may not),
  // kept as they were: a function that puts them back.
  void (*Ignored)(DCB& taken, const DCB& before) = nullptr;
  std::string Path;    // what Open was asked for
  std::string Written; // every byte written
  int Closes = 0;
  COMMTIMEOUTS Timeouts{}; // the last set
  std::atomic<int> Reads{0};

  // Bytes for the reader's next read; a read with none waits as the port's
  // time-outs say (ReadTotalTimeoutConstant, 20 ms without) and returns
  // nothing.
  void Arrive(const std::string& bytes);
  // The reader's next read fails with this error.
  void FailNextRead(DWORD error);

  DWORD Open(const std::string& path, HANDLE& handle) override;
  DWORD GetState(HANDLE handle, DCB& state) override;
  DWORD SetState(HANDLE handle, const DCB& state) override;
  DWORD SetTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts) override;
  // Drops the bytes that have arrived and no read has taken yet.
  DWORD PurgeInput(HANDLE handle) override;
  // Nothing written waits: the fake takes every byte at once.
  DWORD QueuedOutput(HANDLE handle, DWORD& bytes) override;
  DWORD Read(HANDLE handle, std::uint8_t* buffer, DWORD count, DWORD& got) override;
  DWORD Write(HANDLE handle, const std::uint8_t* bytes, DWORD count, DWORD timeoutMs,
              DWORD& done) override;
  void CancelReads(HANDLE handle) override;
  void Close(HANDLE handle) override;

  static inline const HANDLE Handle = reinterpret_cast<HANDLE>(0x5A5A);

private:
  struct TArrival {
    DWORD Error;
    std::string Bytes;
  };
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TArrival> FArrivals;
  bool FCancelled = false;
};
