#pragma once

#include "SerialPort.h"

#include <span>
#include <windows.h>

// Every DCB setting the link relies on, owned whole: a COM port keeps its
// state from one opener to the next, so whatever an earlier program left
// (a handshake, XON/XOFF, 7E2 at 2400 baud) must be undone.

// One field: Get must read Value.
struct TDcbProfileField {
  const char* Name;
  DWORD (*Get)(const DCB&);
  void (*Set)(DCB&, DWORD);
  DWORD Value;
};

// The fields besides the speed and the frame, which come from the settings.
std::span<const TDcbProfileField> DcbProfile();

// Puts the profile and the settings into state, leaving every other field
// (the XON/XOFF characters and limits, for one) as it is.
void ApplyDcbProfile(DCB& state, const TLineSettings& settings);

// The name of the first setting that state does not hold, or nullptr.
const char* DcbProfileMismatch(const DCB& state, const TLineSettings& settings);
