#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Text from outside the program (a directory, process, device or USB name, a
// link's target, a line of a script) as it may be shown on a terminal or in a
// message box: every control character escaped, so that none can move the
// cursor, clear the screen, retitle the window or start a line of its own.
//  - C0 controls and DEL become \xNN ("\x1b" for ESC, "\x0a" for a newline).
//  - The C1 controls U+0080 to U+009F, which a UTF-8 terminal obeys as ESC
//    sequences, and the marks that reorder text (U+200E, U+200F, U+202A to
//    U+202E, U+2066 to U+2069) become \uNNNN.
//  - A byte that is not part of valid UTF-8 becomes \xNN.
// Everything else, backslashes included, is kept, so that a path reads as it
// is and escaping twice changes nothing.
inline std::string ShownText(std::string_view text) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  const auto escapeByte = [&shown](std::uint8_t byte) {
    shown += "\\x";
    shown += Hex[byte >> 4];
    shown += Hex[byte & 0xF];
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    if (lead < 0x20 || lead == 0x7F) {
      escapeByte(lead);
      ++at;
      continue;
    }
    if (lead < 0x80) {
      shown += static_cast<char>(lead);
      ++at;
      continue;
    }
    // The length of a UTF-8 sequence and the least code point it may carry,
    // so that overlong forms count as invalid.
    std::size_t length = 0;
    std::uint32_t point = 0;
    std::uint32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, point = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, point = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, point = lead & 0x07, least = 0x10000;
    }
    bool valid = length != 0 && at + length <= text.size();
    for (std::size_t i = 1; valid && i < length; ++i) {
      const auto next = static_cast<std::uint8_t>(text[at + i]);
      valid = (next & 0xC0) == 0x80;
      point = (point << 6) | (next & 0x3F);
    }
    valid = valid && point >= least && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
    if (!valid) {
      escapeByte(lead);
      ++at;
      continue;
    }
    const bool control = (point >= 0x80 && point <= 0x9F) || point == 0x200E || point == 0x200F ||
                         (point >= 0x202A && point <= 0x202E) ||
                         (point >= 0x2066 && point <= 0x2069);
    if (control) {
      shown += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4)
        shown += Hex[(point >> shift) & 0xF];
    } else {
      shown.append(text.substr(at, length));
    }
    at += length;
  }
  return shown;
}

// ShownText for a message of several lines: each line escaped, the line
// breaks between them kept.
inline std::string ShownLines(std::string_view text) {
  std::string shown;
  for (;;) {
    const std::size_t end = text.find('\n');
    shown += ShownText(text.substr(0, end));
    if (end == std::string_view::npos)
      return shown;
    shown += '\n';
    text.remove_prefix(end + 1);
  }
}
