#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Commands typed on the simulator's standard input, and the same as flags.
enum class TConsoleKind : std::uint8_t {
  Silent,  // never answer the greeting (until "dollars N")
  Dollars, // answer with N dollar signs; fewer than three leave the box asleep
  Pause,   // stop the stream
  Resume,  // start it again
  Garbage, // N random bytes into the stream
  BadSum,  // the next frame has a wrong checksum
  StopBit, // toggle the stop bit from the next frame on
  Press,   // input N reports its touch sensor pressed (the frame's touch flag)
  Release, // and no longer
  Unplug,  // close the pseudo-terminal, as a pulled cable
  Plug,    // open a new one, as a cable plugged back in
  Quit,
};

struct TConsoleCommand {
  TConsoleKind Kind = TConsoleKind::Quit;
  std::uint32_t Number = 0; // N of "dollars N", "garbage N", "press N", "release N"

  bool operator==(const TConsoleCommand&) const = default;
};

inline constexpr std::uint32_t MaxDollars = 99;
inline constexpr std::uint32_t MaxGarbage = 65536;

// A typed line: a command word and, for dollars, garbage, press and
// release, one decimal number, separated by blanks. Nothing for anything else.
std::optional<TConsoleCommand> ParseConsoleLine(std::string_view line);
// Whether the line holds only blanks (and is quietly passed over).
bool IsBlankLine(std::string_view line);
// The one line shown for input that is not a command.
std::string ConsoleUsage();

struct TSimOptions {
  std::string Port = "COM4";
  bool Fast = false;
  bool Quiet = false;
  std::uint32_t WatchdogMs = 5000;
  bool Help = false;
  bool Version = false;
  // Misbehaviour flags, carried out in order once the port is open.
  std::vector<TConsoleCommand> StartCommands;
};

// Reads the arguments after the program name. False, with the reason in
// error, on anything it does not know.
bool ParseArguments(const std::vector<std::string>& arguments, TSimOptions& options,
                    std::string& error);
// The text of --help.
std::string ProgramHelp();
