#pragma once

// What the fault tests share: a private runtime directory, the built
// simulator as a child process, a port that counts what passes through it,
// and the process's own descriptor and memory figures. None of it depends on
// a test framework, so GoogleTest and QtTest use it alike.

#include "SerialPort.h"
#include "TickClock.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// How long anything may take on a loaded machine before a test gives up.
// Only failures wait this long.
inline constexpr int kPatienceMs = 20000;

// A fresh temporary directory holding XDG_RUNTIME_DIR, XDG_CONFIG_HOME and
// HOME, so that the simulator publishes its port there and no alias of the
// machine is seen. The environment is put back and the directory removed on
// destruction.
class TTempRuntime {
public:
  TTempRuntime();
  ~TTempRuntime();
  TTempRuntime(const TTempRuntime&) = delete;
  TTempRuntime& operator=(const TTempRuntime&) = delete;

  bool Ok() const { return !FRoot.empty(); }
  const std::filesystem::path& Root() const { return FRoot; }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
  std::filesystem::path FRoot;
};

// The built tessaloom-box as a child process, with its standard input for
// typed commands and its output read into lines. The process is killed, if
// still running, on destruction.
class TBoxProcess {
public:
  TBoxProcess() = default;
  ~TBoxProcess();
  TBoxProcess(const TBoxProcess&) = delete;
  TBoxProcess& operator=(const TBoxProcess&) = delete;

  // Starts it and waits for the terminal's path on its first line.
  bool Start(const std::vector<std::string>& arguments, std::string& error);
  const std::string& SlavePath() const { return FSlavePath; }

  bool Type(const std::string& line);
  // Reads what the box has printed, waiting up to milliseconds for the first
  // of it. A box that is not read from would block once its pipe is full.
  void Drain(int milliseconds);
  // Log lines without their time stamps, in order (the first line excluded).
  const std::vector<std::string>& Texts() const { return FTexts; }
  std::size_t Count(const std::string& text) const;
  bool Saw(const std::string& text) const { return Count(text) > 0; }
  const std::string& Errors() const { return FErrBuffer; }

  // Types quit and waits for the exit status; kills it if it does not end.
  std::optional<int> Quit();
  bool Running() const { return FPid > 0; }

private:
  void TakeLines();

  pid_t FPid = -1;
  int FIn = -1;
  int FOut = -1;
  int FErr = -1;
  std::string FSlavePath;
  std::string FOutBuffer;
  std::string FErrBuffer;
  bool FGotPath = false;
  std::vector<std::string> FTexts;
};

// A serial port around another that counts and records what passes.
class TCountingPort : public TSerialPort {
public:
  TCountingPort(TSerialPort& inner, TTickClock& clock) : FInner(inner), FClock(clock) {}

  bool Open(const std::string& name) override;
  bool GetSettings(TLineSettings& settings) override { return FInner.GetSettings(settings); }
  bool SetSettings(const TLineSettings& settings) override { return FInner.SetSettings(settings); }
  void SetReadsReturnAtOnce() override { FInner.SetReadsReturnAtOnce(); }
  bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override;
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
