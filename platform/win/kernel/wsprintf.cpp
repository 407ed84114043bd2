// wsprintf and wvsprintf: Windows' small format language, bounded to 1024 bytes of output.
#include <win/kernel.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr int kWindowsLimit = 1024;  // bytes, the terminating NUL included

class Out {
 public:
  Out(char* buf, int cap) : buf_(buf), cap_(cap) {}
  bool full() const { return len_ >= cap_ - 1; }
  void put(char c) {
    if (len_ < cap_ - 1) buf_[len_++] = c;
  }
  void put(const char* s, size_t n) {
    for (size_t i = 0; i < n && !full(); ++i) put(s[i]);
  }
  void pad(char c, int n) {
    for (int i = 0; i < n && !full(); ++i) put(c);
  }
  int finish() {
    buf_[len_] = '\0';
    return len_;
  }

 private:
  char* buf_;
  int cap_;
  int len_ = 0;
};

// Digits of v in base 10 or 16, at least min_digits of them.
std::string digits(uint64_t v, int base, bool upper, int min_digits) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  while (v) {
    s.insert(s.begin(), set[v % static_cast<unsigned>(base)]);
    v /= static_cast<unsigned>(base);
  }
  while (static_cast<int>(s.size()) < min_digits) s.insert(s.begin(), '0');
  return s;
}

int format(char* output, int cap, const char* fmt, va_list args) {
  Out out(output, cap);
  if (!fmt) return out.finish();
  for (const char* p = fmt; *p && !out.full(); ++p) {
    if (*p != '%') {
      out.put(*p);
      continue;
    }
    ++p;
    if (!*p) break;
    bool left = false, zero = false, alt = false;
    for (;; ++p) {
      if (*p == '-') left = true;
      else if (*p == '0') zero = true;
      else if (*p == '#') alt = true;
      else break;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') {
      if (width < 10000) width = width * 10 + (*p - '0');
      ++p;
    }
    int precision = -1;
    if (*p == '.') {
      ++p;
      precision = 0;
      while (*p >= '0' && *p <= '9') {
        if (precision < 10000) precision = precision * 10 + (*p - '0');
        ++p;
      }
    }
    char size = 0;
    if (*p == 'l' || *p == 'L' || *p == 'h' || *p == 'H') {
      size = static_cast<char>(*p == 'L' ? 'l' : (*p == 'H' ? 'h' : *p));
      ++p;
    }
    char type = *p;
    if (!type) break;
    std::string body;    // the converted text
    std::string prefix;  // sign or 0x, kept before zero padding
    bool numeric = false;
    switch (type) {
      case 'd':
      case 'i': {
        int64_t v;
        if (size == 'l') v = static_cast<int32_t>(va_arg(args, long));  // a 32-bit long
        else if (size == 'h') v = static_cast<int16_t>(va_arg(args, int));
        else v = va_arg(args, int);
        uint64_t mag = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
        if (v < 0) prefix.assign(1, '-');
        body = (precision == 0 && mag == 0) ? "" : digits(mag, 10, false, precision < 0 ? 1 : precision);
        numeric = true;
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint64_t v;
        if (size == 'l') v = static_cast<uint32_t>(va_arg(args, unsigned long));
        else if (size == 'h') v = static_cast<uint16_t>(va_arg(args, unsigned));
        else v = va_arg(args, unsigned);
        int base = type == 'u' ? 10 : 16;
        body = (precision == 0 && v == 0) ? "" : digits(v, base, type == 'X', precision < 0 ? 1 : precision);
        if (alt && base == 16 && v != 0) prefix = type == 'X' ? "0X" : "0x";
        numeric = true;
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        body.assign(1, c);
        break;
      }
      case 's':
      case 'S': {
        const char* s = va_arg(args, const char*);
        if (!s) s = "(null)";
        size_t n = precision >= 0 ? strnlen(s, static_cast<size_t>(precision)) : strlen(s);
        body.assign(s, n);
        break;
      }
      default:
        // "%%" and any character Windows did not know are copied as they stand.
        out.put(type);
        continue;
    }
    int len = static_cast<int>(prefix.size() + body.size());
    int fill = width > len ? width - len : 0;
    if (left) {
      out.put(prefix.data(), prefix.size());
      out.put(body.data(), body.size());
      out.pad(' ', fill);
    } else if (zero && numeric) {
      out.put(prefix.data(), prefix.size());
      out.pad('0', fill);
      out.put(body.data(), body.size());
    } else {
      out.pad(zero ? '0' : ' ', fill);
      out.put(prefix.data(), prefix.size());
      out.put(body.data(), body.size());
    }
  }
  return out.finish();
}

}  // namespace

QV_CAPI int wvsprintf(LPSTR output, LPCSTR format_text, va_list args) {
  if (!output) return 0;
  return format(output, kWindowsLimit, format_text, args);
}

QV_CAPI int wsprintf(LPSTR output, LPCSTR format_text, ...) {
  if (!output) return 0;
  va_list args;
  va_start(args, format_text);
  int n = format(output, kWindowsLimit, format_text, args);
  va_end(args);
  return n;
}

QV_CAPI int qv_wvsnprintf(LPSTR output, int output_size, LPCSTR format_text, va_list args) {
  if (!output || output_size <= 0) return 0;
  return format(output, output_size < kWindowsLimit ? output_size : kWindowsLimit, format_text, args);
}

QV_CAPI int qv_wsnprintf(LPSTR output, int output_size, LPCSTR format_text, ...) {
  if (!output || output_size <= 0) return 0;
  va_list args;
  va_start(args, format_text);
  int n = qv_wvsnprintf(output, output_size, format_text, args);
  va_end(args);
  return n;
}
