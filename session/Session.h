#pragma once

// What a connection does for its user, whoever drives it (the window or
// tessaloom-ctl): the commands that start every connection, and Start/Stop
// of A to E. The caller keeps what is its own: how it shows them, when it
// asks for them.

#include "LD70909.h"
#include "StartingState.h"

#include <cstdint>
#include <functional>

// Whether the caller's connection still goes on after a command: a handler
// of the link's events, or a nested event loop it ran, may have ended the
// connection or dropped the link meanwhile. Asked after every command, and
// the link is not touched again once it says no.
using TGoingOn = std::function<bool()>;

// Gives A to E their starting direction and power, as every connection
// starts. False when goingOn() stopped it.
bool SendStartingOutputs(TLDInterface& link, const TGoingOn& goingOn);

// The outputs that Start and Stop switch together: A to E.
inline constexpr std::uint8_t StartedOutputs = 5;
// Start (on) or Stop (off): one command per output A to E, not one with the
// combined mask. False when goingOn() stopped it.
bool SwitchStartedOutputs(TLDInterface& link, bool on, const TGoingOn& goingOn);
