#pragma once

// What the fault tests share besides the private environment and the box
// process: a port that counts what passes through it, and the process's own
// descriptor and memory figures. None of it depends on a test framework, so
// GoogleTest and QtTest use it alike.

#include "BoxProcess.h"
#include "SerialPort.h"
#include "TempEnv.h"
#include "TickClock.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A serial port around another that counts and records what passes. It
// says to wait on what the inner port offers, so that watches find it.
class TCountingPort : public TSerialPort {
public:
  TCountingPort(TSerialPort& inner, TTickClock& clock) : FInner(inner), FClock(clock) {}

  bool Open(const std::string& name) override;
  bool GetSettings(TLineSettings& settings) override { return FInner.GetSettings(settings); }
  bool SetSettings(const TLineSettings& settings) override { return FInner.SetSettings(settings); }
  void SetReadsReturnAtOnce() override { FInner.SetReadsReturnAtOnce(); }
  bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override;
  bool WaitReadable(std::uint32_t timeoutMs) override { return FInner.WaitReadable(timeoutMs); }
  TReadiness Readiness() const override { return FInner.Readiness(); }
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
  void Close() override;

  // Counts, whatever is recorded.
  std::size_t Opens = 0;
  std::size_t WriteCalls = 0;
  std::uint64_t BytesWritten = 0;
  std::uint64_t BytesRead = 0;
  // The clock's reading at the last read that brought bytes.
  std::uint32_t LastByteTick = 0;

  // While Recording, each write's bytes and every byte read.
  bool Recording = true;
  std::vector<std::string> Writes;
  std::string Received;

private:
  TSerialPort& FInner;
  TTickClock& FClock;
};

// Open descriptors of this process.
std::size_t OpenDescriptors();
// Resident set size of this process in bytes.
std::size_t ResidentBytes();
// Bytes of heap the program holds, as its allocator counts them.
std::size_t HeapBytesInUse();

#if defined(__SANITIZE_ADDRESS__)
#define TESSALOOM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSALOOM_ASAN 1
#endif
#endif
#ifndef TESSALOOM_ASAN
#define TESSALOOM_ASAN 0
#endif

// Every 19-byte window of the bytes whose framing and checksum would pass.
std::size_t ValidFrameWindows(const std::string& bytes);

// The link's greeting, as the box receives it.
const std::string& GreetingBytes();
