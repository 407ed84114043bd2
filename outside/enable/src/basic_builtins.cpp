// The built-in functions of the dialect (each also with a "$" suffix where VBA has one).
#include "basic_format.h"
#include "basic_machine.h"

#include <platform/clock.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace enable {
namespace {

enum Builtin {
  kLen, kLeft, kRight, kMid, kInStr, kLCase, kUCase, kLTrim, kRTrim, kTrim, kSpace, kString, kStr, kVal,
  kChr, kAsc, kHex, kCInt, kCLng, kCSng, kCDbl, kCStr, kCBool, kInt, kFix, kAbs, kSgn, kSqr, kIsNumeric,
  kNow, kDate, kTime, kTimer, kLBound, kUBound, kMsgBox, kIsArray, kIsEmpty, kOct, kExp, kLog, kSin, kCos,
  kAtn, kTan, kCDate, kDateSerial, kTimeSerial, kDateValue, kTimeValue, kYear, kMonth, kDay, kHour, kMinute,
  kSecond, kWeekday, kIsDate, kCommand, kError, kTypeName, kIsNull, kFormat, kRound, kReplace, kSplit, kJoin, kInStrRev,
  kStrComp, kIIf, kChoose, kSwitch, kRnd, kRandomize, kDateAdd, kDateDiff, kDatePart, kVarType, kArray, kEOF, kLOF, kSeek, kFreeFile, kDir, kLoc, kCount
};

struct Entry {
  const char* name;
  int min_args;
  int max_args;
};

const Entry kTable[kCount] = {
    {"len", 1, 1},     {"left", 2, 2},    {"right", 2, 2},  {"mid", 2, 3},       {"instr", 2, 4},
    {"lcase", 1, 1},   {"ucase", 1, 1},   {"ltrim", 1, 1},  {"rtrim", 1, 1},     {"trim", 1, 1},
    {"space", 1, 1},   {"string", 2, 2},  {"str", 1, 1},    {"val", 1, 1},       {"chr", 1, 1},
    {"asc", 1, 1},     {"hex", 1, 1},     {"cint", 1, 1},   {"clng", 1, 1},      {"csng", 1, 1},
    {"cdbl", 1, 1},    {"cstr", 1, 1},    {"cbool", 1, 1},  {"int", 1, 1},       {"fix", 1, 1},
    {"abs", 1, 1},     {"sgn", 1, 1},     {"sqr", 1, 1},    {"isnumeric", 1, 1}, {"now", 0, 0},
    {"date", 0, 0},    {"time", 0, 0},    {"timer", 0, 0},  {"lbound", 1, 2},    {"ubound", 1, 2},
    {"msgbox", 1, 3},  {"isarray", 1, 1}, {"isempty", 1, 1}, {"oct", 1, 1},      {"exp", 1, 1},
    {"log", 1, 1},     {"sin", 1, 1},     {"cos", 1, 1},    {"atn", 1, 1},       {"tan", 1, 1},
    {"cdate", 1, 1},   {"dateserial", 3, 3}, {"timeserial", 3, 3}, {"datevalue", 1, 1}, {"timevalue", 1, 1},
    {"year", 1, 1},    {"month", 1, 1},   {"day", 1, 1},    {"hour", 1, 1},      {"minute", 1, 1},
    {"second", 1, 1},  {"weekday", 1, 2}, {"isdate", 1, 1}, {"command", 0, 0},
    {"error", 0, 1},   {"typename", 1, 1}, {"isnull", 1, 1},
    {"format", 1, 2},  {"round", 1, 2},   {"replace", 3, 6}, {"split", 1, 4},    {"join", 1, 2},
    {"instrrev", 2, 4}, {"strcomp", 2, 3}, {"iif", 3, 3},   {"choose", 2, 255},  {"switch", 2, 254},
    {"rnd", 0, 1},     {"randomize", 0, 1}, {"dateadd", 3, 3}, {"datediff", 3, 5}, {"datepart", 2, 4},
    {"vartype", 1, 1}, {"array", 0, 255},
    {"eof", 1, 1},     {"lof", 1, 1},     {"seek", 1, 1},   {"freefile", 0, 1},  {"dir", 0, 2},
    {"loc", 1, 1},
};

std::string to_text(const Value& v) {
  if (v.kind == Kind::String) return v.s;
  return to_string(v);
}

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The date interval names of DateAdd, DateDiff and DatePart.
enum class Interval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second };
Interval interval_of(const std::string& text) {
  std::string t = lowered(text);
  if (t == "yyyy") return Interval::Year;
  if (t == "q") return Interval::Quarter;
  if (t == "m") return Interval::Month;
  if (t == "y") return Interval::DayOfYear;
  if (t == "d") return Interval::Day;
  if (t == "w") return Interval::Weekday;
  if (t == "ww") return Interval::Week;
  if (t == "h") return Interval::Hour;
  if (t == "n") return Interval::Minute;
  if (t == "s") return Interval::Second;
  raise(5);
}

// A date moved by months, the day kept within the target month (1/31 plus a month is 2/29).
double add_months(double d, int64_t months) {
  int y, mo, dd, h, mi, se;
  date_parts(d, &y, &mo, &dd, &h, &mi, &se);
  int64_t total = static_cast<int64_t>(y) * 12 + (mo - 1) + months;
  int64_t ny = total / 12, nm = total % 12 + 1;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (ny % 4 == 0 && ny % 100 != 0) || ny % 400 == 0;
  int last = kDays[nm - 1] + (nm == 2 && leap ? 1 : 0);
  double out = 0;
  if (!make_date(ny, nm, dd > last ? last : dd, &out)) raise(5);
  double time = std::fabs(d - std::trunc(d));
  return out < 0 ? out - time : out + time;
}

// Days since 30 December 1899 of the date's day, and its seconds in the day.
int64_t day_number(double d) { return static_cast<int64_t>(std::floor(d + 1e-9)); }
int64_t seconds_of(double d) { return static_cast<int64_t>(std::llround(d * 86400.0)); }

// Weekday of a day number, 1 for the first day of the week (first: 1 Sunday ... 7 Saturday).
int weekday_of(int64_t day, int first) {
  int sunday_based = static_cast<int>(((day + 6) % 7 + 7) % 7);  // 0 Sunday
  return (sunday_based - (first - 1) + 7) % 7 + 1;
}

const char* type_name(const Value& v) {
  switch (v.kind) {
    case Kind::Empty: return "Empty";
    case Kind::Boolean: return "Boolean";
    case Kind::Integer: return "Integer";
    case Kind::Long: return "Long";
    case Kind::Single: return "Single";
    case Kind::Double: return "Double";
    case Kind::String: return "String";
    case Kind::Date: return "Date";
    case Kind::Array: {
      static const char* const kElement[] = {"Variant()", "Boolean()", "Integer()", "Long()",
                                             "Single()",  "Double()",  "String()",  "Date()"};
      return kElement[static_cast<int>(v.a->element)];
    }
    case Kind::Null: return "Null";
    case Kind::Record: return nullptr;  // the Type's own name: the program knows it
  }
  return "Variant";
}

int32_t count_arg(const Value& v) {
  int32_t n = to_long(v);
  if (n < 0) raise(5);
  return n;
}

// Val: the number at the start of the text, spaces ignored, 0 when there is none.
double val(const std::string& text) {
  std::string s;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') s += c;
  if (s.size() > 1 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h')) {
    size_t k = 2;
    while (k < s.size() && std::isxdigit(static_cast<unsigned char>(s[k])) && k < 10) ++k;
    double d = 0;
    if (k > 2 && parse_numeric(s.substr(0, k), &d)) return d;
    return 0;
  }
  size_t k = 0, best = 0;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
  bool point = false;
  size_t digits = 0;
  while (k < s.size() && (std::isdigit(static_cast<unsigned char>(s[k])) || (s[k] == '.' && !point))) {
    if (s[k] == '.') point = true;
    else ++digits;
    ++k;
    if (digits) best = k;
  }
  if (!digits) return 0;
  if (k < s.size() && (s[k] == 'e' || s[k] == 'E' || s[k] == 'd' || s[k] == 'D')) {
    size_t q = k + 1;
    if (q < s.size() && (s[q] == '+' || s[q] == '-')) ++q;
    size_t e0 = q;
    while (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q]))) ++q;
    if (q > e0) {
      std::string t = s.substr(0, k) + "e" + s.substr(k + 1, q - k - 1);
      double d = std::strtod(t.c_str(), nullptr);
      if (!std::isfinite(d)) raise(6);
      return d;
    }
  }
  return std::strtod(s.substr(0, best).c_str(), nullptr);
}

// Int, Fix and Abs keep the argument's type.
Value keep_type(const Value& v, double r) {
  switch (v.kind) {
    case Kind::Integer:
      if (r > 32767) raise(6);
      return Value::integer(static_cast<int16_t>(r));
    case Kind::Long:
      if (r > 2147483647.0) raise(6);
      return Value::long_(static_cast<int32_t>(r));
    case Kind::Single: return Value::single(static_cast<float>(r));
    case Kind::Boolean: return Value::integer(static_cast<int16_t>(r));
    case Kind::Empty: return Value::integer(0);
    default: return Value::double_(r);
  }
}

std::tm local_now();

// Seconds since midnight, local time, as Timer counts them.
double local_seconds();

std::tm local_now() {
  time_t t = static_cast<time_t>(platform::desktop_time());
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

double local_seconds() {
  std::tm tm = local_now();
  return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec + static_cast<double>(platform::now_ms() % 1000) / 1000.0;
}

std::string hex_of(const Value& v, bool octal) {
  char buf[24];
  if (v.kind == Kind::Integer || v.kind == Kind::Boolean || v.kind == Kind::Empty) {
    std::snprintf(buf, sizeof buf, octal ? "%o" : "%X", static_cast<unsigned>(static_cast<uint16_t>(to_integer(v))));
  } else {
    std::snprintf(buf, sizeof buf, octal ? "%o" : "%X", static_cast<unsigned>(static_cast<uint32_t>(to_long(v))));
  }
  return buf;
}

}  // namespace

int find_builtin(const std::string& key) {
  for (int k = 0; k < kCount; ++k)
    if (key == kTable[k].name) return k;
  return -1;
}

void builtin_arity(int id, int* min_args, int* max_args) {
  *min_args = kTable[id].min_args;
  *max_args = kTable[id].max_args;
}

bool Machine::string_length(const Expr& call, Frame& f, int32_t* length) {
  if (call.builtin != kLen || call.args.size() != 1) return false;
  const Expr& e = *call.args[0];
  if (e.kind != ExprKind::Local && e.kind != ExprKind::Global) return false;
  const Value& v = (e.kind == ExprKind::Global ? globals_[static_cast<size_t>(e.slot)] : f.locals[static_cast<size_t>(e.slot)]).get();
  if (v.kind != Kind::String) return false;
  *length = static_cast<int32_t>(v.s.size());
  return true;
}

Value Machine::builtin(const Expr& call, Frame& f) {
  int id = call.builtin;
  const std::vector<ExprPtr>& args = call.args;
  // Len of a String variable, the commonest call in a loop over texts: its length at once.
  if (int32_t length; string_length(call, f, &length)) return Value::long_(length);
  // Arguments are read in place (no copy of a long string) unless one may run script code,
  // which could change a variable read before it.
  bool in_place = true;
  for (const ExprPtr& e : args) in_place = in_place && !has_calls(*e);
  Value temps[3];
  std::vector<Value> more;
  if (args.size() > 3) more.resize(args.size());
  const Value* pointers[8];
  std::vector<const Value*> more_pointers;
  if (args.size() > 8) more_pointers.resize(args.size());
  const Value** held = args.size() > 8 ? more_pointers.data() : pointers;
  for (size_t k = 0; k < args.size(); ++k) {
    Value& tmp = args.size() > 3 ? more[k] : temps[k];
    if (in_place) {
      held[k] = &operand(*args[k], f, tmp);
    } else {
      tmp = eval(*args[k], f);
      held[k] = &tmp;
    }
  }
  struct Args {
    const Value* const* p;
    size_t n;
    const Value& operator[](size_t k) const { return *p[k]; }
    size_t size() const { return n; }
  } a{held, args.size()};
  // Text of an argument: a string argument itself, others converted into a scratch string.
  std::string scratch[3];
  auto text = [&](size_t k) -> const std::string& {
    if (a[k].kind == Kind::String) return a[k].s;
    return scratch[k % 3] = to_text(a[k]);
  };
  auto number = [&](size_t k) { return to_double(a[k]); };
  switch (id) {
    case kLen:
      if (a[0].kind == Kind::Null) return Value::null();
      if (a[0].kind == Kind::Record) return Value::long_(static_cast<int32_t>(record_length(prog_.types, a[0])));
      return Value::long_(static_cast<int32_t>(text(0).size()));
    case kLeft: {
      const std::string& s = text(0);
      return Value::string(s.substr(0, std::min<size_t>(s.size(), static_cast<size_t>(count_arg(a[1])))));
    }
    case kRight: {
      const std::string& s = text(0);
      size_t n = std::min<size_t>(s.size(), static_cast<size_t>(count_arg(a[1])));
      return Value::string(s.substr(s.size() - n));
    }
    case kMid: {
      const std::string& s = text(0);
      int32_t start = to_long(a[1]);
      if (start < 1) raise(5);
      if (static_cast<size_t>(start) > s.size()) return Value::string("");
      size_t n = a.size() > 2 ? static_cast<size_t>(count_arg(a[2])) : std::string::npos;
      return Value::string(s.substr(static_cast<size_t>(start - 1), n));
    }
    case kInStr: {
      int32_t start = 1;
      size_t k = 0;
      if (a.size() >= 3) {
        start = to_long(a[0]);
        if (start < 1) raise(5);
        k = 1;
      }
      // The compare mode: the fourth argument (0 binary, 1 text), else the chunk's Option Compare.
      bool text_mode = a.size() == 4 ? to_long(a[3]) == 1 : call.text_compare;
      std::string s = text(k);
      std::string t = text(k + 1);
      if (text_mode) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      if (static_cast<size_t>(start) > s.size()) return Value::long_(0);
      if (t.empty()) return Value::long_(start);
      size_t at = s.find(t, static_cast<size_t>(start - 1));
      return Value::long_(at == std::string::npos ? 0 : static_cast<int32_t>(at + 1));
    }
    case kLCase:
    case kUCase: {
      std::string s = text(0);
      for (char& c : s)
        c = static_cast<char>(id == kLCase ? std::tolower(static_cast<unsigned char>(c)) : std::toupper(static_cast<unsigned char>(c)));
      return Value::string(s);
    }
    case kLTrim:
    case kRTrim:
    case kTrim: {
      std::string s = text(0);
      size_t b = 0, e = s.size();
      if (id != kRTrim)
        while (b < e && s[b] == ' ') ++b;
      if (id != kLTrim)
        while (e > b && s[e - 1] == ' ') --e;
      return Value::string(s.substr(b, e - b));
    }
    case kSpace: {
      int32_t n = count_arg(a[0]);
      if (static_cast<size_t>(n) > kMaxText) raise(7);
      return Value::string(std::string(static_cast<size_t>(n), ' '));
    }
    case kString: {
      int32_t n = count_arg(a[0]);
      if (static_cast<size_t>(n) > kMaxText) raise(7);
      char c;
      if (a[1].kind == Kind::String) {
        if (a[1].s.empty()) raise(5);
        c = a[1].s[0];
      } else {
        int32_t code = to_long(a[1]);
        if (code < 0 || code > 255) raise(5);
        c = static_cast<char>(code);
      }
      return Value::string(std::string(static_cast<size_t>(n), c));
    }
    case kStr: {
      std::string s = to_string(a[0]);
      if (a[0].numeric() && a[0].kind != Kind::Boolean && !s.empty() && s[0] != '-') s = " " + s;
      return Value::string(s);
    }
    case kVal: return Value::double_(val(text(0)));
    case kChr: {
      int32_t code = to_long(a[0]);
      if (code < 0 || code > 255) raise(5);
      return Value::string(std::string(1, static_cast<char>(code)));
    }
    case kAsc: {
      std::string s = text(0);
      if (s.empty()) raise(5);
      return Value::integer(static_cast<unsigned char>(s[0]));
    }
    case kHex: return Value::string(hex_of(a[0], false));
    case kOct: return Value::string(hex_of(a[0], true));
    case kCInt: return Value::integer(to_integer(a[0]));
    case kCLng: return Value::long_(to_long(a[0]));
    case kCSng: return convert(a[0], Type::Single);
    case kCDbl: return Value::double_(to_double(a[0]));
    case kCStr: return Value::string(to_string(a[0]));
    case kCBool: return Value::boolean(to_bool(a[0]));
    case kInt: return keep_type(a[0], std::floor(number(0)));
    case kFix: return keep_type(a[0], std::trunc(number(0)));
    case kAbs: return keep_type(a[0], std::fabs(number(0)));
    case kSgn: {
      double d = number(0);
      return Value::integer(d > 0 ? 1 : d < 0 ? -1 : 0);
    }
    case kSqr: {
      double d = number(0);
      if (d < 0) raise(5);
      return Value::double_(std::sqrt(d));
    }
    case kExp: {
      double r = std::exp(number(0));
      if (!std::isfinite(r)) raise(6);
      return Value::double_(r);
    }
    case kLog: {
      double d = number(0);
      if (d <= 0) raise(5);
      return Value::double_(std::log(d));
    }
    case kSin: return Value::double_(std::sin(number(0)));
    case kCos: return Value::double_(std::cos(number(0)));
    case kTan: return Value::double_(std::tan(number(0)));
    case kAtn: return Value::double_(std::atan(number(0)));
    case kIsNumeric: {
      if (a[0].kind == Kind::String) {
        double d;
        return Value::boolean(parse_numeric(a[0].s, &d));
      }
      return Value::boolean(a[0].kind != Kind::Array);
    }
    case kIsArray: return Value::boolean(a[0].kind == Kind::Array);
    case kIsEmpty: return Value::boolean(a[0].kind == Kind::Empty);
    case kIsNull: return Value::boolean(a[0].kind == Kind::Null);
    case kNow: {
      // Days since 30 December 1899 and the fraction of the day, in local time.
      std::tm tm = local_now();
      time_t local = timegm(&tm);
      return Value::date(static_cast<double>(local) / 86400.0 + 25569.0);
    }
    case kDate: {
      std::tm tm = local_now();
      if (call.suffix != '$') {
        double d = 0;
        make_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, &d);
        return Value::date(d);
      }
      char buf[48];
      std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
      return Value::string(buf);
    }
    case kTime: {
      std::tm tm = local_now();
      if (call.suffix != '$') return Value::date((tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) / 86400.0);
      char buf[48];
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
      return Value::string(buf);
    }
    case kTimer: {
      std::tm tm = local_now();
      double ms = static_cast<double>(platform::now_ms() % 1000) / 1000.0;
      return Value::single(static_cast<float>(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec + ms));
    }
    case kCDate:
    case kDateValue:
    case kTimeValue: {
      double d = to_date(a[0]);
      if (id == kDateValue) d = std::trunc(d);
      if (id == kTimeValue) d = std::fabs(d - std::trunc(d));
      return Value::date(d);
    }
    case kDateSerial: {
      double d = 0;
      int64_t y = to_long(a[0]);
      if (y >= 0 && y < 30) y += 2000;
      else if (y >= 30 && y < 100) y += 1900;
      if (!make_date(y, to_long(a[1]), to_long(a[2]), &d)) raise(5);
      return Value::date(d);
    }
    case kTimeSerial: {
      double seconds = static_cast<double>(to_long(a[0])) * 3600 + to_long(a[1]) * 60.0 + to_long(a[2]);
      return Value::date(to_date(Value::double_(seconds / 86400.0)));
    }
    case kYear:
    case kMonth:
    case kDay:
    case kHour:
    case kMinute:
    case kSecond:
    case kWeekday: {
      double d = to_date(a[0]);
      int y, mo, dd, h, mi, se;
      date_parts(d, &y, &mo, &dd, &h, &mi, &se);
      int parts[] = {y, mo, dd, h, mi, se};
      // 30 December 1899 was a Saturday (7); Sunday is 1.
      if (id == kWeekday) {
        int first = a.size() > 1 ? to_long(a[1]) : 1;
        if (first < 0 || first > 7) raise(5);
        return Value::integer(static_cast<int16_t>(weekday_of(static_cast<int64_t>(std::floor(d)), first == 0 ? 1 : first)));
      }
      return Value::integer(static_cast<int16_t>(parts[id - kYear]));
    }
    case kIsDate: {
      double d;
      if (a[0].kind == Kind::Date) return Value::boolean(true);
      return Value::boolean(a[0].kind == Kind::String && parse_date(a[0].s, &d));
    }
    case kLBound:
    case kUBound: {
      if (a[0].kind != Kind::Array) raise(13);
      int32_t dim = a.size() > 1 ? to_long(a[1]) : 1;
      const ArrayData& arr = *a[0].a;
      std::vector<Bound> lent;
      if (arr.lent) lent = lent_bounds(arr);
      const std::vector<Bound>& bounds = arr.lent ? lent : arr.bounds;
      if (dim < 1 || static_cast<size_t>(dim) > bounds.size()) raise(9);
      const Bound& b = bounds[static_cast<size_t>(dim - 1)];
      return Value::long_(id == kLBound ? b.lower : b.upper);
    }
    case kCommand: return Value::string(command_line);
    case kError: {
      if (a.size() == 0) return Value::string(err_text_);
      int32_t n = to_long(a[0]);
      if (n < 0 || n > 65535) raise(5);
      return Value::string(n == 0 ? "" : error_text(n));
    }
    case kTypeName:
      if (a[0].kind == Kind::Record) return Value::string(prog_.types[static_cast<size_t>(a[0].a->record_type)].name);
      return Value::string(type_name(a[0]));
    case kVarType: return Value::integer(static_cast<int16_t>(var_type(a[0])));
    case kFormat: return Value::string(format_value(a[0], a.size() > 1 ? text(1) : std::string()));
    case kRound: {
      // Half to even at the given number of decimals, as VBA's Round.
      int32_t places = a.size() > 1 ? to_long(a[1]) : 0;
      if (places < 0 || places > 22) raise(5);
      double x = number(0), scale = std::pow(10.0, places);
      double r = std::nearbyint(x * scale) / scale;
      if (a[0].kind == Kind::Integer || a[0].kind == Kind::Long) return a[0];
      if (a[0].kind == Kind::Single) return Value::single(static_cast<float>(r));
      return Value::double_(r);
    }
    case kReplace: {
      std::string s = text(0), find = text(1), with = text(2);
      int32_t start = a.size() > 3 ? to_long(a[3]) : 1;
      int32_t count = a.size() > 4 ? to_long(a[4]) : -1;
      bool text_mode = a.size() > 5 ? to_long(a[5]) == 1 : call.text_compare;
      if (start < 1 || count < -1) raise(5);
      if (static_cast<size_t>(start) > s.size()) return Value::string("");
      s = s.substr(static_cast<size_t>(start - 1));
      if (find.empty() || count == 0) return Value::string(s);
      std::string hay = text_mode ? lowered(s) : s, needle = text_mode ? lowered(find) : find, out;
      size_t at = 0;
      for (int32_t done = 0; count < 0 || done < count; ++done) {
        size_t hit = hay.find(needle, at);
        if (hit == std::string::npos) break;
        out.append(s, at, hit - at).append(with);
        if (out.size() > kMaxText) raise(7);
        at = hit + needle.size();
      }
      out.append(s, at, std::string::npos);
      return Value::string(out);
    }
    case kInStrRev: {
      std::string s = text(0), t = text(1);
      int32_t start = a.size() > 2 ? to_long(a[2]) : -1;
      bool text_mode = a.size() > 3 ? to_long(a[3]) == 1 : call.text_compare;
      if (start == 0 || start < -1) raise(5);
      if (text_mode) s = lowered(s), t = lowered(t);
      size_t limit = start == -1 ? s.size() : static_cast<size_t>(start);
      if (limit > s.size()) return Value::long_(0);
      if (t.empty()) return Value::long_(static_cast<int32_t>(limit));
      if (t.size() > limit) return Value::long_(0);
      size_t hit = s.rfind(t, limit - t.size());
      return Value::long_(hit == std::string::npos ? 0 : static_cast<int32_t>(hit + 1));
    }
    case kStrComp: {
      if (a[0].kind == Kind::Null || a[1].kind == Kind::Null) return Value::null();
      bool text_mode = a.size() > 2 ? to_long(a[2]) == 1 : call.text_compare;
      int c = text_mode ? compare_text(text(0), text(1)) : text(0).compare(text(1));
      return Value::integer(static_cast<int16_t>(c < 0 ? -1 : c > 0 ? 1 : 0));
    }
    case kIIf: return a[0].kind != Kind::Null && to_bool(a[0]) ? a[1] : a[2];
    case kChoose: {
      if (a[0].kind == Kind::Null) return Value::null();
      double k = std::trunc(number(0));
      if (k < 1 || k >= static_cast<double>(a.size())) return Value::null();
      return a[static_cast<size_t>(k)];
    }
    case kSwitch: {
      if (a.size() % 2) raise(5);
      for (size_t k = 0; k + 1 < a.size(); k += 2)
        if (a[k].kind != Kind::Null && to_bool(a[k])) return a[k + 1];
      return Value::null();
    }
    case kRnd: {
      // VBA's generator: x = (x * 1140671485 + 12820163) mod 2^24; a negative argument seeds it
      // from the Single's bits, 0 repeats the last number.
      float n = a.size() ? static_cast<float>(number(0)) : 1.0f;
      if (n != 0) {
        if (n < 0) {
          uint32_t bits;
          std::memcpy(&bits, &n, sizeof bits);
          rnd_seed_ = static_cast<int32_t>((static_cast<int64_t>(bits) + (bits >> 24)) & 0xFFFFFF);
        }
        rnd_seed_ = static_cast<int32_t>((static_cast<int64_t>(rnd_seed_) * 0x43FD43FD + 0xC39EC3) & 0xFFFFFF);
      }
      return Value::single(static_cast<float>(rnd_seed_) / 16777216.0f);
    }
    case kRandomize: {
      // The seed's middle 16 bits from the high word of the number (the timer when none).
      double n = a.size() ? number(0) : static_cast<double>(static_cast<float>(local_seconds()));
      uint64_t bits;
      std::memcpy(&bits, &n, sizeof bits);
      int32_t high = static_cast<int32_t>(bits >> 32);
      int32_t mixed = static_cast<int32_t>(static_cast<uint32_t>((high & 0xFFFF) ^ (high >> 16)) << 8);
      rnd_seed_ = static_cast<int32_t>((static_cast<uint32_t>(rnd_seed_) & 0xFF0000FFu) | static_cast<uint32_t>(mixed));
      return Value();
    }
    case kDateAdd: {
      Interval iv = interval_of(text(0));
      double n = std::trunc(number(1)), d = to_date(a[2]);
      double r = d;
      switch (iv) {
        case Interval::Year: r = add_months(d, static_cast<int64_t>(n) * 12); break;
        case Interval::Quarter: r = add_months(d, static_cast<int64_t>(n) * 3); break;
        case Interval::Month: r = add_months(d, static_cast<int64_t>(n)); break;
        case Interval::DayOfYear:
        case Interval::Day:
        case Interval::Weekday: r = d + n; break;
        case Interval::Week: r = d + n * 7; break;
        case Interval::Hour: r = d + n / 24; break;
        case Interval::Minute: r = d + n / 1440; break;
        case Interval::Second: r = d + n / 86400; break;
      }
      return Value::date(to_date(Value::double_(r)));
    }
    case kDateDiff: {
      Interval iv = interval_of(text(0));
      double d1 = to_date(a[1]), d2 = to_date(a[2]);
      int first = a.size() > 3 ? to_long(a[3]) : 1;
      if (first < 0 || first > 7) raise(5);
      if (first == 0) first = 1;
      int y1, m1, dd1, h1, mi1, s1, y2, m2, dd2, h2, mi2, s2;
      date_parts(d1, &y1, &m1, &dd1, &h1, &mi1, &s1);
      date_parts(d2, &y2, &m2, &dd2, &h2, &mi2, &s2);
      int64_t r = 0;
      switch (iv) {
        case Interval::Year: r = y2 - y1; break;
        case Interval::Quarter: r = (y2 * 4 + (m2 - 1) / 3) - (y1 * 4 + (m1 - 1) / 3); break;
        case Interval::Month: r = (static_cast<int64_t>(y2) * 12 + m2) - (static_cast<int64_t>(y1) * 12 + m1); break;
        case Interval::DayOfYear:
        case Interval::Day: r = day_number(d2) - day_number(d1); break;
        case Interval::Weekday: r = (day_number(d2) - day_number(d1)) / 7; break;
        case Interval::Week: {
          // Weeks whose first day falls after the first date up to the second.
          int64_t a1 = day_number(d1) - (weekday_of(day_number(d1), first) - 1);
          int64_t a2 = day_number(d2) - (weekday_of(day_number(d2), first) - 1);
          r = (a2 - a1) / 7;
          break;
        }
        case Interval::Hour: r = seconds_of(d2) / 3600 - seconds_of(d1) / 3600; break;
        case Interval::Minute: r = seconds_of(d2) / 60 - seconds_of(d1) / 60; break;
        case Interval::Second: r = seconds_of(d2) - seconds_of(d1); break;
      }
      return widened(r, 2);
    }
    case kDatePart: {
      Interval iv = interval_of(text(0));
      double d = to_date(a[1]);
      int first = a.size() > 2 ? to_long(a[2]) : 1;
      if (first < 0 || first > 7) raise(5);
      if (first == 0) first = 1;
      int y, mo, dd, h, mi, se;
      date_parts(d, &y, &mo, &dd, &h, &mi, &se);
      double jan1 = 0;
      make_date(y, 1, 1, &jan1);
      int64_t day = day_number(d);
      switch (iv) {
        case Interval::Year: return Value::integer(static_cast<int16_t>(y));
        case Interval::Quarter: return Value::integer(static_cast<int16_t>((mo - 1) / 3 + 1));
        case Interval::Month: return Value::integer(static_cast<int16_t>(mo));
        case Interval::DayOfYear: return Value::integer(static_cast<int16_t>(day - static_cast<int64_t>(jan1) + 1));
        case Interval::Day: return Value::integer(static_cast<int16_t>(dd));
        case Interval::Weekday: return Value::integer(static_cast<int16_t>(weekday_of(day, first)));
        case Interval::Week: {
          int64_t start = static_cast<int64_t>(jan1) - (weekday_of(static_cast<int64_t>(jan1), first) - 1);
          return Value::integer(static_cast<int16_t>((day - start) / 7 + 1));
        }
        case Interval::Hour: return Value::integer(static_cast<int16_t>(h));
        case Interval::Minute: return Value::integer(static_cast<int16_t>(mi));
        case Interval::Second: return Value::integer(static_cast<int16_t>(se));
      }
      raise(5);
    }
    case kSplit: {
      std::string s = text(0);
      std::string delim = a.size() > 1 ? text(1) : std::string(" ");
      int32_t limit = a.size() > 2 ? to_long(a[2]) : -1;
      bool text_mode = a.size() > 3 ? to_long(a[3]) == 1 : call.text_compare;
      Value r;
      r.kind = Kind::Array;
      r.a = std::make_shared<ArrayData>();
      r.a->element = Type::String;
      if (!s.empty() && limit != 0) {
        std::string hay = text_mode ? lowered(s) : s, needle = text_mode ? lowered(delim) : delim;
        size_t at = 0;
        while (true) {
          size_t hit = needle.empty() ? std::string::npos : hay.find(needle, at);
          if (hit == std::string::npos || (limit > 0 && static_cast<int32_t>(r.a->items.size()) == limit - 1)) {
            r.a->items.push_back(Value::string(s.substr(at)));
            break;
          }
          r.a->items.push_back(Value::string(s.substr(at, hit - at)));
          at = hit + needle.size();
        }
      }
      r.a->bounds.push_back({0, static_cast<int32_t>(r.a->items.size()) - 1});
      return r;
    }
    case kJoin: {
      if (a[0].kind != Kind::Array) raise(13);
      const ArrayData& arr = *a[0].a;
      if (arr.lent || arr.bounds.size() > 1) raise(5);
      std::string delim = a.size() > 1 ? text(1) : std::string(" "), out;
      for (size_t k = 0; k < arr.items.size(); ++k) {
        if (k) out += delim;
        out += arr.items[k].kind == Kind::String ? arr.items[k].s : to_text(arr.items[k]);
        if (out.size() > kMaxText) raise(7);
      }
      return Value::string(out);
    }
    case kEOF:
    case kLOF:
    case kSeek:
    case kFreeFile:
    case kDir:
    case kLoc: {
      Value values[2];
      for (size_t k = 0; k < a.size() && k < 2; ++k) values[k] = a[k];
      static const int kWhich[] = {0, 1, 2, 3, 4, 5};
      return file_function(kWhich[id - kEOF], values, id == kFreeFile ? 0 : a.size());
    }
    case kArray: {
      Value r;
      r.kind = Kind::Array;
      r.a = std::make_shared<ArrayData>();
      for (size_t k = 0; k < a.size(); ++k) r.a->items.push_back(deep_copy(a[k]));
      // From the Option Base of the call's chunk, as VBA's Array (VBA.Array from 0).
      r.a->bounds.push_back({call.array_base, call.array_base + static_cast<int32_t>(a.size()) - 1});
      return r;
    }
    case kMsgBox:
      if (!pending_print_.empty() && print) print(0, 0, pending_print_), pending_print_.clear();
      if (print) print(f.proc->chunk, 0, text(0));
      return Value::integer(1);
  }
  raise(5);
}

}  // namespace enable
