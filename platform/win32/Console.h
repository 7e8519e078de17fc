#pragma once

// Makes the console that standard output writes to take ANSI escape
// sequences (cursor moves, erase to the end of the line), as Windows 10 and
// later do once asked. False where standard output is no console (a file, a
// pipe, NUL, which isatty counts as a terminal) or the console cannot.
bool EnableConsoleEscapes();

// The errno for a failed write to standard output or error, given the one the
// C library set: EPIPE where the reader has gone, which the C library calls
// EINVAL.
int WriteErrno(int error);
