#pragma once

#include <fcntl.h>

// Standard output and the signals of a command-line program, under the names
// the POSIX backend gives them.

// A descriptor that a started program does not inherit.
#ifndef O_CLOEXEC
#define O_CLOEXEC O_NOINHERIT
#endif

// Programs are started from the Command Prompt here, where ";" is a word of
// its own between spaces, and there are no manual pages.
inline constexpr bool CommandPromptShell = true;

// Makes the console that standard output writes to take ANSI escape
// sequences (cursor moves, erase to the end of the line), as Windows 10 and
// later do once asked. False where standard output is no console (a file, a
// pipe, NUL, which isatty counts as a terminal) or the console cannot.
bool EnableConsoleEscapes();

// The errno for a failed write to standard output or error, given the one the
// C library set: EPIPE where the reader has gone, which the C library calls
// EINVAL.
int WriteErrno(int error);

// Windows has no SIGPIPE: a reader that has gone is a failed write anyway.
inline void IgnoreBrokenPipe() {}

// The status is the exit code: 130 after Ctrl-C, as a shell reports it on
// Linux. There is no signal to end by.
inline void EndAsSignalled(int) {}
