// RFC 822 dates: writing "Tue, 05 Nov 1996 13:07:00 +0100" and reading the forms real mail
// carries (RFC 822/2822 with the obsolete zones and two-digit years, and the asctime form).
// Built into QVHEADERS and into QVSMTP.
#include <platform/ascii.h>
#include <qvdates.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace qvdates {
namespace {

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int month_index(std::string_view w) {
  if (w.size() < 3) return -1;
  for (int i = 0; i < 12; ++i)
    if (platform::ascii::iequals(w.substr(0, 3), std::string_view(kMonths[i], 3)))
      return i;
  return -1;
}

// b is upper case.
bool iequal(std::string_view a, const char* b) { return platform::ascii::iequals(a, b); }

// Tokens: runs of digits, runs of letters, "+hhmm"/"-hhmm", "hh:mm[:ss]"; commas, blanks
// and comments separate them.
std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size() && out.size() < 16) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '(') {
      int depth = 0;
      for (; i < s.size(); ++i) {
        if (s[i] == '(') ++depth;
        else if (s[i] == ')' && --depth == 0) break;
      }
      ++i;
      continue;
    }
    size_t b = i;
    if (std::isdigit(c)) {
      while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == ':')) ++i;
    } else if (std::isalpha(c)) {
      while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
    } else if ((c == '+' || c == '-') && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      ++i;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    } else {
      ++i;
      continue;
    }
    out.push_back(s.substr(b, i - b));
  }
  return out;
}

bool all_digits(std::string_view w) {
  if (w.empty()) return false;
  for (char c : w)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool parse_time(std::string_view w, int& h, int& m, int& sec) {
  int parts[3] = {0, 0, 0};
  int n = 0;
  size_t i = 0;
  while (i <= w.size() && n < 3) {
    size_t b = i;
    while (i < w.size() && w[i] != ':') ++i;
    std::string_view p = w.substr(b, i - b);
    if (p.empty() || p.size() > 2 || !all_digits(p)) return false;
    parts[n++] = std::stoi(std::string(p));
    if (i == w.size()) break;
    ++i;
  }
  if (n < 2 || i < w.size()) return false;
  h = parts[0];
  m = parts[1];
  sec = parts[2];
  return h <= 23 && m <= 59 && sec <= 60;
}

// Zone offset in minutes east of UTC; false for no zone at all.
bool parse_zone(std::string_view w, int& minutes) {
  if ((w[0] == '+' || w[0] == '-') && w.size() == 5) {
    int v = std::stoi(std::string(w.substr(1)));
    int hh = v / 100, mm = v % 100;
    if (hh > 23 || mm > 59) return false;
    minutes = (hh * 60 + mm) * (w[0] == '-' ? -1 : 1);
    return true;
  }
  if (!std::isalpha(static_cast<unsigned char>(w[0]))) return false;
  static const struct {
    const char* name;
    int hours;
  } kZones[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"Z", 0},    {"EST", -5}, {"EDT", -4},
                {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
  for (const auto& z : kZones)
    if (iequal(w, z.name)) {
      minutes = z.hours * 60;
      return true;
    }
  minutes = 0;  // any other letters: "-0000", UTC with no information about local time
  return true;
}

}  // namespace

std::string format_date(int64_t seconds, bool local) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  long offset = 0;
  if (local) {
    if (!localtime_r(&t, &tm)) return std::string();
    offset = tm.tm_gmtoff;
  } else if (!gmtime_r(&t, &tm)) {
    return std::string();
  }
  long off_min = offset / 60;
  char sign = off_min < 0 ? '-' : '+';
  if (off_min < 0) off_min = -off_min;
  char buf[80];
  int n = std::snprintf(buf, sizeof(buf), "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday % 7],
                        tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                        tm.tm_sec, sign, off_min / 60, off_min % 60);
  if (n <= 0 || n >= static_cast<int>(sizeof(buf))) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

bool parse_date(std::string_view text, int64_t& seconds) {
  std::vector<std::string_view> t = tokens(text);
  size_t i = 0;
  // Optional weekday name.
  if (i < t.size() && std::isalpha(static_cast<unsigned char>(t[i][0])) && month_index(t[i]) < 0) ++i;
  int day = -1, month = -1, year = -1, h = -1, m = 0, s = 0;
  std::string_view year_word;
  if (i < t.size() && month_index(t[i]) >= 0) {
    // asctime: "Nov  5 13:07:00 1996", zone optionally before or after the year.
    month = month_index(t[i++]);
    if (i >= t.size() || !all_digits(t[i]) || t[i].size() > 2) return false;
    day = std::stoi(std::string(t[i++]));
    if (i >= t.size() || !parse_time(t[i++], h, m, s)) return false;
    if (i < t.size() && !all_digits(t[i])) {
      std::swap(t[i], t[i + 1 < t.size() ? i + 1 : i]);
    }
    if (i >= t.size() || !all_digits(t[i])) return false;
    year_word = t[i++];
  } else {
    if (i >= t.size() || !all_digits(t[i]) || t[i].size() > 2) return false;
    day = std::stoi(std::string(t[i++]));
    if (i >= t.size() || (month = month_index(t[i])) < 0) return false;
    ++i;
    if (i >= t.size() || !all_digits(t[i])) return false;
    year_word = t[i++];
    if (i >= t.size() || !parse_time(t[i++], h, m, s)) return false;
  }
  if (year_word.size() < 2 || year_word.size() > 4) return false;
  year = std::stoi(std::string(year_word));
  if (year_word.size() == 2)
    year += year < 50 ? 2000 : 1900;
  else if (year_word.size() == 3)
    year += 1900;
  if (day < 1 || day > 31) return false;
  int zone = 0;
  bool has_zone = i < t.size() && parse_zone(t[i], zone);
  if (has_zone) {
    int64_t days = days_from_civil(year, static_cast<unsigned>(month + 1), static_cast<unsigned>(day));
    seconds = days * 86400 + h * 3600 + m * 60 + s - static_cast<int64_t>(zone) * 60;
    return true;
  }
  // No zone: the local time of this machine.
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  time_t r = mktime(&tm);
  if (r == static_cast<time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31)) return false;
  seconds = static_cast<int64_t>(r);
  return true;
}

}  // namespace qvdates
