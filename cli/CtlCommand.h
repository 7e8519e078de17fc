#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One command of tessaloom-ctl, parsed from the command line or a script.
enum class TCtlKind : std::uint8_t {
  On,        // OutputsOn(mask)
  Off,       // OutputsOff(mask)
  AllOff,    // OutputsOff(0xFF)
  Direction, // SetDirections(mask, value)
  Power,     // SetPower(mask, value), 1 to 8
  Start,     // OutputsOn of A to E, one command each
  Stop,      // OutputsOff of A to E, one command each
  Wait,      // Ms
  Until,     // a sensor condition, at most Ms when HasTimeout
  Watch,     // the readings, for Ms when HasTimeout, else until stopped
};

enum class TCompare : std::uint8_t { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };

// What an until compares: the 10-bit value, the running rotation count, or
// the frame's touch flag (1 while the box reports the touch sensor pressed).
enum class TQuantity : std::uint8_t { Value, Count, Touch };

enum class TWatchFormat : std::uint8_t { Auto, Table, Json, Csv };

struct TCtlCommand {
  TCtlKind Kind = TCtlKind::AllOff;
  std::uint8_t Mask = 0;  // outputs, bit i for output i (A = 0x01)
  std::int32_t Value = 0; // direction 0/1, power level, until threshold
  std::uint8_t Input = 0; // until: input 0 to 7 (typed as 1 to 8)
  TCompare Op = TCompare::Less;
  TQuantity Quantity = TQuantity::Value;
  std::uint32_t Ms = 0;    // wait; until's time-out; watch's length
  bool HasTimeout = false; // until --timeout, watch --seconds
  TWatchFormat Format = TWatchFormat::Auto;
  std::string Text; // the command as written, for messages
};

// Where a command came from, for messages: "command 2" or "lamps.txt:7".
// A command line or script with several bad commands gives one error with
// the others after it, in order.
struct TCtlError {
  std::string Where;
  std::string Message;
  std::vector<TCtlError> Others;
  // How many more there were than Others keeps.
  std::size_t Unlisted = 0;
  // This error's line, then one line for each of the others.
  std::vector<std::string> Lines() const;
  // The lines joined by newlines.
  std::string Text() const;
};

// The most bad commands reported one by one; a line then says how many more.
inline constexpr std::size_t MaxReportedErrors = 20;

// Reads a script's text into a source of lines; false with the reason when
// it cannot be read. "-" is standard input. A script longer than maxBytes is
// refused once more than maxBytes of it have been read into text.
using TScriptReader = std::function<bool(const std::string& name, std::size_t maxBytes,
                                         std::string& text, std::string& error)>;

struct TCtlInvocation {
  std::string Port = "COM4";
  TWatchFormat Format = TWatchFormat::Auto;
  bool Help = false;
  bool Version = false;
  std::vector<TCtlCommand> Commands;
};

// Scripts longer than this, all those of one invocation together, are
// refused rather than read without end.
inline constexpr std::size_t MaxScriptBytes = 1 << 20;

// How the shell the program is started from writes what its texts mention.
struct TCtlShell {
  std::string_view Separator;     // the ";" between commands, as typed there
  std::string_view SeparatorNote; // said after it, in messages
  std::string_view Endings;       // the exit statuses of the endings from outside
  std::string_view Manual;        // the manual's name for --help; empty for none
};
// A POSIX shell, where a ";" of its own must be escaped, with a manual page.
inline constexpr TCtlShell PosixShell{
    "\\;", "(a ; of its own)", "129, 130 and 143 ended by SIGHUP, Ctrl-C (SIGINT) or SIGTERM",
    "tessaloom-ctl(1)"};
// The Command Prompt, which passes a ";" between spaces as it is; PowerShell
// takes it as its own unless it is quoted.
inline constexpr TCtlShell CommandPrompt{
    ";", "(between spaces; ';' in PowerShell)",
    "129 the console closed, 130 Ctrl-C or Ctrl-Break, 143 log-off or shut-down", ""};

// Parses the arguments after the program name: options, then commands
// separated by ";" arguments. Scripts named by run are read through reader
// and parsed whole, so every bad line is found before anything is sent.
// Messages write the separator as `shell` does.
std::optional<TCtlError> ParseInvocation(const std::vector<std::string>& arguments,
                                         const TScriptReader& reader, TCtlInvocation& invocation,
                                         const TCtlShell& shell = PosixShell);

// Parses a script: one command a line (or several separated by ";"), "#" to
// the end of a line a comment, blank lines skipped. A script may not run
// another. Every bad line is reported, each with its number.
std::optional<TCtlError> ParseScript(std::string_view text, const std::string& name,
                                     std::vector<TCtlCommand>& commands);

// The text of --help, with the separator and the manual as `shell` has them.
std::string CtlHelp(const TCtlShell& shell = PosixShell);
