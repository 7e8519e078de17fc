// Port names as a Windows user types them, and the ports Windows lists.

#include "PortNames.h"

#include "PortFailureText.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

struct NameCase {
  const char* Typed;
  const char* Path; // empty: not a port name
};

class PortName : public ::testing::TestWithParam<NameCase> {};

TEST_P(PortName, LeadsToItsDevice) {
  const TPortLookup lookup = LookUpPort(GetParam().Typed);
  EXPECT_EQ(lookup.Path, GetParam().Path);
  // An empty Path in the table means that the lookup must also report BadName; a name that is
  // accepted must carry no fault.
  EXPECT_EQ(lookup.Failure.Fault, *GetParam().Path ? TPortFault::None : TPortFault::BadName);
}

// A COM port loses the device prefix, while CNCA0 gains it. Blanks and lower case are put right on
// the way, and a name that is refused gives an empty string.
TEST(PortLabel, NamesACOMPortAsWindowsUsersKnowIt) {
  EXPECT_EQ(DevicePathForPort(" com5"), "COM5");
  EXPECT_EQ(DevicePathForPort("\\\\.\\com12"), "COM12");
  EXPECT_EQ(DevicePathForPort("CNCA0"), "\\\\.\\CNCA0");
  EXPECT_EQ(DevicePathForPort(".."), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortName,
    ::testing::Values(NameCase{"COM1", "\\\\.\\COM1"}, NameCase{"com256", "\\\\.\\COM256"},
                      NameCase{" Com5\t", "\\\\.\\COM5"},
                      // Not a COM number: passed on as the device name it may be.
                      NameCase{"COM0", "\\\\.\\COM0"}, NameCase{"COM257", "\\\\.\\COM257"},
                      NameCase{"CNCA0", "\\\\.\\CNCA0"}, NameCase{"\\\\.\\CNCA0", "\\\\.\\CNCA0"},
                      NameCase{"\\\\.\\COM12", "\\\\.\\COM12"}, NameCase{"", ""},
                      NameCase{"  ", ""}, NameCase{"..", ""}, NameCase{"\\\\.\\", ""},
                      NameCase{"C:\\ports\\com1", ""}, NameCase{"/dev/ttyS0", ""}));

// The test's own entries beside whatever the machine has.
class Registry : public ::testing::Test {
protected:
  void SetUp() override {
    // Opens the key if the machine already has it. A failure here ends SetUp, and the test body is
    // then not run.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &Key, nullptr),
              ERROR_SUCCESS);
    // Added out of order: sorted as text they would come as COM24, COM243, COM3, so only sorting
    // by number gives 3, 24, 243.
    Add("\\Device\\TessaloomTest243", "COM243");
    Add("\\Device\\TessaloomTest3", "COM3");
    Add("\\Device\\TessaloomTest24", "COM24");
  }
  void TearDown() override {
    // Only the test's own values go; the key stays, as it may hold the machine's ports.
    for (const char* name :
         {"\\Device\\TessaloomTest243", "\\Device\\TessaloomTest3", "\\Device\\TessaloomTest24"})
      RegDeleteValueA(Key, name);
    RegCloseKey(Key);
  }
  void Add(const char* device, const char* port) {
    // The size of a REG_SZ value counts the closing zero: 5 bytes for COM3.
    RegSetValueExA(Key, device, 0, REG_SZ, reinterpret_cast<const BYTE*>(port),
                   static_cast<DWORD>(strlen(port) + 1));
  }
  HKEY Key = nullptr;
};

TEST_F(Registry, PortsComeInNumberOrderAndTheSelectorGetsThoseAfterCom6) {
  std::vector<std::string> names;
  // The machine's ports may be listed too, so the comparison takes only the entries added in
  // SetUp.
  for (const TRegistryPort& port : RegistryPorts())
    if (port.Device.find("TessaloomTest") != std::string::npos)
      names.push_back(port.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"COM3", "COM24", "COM243"}));

  std::vector<std::string> offered;
  for (const TPortChoice& choice : PortChoices())
    if (choice.Details.find("TessaloomTest") != std::string::npos)
      offered.push_back(choice.Name + " " + choice.Details);
  EXPECT_EQ(offered,
            (std::vector<std::string>{"COM24 TessaloomTest24", "COM243 TessaloomTest243"}));

  const std::string text = PortFailureText(
      {TPortFault::NoSuchDevice, ERROR_FILE_NOT_FOUND, "COM9", "\\\\.\\COM9", {}, {}, {}});
  // Searching backwards from position 0 can match only at the start of the text.
  EXPECT_EQ(text.rfind("COM9: no such port.\nSerial ports present: ", 0), 0u) << text;
  // COM3 must have a comma after it because COM243 follows somewhere in the list; COM243 may be
  // the last, so it is looked for without one.
  EXPECT_NE(text.find("COM3, "), std::string::npos) << text;
  EXPECT_NE(text.find("COM243"), std::string::npos) << text;
}

} // namespace

#include "Console.h"

namespace {

TEST(Console, APipeFileOrNulTakesNoEscapes) {
  // Run by CTest, standard output is a pipe; then a file, then NUL, which
  // isatty takes for a terminal.
  EXPECT_FALSE(EnableConsoleEscapes());
  const struct {
    const char* Path;
    DWORD Disposition;
    DWORD Flags;
  } outputs[] = {{"\\\\.\\NUL", OPEN_EXISTING, 0},
                 {"tessaloom-console-test.txt", CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE}};
  for (const auto& output : outputs) {
    const HANDLE file = CreateFileA(output.Path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, output.Disposition, output.Flags, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << output.Path;
    const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    EXPECT_FALSE(EnableConsoleEscapes()) << output.Path;
    // The standard handle belongs to the whole process: it is put back before the file is closed,
    // or later output would go to a closed handle.
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    // This also removes the text file, which was opened to be deleted on close.
    CloseHandle(file);
  }
}

} // namespace
