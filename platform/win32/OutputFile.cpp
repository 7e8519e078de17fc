/*
 * Writes one file through CreateFileW, WriteFile and CloseHandle and turns each failure into a
 * sentence for the caller. Create has to succeed before WriteAll, and the handle it stores is what
 * the other methods work on. A failed WriteAll closes the file itself, so its caller has nothing
 * left to release.
 */
#include "OutputFile.h"

#include "CommApi.h"

#include <algorithm>
#include <windows.h>

namespace {

std::string Reason(DWORD error) {
  return SystemErrorText(error) + ".";
}

// Empty both for empty text and for text that is not valid UTF-8; Create tells the two apart by
// looking at the path again.
std::wstring Wide(const std::string& utf8) {
  // The first call only measures. Without MB_ERR_INVALID_CHARS, bad bytes would be replaced and a
  // file with another name created.
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0)
    return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), length);
  return wide;
}

} // namespace

TOutputFile::~TOutputFile() {
  // Nobody can be told of a failure here; a caller who needs to know calls Close first.
  std::string ignored;
  Close(ignored);
}

bool TOutputFile::Create(const std::string& path, std::string& why) {
  Close(why);
  const std::wstring wide = Wide(path);
  if (wide.empty()) {
    why = path.empty() ? Reason(ERROR_INVALID_NAME) : "the name is not valid UTF-8.";
    return false;
  }
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    why = Reason(GetLastError());
    return false;
  }
  FHandle = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

bool TOutputFile::WriteAll(const std::string& data, std::string& why,
                           const std::atomic<bool>* giveUp) {
  std::size_t done = 0;
  while (done < data.size()) {
    if (giveUp != nullptr && *giveUp) {
      why = "the file took nothing.";
      std::string ignored;
      Close(ignored);
      return false;
    }
    // Pieces of at most 1 MiB fit a DWORD and let giveUp be looked at in between: 2,500,000 bytes
    // go as 1,048,576 twice, then 402,848.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 20));
    DWORD written = 0;
    const bool wrote =
        WriteFile(reinterpret_cast<HANDLE>(FHandle), data.data() + done, chunk, &written, nullptr);
    // A call that succeeds but writes nothing counts as a failure, or the loop would never end.
    if (!wrote || written == 0) {
      // The reason is taken before Close, whose own system call could replace the last error.
      why = !wrote ? Reason(GetLastError()) : "nothing was written.";
      std::string ignored;
      Close(ignored);
      return false;
    }
    done += written;
  }
  return true;
}

bool TOutputFile::Close(std::string& why) {
  if (FHandle == Closed)
    return true;
  HANDLE handle = reinterpret_cast<HANDLE>(FHandle);
  // Marked closed before the call, so that a handle is not closed twice even when CloseHandle
  // fails.
  FHandle = Closed;
  if (CloseHandle(handle))
    return true;
  why = Reason(GetLastError());
  return false;
}
