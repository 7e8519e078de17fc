/*
 * Turns a TPortFailure into advice for a person. The fault picks the sentence, Tried says which
 * port was meant, and for a port that is missing or not serial the present ones are read from the
 * registry at that moment. A newline parts what happened from what to do; the one-line form is
 * made from the same text, so the two cannot drift apart.
 */
#include "PortFailureText.h"

#include "CommApi.h"
#include "PortNames.h"
#include "ShownText.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts keep a negative char out of toupper, where it would be undefined behaviour.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// "COM5", or "CNCA0 (\\.\CNCA0)"... only where the path says more than the
// name: \\.\COM5 for COM5 goes without saying.
std::string Tried(const TPortFailure& failure) {
  // With only one of the two known, that one is shown alone.
  if (failure.Name.empty() || failure.Path.empty())
    return ShownText(failure.Path.empty() ? failure.Name : failure.Path);
  // The comparison ignores case because LookUpPort capitalises the prefix: "com5" has the path
  // \\.\COM5, and still shows as just "com5".
  if (failure.Name == failure.Path || SameText("\\\\.\\" + failure.Name, failure.Path))
    return ShownText(failure.Name);
  return ShownText(failure.Name) + " (" + ShownText(failure.Path) + ")";
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

std::string PresentPorts() {
  const std::vector<TRegistryPort> ports = RegistryPorts();
  if (ports.empty())
    return "No serial port is present on this machine: plug the adapter in and check its cable; "
           "Device Manager lists the ports under \"Ports (COM & LPT)\".";
  std::string text = "Serial ports present: ";
  // The separator goes before each name but the first, giving "COM3, COM10".
  for (std::size_t i = 0; i < ports.size(); ++i)
    text += (i > 0 ? ", " : "") + ShownText(ports[i].Name);
  return text + ".";
}

} // namespace

std::string PortFailureText(const TPortFailure& failure) {
  switch (failure.Fault) {
  case TPortFault::None:
    return {};
  // LookUpPort gives BadName for an empty name too, which would otherwise show as a pair of empty
  // quotes.
  case TPortFault::BadName:
    if (failure.Name.empty())
      return "No port name was given.\nType or pick one, such as COM4.";
    return Quoted(ShownText(failure.Name)) +
           " is not a port name.\nType or pick one, such as COM4.";
  case TPortFault::NoSuchDevice:
    return Tried(failure) + ": no such port.\n" + PresentPorts();
  case TPortFault::PermissionDenied:
    return Tried(failure) +
           ": access denied.\nAsk the machine's administrator for access to the port.";
  case TPortFault::InUse:
    return Tried(failure) +
           ": in use by another program.\nClose that program (a terminal, the panel or another "
           "tessaloom-ctl), then connect again.";
  case TPortFault::NotSerial:
    return Tried(failure) + ": not a serial port.\n" + PresentPorts();
  case TPortFault::SettingsRefused:
    return Tried(failure) +
           ": the device refused the line settings (9600 baud, 8 data bits, no parity, 1 stop "
           "bit).\nIt may not be a serial port that the box can use; try another port or adapter.";
  // These have no advice of their own and share the text below, which relies on the system's words
  // for the error code.
  case TPortFault::DanglingAlias:
  case TPortFault::AliasNotADevice:
  case TPortFault::UnsafeAliasDir:
  case TPortFault::StaleAlias:
  case TPortFault::Other:
    break;
  }
  // Errno is an int that carries a Windows code; the cast gives back the DWORD that
  // TWin32SerialPort::Fail stored.
  return Tried(failure) + ": " + SystemErrorText(static_cast<DWORD>(failure.Errno)) +
         ".\nCheck the adapter and its cable, then connect again.";
}

std::string PortFailureLine(const TPortFailure& failure) {
  // Each newline becomes one space, so the sentences stay apart.
  std::string line = PortFailureText(failure);
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}
