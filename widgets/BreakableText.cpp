/*
 * Copies a text and puts BreakPlace inside its overlong words: spaces and words within the limit
 * pass through unchanged, and longer words are walked one character at a time.
 */
#include "BreakableText.h"

namespace {

bool AfterThisMayBreak(QChar c) {
  return QStringView(u"/\\_-.:,").contains(c);
}

// Whether a break may go between text[at - 1] and text[at]: never inside a
// surrogate pair, nor before a combining mark.
bool MayBreakBefore(const QString& text, qsizetype at) {
  return at < text.size() && !text[at].isLowSurrogate() && !text[at].isMark();
}

} // namespace

QString BreakableText(const QString& text, int longest) {
  if (longest < 1) {
    return text;
  }
  QString result;
  result.reserve(text.size() + text.size() / longest + 8);
  qsizetype word = 0;
  while (word < text.size()) {
    if (text[word].isSpace()) {
      result += text[word++];
      continue;
    }
    qsizetype end = word;
    while (end < text.size() && !text[end].isSpace()) {
      ++end;
    }
    if (end - word <= longest) {
      result += QStringView(text).mid(word, end - word);
      word = end;
      continue;
    }
    qsizetype sinceBreak = 0;
    for (qsizetype at = word; at < end; ++at) {
      result += text[at];
      ++sinceBreak;
      const bool last = at + 1 == end;
      // With longest 4, "abcdefghij" is split as abcd, efgh, ij, with nothing added at the end of
      // the word. Where MayBreakBefore refuses, sinceBreak keeps growing, so the break goes in at
      // the next place allowed.
      if (!last && MayBreakBefore(text, at + 1) &&
          (AfterThisMayBreak(text[at]) || sinceBreak >= longest)) {
        result += BreakPlace;
        sinceBreak = 0;
      }
    }
    word = end;
  }
  return result;
}
