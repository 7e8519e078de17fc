/*
 * Reads the simulator's two kinds of text input, console lines and command-line arguments, into
 * the same TConsoleCommand values. Both look words up in one table, which gives each its kind and
 * the range of its number, so a misbehaviour has the same limits typed or given as a flag. Nothing
 * is carried out here: ParseConsoleLine returns a command, and ParseArguments collects them in the
 * options for the caller to perform.
 */
#include "Console.h"

#include <charconv>

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Splits at runs of blanks, so leading, trailing and doubled ones yield no empty words. The
// results are views into line and must not outlive its text.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i]))
      ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i]))
      ++i;
    if (i > start)
      words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Accepts plain decimal digits filling the whole text, within low to high inclusive. from_chars
// skips no blanks and takes no sign for an unsigned type, so "+3", "-1", " 3" and "3x" all fail,
// as does a number too big for 32 bits.
std::optional<std::uint32_t> Number(std::string_view text, std::uint32_t low, std::uint32_t high) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || last != end || value < low || value > high)
    return std::nullopt;
  return value;
}

// A word of the console language. Max decides whether a number must follow, so a word that takes
// one needs a Max above 0.
struct TWord {
  std::string_view Name;
  TConsoleKind Kind;
  std::uint32_t Max;     // 0: takes no number
  std::uint32_t Min = 0; // the least number it takes
};

// Inputs count from 1 here, hence the least number 1 for press and release; TBox::Perform
// subtracts one for the model's index.
constexpr TWord ConsoleWords[] = {
    {"silent", TConsoleKind::Silent, 0},
    {"dollars", TConsoleKind::Dollars, MaxDollars},
    {"pause", TConsoleKind::Pause, 0},
    {"resume", TConsoleKind::Resume, 0},
    {"garbage", TConsoleKind::Garbage, MaxGarbage},
    {"badsum", TConsoleKind::BadSum, 0},
    {"stopbit", TConsoleKind::StopBit, 0},
    {"press", TConsoleKind::Press, 8, 1},
    {"release", TConsoleKind::Release, 8, 1},
    {"unplug", TConsoleKind::Unplug, 0},
    {"plug", TConsoleKind::Plug, 0},
    {"quit", TConsoleKind::Quit, 0},
};

// Matches the exact spelling, case included. The pointer leads into the constant table and stays
// valid for the whole run.
const TWord* FindWord(std::string_view name) {
  for (const TWord& word : ConsoleWords)
    if (word.Name == name)
      return &word;
  return nullptr;
}

// The misbehaviours that can also be asked for at the start, as --word.
constexpr std::string_view StartWords[] = {"silent", "dollars", "pause", "garbage",
                                           "badsum", "stopbit", "press"};

// Null for words that work only on the console: "--resume" is in the table but not in StartWords,
// so ParseArguments reports it as unknown.
const TWord* FindMisbehaviourFlag(std::string_view flag) {
  if (flag.substr(0, 2) != "--")
    return nullptr;
  // The prefix test above ensures at least two characters; substr would throw on a shorter flag.
  const std::string_view name = flag.substr(2);
  for (const std::string_view word : StartWords)
    if (word == name)
      return FindWord(name);
  return nullptr;
}

} // namespace

bool IsBlankLine(std::string_view line) {
  return Words(line).empty();
}

// A blank line and a wrong one both give nullopt, so a caller who wants to complain only about the
// latter asks IsBlankLine first.
std::optional<TConsoleCommand> ParseConsoleLine(std::string_view line) {
  const auto words = Words(line);
  if (words.empty())
    return std::nullopt;
  const TWord* word = FindWord(words[0]);
  if (word == nullptr)
    return std::nullopt;
  // Extra words are refused, not ignored: "pause 1" fails here, and "press" or "press 1 2" at the
  // count below.
  if (word->Max == 0)
    return words.size() == 1 ? std::optional(TConsoleCommand{word->Kind, 0}) : std::nullopt;
  if (words.size() != 2)
    return std::nullopt;
  const auto number = Number(words[1], word->Min, word->Max);
  if (!number)
    return std::nullopt;
  return TConsoleCommand{word->Kind, *number};
}

// The limits of dollars and garbage follow their constants, but the 1-8 of press and release is
// plain text to be kept in step with the table.
std::string ConsoleUsage() {
  return "commands: silent | dollars N (0-" + std::to_string(MaxDollars) +
         ") | pause | resume | garbage N (0-" + std::to_string(MaxGarbage) +
         ") | badsum | stopbit | press N | release N (1-8) | unplug | plug | quit";
}

// Stops at the first wrong argument with error set, and options then keeps what was read before
// it. A repeated --port or --watchdog overrides the earlier one, while misbehaviours add up.
bool ParseArguments(const std::vector<std::string>& arguments, TSimOptions& options,
                    std::string& error) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string flag = arguments[i];
    std::optional<std::string> value;
    // Splits at the first equals sign: "--port=a=b" gives the flag "--port" and the value "a=b".
    // An argument without the two dashes is left whole.
    if (const auto equals = flag.find('=');
        flag.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = flag.substr(equals + 1);
      flag.resize(equals);
    }
    // Takes the text after the equals sign, else the next argument. Advancing i keeps the loop
    // from reading that argument again as a flag.
    const auto takeValue = [&]() -> std::optional<std::string> {
      if (value)
        return value;
      if (i + 1 < arguments.size())
        return arguments[++i];
      error = flag + " needs a value";
      return std::nullopt;
    };
    // Even an empty value counts as one, so "--fast=" is refused.
    const auto noValue = [&]() {
      if (value)
        error = flag + " takes no value";
      return !value;
    };

    if (flag == "--help" || flag == "-h") {
      if (!noValue())
        return false;
      // Parsing goes on, so a wrong argument after --help still fails the whole command line.
      options.Help = true;
    } else if (flag == "--version") {
      if (!noValue())
        return false;
      options.Version = true;
    } else if (flag == "--fast") {
      if (!noValue())
        return false;
      options.Fast = true;
    } else if (flag == "--quiet") {
      if (!noValue())
        return false;
      options.Quiet = true;
    } else if (flag == "--port") {
      const auto name = takeValue();
      if (!name)
        return false;
      // The name becomes that of a link in the ports directory, so it must be a single path
      // component and not one of the two reserved directory names.
      if (name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos) {
        error = "--port needs a name without \"/\", such as COM4";
        return false;
      }
      options.Port = *name;
    } else if (flag == "--watchdog") {
      const auto text = takeValue();
      if (!text)
        return false;
      // From one millisecond to one hour. Zero is refused, as TBox::Tick would then put an awake
      // box to sleep at once.
      const auto ms = Number(*text, 1, 3600000);
      if (!ms) {
        error = "--watchdog needs milliseconds from 1 to 3600000";
        return false;
      }
      options.WatchdogMs = *ms;
    } else if (const TWord* misbehaviour = FindMisbehaviourFlag(flag)) {
      std::uint32_t number = 0;
      if (misbehaviour->Max == 0) {
        if (!noValue())
          return false;
      } else {
        const auto text = takeValue();
        if (!text)
          return false;
        const auto parsed = Number(*text, misbehaviour->Min, misbehaviour->Max);
        if (!parsed) {
          error = flag + " needs a number from " + std::to_string(misbehaviour->Min) + " to " +
                  std::to_string(misbehaviour->Max);
          return false;
        }
        number = *parsed;
      }
      // Order matters to TBox::Perform: dollars after silent makes the box answer again, while
      // silent after dollars mutes it.
      options.StartCommands.push_back({misbehaviour->Kind, number});
    } else {
      // Names the argument as it was given, since flag may have lost its value by now.
      error = "unknown argument " + arguments[i];
      return false;
    }
  }
  return true;
}

// The defaults and ranges in this text are typed by hand and must follow the code: the 184 under
// press, for instance, is TBoxModel::PressedValue, 0x2E << 2 = 46 * 4.
std::string ProgramHelp() {
  return R"(usage: tessaloom-box [options]

A simulated control box on a pseudo-terminal. It prints the terminal's path on
its first line, publishes the port name as a link in
$XDG_RUNTIME_DIR/tessaloom/ports/ (without XDG_RUNTIME_DIR, in the directory
${TMPDIR:-/tmp}/tessaloom-UID of the user's own) and then prints one
time-stamped line for each command the host sends.

options:
  --port NAME     port name to publish (default COM4)
  --fast          send as fast as the host reads, not at 9600 baud
  --quiet         no log: only the terminal's path (and the new one after
                  plug), usage and errors
  --watchdog MS   fall asleep after MS ms without a byte (default 5000)
  --silent        never answer the greeting
  --dollars N     answer with N dollar signs (default 3)
  --pause         start with the stream paused
  --garbage N     N random bytes, sent once the host opens the port
  --badsum        the first frame has a wrong checksum
  --stopbit       frames carry the stop bit from the start
  --press N       input N (1 to 8) reports its touch sensor pressed
  --help          this text
  --version       the version

commands on standard input, one a line:
  silent          never answer the greeting (until dollars N)
  dollars N       answer with N dollar signs; fewer than 3 leave the box asleep
  pause, resume   stop and restart the stream of frames
  garbage N       N random bytes into the stream
  badsum          the next frame has a wrong checksum
  stopbit         toggle the stop bit from the next frame on
  press N         input N (1 to 8) reports its touch sensor pressed: it reads
                  184, whose frame byte 0x2E is the box's touch flag
  release N       input N goes back to its own reading
  unplug          close the pseudo-terminal, as a pulled cable; the port name
                  is withdrawn and the program keeps running
  plug            a new pseudo-terminal, as the cable plugged back in; its path
                  is printed and the port name points at it
  quit            end (so do SIGTERM, SIGHUP and Ctrl-C; started in the
                  background of a script, as by make run, it leaves Ctrl-C
                  to the panel)
End of input stops reading commands but not the box; so does a terminal that
the box may not read from, started in the background with &.

Exit status: 0 ended (quit, a signal) or the help or the version printed,
1 the box could not start (no pseudo-terminal), 2 a wrong command line.
)";
}
