#pragma once

// What a program without Qt adds to Platform.h on Windows: the event loop
// with its receive watch, and a command-line program's output and signals.

#include "Console.h"
#include "EventLoop.h"
#include "LoopReceiveWatch.h"
#include "Platform.h"
