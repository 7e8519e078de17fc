// The Windows serial port against the Windows calls played by a fake: the
// failures Wine cannot produce, the settings, and the reader thread.

#include "FakeCommApi.h"
#include "PortFailureText.h"
#include "Win32SerialPort.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Drives TWin32SerialPort against FakeCommApi, which supplies the errors and incoming bytes and
// records what the port asked for. Failures to open or set up are rows of one table, run through a
// single parameterised test; the reading tests share a fixture that leaves the port ready. Setup
// runs in the order Open, GetSettings, SetSettings, SetReadsReturnAtOnce. Bytes reach the port
// through its reader thread, so the tests wait with a limit and gather text in loops rather than
// expect one read to return everything.
const TLineSettings Box{9600, 8, 0, 0};

// Each row sets one of the three errors and leaves the others 0, and so chooses the step that
// fails.
struct OpenCase {
  const char* Name;
  DWORD OpenError;
  DWORD GetStateError;
  DWORD SetStateError;
  TPortFault Fault;
  const char* Text; // the start of what a person reads
};

class OpenFailure : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenFailure, SaysWhyAndWhatToDo) {
  const OpenCase& c = GetParam();
  FakeCommApi api;
  api.OpenError = c.OpenError;
  api.GetStateError = c.GetStateError;
  api.SetStateError = c.SetStateError;
  TWin32SerialPort port(api);
  TLineSettings settings;
  // The chain stops at the first call that fails, so LastFailure below describes that step and not
  // a later one.
  const bool ok = port.Open("com7") && port.GetSettings(settings) && port.SetSettings(Box);
  ASSERT_FALSE(ok);
  // The path is upper-cased and given the device prefix, while the failure keeps the name as it
  // was typed, "com7".
  EXPECT_EQ(api.Path, "\\\\.\\COM7");
  const TPortFailure failure = port.LastFailure();
  EXPECT_EQ(failure.Fault, c.Fault);
  EXPECT_EQ(failure.Name, "com7");
  const std::string text = PortFailureText(failure);
  // With position 0, rfind can match only at the start, so this is a "starts with" check.
  EXPECT_EQ(text.rfind(c.Text, 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "a reason and a remedy: " << text;
  EXPECT_EQ(PortFailureLine(failure).find('\n'), std::string::npos);
}

// The last argument names each test after its row, so Name must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenFailure,
    ::testing::Values(OpenCase{"NoSuchPort", ERROR_FILE_NOT_FOUND, 0, 0, TPortFault::NoSuchDevice,
                               "com7: no such port.\n"},
                      // What Windows says of a COM port that another program has open.
                      OpenCase{"InUse", ERROR_ACCESS_DENIED, 0, 0, TPortFault::InUse,
                               "com7: in use by another program.\nClose that program"},
                      OpenCase{"NotSerial", 0, ERROR_INVALID_FUNCTION, 0, TPortFault::NotSerial,
                               "com7: not a serial port.\n"},
                      OpenCase{"SettingsRefused", 0, 0, ERROR_INVALID_PARAMETER,
                               TPortFault::SettingsRefused,
                               "com7: the device refused the line settings (9600 baud"},
                      OpenCase{"Other", ERROR_GEN_FAILURE, 0, 0, TPortFault::Other, "com7: "}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(OpenFailureText, OtherErrorsGiveTheSystemsWordsAndNumber) {
  TPortFailure failure{TPortFault::Other, ERROR_GEN_FAILURE, "COM7", "\\\\.\\COM7", {}, {}, {}};
  const std::string text = PortFailureText(failure);
  EXPECT_NE(text.find("(error 31).\n"), std::string::npos) << text;
  EXPECT_GT(text.size(), std::string("COM7: (error 31).").size()) << text;
}

TEST(OpenFailureText, APathTypedIsShownOnceAndAnUnusualNameWithItsPath) {
  TPortFailure failure{
      TPortFault::InUse, ERROR_ACCESS_DENIED, "\\\\.\\COM9", "\\\\.\\COM9", {}, {}, {}};
  EXPECT_EQ(PortFailureText(failure).rfind("\\\\.\\COM9: in use", 0), 0u);
  failure.Name = "CNCA0";
  failure.Path = "\\\\.\\CNCA0";
  EXPECT_EQ(PortFailureText(failure).rfind("CNCA0: in use", 0), 0u);
}

TEST(SerialPort, SettingsAreTheBoxsAndEveryOtherIsKept) {
  FakeCommApi api;
  TWin32SerialPort port(api);
  ASSERT_TRUE(port.Open("COM3"));
  TLineSettings read;
  ASSERT_TRUE(port.GetSettings(read));
  // The fake's starting values differ from Box in all four settings, so the checks after
  // SetSettings cannot pass on values left unchanged.
  EXPECT_EQ(read.BaudRate, static_cast<std::uint32_t>(CBR_19200));
  EXPECT_EQ(read.ByteSize, 7);
  EXPECT_EQ(read.Parity, EVENPARITY);
  EXPECT_EQ(read.StopBits, TWOSTOPBITS);
  ASSERT_TRUE(port.SetSettings(Box));
  const DCB& set = api.State;
  EXPECT_EQ(set.BaudRate, 9600u);
  EXPECT_EQ(set.ByteSize, 8);
  EXPECT_EQ(set.Parity, NOPARITY);
  EXPECT_EQ(set.StopBits, ONESTOPBIT);
  // Raw bytes: no flow control of either kind, and a line error does not
  // stop the reads until someone clears it.
  EXPECT_FALSE(set.fOutxCtsFlow);
  EXPECT_FALSE(set.fOutX);
  EXPECT_FALSE(set.fInX);
  EXPECT_FALSE(set.fAbortOnError);
  EXPECT_TRUE(set.fBinary);
  EXPECT_EQ(set.XonLim, 123) << "what the link does not set stays as read";
  EXPECT_EQ(set.XoffChar, 0x13);
}

// A port open, set and reading on its thread, as the link leaves it.
class Reading : public ::testing::Test {
protected:
  void SetUp() override { OpenAndSetUp(); }

  // `waiting` has reached the driver before the line is set up.
  void OpenAndSetUp(const std::string& waiting = {}) {
    // A failed ASSERT returns only from this helper, which must therefore return void; googletest
    // then skips the test body, because the failure happened during SetUp.
    ASSERT_TRUE(Port.Open("COM3"));
    TLineSettings settings;
    ASSERT_TRUE(Port.GetSettings(settings));
    if (!waiting.empty())
      Api.Arrive(waiting);
    ASSERT_TRUE(Port.SetSettings(Box));
    Port.SetReadsReturnAtOnce();
  }

  // Asked of the port on each call and not stored, so it is also right after a close and reopen.
  HANDLE Ready() const { return reinterpret_cast<HANDLE>(Port.Readiness().Value); }
  bool Signalled(DWORD ms = 0) const { return WaitForSingleObject(Ready(), ms) == WAIT_OBJECT_0; }

  std::string ReadAll() {
    std::string text;
    // Three bytes are fewer than the tests send, so the port has to hand out its data in parts and
    // keep the rest.
    std::uint8_t chunk[3];
    std::size_t got = 0;
    // Ends both on an empty port and on a failed one; a test that must tell them apart calls Read
    // itself.
    while (Port.Read(chunk, sizeof chunk, got) && got > 0)
      text.append(reinterpret_cast<const char*>(chunk), got);
    return text;
  }

  // Declared before Port, which refers to it: members are destroyed in reverse order, so the fake
  // outlives the port.
  FakeCommApi Api;
  TWin32SerialPort Port{Api};
};

// An idle line does not wake the reader time and again; a byte ends its
// wait at once, and Close ends it too.
TEST_F(Reading, AnIdleLineKeepsTheReaderAsleep) {
  const int before = Api.Reads;
  Sleep(300);
  EXPECT_LE(Api.Reads - before, 1);
  Api.Arrive("$");
  EXPECT_TRUE(Signalled(1000));
  const ULONGLONG start = GetTickCount64();
  Port.Close();
  EXPECT_LT(GetTickCount64() - start, 1000u);
}

TEST_F(Reading, BytesSignalTheHandleUntilAllAreRead) {
  EXPECT_EQ(Port.Readiness().Kind, TReadiness::TKind::Handle);
  EXPECT_FALSE(Signalled()) << "nothing has come";
  std::uint8_t byte = 0;
  // Starts at 7 so that the 0 expected below must have been written by Read.
  std::size_t got = 7;
  EXPECT_TRUE(Port.Read(&byte, 1, got)) << "nothing to read is no failure";
  EXPECT_EQ(got, 0u);

  Api.Arrive("$$$");
  // The explicit length is needed because the first byte is zero, which would otherwise end the
  // string at once.
  Api.Arrive(std::string("\x00\xFF\x80", 3));
  ASSERT_TRUE(Port.WaitReadable(5000));
  ASSERT_TRUE(Signalled(5000));
  // Both arrivals, in order, each byte once, in reads smaller than they are.
  std::string text;
  // ReadAll may run dry between the two arrivals, so each round waits up to 50 ms for more; 100
  // rounds give up after about 5 seconds.
  for (int i = 0; i < 100 && text.size() < 6; ++i) {
    text += ReadAll();
    Signalled(50);
  }
  EXPECT_EQ(text, std::string("$$$\x00\xFF\x80", 6));
  EXPECT_FALSE(Signalled()) << "read empty, the handle is reset";
}

// A box still streaming from an earlier connection has filled the driver
// before the link set the line up; those bytes would be read as the answer.
class ReadingAfterStaleBytes : public Reading {
protected:
  // Replaces the base SetUp, so the port is opened once, with these bytes arriving between
  // GetSettings and SetSettings.
  void SetUp() override { OpenAndSetUp("###stale$$$"); }
};

TEST_F(ReadingAfterStaleBytes, BytesFromBeforeTheSettingsAreDropped) {
  Api.Arrive("fresh");
  ASSERT_TRUE(Port.WaitReadable(5000));
  std::string text;
  for (int i = 0; i < 100 && text.size() < 5; ++i) {
    text += ReadAll();
    Port.WaitReadable(50);
  }
  // Stale bytes would come out ahead of "fresh", so even one left over breaks the equality.
  EXPECT_EQ(text, "fresh");
}

TEST_F(Reading, AFailedReadIsTheLineLostAfterTheBytesBeforeIt) {
  Api.Arrive("ab");
  Api.FailNextRead(ERROR_BROKEN_PIPE);
  ASSERT_TRUE(Signalled(5000));
  // The bytes that came first are still read.
  std::string text;
  std::uint8_t chunk[8];
  std::size_t got = 0;
  for (int i = 0; i < 100 && text.size() < 2; ++i) {
    // Read must keep succeeding until both bytes are out, even if the reader thread has already
    // met the error.
    ASSERT_TRUE(Port.Read(chunk, sizeof chunk, got));
    text.append(reinterpret_cast<const char*>(chunk), got);
    Signalled(50);
  }
  EXPECT_EQ(text, "ab");
  // The error may reach the port after the bytes do, so this polls for up to about a second; the
  // read after it shows that the failure lasts.
  for (int i = 0; i < 100 && Port.Read(chunk, sizeof chunk, got); ++i)
    Sleep(10);
  EXPECT_FALSE(Port.Read(chunk, sizeof chunk, got));
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(Signalled()) << "a lost line keeps waking its reader, who must close";
  EXPECT_FALSE(Port.WaitReadable(0));
  Port.Close();
  EXPECT_EQ(Port.Readiness().Kind, TReadiness::TKind::None);
}

TEST_F(Reading, AFailedWriteIsTheLineLost) {
  const std::uint8_t off[] = {0x90, 0xFF};
  EXPECT_EQ(Port.Write(off, 2), 2u);
  EXPECT_EQ(Api.Written, "\x90\xFF");
  Api.WriteError = ERROR_BAD_COMMAND; // a USB adapter pulled
  EXPECT_EQ(Port.Write(off, 2), 0u);
  std::uint8_t byte = 0;
  std::size_t got = 0;
  // No read has failed here: the failed write alone makes later reads fail and signals the handle.
  EXPECT_FALSE(Port.Read(&byte, 1, got));
  EXPECT_TRUE(Signalled());
}

TEST_F(Reading, CloseEndsAPendingReadAndReopenStartsClean) {
  // Left unread on purpose, so that Close has both data and a signal to discard.
  Api.Arrive("left over");
  ASSERT_TRUE(Signalled(5000));
  Port.Close();
  EXPECT_EQ(Api.Closes, 1);
  Port.Close();
  EXPECT_EQ(Api.Closes, 1) << "closing a closed port does nothing";
  std::uint8_t byte = 0;
  std::size_t got = 0;
  EXPECT_FALSE(Port.Read(&byte, 1, got));
  EXPECT_FALSE(Port.WaitReadable(1000)) << "a closed port returns at once";

  // Reopening repeats the fixture's whole sequence, since the port starts again from nothing.
  ASSERT_TRUE(Port.Open("COM3"));
  TLineSettings settings;
  ASSERT_TRUE(Port.GetSettings(settings));
  ASSERT_TRUE(Port.SetSettings(Box));
  Port.SetReadsReturnAtOnce();
  EXPECT_FALSE(Signalled()) << "nothing of the last connection is read";
  EXPECT_EQ(ReadAll(), "");
  Api.Arrive("new");
  ASSERT_TRUE(Port.WaitReadable(5000));
  EXPECT_EQ(ReadAll(), "new");
}

} // namespace
