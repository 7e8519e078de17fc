#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The 34 bytes with which the host wakes the box: "p", NUL, then the knock.
inline constexpr std::string_view BoxGreeting{"p\0###Do you byte, when I knock?$$$", 34};

enum class TBoxCommandKind : std::uint8_t {
  Greeting,      // the whole greeting
  KeepAlive,     // 0x02
  OutputsOff,    // 0x90, mask
  OutputsOn,     // 0x91, mask
  SetDirections, // 0x93 (direction 1) or 0x94 (direction 0), mask
  SetPower,      // 0xB0 + level - 1, mask
  SetDirection,  // 0x40 + output (direction 1) or 0x48 + output (direction 0)
  Skipped,       // a byte that starts no command, or part of a greeting that broke off
};

// One thing the host sent.
struct TBoxCommand {
  TBoxCommandKind Kind = TBoxCommandKind::Skipped;
  // The outputs addressed; for SetDirection the bit of its one output.
  std::uint8_t Mask = 0;
  // Direction 0 or 1, power level 1 to 8, or the skipped byte.
  std::uint8_t Value = 0;

  bool operator==(const TBoxCommand&) const = default;
};

// Cuts the host's byte stream into commands. The stream may be split
// anywhere: a command's bytes may come in separate Feed calls.
class TCommandDecoder {
public:
  // With commands disabled (the box asleep) only the greeting is recognised
  // and every other byte is skipped. Changing it drops a half-read command.
  void SetCommandsEnabled(bool enabled);
  bool CommandsEnabled() const { return FCommands; }

  // Decodes the bytes and appends what they complete to out.
  void Feed(const std::uint8_t* bytes, std::size_t count, std::vector<TBoxCommand>& out);
  void Feed(std::string_view bytes, std::vector<TBoxCommand>& out);
  // Forgets a half-read command or greeting.
  void Reset();

private:
  void Take(std::uint8_t byte, std::vector<TBoxCommand>& out);

  bool FCommands = false;
  std::size_t FGreetingMatched = 0; // greeting bytes seen so far, in a row
  int FOpcode = -1;                 // a two-byte command waiting for its mask
};
