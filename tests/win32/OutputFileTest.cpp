/*
 * Takes a file through create, write and close and reads it back from the disk, then checks that a
 * failed create leaves the object closed with a reason in words. The files are real ones, so the
 * sharing rule and the error numbers are the system's own.
 */
#include "OutputFile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <windows.h>

// The recorder's file on Windows, against Wine's own files.
namespace {

std::string TempPath(const char* name) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  return std::string(dir) + name;
}

std::string Contents(const std::string& path) {
  // Binary, so that line ends are seen as the bytes on the disk.
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(OutputFile, EmptiesWritesWholeAndKeepsItsName) {
  const std::string path = TempPath("tessaloom-output-\xC3\xA9.csv"); // é, as UTF-8
  {
    std::ofstream old(std::filesystem::u8path(path), std::ios::binary);
    old << "an older, longer recording\r\n";
  }
  TOutputFile file;
  std::string why;
  ASSERT_TRUE(file.Create(path, why)) << why;
  ASSERT_TRUE(file.WriteAll("ms,value1\n", why)) << why;
  ASSERT_TRUE(file.WriteAll(std::string(3'000'000, 'x'), why)) << why;
  // Not removed from under the recording: Windows says it is in use.
  const std::wstring wide = std::filesystem::u8path(path).wstring();
  EXPECT_FALSE(DeleteFileW(wide.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  ASSERT_TRUE(file.Close(why)) << why;
  EXPECT_FALSE(file.IsOpen());
  const std::string written = Contents(path);
  EXPECT_EQ(written.substr(0, 10), "ms,value1\n");
  // 10 bytes of header and 3,000,000 of x; a line end written as CR LF would make it 3,000,011.
  EXPECT_EQ(written.size(), 10u + 3'000'000u);
  // Works only once Close has let go of the file, and clears it away.
  EXPECT_TRUE(DeleteFileW(wide.c_str()));
}

TEST(OutputFile, SaysWhyItCannotCreate) {
  TOutputFile file;
  std::string why;
  EXPECT_FALSE(file.Create(TempPath("no-such-folder\\recording.csv"), why));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_NE(why.find("(error 3)."), std::string::npos) << why; // ERROR_PATH_NOT_FOUND
  why.clear();
  // The byte 0xFF occurs in no valid UTF-8 text.
  EXPECT_FALSE(file.Create("\xFF\xFE", why));
  EXPECT_EQ(why, "the name is not valid UTF-8.");
}

} // namespace
