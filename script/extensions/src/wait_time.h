// The target of WAIT: up to three fields "hours:minutes:seconds" and the seconds from a local
// time of day to that time, today or, when it has passed, tomorrow.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace qvscripthost {

// Each field reads like atoi (blanks, a sign, digits) from at most its first 255 characters; a
// missing field is 0 and text after a third ":" is ignored. Fields are held to +-1e9 so that
// the arithmetic below cannot overflow.
inline void wait_fields(const char* text, long fields[3]) {
  std::string rest = text ? text : "";
  for (int i = 0; i < 3; ++i) fields[i] = 0;
  for (int i = 0; i < 3; ++i) {
    size_t colon = rest.find(':');
    std::string field = rest.substr(0, colon).substr(0, 255);
    long value = std::strtol(field.c_str(), nullptr, 10);
    fields[i] = value > 1000000000L ? 1000000000L : value < -1000000000L ? -1000000000L : value;
    if (colon == std::string::npos) return;
    rest = rest.substr(colon + 1);
  }
}

// Seconds from now (local time of day) to the fields' time; a negative difference is the same
// time on the next day. Held to the range of a 32-bit count.
inline int32_t wait_seconds(const long fields[3], const struct tm& now) {
  long long t = (static_cast<long long>(fields[0]) - now.tm_hour) * 3600LL + (static_cast<long long>(fields[1]) - now.tm_min) * 60LL +
                (static_cast<long long>(fields[2]) - now.tm_sec);
  if (t < 0) t += 86400;
  if (t > INT32_MAX) t = INT32_MAX;
  if (t < INT32_MIN) t = INT32_MIN;
  return static_cast<int32_t>(t);
}

}  // namespace qvscripthost
