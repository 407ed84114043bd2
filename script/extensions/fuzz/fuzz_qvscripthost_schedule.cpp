// SCHEDULEON's days and times texts and the next-run computation on arbitrary input: the bytes
// up to the first '|' are the days text, the rest the times text. A parsed schedule keeps its
// times of day in range, and its next run from any weekday and time of day is 0 exactly when no
// day is chosen, else after now and at most eight days on.
#include "schedule_times.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t bar = input.find('|');
  std::string days = input.substr(0, bar);
  std::string times = bar == std::string::npos ? std::string() : input.substr(bar + 1);
  qvscripthost::ScheduleTimes s;
  qvscripthost::parse_days(days.c_str(), s.days);
  if (!qvscripthost::parse_times(times.c_str(), &s)) return 0;
  const int32_t day = qvscripthost::kDaySeconds;
  if (s.start < 0 || s.start >= day || s.interval < 0 || s.interval >= day) std::abort();
  if (s.interval > 0 && (s.end <= s.start || s.end > s.start + day)) std::abort();
  bool any = false;
  for (bool d : s.days) any = any || d;
  const int64_t now = 1799020800;
  for (int weekday = 0; weekday < 7; ++weekday)
    for (int32_t tod : {0, 1, s.start - 1, s.start, s.start + 1, s.end % day, day - 1}) {
      if (tod < 0 || tod >= day) continue;
      int64_t next = qvscripthost::next_time(s, now, weekday, tod);
      if (!any && next != 0) std::abort();
      if (any && (next <= now || next > now + 8 * static_cast<int64_t>(day))) std::abort();
    }
  return 0;
}
