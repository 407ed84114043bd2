// CTime and CTimeSpan: seconds since 1970, shown in local time.
#include <afx.h>

#include <cstdio>
#include <cstring>
#include <string>

// Holds a moment as a time_t and converts it to and from calendar fields. The constructors turn
// local date parts, or a packed DOS date and time, into seconds through mktime, with 0 standing
// for invalid input. The getters and Format break the value down again in local time on each call,
// while FormatGmt uses UTC. CTimeSpan has its own small formatter for days, hours, minutes and
// seconds.
CTime CTime::GetCurrentTime() { return CTime(::time(nullptr)); }

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int dst) {
  struct tm t;
  memset(&t, 0, sizeof t);
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = dst;
  // Days are only checked against 31, so 31 April passes and mktime turns it into 1 May.
  bool valid = year >= 1900 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 &&
               minute >= 0 && minute <= 59 && second >= 0 && second <= 61;
  m_time = valid ? mktime(&t) : 0;
  if (m_time == static_cast<time_t>(-1)) m_time = 0;
}

// Seconds are stored halved: a field of 15 means 30. An all-zero date has month 0, fails the range
// check and gives time 0.
CTime::CTime(WORD dos_date, WORD dos_time)
    : CTime(((dos_date >> 9) & 0x7F) + 1980, (dos_date >> 5) & 0x0F, dos_date & 0x1F, (dos_time >> 11) & 0x1F,
            (dos_time >> 5) & 0x3F, (dos_time & 0x1F) * 2) {}

struct tm* CTime::GetGmtTm(struct tm* out) const {
  // Without out, the result is overwritten by the next such call on the same thread.
  static thread_local struct tm shared;
  struct tm* dest = out ? out : &shared;
  return gmtime_r(&m_time, dest);
}

struct tm* CTime::GetLocalTm(struct tm* out) const {
  static thread_local struct tm shared;
  struct tm* dest = out ? out : &shared;
  return localtime_r(&m_time, dest);
}

static struct tm local_of(time_t t) {
  struct tm out;
  memset(&out, 0, sizeof out);
  localtime_r(&t, &out);
  return out;
}

int CTime::GetYear() const { return local_of(m_time).tm_year + 1900; }
int CTime::GetMonth() const { return local_of(m_time).tm_mon + 1; }
int CTime::GetDay() const { return local_of(m_time).tm_mday; }
int CTime::GetHour() const { return local_of(m_time).tm_hour; }
int CTime::GetMinute() const { return local_of(m_time).tm_min; }
int CTime::GetSecond() const { return local_of(m_time).tm_sec; }
int CTime::GetDayOfWeek() const { return local_of(m_time).tm_wday + 1; }

static CString format_tm(const struct tm& t, LPCSTR format) {
  if (!format || !*format) return CString();
  char buf[512];
  // strftime returns 0 when the text doesn't fit in buf, which gives an empty string.
  size_t n = strftime(buf, sizeof buf, format, &t);
  return CString(buf, static_cast<int>(n));
}

CString CTime::Format(LPCSTR format) const { return format_tm(local_of(m_time), format); }

CString CTime::FormatGmt(LPCSTR format) const {
  struct tm t;
  memset(&t, 0, sizeof t);
  gmtime_r(&m_time, &t);
  return format_tm(t, format);
}

CString CTimeSpan::Format(LPCSTR format) const {
  std::string out;
  if (format) {
    for (const char* p = format; *p; ++p) {
      // A lone % at the end is copied as it stands, so the switch below can't step onto the
      // terminator.
      if (*p != '%' || !p[1]) {
        out += *p;
        continue;
      }
      char buf[32];
      switch (*++p) {
        case '%': out += '%'; continue;
        case 'D': snprintf(buf, sizeof buf, "%ld", static_cast<long>(GetDays())); break;
        case 'H': snprintf(buf, sizeof buf, "%02d", GetHours()); break;
        case 'M': snprintf(buf, sizeof buf, "%02d", GetMinutes()); break;
        case 'S': snprintf(buf, sizeof buf, "%02d", GetSeconds()); break;
        default:
          // An unknown code stays in the output with its %.
          buf[0] = '%';
          buf[1] = *p;
          buf[2] = '\0';
          break;
      }
      out += buf;
    }
  }
  return CString(out.c_str());
}
