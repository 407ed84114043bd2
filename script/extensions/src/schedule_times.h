// Days and times of SCHEDULEON and the next-time computation, free of the framework so that
// their fuzz target can take them alone.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

namespace qvscripthost {

constexpr int32_t kDaySeconds = 24 * 60 * 60;

struct ScheduleTimes {
  bool days[7] = {};     // 0 Sunday .. 6 Saturday
  int32_t start = 0;     // seconds since midnight
  int32_t end = 0;       // may pass midnight (up to 48 hours)
  int32_t interval = 0;  // 0: once a day
  int64_t next = 0;      // calendar time of the next run; 0 never
};

// The day names the words are matched against (first three letters, any case). Saturday is
// also taken as "SAT", so that "Saturday" selects it.
inline const char* const* day_names() {
  static const char* const names[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SUT"};
  return names;
}

inline bool same_letters3(const std::string& word, const char* name) {
  if (word.size() < 3) return false;
  for (int i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(word[static_cast<size_t>(i)])) != name[i]) return false;
  return true;
}

// Words split at blanks, '+', tabs and line feeds; words naming no day are ignored.
inline void parse_days(const char* text, bool days[7]) {
  std::string word;
  auto take = [&] {
    for (int d = 0; d < 7; ++d)
      if (same_letters3(word, day_names()[d]) || (d == 6 && same_letters3(word, "SAT"))) days[d] = true;
    word.clear();
  };
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == ' ' || *p == '+' || *p == '\t' || *p == '\n') take();
    else word += *p;
  }
  take();
}

// "hh:mm:ss" or "hh:mm" from the first 8 characters of text; false for anything else.
inline bool parse_time_of_day(const std::string& text, int32_t* seconds) {
  std::string t = text.substr(0, 8);
  if (t.size() == 5) t += ":00";
  if (t.size() != 8 || t[2] != ':' || t[5] != ':') return false;
  for (int i : {0, 1, 3, 4, 6, 7})
    if (!std::isdigit(static_cast<unsigned char>(t[static_cast<size_t>(i)]))) return false;
  int h = (t[0] - '0') * 10 + (t[1] - '0'), m = (t[3] - '0') * 10 + (t[4] - '0'), s = (t[6] - '0') * 10 + (t[7] - '0');
  if (h >= 24 || m >= 60 || s >= 60) return false;
  *seconds = h * 3600 + m * 60 + s;
  return true;
}

// "start" or "start-end/interval" (white space around the whole text allowed); an end not
// later than start passes midnight.
inline bool parse_times(const char* text, ScheduleTimes* out) {
  std::string t = text ? text : "";
  const char* blanks = " \t\r\n";
  size_t first = t.find_first_not_of(blanks);
  if (first == std::string::npos) return false;
  t = t.substr(first, t.find_last_not_of(blanks) - first + 1);
  size_t minus = t.find('-');
  if (minus == std::string::npos) {
    out->interval = 0;
    if (!parse_time_of_day(t, &out->start)) return false;
    out->end = out->start;
    return true;
  }
  size_t slash = t.find('/', minus + 1);
  if (slash == std::string::npos) return false;
  if (!parse_time_of_day(t.substr(0, minus), &out->start) ||
      !parse_time_of_day(t.substr(minus + 1, slash - minus - 1), &out->end) ||
      !parse_time_of_day(t.substr(slash + 1), &out->interval))
    return false;
  if (out->end <= out->start) out->end += kDaySeconds;
  return true;
}

// The next run after now (weekday 0 Sunday, tod seconds since local midnight); 0 when no day
// is chosen. An interval schedule runs at start, start + interval ... up to its end.
inline int64_t next_time(const ScheduleTimes& s, int64_t now, int weekday, int32_t tod) {
  if (s.days[weekday]) {
    if (s.start > tod) return now + (s.start - tod);
    if (s.interval > 0) {
      for (int64_t t = s.start + static_cast<int64_t>(s.interval); t <= s.end; t += s.interval)
        if (t > tod) return now + (t - tod);
    }
  }
  for (int k = 1; k <= 7; ++k)
    if (s.days[(weekday + k) % 7]) return now + (static_cast<int64_t>(k) * kDaySeconds + s.start - tod);
  return 0;
}

}  // namespace qvscripthost
