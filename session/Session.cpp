/*
 * Commands the outputs one at a time, A first, and returns mid-loop once goingOn() says no, so the
 * outputs before that point have already had their commands.
 */
#include "Session.h"

bool SendStartingOutputs(TLDInterface& link, const TGoingOn& goingOn) {
  for (const TStartingOutput& s : StartingOutputs) {
    link.SetDirection(s.Output, s.Direction);
    if (!goingOn()) {
      return false;
    }
    // SetDirection takes the output's number but SetPower a mask: output 3 becomes 0x08.
    link.SetPower(static_cast<std::uint8_t>(1u << s.Output), s.Power);
    if (!goingOn()) {
      return false;
    }
  }
  return true;
}

bool SwitchStartedOutputs(TLDInterface& link, bool on, const TGoingOn& goingOn) {
  for (std::uint8_t output = 0; output < StartedOutputs; ++output) {
    const auto mask = static_cast<std::uint8_t>(1u << output);
    if (on) {
      link.OutputsOn(mask);
    } else {
      link.OutputsOff(mask);
    }
    if (!goingOn()) {
      return false;
    }
  }
  return true;
}
