#pragma once

#include <string_view>

// Outputs off however the program ends. Once installed, the handle of the
// serial port that is open is kept here, and the command that switches every
// output off is written to it when the program ends without closing the
// port: on a crash (an unhandled exception, abort()), on a console event that
// nothing else handles (Ctrl-C, Ctrl-Break, the console closed, log-off,
// shut-down), and at exit().
//
// Install once, early in main; `command` must outlive the program (a literal).
void InstallEmergencyOff(std::string_view command);

// Called by the serial port as it opens and closes a device (a HANDLE).
void EmergencyPortOpened(void* handle);
void EmergencyPortClosed(void* handle);

// Writes the command to the open port, if any, once; waits at most half a
// second for the device to take it. Safe from any thread.
void WriteEmergencyOff();
