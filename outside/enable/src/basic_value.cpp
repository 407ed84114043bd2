// Values, conversions and operators with VBA's rules.
#include "basic_value.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace enable {

// A number without a case of its own still gets a text, so any error number can be raised. The
// results are string literals, which stay valid for the whole run.
const char* error_text(int number) {
  switch (number) {
    case 3: return "Return without GoSub";
    case 5: return "Invalid procedure call or argument";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 9: return "Subscript out of range";
    case 10: return "This array is fixed or temporarily locked";
    case 11: return "Division by zero";
    case 13: return "Type mismatch";
    case 20: return "Resume without error";
    case 28: return "Out of stack space";
    case 35: return "Sub or Function not defined";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 54: return "Bad file mode";
    case 55: return "File already open";
    case 57: return "Device I/O error";
    case 58: return "File already exists";
    case 59: return "Bad record length";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 63: return "Bad record number";
    case 67: return "Too many files";
    case 70: return "Permission denied";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    case 49: return "Bad DLL calling convention";
    case 91: return "Object variable not set";
    case 92: return "For loop not initialized";
    case 438: return "Object doesn't support this property or method";
    case 94: return "Invalid use of Null";
    default: return "Application-defined or object-defined error";
  }
}

// Leaves by exception, so callers use it as a guard and go on below as if the check had passed.
void raise(int number) { throw BasicError{number, error_text(number)}; }

// VarType's numbers.
int var_type(const Value& v) {
  switch (v.kind) {
    case Kind::Empty: return 0;
    case Kind::Record: return 36;
    case Kind::Null: return 1;
    case Kind::Integer: return 2;
    case Kind::Long: return 3;
    case Kind::Single: return 4;
    case Kind::Double: return 5;
    case Kind::Date: return 7;
    case Kind::String: return 8;
    case Kind::Boolean: return 11;
    case Kind::Array: {
      // Indexed by the element type's numeric value, so the order of this table must follow the
      // order of the Type enumerators. An element number of 3, for instance, is reported as 8195.
      static const int kElement[] = {12, 11, 2, 3, 4, 5, 8, 7};
      return 8192 + kElement[static_cast<int>(v.a->element)];
    }
  }
  return 0;
}

// A fixed-length string starts out filled with NUL characters, not with the spaces that fixed_text
// pads with. A length of 0 means an ordinary variable of type t.
Value default_value(Type t, int32_t fixed_length) {
  return fixed_length > 0 ? Value::string(std::string(static_cast<size_t>(fixed_length), '\0')) : default_value(t);
}

// Converts first and then cuts or pads to the exact length: 12 stored in a String * 4 becomes "12"
// and two spaces. The length must not be negative, since the cast would turn it into a huge size.
Value fixed_text(Value v, int32_t fixed_length) {
  Value r = convert(std::move(v), Type::String);
  r.s.resize(static_cast<size_t>(fixed_length), ' ');
  return r;
}

Value default_value(Type t) {
  switch (t) {
    case Type::Variant: return Value();
    case Type::Boolean: return Value::boolean(false);
    case Type::Integer: return Value::integer(0);
    case Type::Long: return Value::long_(0);
    case Type::Single: return Value::single(0);
    case Type::Double: return Value::double_(0);
    case Type::String: return Value::string("");
    case Type::Date: return Value::date(0);
  }
  return Value();
}

// Accepts text only if all of it, apart from outer blanks and tabs, is one number. *out is written
// only on success, so callers must test the result before reading it.
bool parse_numeric(const std::string& text, double* out) {
  size_t p = 0, n = text.size();
  while (p < n && (text[p] == ' ' || text[p] == '\t')) ++p;
  size_t e = n;
  while (e > p && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  if (p == e) return false;
  std::string t = text.substr(p, e - p);
  if (t.size() > 2 && t[0] == '&' && (t[1] == 'H' || t[1] == 'h')) {
    uint64_t v = 0;
    for (size_t k = 2; k < t.size(); ++k) {
      int digit;
      char c = t[k];
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return false;
      v = v * 16 + static_cast<uint64_t>(digit);
      // Tested after each digit, so v is stopped just past 32 bits and cannot overflow its 64
      // bits, however long the text is.
      if (v > 0xFFFFFFFFull) return false;
    }
    *out = static_cast<double>(v);
    return true;
  }
  // Sign, digits with at most one point, an optional exponent: nothing else.
  size_t k = 0;
  if (t[k] == '+' || t[k] == '-') ++k;
  size_t digits = 0;
  bool point = false;
  for (; k < t.size(); ++k) {
    if (t[k] >= '0' && t[k] <= '9') ++digits;
    else if (t[k] == '.' && !point) point = true;
    else break;
  }
  // Digits on either side of the point count together: ".5" and "5." pass, while "." and "-" alone
  // fail.
  if (!digits) return false;
  if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
    ++k;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
    size_t exp_digits = 0;
    while (k < t.size() && t[k] >= '0' && t[k] <= '9') ++k, ++exp_digits;
    // An exponent mark must be followed by digits, so "1E" and "1E+" are refused.
    if (!exp_digits) return false;
  }
  if (k != t.size()) return false;
  // strtod also accepts words such as "inf" and "nan", but the scan above has already turned those
  // away. What can still go wrong is size: "1E999" becomes infinity and is refused below.
  double v = std::strtod(t.c_str(), nullptr);
  if (!std::isfinite(v)) return false;
  *out = v;
  return true;
}

// The common path from any kind to a number. True counts as -1 and Empty as 0; text must be
// numeric in full or it raises 13. Arrays and records raise 13 too, and Null raises 94.
double to_double(const Value& v) {
  switch (v.kind) {
    case Kind::Empty: return 0;
    case Kind::Date: return v.d;
    case Kind::Boolean: return v.b ? -1 : 0;
    case Kind::Integer: return v.i;
    case Kind::Long: return v.l;
    case Kind::Single: return v.f;
    case Kind::Double: return v.d;
    case Kind::String: {
      double d;
      if (!parse_numeric(v.s, &d)) raise(13);
      return d;
    }
    case Kind::Array:
    case Kind::Record: raise(13);
    case Kind::Null: raise(94);
  }
  raise(13);
}

int16_t to_integer(const Value& v) {
  if (v.kind == Kind::Integer) return v.i;
  if (v.kind == Kind::Long) {
    if (v.l < -32768 || v.l > 32767) raise(6);
    return static_cast<int16_t>(v.l);
  }
  // Rounds before the range test, with halves going to the even neighbour in the default rounding
  // mode: 2.5 gives 2 and 3.5 gives 4. So 32767.4 still fits, while 32767.5 becomes 32768 and
  // overflows.
  double r = std::nearbyint(to_double(v));
  // Written as a negated "in range" so that a NaN, which fails both comparisons, raises as well
  // instead of reaching the cast.
  if (!(r >= -32768.0 && r <= 32767.0)) raise(6);
  return static_cast<int16_t>(r);
}

int32_t to_long(const Value& v) {
  if (v.kind == Kind::Long) return v.l;
  if (v.kind == Kind::Integer) return v.i;
  // Same rounding as to_integer, against the 32-bit range. Integer and Long values have returned
  // above and skip the trip through double.
  double r = std::nearbyint(to_double(v));
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) raise(6);
  return static_cast<int32_t>(r);
}

bool to_bool(const Value& v) {
  if (v.kind == Kind::Boolean) return v.b;
  if (v.kind == Kind::String) {
    // The words match in any case but must be the whole text, without blanks around them. Other
    // text has to be numeric: "0.1" is True because nothing is rounded here, and "abc" raises 13.
    if (v.s.size() == 4 && strncasecmp(v.s.c_str(), "true", 4) == 0) return true;
    if (v.s.size() == 5 && strncasecmp(v.s.c_str(), "false", 5) == 0) return false;
  }
  return to_double(v) != 0;
}

std::string format_number(double v, bool single) {
  // Catches negative zero too, which printf would write as "-0".
  if (v == 0) return "0";
  char buf[48];
  // A Single gets 7 significant digits and a Double 15, so the Single nearest to 0.1 prints as 0.1
  // and not as 0.100000001490116.
  std::snprintf(buf, sizeof buf, single ? "%.7G" : "%.15G", v);
  std::string s = buf;
  // Mantissa and exponent are split so that trimming zeros from the one cannot eat into the other;
  // "1E+20" must keep its last zero.
  size_t e = s.find('E');
  std::string mant = e == std::string::npos ? s : s.substr(0, e);
  std::string exp = e == std::string::npos ? "" : s.substr(e);
  if (mant.find('.') != std::string::npos) {
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
  }
  if (!exp.empty()) {
    // "E+05" becomes "E+5", as VBA writes exponents.
    std::string digits = exp.substr(2);
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    // Keeps the E and its sign and puts back the digits without leading zeros, at least one of
    // them: "1E-07" becomes "1E-7".
    exp = exp.substr(0, 2) + digits;
  }
  return mant + exp;
}

// Null has no text here and raises 94, so code that wants it to count as no text, as with_null
// does for &, must pick out the other operand first.
std::string to_string(const Value& v) {
  switch (v.kind) {
    case Kind::Empty: return "";
    case Kind::Boolean: return v.b ? "True" : "False";
    case Kind::Integer: return std::to_string(v.i);
    case Kind::Long: return std::to_string(v.l);
    case Kind::Single: return format_number(v.f, true);
    case Kind::Double: return format_number(v.d, false);
    case Kind::String: return v.s;
    case Kind::Date: return format_date(v.d);
    case Kind::Array:
    case Kind::Record: raise(13);
    case Kind::Null: raise(94);
  }
  raise(13);
}

bool of_type(const Value& v, Type t) {
  switch (t) {
    case Type::Boolean: return v.kind == Kind::Boolean;
    case Type::Integer: return v.kind == Kind::Integer;
    case Type::Long: return v.kind == Kind::Long;
    case Type::Single: return v.kind == Kind::Single;
    case Type::Double: return v.kind == Kind::Double;
    case Type::String: return v.kind == Kind::String;
    case Type::Date: return v.kind == Kind::Date;
    // Variant answers false, so a conversion to Variant goes through the copying overload of
    // convert.
    case Type::Variant: return false;
  }
  return false;
}

Value convert(const Value& v, Type t) {
  switch (t) {
    case Type::Variant: return v;
    case Type::Boolean: return Value::boolean(to_bool(v));
    case Type::Integer: return Value::integer(to_integer(v));
    case Type::Long: return Value::long_(to_long(v));
    case Type::Single: {
      double d = to_double(v);
      // Checked before the cast, because converting a double beyond the float range is undefined
      // in C++.
      if (std::fabs(d) > 3.402823466e38) raise(6);
      return Value::single(static_cast<float>(d));
    }
    case Type::Double: return Value::double_(to_double(v));
    case Type::String: return Value::string(to_string(v));
    case Type::Date: return Value::date(to_date(v));
  }
  return v;
}

Value convert(Value&& v, Type t) {
  // Hands a value that already has the type straight on, which spares copying a long string.
  // Single and Date are left out so that their range checks still run.
  if (of_type(v, t) && t != Type::Single && t != Type::Date) return std::move(v);
  // as_const selects the copying overload; without it this function would call itself without end.
  return convert(std::as_const(v), t);
}

namespace {

// Days from 1 March of year 0 in the proleptic Gregorian calendar, and back.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the very end of the counted year.
  y -= m <= 2;
  // Rounds toward minus infinity, so that yoe stays within 0 to 399 for years before 0 as well.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // Gives the days before a month counted from March: April is month 1, and (153 + 2) / 5 = 31,
  // the length of March.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 1 January 1970
}

void civil_from_days(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the final day of a
  // 400-year era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

// Added to a Date's day number it gives days since 1970, and subtracted it goes the other way. Day
// 0 is thus 30 December 1899, and 1 January 1900 is day 2.
const int64_t kEpoch = -25569;  // 30 December 1899 in days since 1970

}  // namespace

bool make_date(int64_t year, int64_t month, int64_t day, double* out) {
  // Months and days out of their range carry into the next, as DateSerial does.
  if (year < 0 || year > 9999 || month < -100000 || month > 100000 || day < -10000000 || day > 10000000) return false;
  // Rounds the carry downward for months below 1: month 0 of 2024 becomes month 12 of 2023, and
  // month 14 becomes month 2 of 2025. The year must be adjusted before month is overwritten on the
  // next line.
  year += (month - 1 >= 0 ? (month - 1) / 12 : (month - 12) / 12);
  month = ((month - 1) % 12 + 12) % 12 + 1;
  // The day is added as an offset from the first of the month, so day 0 of March 2024 is 29
  // February and day 32 of January is 1 February.
  int64_t days = days_from_civil(year, month, 1) + (day - 1) - kEpoch;
  int y, m, d;
  civil_from_days(days + kEpoch, &y, &m, &d);
  // The year is tested again after the carries, since days and months may have moved it out of the
  // range 100 to 9999.
  if (y < 100 || y > 9999) return false;
  *out = static_cast<double>(days);
  return true;
}

void date_parts(double date, int* year, int* month, int* day, int* hour, int* minute, int* second) {
  double whole = std::floor(date);
  // The time of day counts from midnight whatever the sign of the day.
  double fraction = std::fabs(date - std::trunc(date));
  int64_t seconds = static_cast<int64_t>(std::llround(fraction * 86400.0));
  // A fraction just below 1 can round up to a full day; it is held at 23:59:59, as hour 24 would
  // not fit the date already chosen.
  if (seconds >= 86400) seconds = 86399;
  // For a negative date floor would land a day too early. -1.25 is day -1, 29 December 1899, at
  // 6:00, not day -2.
  if (date < 0) whole = std::trunc(date);
  civil_from_days(static_cast<int64_t>(whole) + kEpoch, year, month, day);
  *hour = static_cast<int>(seconds / 3600);
  *minute = static_cast<int>(seconds / 60 % 60);
  *second = static_cast<int>(seconds % 60);
}

std::string format_date(double date) {
  int y, mo, d, h, mi, se;
  date_parts(date, &y, &mo, &d, &h, &mi, &se);
  char buf[64];
  std::string out;
  // Midnight of day 0 is shown as a time: a Date holding only a time of day.
  bool has_time = date != std::trunc(date) || date == 0;
  // Day 0 has no date part in the text: 0.5 is "12:00:00 PM", while 1.5 is "12/31/1899 12:00:00
  // PM". A whole day other than 0 shows the date alone.
  if (std::trunc(date) != 0) {
    std::snprintf(buf, sizeof buf, "%d/%d/%d", mo, d, y);
    out = buf;
  }
  if (has_time) {
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", h % 12 == 0 ? 12 : h % 12, mi, se, h < 12 ? "AM" : "PM");
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

namespace {

// Reads up to three numbers separated by sep; the count read.
int read_fields(const std::string& s, size_t* p, char sep, int64_t* f) {
  // Moves *p past what was read, including a separator after the first or second number, even when
  // the count falls short. A caller that wants to try another separator must restore the position
  // itself. Each number takes at most five digits, which keeps v small.
  int n = 0;
  while (n < 3) {
    size_t start = *p;
    int64_t v = 0;
    while (*p < s.size() && std::isdigit(static_cast<unsigned char>(s[*p])) && *p - start < 5) v = v * 10 + (s[(*p)++] - '0');
    if (*p == start) break;
    f[n++] = v;
    if (*p < s.size() && s[*p] == sep && n < 3) ++*p;
    else break;
  }
  return n;
}

}  // namespace

namespace {
// The days of a month of the Gregorian calendar.
int64_t month_length(int64_t year, int64_t month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A length of 0 makes every day of a month that does not exist fail the caller's test.
  if (month < 1 || month > 12) return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}
}  // namespace

// Tries month/day/year, then year-month-day, then an optional time of day, which may also stand
// alone. *out is written only when the whole text has been understood.
bool parse_date(const std::string& text, double* out) {
  std::string s = text;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t p = 0;
  while (p < s.size() && s[p] == ' ') ++p;
  double date = 0, time = 0;
  bool any = false;
  int64_t f[3];
  // Remembered because a failed attempt has already eaten digits: for "10:30" the slash reader
  // consumes "10", which the time reader needs again.
  size_t mark = p;
  int n = read_fields(s, &p, '/', f);
  if (n == 3) {
    // Two-digit years split at 30: 29 means 2029 and 30 means 1930.
    int64_t year = f[2] < 100 ? f[2] + (f[2] < 30 ? 2000 : 1900) : f[2];
    // Text names a day that exists: 2/30 and 2/29 of a common year are no dates.
    if (f[0] < 1 || f[0] > 12 || f[1] < 1 || f[1] > month_length(year, f[0])) return false;
    if (!make_date(year, f[0], f[1], &date)) return false;
    any = true;
  } else {
    p = mark;
    n = read_fields(s, &p, '-', f);
    // The first number must be at least 100, so a dashed text that starts with a day or month is
    // not taken for a date.
    if (n == 3 && f[0] >= 100) {
      if (f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > month_length(f[0], f[1]) || !make_date(f[0], f[1], f[2], &date))
        return false;
      any = true;
    } else {
      p = mark;
    }
  }
  while (p < s.size() && s[p] == ' ') ++p;
  if (p < s.size()) {
    n = read_fields(s, &p, ':', f);
    // Whatever is left must be a time with at least hours and minutes. This also turns away a date
    // of two fields: "3/4" was put back above and reads here as the single number 3.
    if (n < 2) return false;
    int64_t h = f[0], m = f[1], sec = n > 2 ? f[2] : 0;
    while (p < s.size() && s[p] == ' ') ++p;
    std::string rest = s.substr(p);
    for (char& c : rest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (rest == "AM" || rest == "PM") {
      if (h < 1 || h > 12) return false;
      // The remainder maps 12 to 0 first, so 12 AM is hour 0, 12 PM is hour 12 and 3 PM is hour
      // 15.
      h = h % 12 + (rest == "PM" ? 12 : 0);
    } else if (!rest.empty()) {
      return false;
    }
    if (h > 23 || m > 59 || sec > 59) return false;
    time = static_cast<double>(h * 3600 + m * 60 + sec) / 86400.0;
    any = true;
  }
  // Text of nothing but spaces gets here with neither part found. For a date before day 0 the time
  // is then subtracted, because date_parts counts the fraction away from zero: day -1 at 6:00 is
  // -1.25.
  if (!any) return false;
  *out = date < 0 ? date - time : date + time;
  return true;
}

double to_date(const Value& v) {
  if (v.kind == Kind::String) {
    double d;
    // The date forms are tried before the plain number, and text that is neither raises 13.
    if (parse_date(v.s, &d)) return d;
    if (!parse_numeric(v.s, &d)) raise(13);
    return d;
  }
  double d = to_double(v);
  // The calendar runs from 1 January 100 to 31 December 9999.
  if (!(d >= -657434.0 && d < 2958466.0)) raise(6);
  return d;
}

namespace {

// 1 Integer, 2 Long, 3 Single, 4 Double; strings as Double.
int rank(const Value& v) {
  // The larger rank of two operands decides the type of their result. Null raises 94 here, so
  // operators that let Null through must deal with it before asking for a rank.
  switch (v.kind) {
    case Kind::Empty:
    case Kind::Boolean:
    case Kind::Integer: return 1;
    case Kind::Long: return 2;
    case Kind::Single: return 3;
    case Kind::Double:
    case Kind::Date:
    case Kind::String: return 4;
    case Kind::Array:
    case Kind::Record: raise(13);
    case Kind::Null: raise(94);
  }
  return 4;
}

// The result keeps the operands' type and overflows rather than growing: 32767 + 1 in Integers
// raises 6, where widened would return the Long 32768.
Value checked_int(int64_t r, int rk) {
  if (rk == 1) {
    if (r < -32768 || r > 32767) raise(6);
    return Value::integer(static_cast<int16_t>(r));
  }
  if (r < INT32_MIN || r > INT32_MAX) raise(6);
  return Value::long_(static_cast<int32_t>(r));
}

}  // namespace

// Takes the first type that holds the result, starting from the operands' rank, so it has no
// overflow to raise. A Long result stays Long even when it would fit an Integer.
Value widened(int64_t r, int rk) {
  if (rk == 1 && r >= -32768 && r <= 32767) return Value::integer(static_cast<int16_t>(r));
  if (r >= INT32_MIN && r <= INT32_MAX) return Value::long_(static_cast<int32_t>(r));
  return Value::double_(static_cast<double>(r));
}

namespace {

// Infinity and NaN both raise 6. Only rank 3 is narrowed to Single, after a check that it fits;
// any other rank gives a Double.
Value checked_float(double r, int rk) {
  if (!std::isfinite(r)) raise(6);
  if (rk == 3) {
    if (std::fabs(r) > 3.402823466e38) raise(6);
    return Value::single(static_cast<float>(r));
  }
  return Value::double_(r);
}

// Meant for Add, Sub and Mul alone: any other operator would fall into the default and multiply.
// widen affects whole-number operands only.
Value arith(Op op, const Value& a, const Value& b, bool widen = false) {
  int rk = std::max(rank(a), rank(b));
  if (rk <= 2) {
    // 64 bits hold the product of any two Longs, so the exact result is known before its range is
    // checked.
    int64_t x = to_long(a), y = to_long(b), r = 0;
    switch (op) {
      case Op::Add: r = x + y; break;
      case Op::Sub: r = x - y; break;
      default: r = x * y; break;
    }
    if (widen) return widened(r, rk);
    return checked_int(r, rk);
  }
  double x = to_double(a), y = to_double(b), r = 0;
  switch (op) {
    case Op::Add: r = x + y; break;
    case Op::Sub: r = x - y; break;
    default: r = x * y; break;
  }
  return checked_float(r, rk);
}

Value bitwise(Op op, const Value& a, const Value& b) {
  // Two Booleans give a Boolean. Mixed with a number, True takes part as -1, all bits set, so True
  // And 6 is 6.
  if (a.kind == Kind::Boolean && b.kind == Kind::Boolean) {
    switch (op) {
      case Op::And: return Value::boolean(a.b && b.b);
      case Op::Or: return Value::boolean(a.b || b.b);
      case Op::Eqv: return Value::boolean(a.b == b.b);
      case Op::Imp: return Value::boolean(!a.b || b.b);
      default: return Value::boolean(a.b != b.b);
    }
  }
  int rk = std::max(rank(a), rank(b));
  int32_t x = to_long(a), y = to_long(b), r;
  switch (op) {
    case Op::And: r = x & y; break;
    case Op::Or: r = x | y; break;
    case Op::Eqv: r = ~(x ^ y); break;
    case Op::Imp: r = ~x | y; break;
    default: r = x ^ y; break;
  }
  // With rank 1 both operands fit 16 bits, and these operators keep the upper bits copies of the
  // sign, so the cast loses nothing: 5 Imp 3 is -6 Or 3 = -5.
  return rk == 1 ? Value::integer(static_cast<int16_t>(r)) : Value::long_(r);
}

}  // namespace

int compare_text(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t k = 0; k < n; ++k) {
    int x = std::tolower(static_cast<unsigned char>(a[k])), y = std::tolower(static_cast<unsigned char>(b[k]));
    if (x != y) return x < y ? -1 : 1;
  }
  // When the common part is equal, the shorter text comes first.
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int compare(const Value& a, const Value& b) {
  if (a.kind == Kind::Array || b.kind == Kind::Array || a.kind == Kind::Record || b.kind == Kind::Record) raise(13);
  if (a.kind == Kind::Null || b.kind == Kind::Null) raise(94);
  bool as = a.kind == Kind::String || a.kind == Kind::Empty;
  bool bs = b.kind == Kind::String || b.kind == Kind::Empty;
  // Text is compared as text only when neither side is a number: "10" is below "9", but "10" is
  // above the number 9. Empty against a string counts as "", and two Empties go on to compare as 0
  // and 0.
  if (as && bs && (a.kind == Kind::String || b.kind == Kind::String)) {
    int c = a.s.compare(b.s);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  double x = to_double(a), y = to_double(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

Value binary_variant(Op op, const Value& a, const Value& b) {
  // These kinds must leave first, because rank below raises on them, whereas binary can turn a
  // Null operand into a result.
  if (a.kind == Kind::Null || b.kind == Kind::Null || a.kind == Kind::Array || b.kind == Kind::Array || a.kind == Kind::Record ||
      b.kind == Kind::Record)
    return binary(op, a, b);
  bool whole = rank(a) <= 2 && rank(b) <= 2 && a.kind != Kind::String && b.kind != Kind::String && a.kind != Kind::Date &&
               b.kind != Kind::Date;
  if (whole && (op == Op::Add || op == Op::Sub || op == Op::Mul)) return arith(op, a, b, true);
  if (whole && op == Op::IntDiv) {
    int64_t x = to_long(a), y = to_long(b);
    if (y == 0) raise(11);
    return widened(x / y, std::max(rank(a), rank(b)));
  }
  return binary(op, a, b);
}

namespace {
// An operation with a Null operand: Null, but for & (Null as no text) and the logical operators
// whose other operand decides alone (False And Null is False, True Or Null is True).
Value with_null(Op op, const Value& a, const Value& b) {
  const Value& other = a.kind == Kind::Null ? b : a;
  bool both = a.kind == Kind::Null && b.kind == Kind::Null;
  switch (op) {
    case Op::Cat:
      if (both) return Value::null();
      return Value::string(to_string(other));
    case Op::And:
      if (!both && other.kind == Kind::Boolean && !other.b) return Value::boolean(false);
      // Zero has no bit set, so the result is 0 whatever the Null stands for. Or does the same
      // below with -1, which has every bit set.
      if (!both && other.numeric() && other.kind != Kind::Boolean && to_long(other) == 0) return Value::integer(0);
      return Value::null();
    case Op::Or:
      if (!both && other.kind == Kind::Boolean && other.b) return Value::boolean(true);
      if (!both && other.numeric() && other.kind != Kind::Boolean && to_long(other) == -1) return Value::integer(-1);
      return Value::null();
    case Op::Imp:
      // Imp is not symmetric, so it looks at a and b rather than at other: a False left side or a
      // True right side settles it.
      if (a.kind != Kind::Null && a.kind == Kind::Boolean && !a.b) return Value::boolean(true);
      if (b.kind == Kind::Boolean && b.b) return Value::boolean(true);
      return Value::null();
    default: return Value::null();
  }
}
}  // namespace

Value binary(Op op, const Value& a, const Value& b) {
  // Has to come before everything else, since rank and compare raise 94 on Null. Comparisons are
  // covered too, so Null = Null yields Null, not True.
  if (a.kind == Kind::Null || b.kind == Kind::Null) {
    if (a.kind == Kind::Array || b.kind == Kind::Array || a.kind == Kind::Record || b.kind == Kind::Record) raise(13);
    return with_null(op, a, b);
  }
  if ((a.kind == Kind::Date || b.kind == Kind::Date) && (op == Op::Add || op == Op::Sub)) {
    // A date and a number of days is a date; the difference of two dates is days.
    Value r = arith(op, Value::double_(to_double(a)), Value::double_(to_double(b)));
    if (op == Op::Sub && a.kind == Kind::Date && b.kind == Kind::Date) return r;
    // Goes through to_date so that a result outside the calendar raises 6.
    return Value::date(to_date(r));
  }
  switch (op) {
    case Op::Add:
      // Two strings are joined, but a string with a number is added: "5" + 1 gives the Double 6.
      if (a.kind == Kind::String && b.kind == Kind::String) {
        if (a.s.size() + b.s.size() > kMaxText) raise(7);
        return Value::string(a.s + b.s);
      }
      return arith(op, a, b);
    case Op::Sub:
    case Op::Mul: return arith(op, a, b);
    case Op::Div: {
      double y = to_double(b), x = to_double(a);
      // 0 / 0 raises Overflow; any other number divided by zero raises Division by zero.
      if (y == 0) raise(x == 0 ? 6 : 11);
      // Only a division whose highest rank is Single stays Single. Integers divide to a Double, so
      // 7 / 2 is 3.5.
      return checked_float(x / y, std::max(rank(a), rank(b)) == 3 ? 3 : 4);
    }
    case Op::IntDiv:
    case Op::Mod: {
      int rk = std::max(rank(a), rank(b)) == 1 ? 1 : 2;
      int64_t x = to_long(a), y = to_long(b);
      if (y == 0) raise(11);
      return checked_int(op == Op::IntDiv ? x / y : x % y, rk);
    }
    case Op::Pow: {
      double r = std::pow(to_double(a), to_double(b));
      // A negative base with a fractional exponent has no real result and raises 5. Infinity, as
      // from 0 ^ -1, is left to checked_float, which raises 6.
      if (std::isnan(r)) raise(5);
      return checked_float(r, 4);
    }
    case Op::Cat: {
      // Two strings are joined without first being copied by to_string. Other kinds go through
      // their text below, so 1 & 2 is "12".
      if (a.kind == Kind::String && b.kind == Kind::String) {
        if (a.s.size() + b.s.size() > kMaxText) raise(7);
        std::string r;
        r.reserve(a.s.size() + b.s.size());
        r.append(a.s).append(b.s);
        return Value::string(std::move(r));
      }
      std::string r = to_string(a);
      std::string right = to_string(b);
      if (r.size() + right.size() > kMaxText) raise(7);
      return Value::string(r + right);
    }
    case Op::Eq: return Value::boolean(compare(a, b) == 0);
    case Op::Ne: return Value::boolean(compare(a, b) != 0);
    case Op::Lt: return Value::boolean(compare(a, b) < 0);
    case Op::Gt: return Value::boolean(compare(a, b) > 0);
    case Op::Le: return Value::boolean(compare(a, b) <= 0);
    case Op::Ge: return Value::boolean(compare(a, b) >= 0);
    case Op::And:
    case Op::Or:
    case Op::Xor:
    case Op::Eqv:
    case Op::Imp: return bitwise(op, a, b);
  }
  raise(5);
}

Value negate(const Value& v) {
  if (v.kind == Kind::Null) return v;
  switch (rank(v)) {
    // Negated in 64 bits, so the lowest Integer, -32768, raises 6 instead of wrapping round to
    // itself. True counts as -1 and becomes the Integer 1.
    case 1: return checked_int(-static_cast<int64_t>(to_integer(v)), 1);
    case 2: return checked_int(-static_cast<int64_t>(to_long(v)), 2);
    case 3: return Value::single(-v.f);
    default: return Value::double_(-to_double(v));
  }
}

Value logical_not(const Value& v) {
  if (v.kind == Kind::Null) return v;
  if (v.kind == Kind::Boolean) return Value::boolean(!v.b);
  // Flips every bit: Not 5 is -6, and Not Empty is -1. Kinds above rank 1 are rounded to Long and
  // give a Long.
  if (rank(v) == 1) return Value::integer(static_cast<int16_t>(~to_integer(v)));
  return Value::long_(~to_long(v));
}

}  // namespace enable
