#pragma once

#include <string_view>

// Outputs off however the program ends. Once installed, the descriptor of
// the serial port that is open is kept here, and the command that switches
// every output off is written to it when the program ends without closing
// the port: from the handler of a crash signal (SIGSEGV, SIGBUS, SIGABRT,
// SIGFPE), which then lets the signal end the program as it would have, and
// at exit(), which Qt calls when the X display connection is lost. For the
// endings that run none of the program's code (kill -9, the out-of-memory
// killer, _exit, which Qt's Wayland plugin calls when the compositor goes),
// each port that opens gets a guardian (Guardian.h) that writes the command
// unless the port closes in order or one of the above has written it.
//
// Install once, early in main, before any thread starts; `command` must
// outlive the program (a literal).
void InstallEmergencyOff(std::string_view command);

// Called by the serial port as it opens and closes a device; the close waits
// (half a second at most) for the guardian to let go of the device.
void EmergencyPortOpened(int fd);
void EmergencyPortClosed(int fd);

// Writes the command to the open port, if any. Async-signal-safe.
void WriteEmergencyOff();
