/*
 * Passes serial port calls on to an inner port while tallying them, and takes this process's
 * descriptor, resident and heap figures for tests to compare before and after a run. The frame
 * scan works on a plain byte string and touches no port.
 */
#include "FaultSupport.h"

#include "ProtocolBytes.h"

#include <dirent.h>
#include <fstream>
#include <malloc.h>
#include <unistd.h>

#if TESSALOOM_ASAN
// The sanitizer's own count; GCC installs no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

bool TCountingPort::Open(const std::string& name) {
  ++Opens;
  return FInner.Open(name);
}

bool TCountingPort::Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) {
  const bool ok = FInner.Read(buffer, count, got);
  // Judged by got, not ok, so bytes that come with a failed read still count; an empty read leaves
  // LastByteTick alone.
  if (got > 0) {
    BytesRead += got;
    LastByteTick = FClock.Now();
    if (Recording)
      Received.append(reinterpret_cast<const char*>(buffer), got);
  }
  return ok;
}

std::size_t TCountingPort::Write(const std::uint8_t* bytes, std::size_t count) {
  ++WriteCalls;
  const std::size_t written = FInner.Write(bytes, count);
  BytesWritten += written;
  // Keeps all bytes offered, so after a short write this holds more than BytesWritten counted.
  if (Recording)
    Writes.emplace_back(reinterpret_cast<const char*>(bytes), count);
  return written;
}

void TCountingPort::Close() {
  FInner.Close();
}

std::size_t OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr)
    return 0;
  std::size_t count = 0;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.')
      ++count;
  closedir(dir);
  // Less the one that reads the directory.
  return count - 1;
}

std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  // Both figures are in pages, and stay 0 if the read fails.
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t HeapBytesInUse() {
#if TESSALOOM_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

std::size_t ValidFrameWindows(const std::string& bytes) {
  std::size_t windows = 0;
  // Windows may overlap: 20 bytes give starts 0 and 1, fewer than 19 none.
  for (std::size_t at = 0; at + 19 <= bytes.size(); ++at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
    if ((byte(0) != 0x00 && byte(0) != 0x10) || byte(1) != 0x00)
      continue;
    unsigned sum = 0;
    for (std::size_t i = 0; i < 19; ++i)
      sum += byte(i);
    // After 0x10 0x00 the other 17 bytes must add up to 0xEF modulo 256.
    if (sum % 256 == 0xFF)
      ++windows;
  }
  return windows;
}

const std::string& GreetingBytes() {
  return kGreeting;
}
