#pragma once

// Each command of tessaloom-ctl with the bytes it sends after the start-up
// commands and the lines the simulated box logs for them. The session test
// checks the bytes on a fake port, the program test the lines of the box.

#include <string>
#include <vector>

struct TCommandCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Bytes;            // as Hex() writes them
  std::vector<std::string> Log; // the box's lines, without their time stamps
};

inline const std::vector<TCommandCase> CommandCases = {
    {"On", {"on", "A"}, "91 01", {"A on"}},
    {"OnSeveral", {"on", "a", "C", "h"}, "91 85", {"A+C+H on"}},
    {"Off", {"off", "B", "D"}, "90 0A", {"B+D off"}},
    {"AllOff", {"alloff"}, "90 FF", {"all off"}},
    {"DirectionOne", {"dir", "A", "1"}, "93 01", {"A direction 1"}},
    {"DirectionZero", {"dir", "B", "E", "0"}, "94 12", {"B+E direction 0"}},
    {"DirectionWord", {"dir", "G", "right"}, "93 40", {"G direction 1"}},
    {"Right", {"right", "C"}, "93 04", {"C direction 1"}},
    {"Left", {"left", "D", "F"}, "94 28", {"D+F direction 0"}},
    {"Power", {"power", "C", "5"}, "B4 04", {"C power 5"}},
    {"PowerLowest", {"power", "H", "1"}, "B0 80", {"H power 1"}},
    {"PowerHighest", {"power", "A", "B", "8"}, "B7 03", {"A+B power 8"}},
    {"Start", {"start"}, "91 01 91 02 91 04 91 08 91 10", {"A on", "B on", "C on", "D on", "E on"}},
    {"Stop",
     {"stop"},
     "90 01 90 02 90 04 90 08 90 10",
     {"A off", "B off", "C off", "D off", "E off"}},
    {"InOrderAcrossAWait",
     {"on", "A", ";", "wait", "30", ";", "power", "A", "2", ";", "off", "A"},
     "91 01 B1 01 90 01",
     {"A on", "A power 2", "A off"}},
};

// What the window sends on connecting, and the box's lines for it.
inline const std::string StartupBytes = "48 B7 01 41 B5 02 4A B4 04 4B B3 08 44 B6 10";
inline const std::vector<std::string> StartupLog = {
    "A direction 0", "A power 8",     "B direction 1", "B power 6",     "C direction 0",
    "C power 5",     "D direction 0", "D power 4",     "E direction 1", "E power 7"};
