#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Reads a fuzz input front to back. Past the end every read yields zero, so
// a harness never has to check for a short input in the middle of an op.
class FuzzInput {
public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}

  bool AtEnd() const { return FPos >= FSize; }
  std::size_t Left() const { return AtEnd() ? 0 : FSize - FPos; }

  std::uint8_t Byte() { return AtEnd() ? 0 : FData[FPos++]; }

  // Little-endian, so that a seed can be written down byte by byte.
  std::uint32_t Uint(int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    }
    return value;
  }

  // Up to count bytes, fewer at the end of the input.
  std::string Bytes(std::size_t count) {
    const std::size_t n = count < Left() ? count : Left();
    std::string bytes(reinterpret_cast<const char*>(FData + FPos), n);
    FPos += n;
    return bytes;
  }

private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPos = 0;
};

// A broken property ends the run with a message; libFuzzer keeps the input.
#define FUZZ_REQUIRE(condition, ...)                                                               \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      std::fprintf(stderr, "%s:%d: property broken: %s\n  ", __FILE__, __LINE__, #condition);      \
      std::fprintf(stderr, __VA_ARGS__);                                                           \
      std::fprintf(stderr, "\n");                                                                  \
      std::abort();                                                                                \
    }                                                                                              \
  } while (false)
