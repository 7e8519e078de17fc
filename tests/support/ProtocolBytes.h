#pragma once

// The box's protocol as the tests write it, byte for byte, apart from the
// product's own constants, so that a fault in those shows.

#include <string>

// What the host sends to wake the box: "p", a NUL, then the greeting's text.
inline const std::string kGreetingText = "###Do you byte, when I knock?$$$";
inline const std::string kGreeting = std::string("p\0", 2) + kGreetingText;
// What an awake box answers: the text, then its three dollar signs.
inline const std::string kAnswerText = "###Knock knock, box is awake!";
inline const std::string kAnswer = kAnswerText + "$$$";
