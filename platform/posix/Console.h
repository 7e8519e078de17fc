#pragma once

// Standard output and the signals of a command-line program, under the names
// the Windows backend gives them.

// Programs are started from a POSIX shell here, where a ";" of its own must
// be escaped ("\;"), and have manual pages.
inline constexpr bool CommandPromptShell = false;

// Whether standard output is a terminal, which takes ANSI escape sequences
// (cursor moves, erase to the end of the line) as it is.
bool EnableConsoleEscapes();

// The errno for a failed write to standard output or error: here the one the
// C library set.
inline int WriteErrno(int error) {
  return error;
}

// A reader that has gone is a failed write, handled where it happens, not a
// signal that ends the program.
void IgnoreBrokenPipe();

// Ended with the status of one of SIGHUP, SIGINT, SIGTERM or SIGPIPE (128 + n):
// ends the program by that signal, so that a shell running it in a loop sees
// the Ctrl-C and stops as well. Returns for any other status.
void EndAsSignalled(int status);
