// WAIT's time text on arbitrary bytes: the first three bytes give the time of day it is read
// against, the rest is the text. Every field stays within +-1e9 and the wait is never negative
// and below a day whenever all three fields are within a day's range.
#include "wait_time.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  struct tm now {};
  now.tm_hour = data[0] % 24;
  now.tm_min = data[1] % 60;
  now.tm_sec = data[2] % 60;
  std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  long fields[3];
  qvscripthost::wait_fields(text.c_str(), fields);
  for (long f : fields)
    if (f > 1000000000L || f < -1000000000L) std::abort();
  int32_t seconds = qvscripthost::wait_seconds(fields, now);
  bool in_day = fields[0] >= 0 && fields[0] < 24 && fields[1] >= 0 && fields[1] < 60 && fields[2] >= 0 && fields[2] < 60;
  if (in_day && (seconds < 0 || seconds >= 86400)) std::abort();
  return 0;
}
