/*
 * Keeps one table of line flags with the value each must have, and walks it both to fill in a DCB
 * and to check one, so a row added there is applied and verified alike. Speed and frame vary with
 * the settings and are handled outside the table.
 */
#include "DcbProfile.h"

namespace {

// A bit-field has no address to point to, so each row carries two lambdas; one use of the macro
// fills both Get and Set.
#define TESSALOOM_DCB_BIT(field)                                                                   \
  [](const DCB& s) -> DWORD { return s.field; }, [](DCB& s, DWORD v) { s.field = v; }

// Raw bytes: no flow control, no character that means anything, and a line
// error does not stop every later read until it is cleared.
const TDcbProfileField Fields[] = {
    {"binary", TESSALOOM_DCB_BIT(fBinary), TRUE},
    {"no CTS handshake", TESSALOOM_DCB_BIT(fOutxCtsFlow), FALSE},
    {"no DSR handshake", TESSALOOM_DCB_BIT(fOutxDsrFlow), FALSE},
    {"DTR on", TESSALOOM_DCB_BIT(fDtrControl), DTR_CONTROL_ENABLE},
    {"DSR ignored", TESSALOOM_DCB_BIT(fDsrSensitivity), FALSE},
    {"no XON/XOFF out", TESSALOOM_DCB_BIT(fOutX), FALSE},
    {"no XON/XOFF in", TESSALOOM_DCB_BIT(fInX), FALSE},
    {"no error character", TESSALOOM_DCB_BIT(fErrorChar), FALSE},
    {"null bytes kept", TESSALOOM_DCB_BIT(fNull), FALSE},
    {"RTS on", TESSALOOM_DCB_BIT(fRtsControl), RTS_CONTROL_ENABLE},
    {"reads go on after an error", TESSALOOM_DCB_BIT(fAbortOnError), FALSE},
};

#undef TESSALOOM_DCB_BIT

} // namespace

std::span<const TDcbProfileField> DcbProfile() {
  return Fields;
}

void ApplyDcbProfile(DCB& state, const TLineSettings& settings) {
  state.DCBlength = sizeof state;
  state.BaudRate = settings.BaudRate;
  state.ByteSize = settings.ByteSize;
  state.Parity = settings.Parity;
  state.StopBits = settings.StopBits;
  // Follows from the parity: 0 for 8N1, 1 for 7E2. DcbProfileMismatch expects the same.
  state.fParity = settings.Parity != NOPARITY;
  for (const TDcbProfileField& field : Fields)
    field.Set(state, field.Value);
}

// Speed is compared first, then the frame, then the table in order, so a DCB with both a wrong
// speed and DTR off yields "speed".
const char* DcbProfileMismatch(const DCB& state, const TLineSettings& settings) {
  if (state.BaudRate != settings.BaudRate)
    return "speed";
  if (state.ByteSize != settings.ByteSize || state.Parity != settings.Parity ||
      state.StopBits != settings.StopBits || state.fParity != (settings.Parity != NOPARITY))
    return "data bits, parity and stop bits";
  for (const TDcbProfileField& field : Fields)
    if (field.Get(state) != field.Value)
      return field.Name;
  return nullptr;
}
