// Date texts of messages: the RFC 822 text of a time value (written by qvheaders), the fields
// of a date text, its time value (zone honoured), the display form that follows the user's
// [intl] settings, and the @date@ and @time@ fields of template files.
#include "msgcontent/msgcontent.h"

#include <win/kernel.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "internal.h"

namespace {

char g_date_header[64];
char g_display[64];

struct IntlSettings {
  int i_time = 0;
  int i_tlzero = 0;
  char s_time[2] = "";
  char s1159[10] = "";
  char s2359[10] = "";
  char s_date[2] = "";
  char s_short_date[12] = "";
  int clock24 = 0;  // switched on also by an empty designator
} g_intl;

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// From a token to the start of the next one: to the next blank, then over blanks and tabs.
const char* next_token(const char* p) {
  while (*p && !blank(*p)) ++p;
  while (*p && blank(*p)) ++p;
  return p;
}

// Up to max digits (or characters) before a blank or the stop character, as a number.
int number_of(const char* p, int max, char stop, int* count = nullptr) {
  char buf[8] = "";
  int n = 0;
  while (n < max && p[n] && !blank(p[n]) && p[n] != stop) {
    buf[n] = p[n];
    ++n;
  }
  buf[n] = '\0';
  if (count) *count = n;
  return atoi(buf);
}

int month_number(const char* p) {
  for (int i = 0; i < 12; ++i)
    if (strncasecmp(p, kMonths[i], 3) == 0) return i + 1;
  return 13;
}

// Parses the text, else the RFC 822 text of the current time (copied into fallback).
bool parse_or_now(const char* text, const char** day, const char** month, const char** year, const char** time,
                  char* fallback) {
  if (ParseDateText(text, day, month, year, time)) return true;
  strcpy(fallback, FormatDateHeader(GetCurrentTimeValue()));
  return ParseDateText(fallback, day, month, year, time);
}

// Zone offset in seconds east of UTC of the token after the time; false when there is none.
bool zone_offset(const char* time_token, long* seconds) {
  const char* z = next_token(time_token);
  if (!*z) return false;
  if ((*z == '+' || *z == '-') && digit(z[1]) && digit(z[2]) && digit(z[3]) && digit(z[4])) {
    long hh = (z[1] - '0') * 10 + (z[2] - '0');
    long mm = (z[3] - '0') * 10 + (z[4] - '0');
    if (mm > 59) return false;
    *seconds = (hh * 3600 + mm * 60) * (*z == '-' ? -1 : 1);
    return true;
  }
  struct Named {
    const char* name;
    int hours;
  };
  static const Named kZones[] = {{"UT", 0},   {"GMT", 0},  {"Z", 0},    {"EST", -5}, {"EDT", -4},
                                 {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8},
                                 {"PDT", -7}};
  size_t n = 0;
  while (z[n] && !blank(z[n]) && z[n] != '(') ++n;
  for (const Named& zone : kZones) {
    if (strlen(zone.name) == n && strncasecmp(z, zone.name, n) == 0) {
      *seconds = zone.hours * 3600L;
      return true;
    }
  }
  return false;
}

}  // namespace

LONG GetCurrentTimeValue() { return static_cast<LONG>(::time(nullptr)); }

LPSTR FormatDateHeader(LONG time_value) {
  if (!QVFormatDate(g_date_header, sizeof g_date_header, time_value, 1)) g_date_header[0] = '\0';
  g_date_header[sizeof g_date_header - 1] = '\0';
  return g_date_header;
}

BOOL ReadIntlSettings() {
  bool changed = false;
  auto int_key = [&](const char* key, int def, int& cached) {
    int v = static_cast<int>(GetProfileInt("intl", key, def));
    if (v != cached) {
      cached = v;
      changed = true;
    }
  };
  auto text_key = [&](const char* key, const char* def, char* cached, int size) {
    char buf[16] = "";
    GetProfileString("intl", key, def, buf, size);
    buf[size - 1] = '\0';
    if (strcasecmp(buf, cached) != 0) {
      memcpy(cached, buf, static_cast<size_t>(size));
      changed = true;
    }
    return buf[0] != '\0';
  };
  int_key("iTime", 1, g_intl.i_time);
  int_key("iTLZero", 1, g_intl.i_tlzero);
  text_key("sTime", ":", g_intl.s_time, sizeof g_intl.s_time);
  bool am = text_key("s1159", "", g_intl.s1159, sizeof g_intl.s1159);
  bool pm = text_key("s2359", "", g_intl.s2359, sizeof g_intl.s2359);
  text_key("sDate", "/", g_intl.s_date, sizeof g_intl.s_date);
  text_key("sShortDate", "M/d/yy", g_intl.s_short_date, sizeof g_intl.s_short_date);
  g_intl.clock24 = g_intl.i_time != 0 ? 1 : 0;
  if (!am || !pm) g_intl.clock24 = 1;
  return changed;
}

BOOL ParseDateText(LPCSTR text, LPCSTR* day, LPCSTR* month, LPCSTR* year, LPCSTR* time) {
  if (!text || !*text || !day || !month || !year || !time) return FALSE;
  const char* p = text;
  while (*p && blank(*p)) ++p;
  if (std::isalpha(static_cast<unsigned char>(*p))) p = next_token(p);
  if (!digit(*p)) return FALSE;
  *day = p;
  p = next_token(p);
  if (!*p || digit(*p)) return FALSE;
  *month = p;
  p = next_token(p);
  if (!digit(*p)) return FALSE;
  *year = p;
  p = next_token(p);
  *time = p;
  return digit(*p) ? TRUE : FALSE;
}

void ParseDateFields(LPCSTR text, int16_t* day, int16_t* month, int16_t* year, int16_t* hour, int16_t* minute,
                     int16_t* second) {
  const char *d = nullptr, *m = nullptr, *y = nullptr, *t = nullptr;
  char fallback[64];
  int16_t dummy;
  if (!day) day = &dummy;
  if (!month) month = &dummy;
  if (!year) year = &dummy;
  if (!hour) hour = &dummy;
  if (!minute) minute = &dummy;
  if (!second) second = &dummy;
  if (!parse_or_now(text, &d, &m, &y, &t, fallback)) {
    *day = *month = *year = *hour = *minute = *second = 0;
    return;
  }
  *day = static_cast<int16_t>(number_of(d, 4, ' '));
  int digits = 0;
  int yy = number_of(y, 4, ' ', &digits);
  // RFC 2822: two-digit years 00 to 49 are 20xx, 50 to 99 19xx; three digits count from 1900.
  if (digits == 2 || digits == 1) yy += yy < 50 ? 2000 : 1900;
  else if (digits == 3) yy += 1900;
  *year = static_cast<int16_t>(yy);
  *month = static_cast<int16_t>(month_number(m));
  *hour = static_cast<int16_t>(number_of(t, 4, ':'));
  const char* colon = strchr(t, ':');
  *minute = 0;
  *second = 0;
  if (colon) {
    *minute = static_cast<int16_t>(number_of(colon + 1, 2, ':'));
    const char* colon2 = strchr(colon + 1, ':');
    const char* end = colon + 1;
    while (*end && !blank(*end)) ++end;
    if (colon2 && colon2 < end) *second = static_cast<int16_t>(number_of(colon2 + 1, 2, ':'));
  }
}

LONG DateTextToTime(LPCSTR text) {
  int16_t day, month, year, hour, minute, second;
  ParseDateFields(text, &day, &month, &year, &hour, &minute, &second);
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1900 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59)
    return GetCurrentTimeValue();
  struct tm tm = {};
  tm.tm_sec = second;
  tm.tm_min = minute;
  tm.tm_hour = hour;
  tm.tm_mday = day;
  tm.tm_mon = month - 1;
  tm.tm_year = year - 1900;
  tm.tm_isdst = -1;
  const char *d = nullptr, *m = nullptr, *y = nullptr, *t = nullptr;
  long offset = 0;
  if (text && ParseDateText(text, &d, &m, &y, &t) && zone_offset(t, &offset)) {
    time_t utc = timegm(&tm);
    if (utc == static_cast<time_t>(-1)) return GetCurrentTimeValue();
    return static_cast<LONG>(utc - offset);
  }
  time_t local = mktime(&tm);
  if (local == static_cast<time_t>(-1)) return GetCurrentTimeValue();
  return static_cast<LONG>(local);
}

LPSTR FormatDisplayDateTime(LPCSTR text) {
  const char *d = nullptr, *m = nullptr, *y = nullptr, *t = nullptr;
  char fallback[64];
  char* out = g_display;
  char* end = g_display + sizeof g_display - 4;
  *out = '\0';
  if (!parse_or_now(text, &d, &m, &y, &t, fallback)) return g_display;
  char month_text[8];
  snprintf(month_text, sizeof month_text, "%2d", month_number(m) % 100);
  const char* pic = g_intl.s_short_date;
  for (size_t i = 0; pic[i] && out < end;) {
    char c = pic[i];
    size_t run = 1;
    while (pic[i + run] == c) ++run;
    if (c == 'M') {
      if (month_text[0] != ' ') *out++ = month_text[0];
      else if (run >= 2) *out++ = '0';
      *out++ = month_text[1];
    } else if (c == 'd') {
      if (digit(d[1])) {
        *out++ = d[0];
        *out++ = d[1];
      } else {
        if (run >= 2) *out++ = '0';
        *out++ = d[0];
      }
    } else if (c == 'y') {
      int n = 0;
      while (digit(y[n])) ++n;
      if (n >= 2) {
        *out++ = y[n - 2];
        *out++ = y[n - 1];
      }
    } else if (g_intl.s_date[0] && c == g_intl.s_date[0]) {
      *out++ = c;
    }
    i += run;
  }
  *out++ = ' ';
  int hour = (t[1] == ':' || !digit(t[1])) ? t[0] - '0' : (t[0] - '0') * 10 + (t[1] - '0');
  const char* designator = g_intl.s1159;
  if (!g_intl.clock24) {
    if (hour > 12) {
      hour -= 12;
      designator = g_intl.s2359;
    } else if (hour == 12) {
      designator = g_intl.s2359;
    }
  }
  char hour_text[8];
  snprintf(hour_text, sizeof hour_text, "%2d", hour % 100);
  if (hour_text[0] != ' ') *out++ = hour_text[0];
  else if (g_intl.i_tlzero) *out++ = '0';
  *out++ = hour_text[1];
  const char* colon = strchr(t, ':');
  if (g_intl.s_time[0]) *out++ = g_intl.s_time[0];
  if (colon && digit(colon[1])) {
    *out++ = colon[1];
    if (digit(colon[2])) *out++ = colon[2];
  }
  if (!g_intl.clock24) {
    for (int i = 0; i < 2 && designator[i]; ++i) *out++ = designator[i];
  }
  *out = '\0';
  return g_display;
}

void ExpandDateTimeFields(CString& out, LPCSTR file_name) {
  out = "";
  char* data = nullptr;
  DWORD length = 0;
  if (!file_name || !ReadFileToBuffer(&data, &length, file_name)) return;
  CString date_field = LoadLibraryString(13);
  CString time_field = LoadLibraryString(14);
  std::string result;
  const char* rest = data;
  const char* p = data;
  while ((p = strchr(p, '@')) != nullptr) {
    bool is_date = date_field.GetLength() && _HSTRNCMP(p, date_field, date_field.GetLength()) == 0;
    bool is_time = !is_date && time_field.GetLength() && _HSTRNCMP(p, time_field, time_field.GetLength()) == 0;
    if (!is_date && !is_time) {
      ++p;
      continue;
    }
    result.append(rest, static_cast<size_t>(p - rest));
    time_t now = ::time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char buf[40];
    if (is_date)
      snprintf(buf, sizeof buf, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
    else
      snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    result += buf;
    p += is_date ? date_field.GetLength() : time_field.GetLength();
    rest = p;
  }
  result += rest;
  QV_FREE(data);
  out = result.c_str();
}
