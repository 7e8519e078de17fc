/*
 * Turns command-line words and script text into a list of TCtlCommand values, or into a list of
 * errors; it carries out no command itself. ParseInvocation reads the leading options, splits the
 * rest at ";" words and hands each piece to ParseCommand, or to ParseScript when the piece is a
 * run. ParseCommand looks the first word up in the Rules table and lets that row's parser fill in
 * the rest. Errors gather through Note, so one call can report several, and the caller receives
 * commands only when all of them parsed. CtlHelp prints the same table.
 */
#include "CtlCommand.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

namespace {

using TArgs = std::vector<std::string>;

// Longest wait, time-out or watch: what a signed 32-bit millisecond count holds.
constexpr std::uint32_t MaxMs = std::numeric_limits<std::int32_t>::max();

// A whole decimal number with an optional sign, nothing before or after it. value stays untouched
// if the text is no number, but is already overwritten when the number is out of range, so callers
// must go by the result.
bool ParseNumber(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& value) {
  std::size_t at = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    at = 1;
  }
  // A lone sign or an empty text has no digits. Twelve digits at most, leading zeros included,
  // keep the sum below 10^12, so the 64-bit arithmetic cannot overflow before the range is tested.
  if (at == text.size() || text.size() - at > 12)
    return false;
  std::int64_t number = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9')
      return false;
    number = number * 10 + (text[at] - '0');
  }
  value = negative ? -number : number;
  return value >= min && value <= max;
}

// Seconds with up to three decimals, as milliseconds.
bool ParseSeconds(const std::string& text, std::uint32_t& ms) {
  const std::size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  // Without a dot, find gives npos: whole is then the entire text and the fraction is empty. "5."
  // and ".5" both pass, a lone "." does not.
  std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  if ((whole.empty() && fraction.empty()) || fraction.size() > 3)
    return false;
  // ParseNumber would take a sign, so "-1" and "1.+5" have to be turned away here. This also
  // catches a second dot, which ends up in the fraction.
  for (const std::string& part : {whole, fraction})
    for (char c : part)
      if (c < '0' || c > '9')
        return false;
  // Padding on the right makes the digits thousandths: "0.5" gives "500", hence 500 ms, and "1.05"
  // gives "050", hence 1050 ms.
  fraction.resize(3, '0');
  std::int64_t seconds = 0;
  std::int64_t thousandths = 0;
  if ((!whole.empty() && !ParseNumber(whole, 0, MaxMs / 1000, seconds)) ||
      !ParseNumber(fraction, 0, 999, thousandths))
    return false;
  // The limit on whole seconds, 2147483, is not enough alone: 2147483.647 is exactly MaxMs, while
  // 2147483.648 passes both range checks above and is one too many.
  const std::int64_t total = seconds * 1000 + thousandths;
  if (total > MaxMs)
    return false;
  ms = static_cast<std::uint32_t>(total);
  return true;
}

// Adds one output to mask and keeps those already there, so naming an output twice changes
// nothing. Either case will do: "c" sets bit 2, and after "A" the mask is 1 + 4 = 5.
bool ParseOutput(const std::string& text, std::uint8_t& mask) {
  if (text.size() != 1)
    return false;
  // toupper is defined only for unsigned char values and EOF, and a plain char from a non-ASCII
  // byte may be negative.
  const int letter = std::toupper(static_cast<unsigned char>(text[0]));
  if (letter < 'A' || letter > 'H')
    return false;
  mask = static_cast<std::uint8_t>(mask | (1u << (letter - 'A')));
  return true;
}

// The outputs named by args[0, end); at least one.
bool ParseOutputs(const TArgs& args, std::size_t end, TCtlCommand& command, std::string& error) {
  if (end == 0) {
    error = "name at least one output, A to H";
    return false;
  }
  // Mask collects from what it held before, which is why ParseCommand resets the command first.
  // After an error it may hold the outputs named before the bad word.
  for (std::size_t i = 0; i < end; ++i)
    if (!ParseOutput(args[i], command.Mask)) {
      error = "\"" + args[i] + "\" is not an output; outputs are A to H";
      return false;
    }
  return true;
}

// The parsers from here on that Rules points to share one signature and one contract: return true
// with the command filled in, or false with error set. ParseCommand puts the command's words
// before that error and the usage after it.
bool NoArguments(const TArgs& args, TCtlCommand&, std::string& error) {
  if (!args.empty())
    error = "takes no arguments";
  return args.empty();
}

bool OutputsOnly(const TArgs& args, TCtlCommand& command, std::string& error) {
  return ParseOutputs(args, args.size(), command, error);
}

// The last word is the direction and all before it are outputs: "dir A B left" gives Value 0 and
// Mask 3. With the direction forgotten, as in "dir A B", the error therefore names "B" as the
// wrong direction.
bool Direction(const TArgs& args, TCtlCommand& command, std::string& error) {
  if (args.size() < 2) {
    error = "needs outputs and a direction";
    return false;
  }
  const std::string& value = args.back();
  if (value == "0" || value == "left")
    command.Value = 0;
  else if (value == "1" || value == "right")
    command.Value = 1;
  else {
    error = "the direction is 0 (left) or 1 (right), not \"" + value + "\"";
    return false;
  }
  return ParseOutputs(args, args.size() - 1, command, error);
}

// The direction is a template argument because a row of Rules holds a plain function pointer,
// which can carry no value of its own. "left A" and "dir A 0" differ afterwards only in their
// Text.
template <int Value> bool Turn(const TArgs& args, TCtlCommand& command, std::string& error) {
  command.Value = Value;
  return OutputsOnly(args, command, error);
}

// The level is the last word and is stored as typed, 1 to 8, not counted from 0 as Until does with
// inputs.
bool Power(const TArgs& args, TCtlCommand& command, std::string& error) {
  std::int64_t level = 0;
  if (args.size() < 2 || !ParseNumber(args.back(), 1, 8, level)) {
    error = "needs outputs and a power level from 1 to 8";
    return false;
  }
  command.Value = static_cast<std::int32_t>(level);
  return ParseOutputs(args, args.size() - 1, command, error);
}

bool Wait(const TArgs& args, TCtlCommand& command, std::string& error) {
  std::int64_t ms = 0;
  if (args.size() != 1 || !ParseNumber(args[0], 0, MaxMs, ms)) {
    error = "needs one time in milliseconds, 0 to " + std::to_string(MaxMs);
    return false;
  }
  command.Ms = static_cast<std::uint32_t>(ms);
  return true;
}

// Leaves op alone when nothing matches. The letter forms need no quoting in a shell, where a bare
// < or > would redirect.
bool ParseCompare(const std::string& text, TCompare& op) {
  static constexpr std::array<std::pair<std::string_view, TCompare>, 14> Ops = {{
      {"<", TCompare::Less},
      {"lt", TCompare::Less},
      {"<=", TCompare::LessEqual},
      {"le", TCompare::LessEqual},
      {">", TCompare::Greater},
      {"gt", TCompare::Greater},
      {">=", TCompare::GreaterEqual},
      {"ge", TCompare::GreaterEqual},
      {"=", TCompare::Equal},
      {"==", TCompare::Equal},
      {"eq", TCompare::Equal},
      {"!=", TCompare::NotEqual},
      {"ne", TCompare::NotEqual},
      {"<>", TCompare::NotEqual},
  }};
  for (const auto& [name, value] : Ops)
    if (text == name) {
      op = value;
      return true;
    }
  return false;
}

// Takes --timeout out first, wherever it stands, so that the remaining words can be read by
// position. If it is given twice, the last one counts.
bool Until(const TArgs& given, TCtlCommand& command, std::string& error) {
  TArgs args;
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i] != "--timeout") {
      args.push_back(given[i]);
      continue;
    }
    std::int64_t ms = 0;
    if (i + 1 == given.size() || !ParseNumber(given[i + 1], 0, MaxMs, ms)) {
      error = "--timeout needs a time in milliseconds";
      return false;
    }
    command.Ms = static_cast<std::uint32_t>(ms);
    // Kept apart from Ms because 0 is an allowed time-out and must differ from none given.
    command.HasTimeout = true;
    // Steps over the time as well, or it would be taken for one of the positional words.
    ++i;
  }
  std::int64_t input = 0;
  if (args.empty() || !ParseNumber(args[0], 1, 8, input)) {
    error = "needs an input from 1 to 8 first";
    return false;
  }
  // Inputs are 1 to 8 for the user and 0 to 7 in the command: "until 3 ..." stores 2.
  command.Input = static_cast<std::uint8_t>(input - 1);
  if (args.size() == 2 && (args[1] == "touch" || args[1] == "release")) {
    // The box's own word, the frame's touch flag, as the sensor window's
    // "pressed" and the CSV's touch columns.
    command.Quantity = TQuantity::Touch;
    // Both words become an ordinary comparison with the flag, touch as "= 1" and release as "= 0".
    command.Op = TCompare::Equal;
    command.Value = args[1] == "touch" ? 1 : 0;
    return true;
  }
  // at is where the operator should stand: "3 < 500" has it at 1, "3 count ge 10" at 2. In both
  // cases exactly two words must remain from there.
  std::size_t at = 1;
  if (args.size() > at && args[at] == "count") {
    command.Quantity = TQuantity::Count;
    ++at;
  }
  std::int64_t value = 0;
  const bool count = command.Quantity == TQuantity::Count;
  // The length is tested first, since the two calls after it index args. A count may be any signed
  // 32-bit number, negative ones included; a value must lie between 0 and 1023.
  if (args.size() != at + 2 || !ParseCompare(args[at], command.Op) ||
      !ParseNumber(args[at + 1], count ? std::numeric_limits<std::int32_t>::min() : 0,
                   count ? std::numeric_limits<std::int32_t>::max() : 1023, value)) {
    error = count ? "needs a comparison (< <= > >= = != or lt le gt ge eq ne) and a whole number"
                  : "needs touch, release, or a comparison (< <= > >= = != or lt le gt ge eq "
                    "ne) and a value from 0 to 1023";
    return false;
  }
  command.Value = static_cast<std::int32_t>(value);
  return true;
}

// Serves both the options before the first command and those of watch. Any other text leaves
// format as it was, so a caller can try this first and go on to its own options.
bool ParseFormatOption(const std::string& text, TWatchFormat& format) {
  if (text == "--json")
    format = TWatchFormat::Json;
  else if (text == "--csv")
    format = TWatchFormat::Csv;
  else if (text == "--table")
    format = TWatchFormat::Table;
  else
    return false;
  return true;
}

bool Watch(const TArgs& args, TCtlCommand& command, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (ParseFormatOption(args[i], command.Format))
      continue;
    // A missing or unreadable number makes the whole condition false and falls through to the
    // error below, which tells this case from an unknown word by looking at args[i] again.
    if (args[i] == "--seconds" && i + 1 < args.size() && ParseSeconds(args[i + 1], command.Ms)) {
      command.HasTimeout = true;
      ++i;
      continue;
    }
    error = args[i] == "--seconds" ? "--seconds needs a number of seconds, such as 60 or 0.5"
                                   : "does not take \"" + args[i] + "\"";
    return false;
  }
  return true;
}

// One row per command. Usage appears both in the help and behind an error message, so it must
// agree with what Parse accepts.
struct TCommandRule {
  std::string_view Name;
  std::string_view Usage;
  TCtlKind Kind;
  bool (*Parse)(const TArgs& args, TCtlCommand& command, std::string& error);
};

// Every command, with what it takes; --help lists them in this order.
constexpr std::array<TCommandRule, 12> Rules = {{
    {"on", "on OUTPUT...", TCtlKind::On, OutputsOnly},
    {"off", "off OUTPUT...", TCtlKind::Off, OutputsOnly},
    {"alloff", "alloff", TCtlKind::AllOff, NoArguments},
    {"dir", "dir OUTPUT... 0|1|left|right", TCtlKind::Direction, Direction},
    {"left", "left OUTPUT...", TCtlKind::Direction, Turn<0>},
    {"right", "right OUTPUT...", TCtlKind::Direction, Turn<1>},
    {"power", "power OUTPUT... 1..8", TCtlKind::Power, Power},
    {"start", "start", TCtlKind::Start, NoArguments},
    {"stop", "stop", TCtlKind::Stop, NoArguments},
    {"wait", "wait MS", TCtlKind::Wait, Wait},
    {"until", "until INPUT OP VALUE|touch|release|count OP N [--timeout MS]", TCtlKind::Until,
     Until},
    {"watch", "watch [--seconds N] [--json|--csv|--table]", TCtlKind::Watch, Watch},
}};

std::string Join(const TArgs& words) {
  std::string text;
  for (const std::string& word : words)
    text += (text.empty() ? "" : " ") + word;
  return text;
}

// "run" has no row in Rules, because it stands for a script's commands and is handled by the
// callers of ParseCommand; it is added by hand here and in CtlHelp.
bool IsCommandName(const std::string& word) {
  return word == "run" ||
         std::any_of(Rules.begin(), Rules.end(),
                     [&word](const TCommandRule& rule) { return rule.Name == word; });
}

// One command from its words; "run" is the caller's. separator says how
// commands are told apart where they come from, for a second command run on
// into the first.
std::optional<std::string> ParseCommand(const TArgs& words, TCtlCommand& command,
                                        std::string_view separator) {
  // Clears what an earlier parse left: the outputs are or-ed into Mask, and several fields are set
  // only by some commands. words must not be empty, which SplitCommands ensures.
  command = {};
  command.Text = Join(words);
  const TArgs args(words.begin() + 1, words.end());
  for (const TCommandRule& rule : Rules) {
    if (words[0] != rule.Name)
      continue;
    command.Kind = rule.Kind;
    std::string error;
    if (rule.Parse(args, command, error))
      return std::nullopt;
    std::string text = command.Text + ": " + error + " (" + std::string(rule.Usage) + ")";
    // Looked for only after a failure. In "on A off B", "off" is refused as an output, and the
    // message then adds that "off" starts another command and how to separate the two.
    const auto second = std::find_if(args.begin(), args.end(), IsCommandName);
    if (second != args.end())
      text += "; \"" + *second + "\" starts another command: " + std::string(separator);
    return text;
  }
  return "unknown command \"" + words[0] + "\" (try --help)";
}

constexpr std::string_view ScriptSeparator = "commands are separated by ; or new lines";

// Adds an error to those found so far, and the others it carries (a
// script's) after it, all in one list.
// Beyond those that are shown, errors are only counted: a megabyte of bad
// lines must not become a megabyte of messages.
void Note(std::optional<TCtlError>& errors, TCtlError error) {
  // The carried errors and their count are taken out before the error is stored; left in, they
  // would be listed or counted a second time by the lines below.
  std::vector<TCtlError> others = std::move(error.Others);
  const std::size_t unlisted = error.Unlisted;
  error.Others.clear();
  error.Unlisted = 0;
  if (!errors)
    errors = std::move(error);
  else if (errors->Others.size() + 1 < MaxReportedErrors)
    errors->Others.push_back(std::move(error));
  else
    ++errors->Unlisted;
  // Each goes through the same limit, which leaves one flat list: the first error at the head and
  // the others directly in its Others. errors holds a value by now, as the first call always
  // stores its error.
  for (TCtlError& other : others)
    Note(errors, std::move(other));
  errors->Unlisted += unlisted;
}

// Splits words at ";" words into commands; empty commands are dropped.
std::vector<TArgs> SplitCommands(const TArgs& words) {
  // The last entry is the command being filled, and only that one can be empty. "; on A ; ; off B
  // ;" therefore gives two commands, and no words at all give none.
  std::vector<TArgs> commands(1);
  for (const std::string& word : words) {
    if (word == ";") {
      if (!commands.back().empty())
        commands.emplace_back();
      continue;
    }
    commands.back().push_back(word);
  }
  if (commands.back().empty())
    commands.pop_back();
  return commands;
}

// Splits at white space, which includes the carriage return, so a script with CR LF line ends
// gives the same words as one with LF.
TArgs Words(std::string_view line) {
  TArgs words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
      ++at;
    const std::size_t start = at;
    while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at])))
      ++at;
    if (at > start)
      words.emplace_back(line.substr(start, at - start));
  }
  return words;
}

} // namespace

std::vector<std::string> TCtlError::Lines() const {
  std::vector<std::string> lines{Where.empty() ? Message : Where + ": " + Message};
  // One line is already taken by this error itself. For the others only the first line is used,
  // their own message, since Note has flattened whatever they carried.
  const std::size_t shown = std::min(Others.size(), MaxReportedErrors - 1);
  for (std::size_t i = 0; i < shown; ++i)
    lines.push_back(Others[i].Lines().front());
  // Counts both the errors kept but not shown and those Note only counted.
  if (const std::size_t more = Others.size() - shown + Unlisted; more > 0)
    lines.push_back("and " + std::to_string(more) + " more bad commands");
  return lines;
}

std::string TCtlError::Text() const {
  std::string text;
  for (const std::string& line : Lines())
    text += (text.empty() ? "" : "\n") + line;
  return text;
}

// Appends the script's commands to commands if every line is good, and otherwise leaves commands
// as it was and returns the errors of all lines. name appears in the messages only.
std::optional<TCtlError> ParseScript(std::string_view text, const std::string& name,
                                     std::vector<TCtlCommand>& commands) {
  std::vector<TCtlCommand> parsed;
  std::optional<TCtlError> errors;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Blank and comment lines count too, so the number agrees with an editor's. A newline at the
    // very end starts no further line.
    ++number;
    // The comment goes before the line is split, so a ";" inside it separates nothing.
    line = line.substr(0, line.find('#'));
    // In a script a ";" separates commands wherever it stands, "on A; off B"
    // as well as "on A ; off B". Built in one pass: a line may be a megabyte
    // of them.
    std::string spaced;
    spaced.reserve(line.size());
    for (const char c : line) {
      if (c == ';')
        spaced += " ; ";
      else
        spaced += c;
    }
    const std::string where = name + ":" + std::to_string(number);
    if (line.find('\0') != std::string_view::npos) {
      Note(errors, {where, "a NUL byte; a script is text", {}});
      continue;
    }
    // One error a line: what follows a bad command on it is its rest.
    for (const TArgs& words : SplitCommands(Words(spaced))) {
      // Refusing run here also means that scripts cannot nest, so this function has no recursion
      // to limit.
      if (words[0] == "run") {
        Note(errors, {where, "a script cannot run another script", {}});
        break;
      }
      TCtlCommand command;
      if (const auto error = ParseCommand(words, command, ScriptSeparator)) {
        Note(errors, {where, *error, {}});
        break;
      }
      parsed.push_back(std::move(command));
    }
  }
  if (errors)
    return errors;
  // Added at the end, so that the commands of several scripts and those given between them keep
  // the order in which they were written.
  commands.insert(commands.end(), parsed.begin(), parsed.end());
  return std::nullopt;
}

// arguments starts with the first real argument, not the program's name. On an error invocation
// may already hold options read so far, but Commands is set only at the very end.
std::optional<TCtlError> ParseInvocation(const std::vector<std::string>& arguments,
                                         const TScriptReader& reader, TCtlInvocation& invocation,
                                         const TCtlShell& shell) {
  std::size_t at = 0;
  for (; at < arguments.size(); ++at) {
    const std::string& option = arguments[at];
    if (option == "--") {
      ++at;
      break;
    }
    // The first word that is no option ends them, so a --json after "watch" belongs to that
    // command. A lone "-" is no option either.
    if (option.size() < 2 || option[0] != '-')
      break;
    if (option == "--help" || option == "-h")
      invocation.Help = true;
    else if (option == "--version" || option == "-V")
      invocation.Version = true;
    else if (ParseFormatOption(option, invocation.Format))
      continue;
    else if (option.rfind("--port=", 0) == 0)
      invocation.Port = option.substr(7);
    else if (option == "--port" || option == "-p") {
      // The next word is taken as the name whatever it looks like, even if it starts with a dash.
      if (++at == arguments.size())
        return TCtlError{{}, option + " needs a port name, such as COM4 or /dev/ttyUSB0", {}};
      invocation.Port = arguments[at];
    } else
      return TCtlError{{}, "unknown option " + option + " (try --help)", {}};
  }
  // Tested after the loop, so a bad option is still reported beside --help, while neither a port
  // nor a command is needed.
  if (invocation.Help || invocation.Version)
    return std::nullopt;
  if (invocation.Port.empty())
    return TCtlError{{}, "the port name is empty", {}};

  const std::vector<TArgs> commands =
      SplitCommands(TArgs(arguments.begin() + static_cast<std::ptrdiff_t>(at), arguments.end()));
  // Also reached when the words are nothing but ";".
  if (commands.empty())
    return TCtlError{{}, "no command given (try --help)", {}};
  std::vector<TCtlCommand> parsed;
  std::optional<TCtlError> errors;
  // What the scripts may hold together, however often run repeats.
  std::size_t scriptBytesLeft = MaxScriptBytes;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const TArgs& words = commands[i];
    const std::string where = "command " + std::to_string(i + 1);
    if (words[0] == "run") {
      if (words.size() != 2) {
        Note(errors, {where, Join(words) + ": needs one script file, or - for standard input", {}});
        continue;
      }
      std::string text;
      std::string error;
      const std::string name = words[1] == "-" ? "standard input" : words[1];
      // The reader gets the number of bytes still allowed. When it fails, a text longer than that
      // number marks the script as too long rather than unreadable.
      if (!reader(words[1], scriptBytesLeft, text, error)) {
        // If earlier scripts have used part of the allowance, a small script may be the one that
        // exceeds it, so the message speaks of the total. For the first script the reader's own
        // message stands.
        if (text.size() > scriptBytesLeft && scriptBytesLeft < MaxScriptBytes)
          error =
              "the scripts together are longer than " + std::to_string(MaxScriptBytes) + " bytes";
        Note(errors, {where, "cannot read script " + name + ": " + error, {}});
        // The allowance is used up, so the commands after this one are not looked at. After any
        // other read error the check goes on.
        if (text.size() > scriptBytesLeft)
          break;
        continue;
      }
      // Relies on the reader succeeding only with a text that fits: the count is unsigned and
      // would wrap to a huge allowance.
      scriptBytesLeft -= text.size();
      if (auto failure = ParseScript(text, name, parsed))
        Note(errors, std::move(*failure));
      continue;
    }
    TCtlCommand command;
    const std::string separator = "commands are separated by " + std::string(shell.Separator) +
                                  " " + std::string(shell.SeparatorNote);
    if (const auto error = ParseCommand(words, command, separator)) {
      Note(errors, {where, *error, {}});
      continue;
    }
    parsed.push_back(std::move(command));
  }
  // One bad command holds back the whole list, so the caller cannot start on the good ones before
  // it.
  if (errors)
    return errors;
  invocation.Commands = std::move(parsed);
  return std::nullopt;
}

// The separator, its note, the signal endings and the manual's name come from shell, as they
// depend on where the program is called from; the commands come from Rules.
std::string CtlHelp(const TCtlShell& shell) {
  const std::string separator(shell.Separator);
  std::string text = "usage: tessaloom-ctl [--port NAME] [--json|--csv] COMMAND [ARGS]... [" +
                     separator +
                     " COMMAND ...]\n"
                     "Drives the control box from a shell or a script, one command after the "
                     "other.\n"
                     "\n"
                     "Options:\n"
                     "  -p, --port NAME   the serial port, as in the window (default COM4)\n"
                     "      --json        watch prints one JSON object a frame (the default off a "
                     "terminal)\n"
                     "      --csv         watch prints CSV with a header line\n"
                     "  -h, --help        this text\n"
                     "  -V, --version     the version\n"
                     "\n"
                     "Commands (outputs A to H, inputs 1 to 8; separate commands with " +
                     separator + " " + std::string(shell.SeparatorNote) + "):\n";
  for (const TCommandRule& rule : Rules)
    text += "  " + std::string(rule.Usage) + "\n";
  text += "  run FILE|-        the commands of a script, one a line, # comments\n"
          "\n"
          "Exit status: 0 done, 1 standard output could not be written, 2 usage or script\n"
          "error, 3 port not opened, 4 no answer from the box, 5 contact lost, 6 until\n"
          "timed out, 141 the reader of standard output went away,\n" +
          std::string(shell.Endings) + ".\nAll outputs go off at the end, however it ends.\n";
  // Without a manual the line is left out.
  if (!shell.Manual.empty())
    text += "See " + std::string(shell.Manual) + ".\n";
  return text;
}
