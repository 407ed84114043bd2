// The field splitter of PARSESTRING, free of the framework so that its fuzz target can take it
// alone.
#pragma once

#include <cstddef>
#include <string>

namespace qvscripthost {

// Field number index (from 1) of text, split at the first character of delimiter; at most
// limit characters. An index below 1 gives "", an empty delimiter never splits, two delimiters
// in a row make an empty field.
inline std::string parse_field(const char* text, const char* delimiter, int index, size_t limit) {
  std::string work;
  if (!text) return work;
  const char split = delimiter ? delimiter[0] : '\0';
  int field = 1;
  for (const char* p = text; *p; ++p) {
    if (field > index) break;
    if (split && *p == split) ++field;
    else if (field == index && work.size() < limit) work += *p;
  }
  return work;
}

}  // namespace qvscripthost
