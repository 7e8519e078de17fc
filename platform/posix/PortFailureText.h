#pragma once

#include "SerialPort.h"

#include <string>
#include <sys/types.h>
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
// Another user's is named with its owner alone: it is not for this user to
// follow, and nothing in their directory is opened.
struct TPublishedPort {
  std::string Alias;      // the alias's path; empty for another user's
  std::string Target;     // where it leads, e.g. /dev/pts/4; empty for another user's
  std::string RuntimeDir; // the runtime directory it lies in; empty for another user's
  uid_t Owner = 0;        // whose runtime directory it is
};
// Looks in /run/user/*, /tmp/tessaloom-* and ${TMPDIR}/tessaloom-* (those
// this user may read), in directories private to their owner only; the
// user's own come first.
std::vector<TPublishedPort> PublishedElsewhere(const std::string& name);
// What to do about the first of them, on one line; empty when there is none.
std::string PublishedElsewhereText(const std::string& name);

// What to add when the box on this port never answered: where a simulator
// publishes the name where this program did not look, or nothing.
std::string NoAnswerHint(const std::string& name);
