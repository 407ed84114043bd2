// The field splitter of PARSESTRING, free of the framework so that its fuzz target can take it
// alone.
#pragma once

#include <cstddef>
#include <string>

namespace qvscripthost {

// Field number index (from 1) of text, split at the first character of delimiter; at most
// limit characters. An index below 1 gives "", an empty delimiter never splits, two delimiters
// in a row make an empty field.
// The field into out (room for limit characters and a NUL); returns its length.
inline size_t parse_field(const char* text, const char* delimiter, int index, size_t limit, char* out) {
  size_t n = 0;
  if (text && index >= 1) {
    const char split = delimiter ? delimiter[0] : '\0';
    const char* p = text;
    // Skip to the start of the field, then take it up to the next delimiter.
    for (int field = 1; field < index && *p; ++p)
      if (split && *p == split) ++field;
    for (; *p && !(split && *p == split); ++p)
      if (n < limit) out[n++] = *p;
  }
  out[n] = '\0';
  return n;
}

inline std::string parse_field(const char* text, const char* delimiter, int index, size_t limit) {
  std::string work(limit + 1, '\0');
  work.resize(parse_field(text, delimiter, index, limit, work.data()));
  return work;
}

}  // namespace qvscripthost
