/*
 * Builds the sentences for a failed or lost link. NoContactWords gives text of several lines that
 * mentions a button, while the functions named Line give a single line as long as their arguments
 * hold no newline. They only join strings and leave the showing to the caller.
 */
#include "ErrorWords.h"

#include "LD70909.h"

// Compares numbers, so a code's place in the enumeration decides: a new code numbered above ecSend
// is not for the user.
bool IsForTheUser(std::uint8_t code) {
  return code <= ecSend;
}

// contactMade tells a link that fell silent from one that never answered; only the latter
// questions the choice of port.
std::string NoContactWords(bool contactMade, const std::string& port) {
  return contactMade ? "Nothing received from " + port +
                           " for more than a second.\nIs the cable still in and the box "
                           "switched on? Press \"Connect\" to try again."
                     : "No answer to five greetings on " + port +
                           ".\nIs the box switched on and the cable in? Is " + port +
                           " the port the box is on?";
}

std::string OpenFailedLine(const std::string& label, const std::string& linkMessage,
                           const std::string& reason) {
  // The port's reason names the port and the device itself.
  return reason.empty() ? "could not open serial port " + label + ": " + linkMessage +
                              "; check the name given with --port"
                        : "could not open serial port: " + reason;
}

std::string NoAnswerLine(const std::string& label, const std::string& hint) {
  // A hint is set off by one space; an empty one, as NoAnswerHint gives on Windows, leaves no
  // trailing space.
  return "no answer from the box on " + label +
         " to five greetings; is it plugged in and switched on?" + (hint.empty() ? "" : " " + hint);
}

std::string GreetingShortLine(const std::string& label) {
  return "Send error: the greeting went out short on " + label;
}

std::string LostContactLine(const std::string& label) {
  return "lost contact with the box on " + label + ": nothing received for more than a second";
}

std::string CommandNotWrittenLine(const std::string& label) {
  return "Send error: a command could not be written to " + label;
}
