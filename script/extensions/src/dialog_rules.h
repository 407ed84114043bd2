// The rules of typed input in the statement and composed dialogs on plain text: the character
// classes of the filtered edit, which typed or pasted characters it takes, and the number read
// from a number field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace qvscripthost::rules {

enum : uint16_t { kDigits = 1, kLetters = 2, kOthers = 4, kAll = 7 };

// The class of ch typed into a field that is empty (or wholly selected) or not: control
// characters belong to every class, the minus sign counts as a digit only first in the field.
inline uint16_t class_of(unsigned char ch, bool empty) {
  if (ch < 32) return kAll;
  if (ch >= '0' && ch <= '9') return kDigits;
  if (ch == '-' && empty) return kDigits | kOthers;
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) return kLetters;
  return kOthers;
}

// The selection of a field of length characters from start to end, ordered and inside it.
struct Selection {
  int lo, hi;
  Selection(int length, int start, int end)
      : lo(std::clamp(std::min(start, end), 0, length)), hi(std::clamp(std::max(start, end), 0, length)) {}
};

// Whether characters put in at the selection would stand in front of a leading minus sign in a
// field that takes no characters of the other class, which holds a minus sign only first.
inline bool before_minus(const std::string& text, const Selection& s, uint16_t classes) {
  return s.lo == 0 && !(classes & kOthers) && static_cast<size_t>(s.hi) < text.size() && text[static_cast<size_t>(s.hi)] == '-';
}

// Whether a character typed into a field holding text, with the selection from start to end,
// goes in: not past max characters (backspace and control keys always), and only of the
// accepted classes.
inline bool accepts_typed(unsigned char ch, const std::string& text, int start, int end, int max, uint16_t classes) {
  int length = static_cast<int>(text.size());
  Selection s(length, start, end);
  bool empty = length == 0 || (s.lo == 0 && s.hi >= length);
  bool full = length - (s.hi - s.lo) >= max;
  if (ch >= 32 && (before_minus(text, s, classes) || full)) return false;
  return (class_of(ch, empty) & classes) != 0;
}

// What of pasted text goes into such a field in place of the selection: the characters of the
// accepted classes, no control characters (a one-line field), up to max characters in all.
// *refused is set when anything was left out.
inline std::string filter_paste(const std::string& clip, const std::string& text, int start, int end, int max, uint16_t classes,
                                bool* refused) {
  int length = static_cast<int>(text.size());
  Selection s(length, start, end);
  int kept = length - (s.hi - s.lo);
  bool blocked = before_minus(text, s, classes);
  std::string taken;
  *refused = false;
  for (unsigned char ch : clip) {
    bool empty_here = kept == 0 && taken.empty() && s.lo == 0;
    if (ch < 32 || blocked || kept + static_cast<int>(taken.size()) >= max || !(class_of(ch, empty_here) & classes)) {
      *refused = true;
      continue;
    }
    taken += static_cast<char>(ch);
  }
  return taken;
}

// The number at the start of text: blanks and tabs skipped, an optional sign, then decimal
// digits up to the first other character; no digits give 0. Far too long a number stops
// growing at 2^40, beyond any answer a field can take.
inline int64_t read_number(const char* text) {
  const char* p = text ? text : "";
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > int64_t(1) << 40) break;
  }
  return negative ? -value : value;
}

}  // namespace qvscripthost::rules
