// PARSESTRING's field splitter on arbitrary texts: the first byte picks the index (-8 to 247),
// the second is the delimiter text's first character, the rest is the text. The field never
// exceeds 255 characters and, when the delimiter is absent from the text, index 1 gives the
// text itself (cut to 255); and the skipping splitter gives what the plain character-by-character
// walk gives.
#include "parse_field.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string walk(const char* text, char split, int index, size_t limit) {
  std::string work;
  int field = 1;
  for (const char* p = text; *p; ++p) {
    if (field > index) break;
    if (split && *p == split) ++field;
    else if (field == index && work.size() < limit) work += *p;
  }
  return work;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int index = static_cast<int>(data[0]) - 8;
  char delimiter[2] = {static_cast<char>(data[1]), '\0'};
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string field = qvscripthost::parse_field(text.c_str(), delimiter, index, 255);
  if (field.size() > 255) std::abort();
  std::string plain = text.c_str();  // the text as a C string ends at its first NUL
  if (index == 1 && (delimiter[0] == '\0' || plain.find(delimiter[0]) == std::string::npos) &&
      field != plain.substr(0, 255))
    std::abort();
  if (index < 1 && !field.empty()) std::abort();
  if (field != walk(text.c_str(), delimiter[0], index, 255)) std::abort();
  return 0;
}
