#pragma once

// Paths that name something other than a terminal, for every suite that
// opens ports: each is made under the test's own directory where it needs a
// file there, and says whether the port's Open takes it.

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/stat.h>

struct TNotATerminalCase {
  const char* Name;
  std::string (*Make)(const std::filesystem::path& root);
  // Opened, it must still refuse its settings, reads and writes.
  bool Opens;
  // A device other processes open too: one of them may hold its lock at the
  // same moment, so an open may fail now and then.
  bool Shared;
};

inline const TNotATerminalCase kNotATerminals[] = {
    {"RegularFile",
     [](const std::filesystem::path& root) {
       const std::filesystem::path file = root / "file";
       std::ofstream{file};
       return file.string();
     },
     true, false},
    {"Fifo",
     [](const std::filesystem::path& root) {
       const std::filesystem::path fifo = root / "fifo";
       mkfifo(fifo.c_str(), 0600);
       return fifo.string();
     },
     true, false},
    {"Directory", [](const std::filesystem::path& root) { return root.string(); }, false, false},
    {"MissingPath", [](const std::filesystem::path& root) { return (root / "missing").string(); },
     false, false},
    {"DevNull", [](const std::filesystem::path&) { return std::string("/dev/null"); }, true, true},
};

inline void PrintTo(const TNotATerminalCase& c, std::ostream* out) {
  *out << c.Name;
}

// The text the link shows when it meets the path.
inline const char* NotATerminalMessage(const TNotATerminalCase& c) {
  return c.Opens ? "Can't get initial com port parameters" : "Can't create serial port handle";
}
