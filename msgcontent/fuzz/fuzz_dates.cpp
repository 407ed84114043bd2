// The date parsers and the display form over arbitrary texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include <qvhelpers.h>

#include "msgcontent/msgcontent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  static bool once = [] {
    ReadIntlSettings();
    return true;
  }();
  (void)once;
  std::string text(reinterpret_cast<const char*>(data), size);
  LPCSTR d, m, y, t;
  ParseDateText(text.c_str(), &d, &m, &y, &t);
  int16_t a, b, c, e, f, g;
  ParseDateFields(text.c_str(), &a, &b, &c, &e, &f, &g);
  DateTextToTime(text.c_str());
  FormatDisplayDateTime(text.c_str());
  return 0;
}
