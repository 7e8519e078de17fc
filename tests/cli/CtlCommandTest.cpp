// The command line and scripts of tessaloom-ctl: what each command parses to,
// and that anything wrong is refused with where it stands.

#include "CtlCommand.h"

#include <gtest/gtest.h>
#include <map>
#include <regex>

namespace {

using TArgs = std::vector<std::string>;

// A command as a short text that shows every field its kind uses.
std::string Describe(const TCtlCommand& c) {
  // Indexed by the numeric value of Op, so the order here must follow the order of its
  // enumerators; a new or moved one would print the wrong sign or read past the end. The typed
  // words ge and >= both come out as ">=".
  const char* ops[] = {"<", "<=", ">", ">=", "=", "!="};
  // Indexed by the numeric value of Format in the same way, which makes the order part of the
  // check: a watch without a format option prints "auto", the first entry.
  const char* formats[] = {"auto", "table", "json", "csv"};
  // Two hexadecimal digits show all eight outputs, with A as bit 0 and H as bit 7. A, C and H
  // together are 01 + 04 + 80, printed as 85.
  char mask[8];
  std::snprintf(mask, sizeof mask, "%02X", c.Mask);
  switch (c.Kind) {
  case TCtlKind::On:
    return std::string("on ") + mask;
  case TCtlKind::Off:
    return std::string("off ") + mask;
  case TCtlKind::AllOff:
    return "alloff";
  case TCtlKind::Direction:
    return std::string("dir ") + mask + "=" + std::to_string(c.Value);
  case TCtlKind::Power:
    return std::string("power ") + mask + "=" + std::to_string(c.Value);
  case TCtlKind::Start:
    return "start";
  case TCtlKind::Stop:
    return "stop";
  case TCtlKind::Wait:
    return "wait " + std::to_string(c.Ms);
  case TCtlKind::Until:
    // Input counts from 0 while the user types 1 to 8, so "until 3 < 200" prints as "until 2 <
    // 200". Touch and release have no operator of their own: they are held as a comparison with 1
    // or 0 and print as "touch = 1" and "touch = 0". The timeout shows only when one was given,
    // which keeps "--timeout 0" apart from no timeout at all.
    return "until " + std::to_string(c.Input) +
           (c.Quantity == TQuantity::Count   ? " count "
            : c.Quantity == TQuantity::Touch ? " touch "
                                             : " ") +
           ops[static_cast<int>(c.Op)] + " " + std::to_string(c.Value) +
           (c.HasTimeout ? " in " + std::to_string(c.Ms) : "");
  // The duration is typed in seconds but held in milliseconds, so "--seconds .5" prints as "for
  // 500".
  case TCtlKind::Watch:
    return std::string("watch ") + formats[static_cast<int>(c.Format)] +
           (c.HasTimeout ? " for " + std::to_string(c.Ms) : "");
  }
  // Reached only by a kind without a case above; the text matches no expected command, so the test
  // that parsed it fails visibly.
  return "?";
}

// Scripts by name; any other name cannot be read.
struct TScripts {
  // The name "-" stands for standard input, so tests put the text that "run -" reads under that
  // key.
  std::map<std::string, std::string> Files;
  // The returned function keeps a pointer to this object, not a copy of Files, so it may be called
  // only while the object lives.
  TScriptReader Reader() const {
    return [this](const std::string& name, std::size_t maxBytes, std::string& text,
                  std::string& error) {
      const auto found = Files.find(name);
      if (found == Files.end()) {
        error = "No such file or directory";
        return false;
      }
      // One byte more than the limit is taken, enough to tell a text that is too long from one
      // that just fits, without copying the rest. With a limit of 10, a text of 10 bytes passes
      // and one of 11 or more is refused.
      text = found->second.substr(0, maxBytes + 1);
      if (text.size() > maxBytes) {
        error = "longer than " + std::to_string(maxBytes) + " bytes";
        return false;
      }
      return true;
    };
  }
};

// Runs the parser and returns its commands in the short form of Describe. The default scripts
// object is a temporary that lives until the full expression calling Parse ends, so the reader
// made from it stays valid during the parse.
std::vector<std::string> Parse(const TArgs& args, const TScripts& scripts = {},
                               std::string* error = nullptr, TCtlInvocation* out = nullptr) {
  // A new invocation for each call: copied whole into out, it also resets the fields that an
  // earlier call with the same out had set.
  TCtlInvocation invocation;
  const auto failure = ParseInvocation(args, scripts.Reader(), invocation);
  // An empty error text means that the parse succeeded, which is how the tests tell success from
  // refusal.
  if (error)
    *error = failure ? failure->Text() : "";
  // Commands are described after a failure as well, so that a test can see whether a refused
  // command line left any behind.
  std::vector<std::string> described;
  for (const TCtlCommand& command : invocation.Commands)
    described.push_back(Describe(command));
  if (out)
    *out = invocation;
  return described;
}

struct GoodCase {
  // Becomes the last part of the test's name, so it must be unique within its table and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* Name;
  TArgs Args;
  std::vector<std::string> Commands;
};

class GoodCommands : public ::testing::TestWithParam<GoodCase> {};

// No scripts are supplied, so these cases cannot use run. The empty error is checked too, since a
// parser could return the right commands and still report a failure.
TEST_P(GoodCommands, ParseTo) {
  std::string error;
  EXPECT_EQ(Parse(GetParam().Args, {}, &error), GetParam().Commands);
  EXPECT_EQ(error, "");
}

// A separator is an argument of its own here, as the shell would hand it over. Repeated outputs
// merge into one bit, so "off B b" gives 02, and G with H gives 40 + 80 = C0. Separators at the
// start, at the end or in a row make no command. The bounds of each range are tried from inside:
// powers 1 and 8, inputs 1 and 8, value 1023.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodCommands,
    ::testing::Values(
        GoodCase{"OutputsAnyCase", {"on", "a", "H", "c"}, {"on 85"}},
        GoodCase{"SameOutputTwice", {"off", "B", "b"}, {"off 02"}},
        GoodCase{"Directions",
                 {"dir", "A", "0", ";", "dir", "B", "C", "1", ";", "dir", "D", "left", ";", "left",
                  "E", ";", "right", "F", "G"},
                 {"dir 01=0", "dir 06=1", "dir 08=0", "dir 10=0", "dir 60=1"}},
        GoodCase{"PowerBounds",
                 {"power", "A", "1", ";", "power", "H", "G", "8"},
                 {"power 01=1", "power C0=8"}},
        GoodCase{"NoArguments", {"alloff", ";", "start", ";", "stop"}, {"alloff", "start", "stop"}},
        GoodCase{"EmptyCommandsDropped",
                 {";", "wait", "0", ";", ";", "wait", "2000", ";"},
                 {"wait 0", "wait 2000"}},
        GoodCase{"UntilValue", {"until", "3", "<", "200"}, {"until 2 < 200"}},
        GoodCase{"UntilWordsAndTimeout",
                 {"until", "8", "ge", "1023", "--timeout", "500", ";", "until", "--timeout", "0",
                  "1", "!=", "0"},
                 {"until 7 >= 1023 in 500", "until 0 != 0 in 0"}},
        GoodCase{"UntilTouchAndRelease",
                 {"until", "1", "touch", ";", "until", "2", "release"},
                 {"until 0 touch = 1", "until 1 touch = 0"}},
        GoodCase{"UntilCount", {"until", "1", "count", "<=", "-40"}, {"until 0 count <= -40"}},
        GoodCase{
            "Watch",
            {"watch", ";", "watch", "--seconds", "60", "--csv", ";", "watch", "--json", "--seconds",
             "0.25", ";", "watch", "--table", "--seconds", ".5"},
            {"watch auto", "watch csv for 60000", "watch json for 250", "watch table for 500"}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct BadCase {
  const char* Name;
  TArgs Args;
  std::string Error; // the whole message
};

class BadCommands : public ::testing::TestWithParam<BadCase> {};

// The whole message is compared, so a change to any usage text or hint in the parser must be made
// in this table as well.
TEST_P(BadCommands, AreRefusedWithWhereAndWhy) {
  std::string error;
  EXPECT_EQ(Parse(GetParam().Args, {}, &error), std::vector<std::string>{})
      << "nothing of a bad command line is kept";
  EXPECT_EQ(error, GetParam().Error);
}

// Good commands count in the numbering, so in "frob ; on A ; off I" the errors are for commands 1
// and 3, and one bad command does not hide the next. The limits are tried from just outside: power
// 0 and 9, input 9, value 1024, and a wait of 2147483648, one more than the largest accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, BadCommands,
    ::testing::Values(
        BadCase{"Nothing", {}, "no command given (try --help)"},
        BadCase{"OnlySeparators", {";", ";"}, "no command given (try --help)"},
        BadCase{"UnknownOption", {"--bogus", "on", "A"}, "unknown option --bogus (try --help)"},
        BadCase{"PortWithoutName",
                {"--port"},
                "--port needs a port name, such as COM4 or /dev/ttyUSB0"},
        BadCase{"EmptyPort", {"--port=", "on", "A"}, "the port name is empty"},
        BadCase{"UnknownCommand", {"frob"}, "command 1: unknown command \"frob\" (try --help)"},
        BadCase{"EveryBadCommand",
                {"frob", ";", "on", "A", ";", "off", "I"},
                "command 1: unknown command \"frob\" (try --help)\n"
                "command 3: off I: \"I\" is not an output; outputs are A to H (off OUTPUT...)"},
        BadCase{"RunOnCommand",
                {"on", "A", "wait", "2000"},
                "command 1: on A wait 2000: \"wait\" is not an output; outputs are A to H (on "
                "OUTPUT...); \"wait\" starts another command: commands are separated by \\; (a "
                "; of its own)"},
        BadCase{"SecondCommandBad",
                {"on", "A", ";", "power", "A", "9"},
                "command 2: power A 9: needs outputs and a power level from 1 to 8 "
                "(power OUTPUT... 1..8)"},
        BadCase{
            "NoOutput", {"on"}, "command 1: on: name at least one output, A to H (on OUTPUT...)"},
        BadCase{"NotAnOutput",
                {"off", "A", "I"},
                "command 1: off A I: \"I\" is not an output; outputs are A to H (off OUTPUT...)"},
        BadCase{"OutputsRunTogether",
                {"on", "AB"},
                "command 1: on AB: \"AB\" is not an output; outputs are A to H (on OUTPUT...)"},
        BadCase{"DirectionTwo",
                {"dir", "A", "2"},
                "command 1: dir A 2: the direction is 0 (left) or 1 (right), not \"2\" "
                "(dir OUTPUT... 0|1|left|right)"},
        BadCase{"PowerZero",
                {"power", "A", "0"},
                "command 1: power A 0: needs outputs and a power level from 1 to 8 "
                "(power OUTPUT... 1..8)"},
        BadCase{"StopWithArgument", {"stop", "A"}, "command 1: stop A: takes no arguments (stop)"},
        BadCase{"WaitNegative",
                {"wait", "-1"},
                "command 1: wait -1: needs one time in milliseconds, 0 to 2147483647 (wait MS)"},
        BadCase{"WaitTooLong",
                {"wait", "2147483648"},
                "command 1: wait 2147483648: needs one time in milliseconds, 0 to 2147483647 "
                "(wait MS)"},
        BadCase{"UntilInputNine",
                {"until", "9", "<", "3"},
                "command 1: until 9 < 3: needs an input from 1 to 8 first (until INPUT OP "
                "VALUE|touch|release|count OP N [--timeout MS])"},
        BadCase{"UntilValueTooHigh",
                {"until", "1", "<", "1024"},
                "command 1: until 1 < 1024: needs touch, release, or a comparison (< <= > >= = "
                "!= or lt le gt ge eq ne) and a value from 0 to 1023 (until INPUT OP "
                "VALUE|touch|release|count OP N [--timeout MS])"},
        BadCase{"UntilTimeoutWithoutTime",
                {"until", "1", "touch", "--timeout"},
                "command 1: until 1 touch --timeout: --timeout needs a time in milliseconds "
                "(until INPUT OP VALUE|touch|release|count OP N [--timeout MS])"},
        BadCase{"WatchSecondsNotANumber",
                {"watch", "--seconds", "1.2345"},
                "command 1: watch --seconds 1.2345: --seconds needs a number of seconds, such as "
                "60 or 0.5 (watch [--seconds N] [--json|--csv|--table])"},
        BadCase{"RunWithoutFile",
                {"run"},
                "command 1: run: needs one script file, or - for standard input"},
        BadCase{"RunMissingFile",
                {"run", "nothere.txt"},
                "command 1: cannot read script nothere.txt: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Options, PortFormatHelpAndVersion) {
  TCtlInvocation invocation;
  // A format given before the command is stored in the invocation, whereas one given after watch
  // belongs to that command alone and shows in its description.
  Parse({"--port", "/dev/ttyUSB0", "--csv", "watch"}, {}, nullptr, &invocation);
  EXPECT_EQ(invocation.Port, "/dev/ttyUSB0");
  EXPECT_EQ(invocation.Format, TWatchFormat::Csv);
  // The "--" ends the options and is not itself a command, hence the single command expected
  // below.
  Parse({"-p", "COM7", "--json", "--", "watch"}, {}, nullptr, &invocation);
  EXPECT_EQ(invocation.Port, "COM7");
  EXPECT_EQ(invocation.Format, TWatchFormat::Json);
  EXPECT_EQ(invocation.Commands.size(), 1u);
  Parse({"--port=lab box", "alloff"}, {}, nullptr, &invocation);
  EXPECT_EQ(invocation.Port, "lab box");
  // The same invocation held "lab box" a moment ago; the default is seen again because Parse
  // overwrites all of it.
  Parse({"stop"}, {}, nullptr, &invocation);
  EXPECT_EQ(invocation.Port, "COM4") << "the window's starting port";

  std::string error;
  // Asking for help wins over what follows: "nonsense" would otherwise be refused as an unknown
  // command.
  Parse({"--help", "nonsense"}, {}, &error, &invocation);
  EXPECT_TRUE(invocation.Help);
  EXPECT_EQ(error, "");
  // No command follows, yet this is not the "no command given" error, since asking for the version
  // is enough.
  Parse({"-V"}, {}, &error, &invocation);
  EXPECT_TRUE(invocation.Version);
  EXPECT_EQ(error, "");
}

// --help and the messages write the separator as the shell the program is
// started from does, and name the manual only where there is one.
struct ShellCase {
  const char* Name;
  // Passed to both the help and the parser, so that either wording can be tested whatever system
  // the tests run on.
  TCtlShell Shell;
  std::vector<std::string> InHelp;
  std::string NotInHelp;
  std::string RunOn; // the end of the message for "on A wait 2000"
};

class ShellWords : public ::testing::TestWithParam<ShellCase> {};

// Checks the help first, for words that must and must not appear, and then the end of one error
// message, because the two have to name the same separator.
TEST_P(ShellWords, HelpAndMessages) {
  const ShellCase& c = GetParam();
  const std::string help = CtlHelp(c.Shell);
  for (const std::string& words : c.InHelp)
    EXPECT_NE(help.find(words), std::string::npos) << words << " in:\n" << help;
  EXPECT_EQ(help.find(c.NotInHelp), std::string::npos) << c.NotInHelp << " in:\n" << help;
  // Every status the program ends with.
  const std::string statuses = help.substr(help.find("Exit status:"));
  // The word boundaries keep a short number from being found inside a longer one: without them 1
  // would match in 129 and 4 in 141.
  for (const int status : {0, 1, 2, 3, 4, 5, 6, 129, 130, 141, 143})
    EXPECT_TRUE(std::regex_search(statuses, std::regex("\\b" + std::to_string(status) + "\\b")))
        << "status " << status << " in:\n"
        << help;

  TCtlInvocation invocation;
  // The temporary TScripts lasts until the end of this statement, long enough for the reader that
  // points to it. It holds no files, and none are needed here.
  const auto error =
      ParseInvocation({"on", "A", "wait", "2000"}, TScripts{}.Reader(), invocation, c.Shell);
  ASSERT_TRUE(error);
  const std::string message = error->Text();
  // Stops the test before the subtraction below, which is unsigned and would wrap around for a
  // message shorter than the expected ending.
  ASSERT_GE(message.size(), c.RunOn.size());
  EXPECT_EQ(message.substr(message.size() - c.RunOn.size()), c.RunOn);
}

// A POSIX shell takes a bare semicolon for itself, so there the help shows it with a backslash;
// the command prompt passes it on as it is. Each case also names a phrase of the other one that
// must not slip in.
INSTANTIATE_TEST_SUITE_P(
    Table, ShellWords,
    ::testing::Values(ShellCase{"Posix",
                                PosixShell,
                                {"[\\; COMMAND ...]", "separate commands with \\; (a ; of its own)",
                                 "See tessaloom-ctl(1).", "Ctrl-C (SIGINT)"},
                                "PowerShell",
                                "commands are separated by \\; (a ; of its own)"},
                      ShellCase{"CommandPrompt",
                                CommandPrompt,
                                {"[; COMMAND ...]", "separate commands with ; (between spaces",
                                 "';' in PowerShell", "Ctrl-Break", "the console closed"},
                                "tessaloom-ctl(1)",
                                "commands are separated by ; (between spaces; ';' in PowerShell)"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Scripts, CommentsBlankLinesAndCarriageReturns) {
  TScripts scripts;
  // Mixes both line endings, a comment alone and one after a command, an indented line, two
  // commands on one line and a last line without a newline.
  scripts.Files["lamps.txt"] = "# lamps on C and D\r\n"
                               "\n"
                               "on C D   # both\r\n"
                               "   wait 500\n"
                               "power C 3 ; off D\n"
                               "alloff";
  std::string error;
  // The script's commands take the place of the run command, between "on A" and "off A". Outputs C
  // and D are 04 + 08, hence 0C.
  EXPECT_EQ(Parse({"on", "A", ";", "run", "lamps.txt", ";", "off", "A"}, scripts, &error),
            (std::vector<std::string>{"on 01", "on 0C", "wait 500", "power 04=3", "off 08",
                                      "alloff", "off 01"}));
  EXPECT_EQ(error, "");
}

struct BadScriptCase {
  const char* Name;
  std::string Script;
  std::string Error;
};

class BadScripts : public ::testing::TestWithParam<BadScriptCase> {};

// The command line begins with a good "on A", which must be dropped along with the script's own
// good lines: a single bad line leaves nothing to carry out.
TEST_P(BadScripts, NameEveryBadLineAndKeepNothing) {
  TScripts scripts;
  scripts.Files["-"] = GetParam().Script;
  std::string error;
  EXPECT_EQ(Parse({"on", "A", ";", "run", "-"}, scripts, &error), std::vector<std::string>{});
  EXPECT_EQ(error, GetParam().Error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadScripts,
    ::testing::Values(
        BadScriptCase{"ThirdLine", "on A\n# comment\npower A 9\noff A\n",
                      "standard input:3: power A 9: needs outputs and a power level from 1 to 8 "
                      "(power OUTPUT... 1..8)"},
        BadScriptCase{"SecondOfTwoOnALine", "\n\non B ; frob\n",
                      "standard input:3: unknown command \"frob\" (try --help)"},
        BadScriptCase{"EveryBadLine", "power A 9\non A\nfrob\n\nwait\n",
                      "standard input:1: power A 9: needs outputs and a power level from 1 to 8 "
                      "(power OUTPUT... 1..8)\n"
                      "standard input:3: unknown command \"frob\" (try --help)\n"
                      "standard input:5: wait: needs one time in milliseconds, 0 to 2147483647 "
                      "(wait MS)"},
        BadScriptCase{"RunOn", "on A wait 2000\n",
                      "standard input:1: on A wait 2000: \"wait\" is not an output; outputs are A "
                      "to H (on OUTPUT...); \"wait\" starts another command: commands are "
                      "separated by ; or new lines"},
        BadScriptCase{"SemicolonAgainstAWord", "on A; frob\n",
                      "standard input:1: unknown command \"frob\" (try --help)"},
        BadScriptCase{"RunsAnotherScript", "on A\nrun other.txt\n",
                      "standard input:2: a script cannot run another script"},
        BadScriptCase{"NulByte", std::string("on A\nwait 1\0\n", 12),
                      "standard input:2: a NUL byte; a script is text"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Scripts, ManyBadLinesAreCountedBeyondTheFirstTwenty) {
  TScripts scripts;
  // Five more bad lines than are reported one by one.
  for (int i = 0; i < 25; ++i)
    scripts.Files["-"] += "frob\n";
  TCtlInvocation invocation;
  const auto failure = ParseInvocation({"run", "-"}, scripts.Reader(), invocation);
  ASSERT_TRUE(failure);
  const std::vector<std::string> lines = failure->Lines();
  // Twenty errors and one line for the rest. The assertion also guards the index and back() below.
  ASSERT_EQ(lines.size(), MaxReportedErrors + 1);
  // The last error still shown in full; the remaining 25 - 20 = 5 appear only as a number.
  EXPECT_EQ(lines[19], "standard input:20: unknown command \"frob\" (try --help)");
  EXPECT_EQ(lines.back(), "and 5 more bad commands");
}

// However often run repeats, the scripts together are read up to one limit.
struct ScriptTotalCase {
  const char* Name;
  // How often the command line runs the same script; each run counts towards the limit again.
  std::size_t Runs;
  std::string Script;
  std::vector<std::string> Lines; // the error's, in order
};

class ScriptTotal : public ::testing::TestWithParam<ScriptTotalCase> {};

TEST_P(ScriptTotal, IsLimited) {
  TScripts scripts;
  scripts.Files["s.txt"] = GetParam().Script;
  TArgs args;
  // The separator after the last run leaves an empty command, which the parser drops.
  for (std::size_t i = 0; i < GetParam().Runs; ++i)
    args.insert(args.end(), {"run", "s.txt", ";"});
  TCtlInvocation invocation;
  const auto failure = ParseInvocation(args, scripts.Reader(), invocation);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Lines(), GetParam().Lines);
  // In the long case the first two runs were good and within the limit, but their commands must
  // not survive the failure of the third.
  EXPECT_TRUE(invocation.Commands.empty());
}

// 400 KiB of good commands: twice fits, the third run does not.
const std::string kLongScript = [] {
  std::string text;
  // Each line has 7 bytes, so the loop ends at 409605. Two runs make 819210 bytes, below the limit
  // of 1048576; three make 1228815, above it.
  while (text.size() < 400 * 1024)
    text += "wait 0\n";
  return text;
}();

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptTotal,
    ::testing::Values(
        ScriptTotalCase{"ThirdRunOfALongScript",
                        3,
                        kLongScript,
                        {"command 3: cannot read script s.txt: the scripts together are longer "
                         "than 1048576 bytes"}},
        // Each run's bad line counts, but only the first twenty are kept.
        ScriptTotalCase{"HundredRunsOfABadScript", 100, "frob\n",
                        [] {
                          std::vector<std::string> lines;
                          for (int i = 0; i < 20; ++i)
                            lines.push_back("s.txt:1: unknown command \"frob\" (try --help)");
                          lines.push_back("and 80 more bad commands");
                          return lines;
                        }()}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Scripts, AMegabyteLineOfSeparatorsIsNoCommandAtAll) {
  TScripts scripts;
  // The text after the separators has 8 bytes, so the script is exactly MaxScriptBytes long and
  // must still be accepted. The long row of separators yields no commands, which leaves just the
  // wait on the second line.
  scripts.Files["s.txt"] = std::string(MaxScriptBytes - 8, ';') + "\nwait 1\n";
  EXPECT_EQ(Parse({"run", "s.txt"}, scripts), std::vector<std::string>{"wait 1"});
}

} // namespace
