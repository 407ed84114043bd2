// The local time of day on the desktop clock and its "hh:mm:ss" text, as the statements read
// and show it.
#pragma once

#include <platform/clock.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace qvscripthost {

// A calendar time as local time.
inline struct tm local_at(int64_t when) {
  time_t t = static_cast<time_t>(when);
  struct tm local {};
  localtime_r(&t, &local);
  return local;
}

// The desktop clock (which tests may set) as local time.
inline struct tm local_now() { return local_at(platform::desktop_time()); }

inline int32_t seconds_of_day(const struct tm& t) { return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec; }

// "hh:mm:ss": each field at least two digits, padded with 0; a field out of its range (a WAIT
// target as the script wrote it) is shown whole, with its sign.
inline std::string clock_text(long hours, long minutes, long seconds) {
  char text[80];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", hours, minutes, seconds);
  return text;
}

inline std::string clock_text(const struct tm& t) { return clock_text(t.tm_hour, t.tm_min, t.tm_sec); }

}  // namespace qvscripthost
