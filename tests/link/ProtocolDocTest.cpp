// docs/protocol.md against the link: every row of its tables is read here and
// checked against what the link sends or decodes.

#include "LinkFixture.h"
#include "SensorFrame.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <sstream>

namespace {

using Cells = std::vector<std::string>;

struct DocRow {
  Cells Cell;
  // Counts from 0 within the table; printed rows and test names add 1.
  std::size_t Index = 0;
};

void PrintTo(const DocRow& r, std::ostream* os) {
  *os << "row " << r.Index + 1 << ":";
  for (const auto& c : r.Cell) {
    *os << " | " << c;
  }
}

// Strips white space, then one pair of backquotes. A blank cell comes out empty, which the frame
// table uses for rows that belong to no input.
std::string Trim(std::string s) {
  // Taking unsigned char matters, because std::isspace is undefined for the negative values a
  // plain char can hold.
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  // The size check keeps a single backquote from being taken for both the opening and the closing
  // one.
  if (s.size() >= 2 && s.front() == '`' && s.back() == '`') {
    s = s.substr(1, s.size() - 2);
  }
  return s;
}

// The body rows of the first table after the heading line, cells trimmed and
// unquoted; empty when the heading or its table is missing.
std::vector<DocRow> Table(const std::string& heading) {
  // If the document cannot be opened, both loops end at once and the result is empty, the same as
  // for a missing heading.
  std::ifstream in(TESSALOOM_PROTOCOL_DOC);
  std::string line;
  bool found = false;
  while (!found && std::getline(in, line)) {
    // The whole line must match, so even a trailing space in the document hides the table.
    found = line == heading;
  }
  std::vector<DocRow> rows;
  std::size_t lines = 0;
  while (std::getline(in, line)) {
    // rfind with position 0 tests only the start of the line. Text between the heading and its
    // table is skipped, but once table lines have been seen any other line ends it, and a further
    // heading ends the search even before that.
    if (line.rfind('|', 0) != 0) {
      if (lines > 0 || line.rfind('#', 0) == 0) {
        break;
      }
      continue;
    }
    // The header and the line under it.
    if (++lines <= 2) {
      continue;
    }
    Cells cells;
    // Dropping the leading bar avoids an empty first cell. The closing bar adds none, as getline
    // has nothing left after it: "| a | |" gives "a" and an empty cell.
    std::stringstream fields(line.substr(1));
    std::string cell;
    while (std::getline(fields, cell, '|')) {
      cells.push_back(Trim(cell));
    }
    rows.push_back({cells, rows.size()});
  }
  return rows;
}

// Reads hex numbers separated by white space, so "90 FF" becomes two bytes. Reading stops at the
// first word that is not hex, and a number above FF keeps only its low byte; callers that need a
// fixed length check the size.
std::string Bytes(const std::string& hex) {
  std::stringstream in(hex);
  std::string out;
  unsigned value = 0;
  while (in >> std::hex >> value) {
    out += static_cast<char>(value);
  }
  return out;
}

// Test names allow only letters, digits and underscores and must differ. The row number keeps them
// apart when first cells are alike: "90 FF" in the second row becomes Row2_90FF.
std::string RowName(const ::testing::TestParamInfo<DocRow>& info) {
  std::string name;
  for (char c : info.param.Cell.at(0)) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    }
  }
  return "Row" + std::to_string(info.param.Index + 1) + "_" + name;
}

class ProtocolDoc : public LinkTest {
protected:
  // Receives one frame on the connected link.
  void ReceiveFrame(const std::string& frame) {
    ConnectOk();
    // Time has to run while connecting, for the greeting's waits. It is stopped afterwards so that
    // idle reads cannot use up the silence limit while the frame is read.
    port.StopDrivingClock();
    Receive(frame);
  }
};

// ValuesIn over an empty table yields no row tests, so a renamed heading would take its checks
// away. Here the failure names the heading.
TEST(ProtocolDocTables, EveryTableIsThere) {
  for (const char* heading : {"## Line and timing", "## Greeting and answer", "## Host to box",
                              "## Box to host: the sensor frame", "### Status and step",
                              "### Checksum", "### Value pairs", "## Codes"}) {
    EXPECT_FALSE(Table(heading).empty()) << heading << " has no table in " TESSALOOM_PROTOCOL_DOC;
  }
}

TEST_F(ProtocolDoc, LineAndTiming) {
  std::map<std::string, std::uint32_t> value;
  for (const DocRow& row : Table("## Line and timing")) {
    ASSERT_EQ(row.Cell.size(), 2u);
    const std::string& v = row.Cell[1];
    // "none" stands for the parity code 0. Any other text that is not a number makes stoul throw,
    // which fails the test.
    value[row.Cell[0]] = v == "none" ? 0 : static_cast<std::uint32_t>(std::stoul(v));
  }
  const std::set<std::string> known = {"Baud rate",           "Data bits",         "Parity",
                                       "Stop bits",           "Greeting attempts", "Attempt time",
                                       "Keep-alive interval", "Silence limit"};
  for (const auto& [name, v] : value) {
    EXPECT_TRUE(known.count(name)) << "a row the test does not check: " << name;
  }
  // Together with the loop above this proves that the names are exactly the known ones. It must
  // stop the test, because value[...] below would quietly add a zero for a missing row.
  ASSERT_EQ(value.size(), known.size());

  // A silent box: every attempt is written and waited out.
  const std::uint32_t start = clock.Peek();
  link->Connect();
  ASSERT_FALSE(link->Connected());
  EXPECT_EQ(std::count(port.Writes.begin(), port.Writes.end(), kGreeting),
            static_cast<std::ptrdiff_t>(value["Greeting attempts"]));
  // The fake clock moves only as the link reads, so the elapsed time must be exactly the attempts
  // times the time of one, with no pause between them.
  EXPECT_EQ(clock.Peek() - start, value["Greeting attempts"] * value["Attempt time"]);
  ASSERT_FALSE(port.Waits.empty());
  // The first wait asks for the whole attempt time at once.
  EXPECT_EQ(port.Waits.front(), value["Attempt time"]);

  ConnectOk();
  EXPECT_EQ(port.AppliedSettings.BaudRate, value["Baud rate"]);
  EXPECT_EQ(port.AppliedSettings.ByteSize, value["Data bits"]);
  EXPECT_EQ(port.AppliedSettings.Parity, value["Parity"]);
  EXPECT_EQ(value["Stop bits"], 1u);
  EXPECT_EQ(port.AppliedSettings.StopBits, 0) << "the code for one stop bit";
  EXPECT_EQ(KeepAliveTimer().Interval(), value["Keep-alive interval"]);

  // With the clock still driven, the idle read of a poll would add a millisecond and blur the
  // exact limit tested next.
  port.StopDrivingClock();
  clock.Advance(value["Silence limit"]);
  PollTimer().Fire();
  EXPECT_TRUE(link->Connected()) << "the limit itself is not yet lost";
  clock.Advance(1);
  PollTimer().Fire();
  EXPECT_FALSE(link->Connected());
}

class Answers : public ProtocolDoc, public ::testing::WithParamInterface<DocRow> {};

TEST_P(Answers, BoxThatAnswersSoIsConnectedOrNot) {
  const Cells& cell = GetParam().Cell;
  ASSERT_EQ(cell.size(), 2u);
  ASSERT_TRUE(cell[1] == "yes" || cell[1] == "no") << cell[1];
  // The word "nothing" marks a silent box. Other answers are fed before Connect, which does all
  // its waiting within the call.
  if (cell[0] != "nothing") {
    port.Feed(Bytes(cell[0]));
  }
  link->Connect();
  EXPECT_EQ(link->Connected(), cell[1] == "yes");
  EXPECT_EQ(std::count(port.Writes.begin(), port.Writes.end(), kGreeting),
            link->Connected() ? 1 : 5)
      << "answered at the first attempt, or greeted five times";
}

INSTANTIATE_TEST_SUITE_P(Doc, Answers, ::testing::ValuesIn(Table("## Greeting and answer")),
                         RowName);

class HostToBox : public ProtocolDoc, public ::testing::WithParamInterface<DocRow> {};

// The first cell is a call written as in code. "SetPower(0x01, 4)" is split into the name SetPower
// and the arguments 1 and 4, and the matching method is then called on a connected link.
TEST_P(HostToBox, CallWritesTheBytesOfItsRow) {
  const Cells& cell = GetParam().Cell;
  ASSERT_EQ(cell.size(), 3u);
  const std::string& call = cell[0];
  const auto open = call.find('(');
  ASSERT_NE(open, std::string::npos);
  ASSERT_EQ(call.back(), ')');
  const std::string name = call.substr(0, open);
  std::vector<std::uint8_t> args;
  // Takes what lies between the parentheses: with the opening one at 8 in a text of 17, seven
  // characters from 9 on, "0x01, 4". Empty parentheses give no arguments.
  std::stringstream list(call.substr(open + 1, call.size() - open - 2));
  std::string arg;
  while (std::getline(list, arg, ',')) {
    // Base 0 lets the document write 0x01 or 1 alike, though a leading 0 alone would mean octal.
    args.push_back(static_cast<std::uint8_t>(std::stoul(Trim(arg), nullptr, 0)));
  }
  // Guards the indexing of args below. With a wrong count it records the failure and returns
  // false, so the chain runs on to its final branch instead of reading a missing argument.
  const auto arity = [&](std::size_t n) {
    EXPECT_EQ(args.size(), n) << call;
    return args.size() == n;
  };

  ConnectOk();
  if (name == "Connect" && arity(0)) {
    // ConnectOk has already connected, and Connect on a connected link does nothing. Clear then
    // removes the off bytes that Disconnect wrote.
    link->Disconnect();
    Clear();
    port.Feed("$$$");
    link->Connect();
    ASSERT_FALSE(port.Writes.empty());
    // Keeps the first write, the greeting, as the one to compare with the row.
    port.Writes.resize(1);
  } else if (name == "KeepAliveTick" && arity(0)) {
    KeepAliveTimer().Fire();
  } else if (name == "Disconnect" && arity(0)) {
    link->Disconnect();
  } else if (name == "OutputsOff" && arity(1)) {
    link->OutputsOff(args[0]);
  } else if (name == "OutputsOn" && arity(1)) {
    link->OutputsOn(args[0]);
  } else if (name == "SetDirections" && arity(2)) {
    link->SetDirections(args[0], args[1]);
  } else if (name == "SetDirection" && arity(2)) {
    link->SetDirection(args[0], args[1]);
  } else if (name == "SetPower" && arity(2)) {
    link->SetPower(args[0], args[1]);
  } else {
    FAIL() << "a call the test does not know: " << call;
  }
  if (cell[1] == "none") {
    EXPECT_TRUE(port.Writes.empty());
  } else {
    // Comparing the whole list demands a single write holding all the bytes, not the same bytes
    // spread over several.
    EXPECT_EQ(port.Writes, std::vector<std::string>{Bytes(cell[1])});
  }
}

INSTANTIATE_TEST_SUITE_P(Doc, HostToBox, ::testing::ValuesIn(Table("## Host to box")), RowName);

// A frame of zeros with status 00, the given bytes set, and its checksum.
std::string FrameWith(const std::map<int, std::uint8_t>& bytes) {
  std::string frame(19, '\0');
  for (const auto& [offset, value] : bytes) {
    frame[offset] = static_cast<char>(value);
  }
  // Must come after the bytes are set, since the checksum covers them.
  SealFrame(frame);
  return frame;
}

TEST(ProtocolDocTables, FrameLayoutNamesEveryOffsetOnceAndEveryInputOnce) {
  std::vector<int> offsets;
  std::set<int> inputs;
  for (const DocRow& row : Table("## Box to host: the sensor frame")) {
    ASSERT_EQ(row.Cell.size(), 3u);
    std::stringstream list(row.Cell[0]);
    std::string offset;
    while (std::getline(list, offset, ',')) {
      offsets.push_back(std::stoi(offset));
    }
    // Rows without an input, such as those of status and checksum, leave this cell blank.
    if (!row.Cell[2].empty()) {
      EXPECT_TRUE(inputs.insert(std::stoi(row.Cell[2])).second) << "input " << row.Cell[2];
    }
  }
  std::vector<int> all(19);
  std::iota(all.begin(), all.end(), 0);
  // Comparing lists rather than sets also catches a repeated offset or one out of order; the rows
  // must run from 0 to 18.
  EXPECT_EQ(offsets, all);
  EXPECT_EQ(inputs, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

class FrameLayout : public ProtocolDoc, public ::testing::WithParamInterface<DocRow> {};

TEST_P(FrameLayout, PairAtItsOffsetsIsDecodedForItsInput) {
  const Cells& cell = GetParam().Cell;
  ASSERT_EQ(cell.size(), 3u);
  const int offset = std::stoi(cell[0]);
  const int input = std::stoi(cell[2]);
  // The cell must name two neighbouring offsets in exactly this form, such as "14, 15", because
  // only the first was parsed above.
  EXPECT_EQ(std::to_string(offset) + ", " + std::to_string(offset + 1), cell[0]);
  ReceiveFrame(FrameWith({{offset, 0x40}, {offset + 1, 0xC0}}));
  ASSERT_EQ(data, 1);
  for (int i = 0; i < 8; ++i) {
    // 0x40 * 4 is 256, and the top two bits of C0 add 3, giving 259. The other inputs must stay 0,
    // which shows that the pair reaches no input but its own.
    EXPECT_EQ(link->SensorValue()[i], i == input ? 0x40 * 4 + 3 : 0) << "input " << i;
  }
}

// The rows of value pairs; the others are checked above.
std::vector<DocRow> PairRows() {
  std::vector<DocRow> rows = Table("## Box to host: the sensor frame");
  // The size is tested first so that a short row is not read past its end. Such rows are left out
  // here without a word and fail in the layout test instead, since this runs while tests are being
  // registered.
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [](const DocRow& r) { return r.Cell.size() < 3 || r.Cell[2].empty(); }),
             rows.end());
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Doc, FrameLayout, ::testing::ValuesIn(PairRows()), RowName);

class StatusAndStep : public ProtocolDoc, public ::testing::WithParamInterface<DocRow> {};

TEST_P(StatusAndStep, FirstTwoBytesDecideTheWindow) {
  const Cells& cell = GetParam().Cell;
  ASSERT_EQ(cell.size(), 3u);
  const std::string head = Bytes(cell[0] + " " + cell[1]);
  ASSERT_EQ(head.size(), 2u);
  ReceiveFrame(FrameWith(
      {{0, static_cast<std::uint8_t>(head[0])}, {1, static_cast<std::uint8_t>(head[1])}}));
  if (cell[2] == "out of step") {
    EXPECT_EQ(data, 0);
    EXPECT_EQ(errors, std::vector<std::uint8_t>{ecSync});
    // Of 19 bytes 18 remain, too few for another frame, so the link can raise just the one error
    // before more arrives.
    EXPECT_EQ(link->RxBuffer().size(), 18u) << "only the first byte is dropped";
    return;
  }
  ASSERT_TRUE(cell[2] == "frame, stop bit clear" || cell[2] == "frame, stop bit set") << cell[2];
  const bool stop = cell[2] == "frame, stop bit set";
  EXPECT_EQ(data, 1);
  EXPECT_EQ(link->StopBit(), stop);
  // A set stop bit does not spoil the frame: its data is delivered and ecStopped is raised as
  // well.
  EXPECT_EQ(errors, stop ? std::vector<std::uint8_t>{ecStopped} : std::vector<std::uint8_t>{});
}

INSTANTIATE_TEST_SUITE_P(Doc, StatusAndStep, ::testing::ValuesIn(Table("### Status and step")),
                         RowName);

class Checksum : public ProtocolDoc, public ::testing::WithParamInterface<DocRow> {};

TEST_P(Checksum, FrameIsGoodOnlyWhenItsBytesSumToFF) {
  const Cells& cell = GetParam().Cell;
  ASSERT_EQ(cell.size(), 2u);
  const std::string frame = Bytes(cell[0]);
  ASSERT_EQ(frame.size(), 19u);
  ReceiveFrame(frame);
  if (cell[1] == "good") {
    EXPECT_EQ(data, 1);
    // Counts only checksum errors, because a good frame with the stop bit set still raises
    // ecStopped.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), ecChecksum), 0);
  } else {
    ASSERT_EQ(cell[1], "checksum error");
    EXPECT_EQ(data, 0);
    EXPECT_EQ(errors, std::vector<std::uint8_t>{ecChecksum});
    // Unlike a frame out of step, which loses one byte, a bad checksum gives up the whole frame.
    EXPECT_TRUE(link->RxBuffer().empty()) << "all 19 bytes are dropped";
  }
}

INSTANTIATE_TEST_SUITE_P(Doc, Checksum, ::testing::ValuesIn(Table("### Checksum")), RowName);

class ValuePairs : public ProtocolDoc, public ::testing::WithParamInterface<DocRow> {};

// The columns are the two bytes of the pair, the sensor value, the flag as yes or no, the rotation
// count and the rotation phase, all decoded from the same pair.
TEST_P(ValuePairs, PairDecodesToItsRow) {
  const Cells& cell = GetParam().Cell;
  ASSERT_EQ(cell.size(), 6u);
  // The space between the cells is needed: "40C0" would be read as one number and cut to a single
  // byte.
  const std::string pair = Bytes(cell[0] + " " + cell[1]);
  ASSERT_EQ(pair.size(), 2u);
  ASSERT_TRUE(cell[3] == "yes" || cell[3] == "no") << cell[3];
  // On input 0, at offsets 14 and 15.
  ReceiveFrame(
      MakeFrame(0x00, 0, {static_cast<std::uint8_t>(pair[0]), static_cast<std::uint8_t>(pair[1])}));
  ASSERT_EQ(data, 1);
  EXPECT_EQ(link->SensorValue()[0], std::stoi(cell[2]));
  EXPECT_EQ(link->SensorFlag()[0], cell[3] == "yes");
  EXPECT_EQ(link->RotationCount()[0], std::stoi(cell[4]));
  EXPECT_EQ(link->RotationPhase()[0], std::stoi(cell[5]));
}

INSTANTIATE_TEST_SUITE_P(Doc, ValuePairs, ::testing::ValuesIn(Table("### Value pairs")), RowName);

TEST(ProtocolDocTables, CodesAreTheLinksCodesAndTexts) {
  const std::map<std::string, std::uint8_t> names = {
      {"ecOpen", ecOpen},         {"ecNoContact", ecNoContact}, {"ecSend", ecSend},
      {"ecChecksum", ecChecksum}, {"ecSync", ecSync},           {"ecStopped", ecStopped}};
  const auto rows = Table("## Codes");
  // With equal sizes and each code equal to its row's index, the table must list all codes in
  // order from 0, with none left out or repeated.
  ASSERT_EQ(rows.size(), ErrorTexts.size());
  for (const DocRow& row : rows) {
    SCOPED_TRACE(row.Cell.at(0));
    ASSERT_EQ(row.Cell.size(), 4u);
    const auto code = static_cast<std::size_t>(std::stoul(row.Cell[0]));
    EXPECT_EQ(code, row.Index);
    // Stops at an unknown name, since at() in the next check would throw.
    ASSERT_TRUE(names.count(row.Cell[1])) << row.Cell[1];
    EXPECT_EQ(names.at(row.Cell[1]), code);
    // Must hold before ErrorTexts is indexed with a number taken from the document.
    ASSERT_LT(code, ErrorTexts.size());
    EXPECT_EQ(row.Cell[2], ErrorTexts[code]);
  }
}

} // namespace
