#pragma once

// Lines as an earlier program may have left them, one set of cases for every
// backend: each plays them in its own terms (termios, a DCB) and checks that
// the port owns every setting the link relies on and puts the line back as it
// found it.

enum TSpoil : unsigned {
  spHardwareFlow = 1u << 0, // RTS/CTS handshake
  spSevenEvenTwo = 1u << 1, // 7 data bits, even parity, 2 stop bits
  spBaud2400 = 1u << 2,
  spModemLines = 1u << 3,   // carrier and DSR obeyed (no CLOCAL)
  spSoftwareFlow = 1u << 4, // XON/XOFF
  spCooked = 1u << 5,       // line editing, echo, signals, CR/NL and output processing
  spMarking = 1u << 6,      // breaks and parity errors marked or acted on, mark parity
  spReceiverOff = 1u << 7,
  spEverything = (1u << 8) - 1,
};

struct TSpoiltLine {
  const char* Name;
  unsigned Spoils;
};

inline constexpr TSpoiltLine SpoiltLines[] = {
    {"HardwareFlowControl", spHardwareFlow},
    {"SevenEvenTwoStop", spSevenEvenTwo},
    {"Baud2400", spBaud2400},
    {"ModemLinesObeyed", spModemLines},
    {"SoftwareFlowControl", spSoftwareFlow},
    {"Cooked", spCooked},
    {"BreakAndParityMarking", spMarking},
    {"ReceiverOff", spReceiverOff},
    {"Everything", spEverything},
};
