#pragma once

#include "SerialPort.h"

#include <string>
#include <vector>

// For a person: what was tried, why it failed and what to do about it, as
// lines of their own (no trailing newline). Looks at the machine as it is
// now: the device's group and whether the user is in it, the serial ports
// that are present. Empty when there is no failure to tell.
std::string PortFailureText(const TPortFailure& failure);

// The same text on one line, for standard error.
std::string PortFailureLine(const TPortFailure& failure);

// A port name that a running program publishes in another runtime directory
// than RuntimeDir(): a box started in a desktop session, for a program run
// under su, sudo or ssh, where XDG_RUNTIME_DIR differs or is unset.
struct TPublishedPort {
  std::string Alias;      // the alias's path
  std::string Target;     // where it leads, e.g. /dev/pts/4
  std::string RuntimeDir; // the runtime directory it lies in
};
// Looks in /run/user/* and /tmp/tessaloom-* (those this user may read).
std::vector<TPublishedPort> PublishedElsewhere(const std::string& name);
// What to do about the first of them, on one line; empty when there is none.
std::string PublishedElsewhereText(const std::string& name);

// What to add when the box on this port never answered: where a simulator
// publishes the name where this program did not look, or nothing.
std::string NoAnswerHint(const std::string& name);
