/*
 * Puts a termios structure into the raw form the serial line needs, and checks whether one is in
 * that form. Both directions walk the same table of masks and values, so a setting added there is
 * applied and checked alike. Speed and frame vary by call and are handled beside the table.
 */
#include "LineProfile.h"

#include "TermiosSettings.h"

namespace {

constexpr TTermiosWord In = TTermiosWord::Input;
constexpr TTermiosWord Out = TTermiosWord::Output;
constexpr TTermiosWord Ctl = TTermiosWord::Control;
constexpr TTermiosWord Loc = TTermiosWord::Local;

// The box's answer ends in "$", not in a newline, and its frames are binary.
constexpr TLineProfileField Fields[] = {
    {"no hardware flow control", Ctl, CRTSCTS, 0},
    {"modem lines ignored", Ctl, CLOCAL, CLOCAL},
    {"receiver on", Ctl, CREAD, CREAD},
    {"no mark or space parity", Ctl, CMSPAR, 0},
    {"no software flow control", In, IXON | IXOFF | IXANY, 0},
    {"no break handling", In, IGNBRK | BRKINT, 0},
    {"no parity checking or marking", In, INPCK | PARMRK, 0},
    {"eight bits in", In, ISTRIP, 0},
    {"no line-end or case translation in", In, INLCR | IGNCR | ICRNL | IUCLC, 0},
    {"no output processing", Out, OPOST, 0},
    {"no line editing", Loc, ICANON, 0},
    {"no echo", Loc, ECHO | ECHOE | ECHOK | ECHONL, 0},
    {"no signal characters", Loc, ISIG, 0},
    {"no extended input characters", Loc, IEXTEN, 0},
};

} // namespace

std::span<const TLineProfileField> LineProfile() {
  return Fields;
}

tcflag_t& TermiosWord(struct termios& t, TTermiosWord word) {
  switch (word) {
  case TTermiosWord::Input:
    return t.c_iflag;
  case TTermiosWord::Output:
    return t.c_oflag;
  case TTermiosWord::Control:
    return t.c_cflag;
  default:
    return t.c_lflag;
  }
}

tcflag_t TermiosWord(const struct termios& t, TTermiosWord word) {
  // The cast lets both overloads share one switch; the word is only read and returned by value.
  return TermiosWord(const_cast<struct termios&>(t), word);
}

void ApplyLineProfile(struct termios& t, speed_t speed, tcflag_t frame) {
  for (const TLineProfileField& field : Fields) {
    tcflag_t& flags = TermiosWord(t, field.Word);
    // Bits outside the mask keep their state. CLOCAL as both mask and value sets that bit, while
    // CRTSCTS with value 0 clears it.
    flags = (flags & ~field.Mask) | field.Value;
  }
  // The frame must lie within TermiosFrameMask: a bit outside it would be set here, yet
  // LineProfileMismatch would then report a mismatch every time.
  t.c_cflag = (t.c_cflag & ~TermiosFrameMask) | frame;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
}

// Returns the name of the first difference found, speeds before frame before table rows, or null
// when everything agrees.
const char* LineProfileMismatch(const struct termios& t, speed_t speed, tcflag_t frame) {
  if (cfgetospeed(&t) != speed)
    return "output speed";
  if (cfgetispeed(&t) != speed)
    return "input speed";
  if ((t.c_cflag & TermiosFrameMask) != frame)
    return "data bits, parity and stop bits";
  for (const TLineProfileField& field : Fields)
    if ((TermiosWord(t, field.Word) & field.Mask) != field.Value)
      return field.Name;
  return nullptr;
}
