// The field splitter of PARSESTRING, free of the framework so that its fuzz target can take it
// alone.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace qvscripthost {

// Field number index (from 1) of text, split at the first character of delimiter; at most
// limit characters. An index below 1 gives "", an empty delimiter never splits, two delimiters
// in a row make an empty field.
// Where the field starts in text (null when there is none) and its length into *n.
inline const char* parse_field_span(const char* text, const char* delimiter, int index, size_t limit, size_t* n) {
  *n = 0;
  if (!text || index < 1) return nullptr;
  const char split = delimiter ? delimiter[0] : '\0';
  const char* p = text;
  // Skip to the start of the field, a delimiter at a time, then take it up to the next one
  // (or the end). Without a delimiter the text is one field.
  const char* end = nullptr;
  if (split) {
    for (int field = 1; field < index; ++field) {
      p = std::strchr(p, split);
      if (!p) return nullptr;
      ++p;
    }
    end = std::strchr(p, split);
  } else if (index != 1) {
    return nullptr;
  }
  const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
  *n = length < limit ? length : limit;
  return p;
}

// The field into out (room for limit characters and a NUL); returns its length.
inline size_t parse_field(const char* text, const char* delimiter, int index, size_t limit, char* out) {
  size_t n = 0;
  if (const char* p = parse_field_span(text, delimiter, index, limit, &n)) std::memcpy(out, p, n);
  out[n] = '\0';
  return n;
}

inline std::string parse_field(const char* text, const char* delimiter, int index, size_t limit) {
  std::string work(limit + 1, '\0');
  work.resize(parse_field(text, delimiter, index, limit, work.data()));
  return work;
}

}  // namespace qvscripthost
