#pragma once

// What the user is told of the link's error codes, in the window's message
// boxes and on tessaloom-ctl's standard error. The titles are the link's
// ErrorTexts.

#include <cstdint>
#include <string>

// Opening the port, contact with the box and sending are for the user;
// framing, checksum and stop-bit reports are not, and only count.
bool IsForTheUser(std::uint8_t code);

// The window's lines under "No contact with the Lego Brick" about the port
// named `port`: contact lost once the box had answered, else no answer.
std::string NoContactWords(bool contactMade, const std::string& port);

// tessaloom-ctl's one-line reasons, about the port as named in messages
// (`label`, e.g. "COM4" (/dev/pts/3)).
// The port could not be opened: `reason` is the port's own account (naming
// it), and where that is empty the link's message stands in.
std::string OpenFailedLine(const std::string& label, const std::string& linkMessage,
                           const std::string& reason);
// No answer to the greetings; `hint` (may be empty) is said after it.
std::string NoAnswerLine(const std::string& label, const std::string& hint);
std::string GreetingShortLine(const std::string& label);
std::string LostContactLine(const std::string& label);
std::string CommandNotWrittenLine(const std::string& label);
