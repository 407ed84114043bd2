// STRPP: storage, assignment, conversions and editing.
#include <platform/ascii.h>
#include <qvtraits/strpp.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Null counts as an empty text, so a string without a buffer compares equal to "".
int compare_case_sensitive(const char* a, const char* b) {
  return std::strcmp(a ? a : "", b ? b : "");
}

using platform::ascii::to_lower;

// Folds and compares one byte at a time, as unsigned values, so bytes above 127 get no negative
// value. When one text is a prefix of the other, its terminator meets a real byte and makes the
// shorter text the smaller.
int compare_case_insensitive(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
  for (;; ++x, ++y) {
    int cx = to_lower(static_cast<int>(*x));
    int cy = to_lower(static_cast<int>(*y));
    if (cx != cy) return cx < cy ? -1 : 1;
    if (cx == 0) return 0;
  }
}

int ascii_upper(int c) { return platform::ascii::to_upper(c); }
int ascii_lower(int c) { return platform::ascii::to_lower(c); }

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer as the run time reads it: leading white space, a sign, digits.
long read_long(const char* text) {
  if (!text) return 0;
  errno = 0;
  // strtol stops at the first byte that is no digit, gives 0 when there are no digits, and
  // saturates at LONG_MIN or LONG_MAX.
  long v = std::strtol(text, nullptr, 10);
  return v;
}

// The format must take exactly one double, which is what ISFLOATFORMAT checks before a format
// reaches FPFORMAT. snprintf returns the full length even when the text did not fit, so the first
// try in the stack buffer also measures the heap one: 1e100 with "%0.4f" needs 106 characters and
// takes the second path.
std::string format_double(double value, const char* format) {
  char small[64];
  int n = std::snprintf(small, sizeof small, format, value);
  if (n < 0) return std::string();
  if (n < static_cast<int>(sizeof small)) return std::string(small, n);
  // The extra byte takes the terminator that snprintf insists on writing; the resize below drops
  // it again.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, value);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Going through memcpy lets a word be read at any address, without alignment or aliasing trouble.
template <typename T>
inline T load_bytes(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void store_bytes(char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Copies count bytes (no overlap); short pieces, the common appends, without a library call:
// both ends are loaded as words and stored, reading and writing only the piece's own bytes.
inline void copy_bytes(char* d, const char* s, int count) {
  size_t n = static_cast<size_t>(count);
  if (n > 16) {
    std::memcpy(d, s, n);
  } else if (n >= 8) {
    // The two words overlap when n is under 16. For n = 11 they cover bytes 0 to 7 and 3 to 10, so
    // all 11 bytes are copied and none outside them is touched.
    uint64_t a = load_bytes<uint64_t>(s), b = load_bytes<uint64_t>(s + n - 8);
    store_bytes(d, a);
    store_bytes(d + n - 8, b);
  } else if (n >= 4) {
    uint32_t a = load_bytes<uint32_t>(s), b = load_bytes<uint32_t>(s + n - 4);
    store_bytes(d, a);
    store_bytes(d + n - 4, b);
  } else if (n > 0) {
    // Three stores cover lengths 1 to 3: for n = 2 the indexes are 0, 1, 1 and for n = 3 they are
    // 0, 1, 2.
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
  }
}

#if defined(__SSE2__)
// Bit i of the result is set when byte i of the block is zero. The block must be 16-byte aligned;
// the address sanitizer is switched off because the block may hold bytes that do not belong to the
// text.
__attribute__((no_sanitize("address"))) inline unsigned zero_bytes(const char* block) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), _mm_setzero_si128())));
}
#endif

// strlen for the short texts that are appended: the two aligned 16-byte blocks holding the
// text's first bytes (an aligned load never crosses into the next page, so reading around the
// text is safe though outside its own bytes), then the C library.
__attribute__((no_sanitize("address"))) inline int text_length(const char* s) {
#if defined(__SSE2__)
  const uintptr_t a = reinterpret_cast<uintptr_t>(s);
  const char* block = reinterpret_cast<const char*>(a & ~uintptr_t(15));
  // The shift discards the bytes in front of the text. With s at offset 5 and the terminator at
  // offset 9, bit 9 becomes bit 4, which is the length.
  unsigned mask = zero_bytes(block) >> (a & 15);
  if (mask) return __builtin_ctz(mask);
  block += 16;
  // The second block is read only after the first showed no terminator, so the text is known to
  // run on into it.
  if ((mask = zero_bytes(block))) return static_cast<int>(block - s) + __builtin_ctz(mask);
  return static_cast<int>(block + 16 - s) + static_cast<int>(std::strlen(block + 16));
#else
  return static_cast<int>(std::strlen(s));
#endif
}

// The length a growing string asks GETSIZE for: at least twice what it has, so building a
// text piece by piece copies it a bounded number of times (amortised constant per byte).
int grown_target(int need, int have) {
  // A string without a buffer gets only what it needs; doubling starts with the first growth. With
  // have = 17, a need of 20 gives 34, while a need of 40 stays 40.
  if (have <= 0) return need;
  // The product is formed as a long so that it does not overflow an int where long is wider, and
  // the limit leaves GETSIZE some room to round up and add the terminator.
  long doubled = std::min<long>(2L * have, INT_MAX - 64);
  return need < doubled ? static_cast<int>(doubled) : need;
}

// The library's own search string, which FINDSTR names; it goes when the library is unloaded.
// At namespace scope (constructed with the library, before any search can run) so that a
// search reaches it without a guard test.
STRPP g_find_string;
STRPP& find_string_storage() { return g_find_string; }

}  // namespace

// ---- statics ----
int16_t STRPP::STRMINLENGTH = 16;
// Both lengths count characters without the terminator. GETSIZE reads them at each allocation, so
// a change affects later buffers and not existing ones.
int16_t STRPP::STRINCLENGTH = 8;
// The comparison operators between two texts all go through this pointer, so changing it alters
// the ordering for the whole process, including containers already sorted with it.
STRPP_COMPAREPROC STRPP::STRCOMPARE = compare_case_sensitive;
STRPP_CHARMAPPROC STRPP::STRTOUPPER = ascii_upper;
STRPP_CHARMAPPROC STRPP::STRTOLOWER = ascii_lower;
// Shared by all conversions from floating point. DTOS replaces it when given another valid format,
// and that format then stays in force for later conversions.
STRPP STRPP::FPFORMAT("%0.4f");
// A second name for g_find_string: storing into FINDSTR changes what a running search looks for
// next.
STRPP& STRPP::FINDSTR = find_string_storage();
// The search state is one per process, not one per string. FINDIN is the string being searched and
// FINDPOS the start of its last match; a successful search on another string takes both over.
STRPP* STRPP::FINDIN = nullptr;
int STRPP::FINDPOS = 0;

// ---- storage ----
void STRPP::release_buffer() {
  // m_buf may point m_viewoff bytes into the allocation, while delete[] needs its start.
  if (m_buf) delete[] (m_buf - m_viewoff);
  m_buf = nullptr;
  m_len = 0;
  m_cap = 0;
  m_viewoff = 0;
}

// Makes room for n characters plus the terminator and keeps the present text. m_cap - m_viewoff is
// the room counted from m_buf, terminator included, hence the strict comparison. Growing moves the
// text, so pointers into the old buffer become invalid.
void STRPP::reserve_text(int n) {
  if (n < 0) n = 0;
  if (m_buf && n < m_cap - m_viewoff) return;
  int target = grown_target(n, m_buf ? m_cap - m_viewoff : 0);
  char* old_alloc = m_buf ? m_buf - m_viewoff : nullptr;
  char* old_text = m_buf;
  int cap = GETSIZE(target);
  char* fresh = new char[cap];
  if (old_text && m_len > 0) std::memcpy(fresh, old_text, static_cast<size_t>(m_len));
  fresh[old_text ? m_len : 0] = '\0';
  if (!old_text) m_len = 0;
  delete[] old_alloc;
  m_buf = fresh;
  m_cap = cap;
  m_viewoff = 0;
}

// Replaces the text with count bytes, which may lie inside this string's own buffer: RIGHT, MID
// and TRIM pass such pieces. A new buffer is sized for the text alone, without the doubling that
// appends use.
void STRPP::assign_bytes(const char* text, int count) {
  if (count < 0) count = 0;
  if (m_buf && count < m_cap - m_viewoff) {
    // memmove, because source and target may overlap; a text already in place needs no move at
    // all.
    if (count > 0 && text != m_buf) std::memmove(m_buf, text, static_cast<size_t>(count));
    m_len = count;
    m_buf[count] = '\0';
    return;
  }
  char* old_alloc = m_buf ? m_buf - m_viewoff : nullptr;
  int cap = GETSIZE(count);
  char* fresh = new char[cap];
  if (count > 0) std::memcpy(fresh, text, static_cast<size_t>(count));
  fresh[count] = '\0';
  // The old buffer goes only after the copy, since text may point into it.
  delete[] old_alloc;
  m_buf = fresh;
  m_cap = cap;
  m_len = count;
  m_viewoff = 0;
}

// The one path by which text is added at the end. Adding nothing still gives a string without a
// buffer an empty one, so its pointer is no longer null afterwards.
void STRPP::append_bytes(const char* text, int count) {
  if (count <= 0) {
    if (!m_buf) reserve_text(0);
    return;
  }
  int need = m_len + count;
  // The strict comparison keeps one byte for the terminator. A string appended to itself is fine
  // here too: its length was taken as count beforehand, so overwriting the old terminator loses
  // nothing.
  if (__builtin_expect(m_buf && need < m_cap - m_viewoff, 1)) {
    // The text cannot overlap the free room behind this string's own text.
    copy_bytes(m_buf + m_len, text, count);
    m_len = need;
    m_buf[m_len] = '\0';
    return;
  }
  append_grow(text, count);
}

// Kept out of line so that the usual append, which fits, stays small where it is inlined.
__attribute__((noinline)) void STRPP::append_grow(const char* text, int count) {
  int need = m_len + count;
  // The appended text may lie in the old buffer: copy it before the old buffer goes.
  int target = grown_target(need, m_buf ? m_cap - m_viewoff : 0);
  char* old_alloc = m_buf ? m_buf - m_viewoff : nullptr;
  int cap = GETSIZE(target);
  char* fresh = new char[cap];
  if (m_buf && m_len > 0) std::memcpy(fresh, m_buf, static_cast<size_t>(m_len));
  int old_len = m_buf ? m_len : 0;
  std::memcpy(fresh + old_len, text, static_cast<size_t>(count));
  fresh[old_len + count] = '\0';
  delete[] old_alloc;
  m_buf = fresh;
  m_cap = cap;
  m_len = old_len + count;
  m_viewoff = 0;
}

// ---- constructors ----
STRPP::STRPP() : m_len(0), m_buf(nullptr), m_cap(0), m_viewoff(0) {}

// The default constructor runs first here and in the constructors below, because SETSTR and the
// conversions look at m_buf and the lengths before they write.
STRPP::STRPP(char c, int n) : STRPP() { SETSTR(c, n); }

// A null text leaves the string without a buffer, so its pointer is null; "" gives it a buffer
// holding an empty text.
STRPP::STRPP(const char* text) : STRPP() { SETSTR(text); }

STRPP::STRPP(const char* text, int start, int count) : STRPP() { SETSTR(text, start, count); }

STRPP::STRPP(const STRPP& other) : STRPP() { SETSTR(other); }

// A start outside the source makes SETSTR return at once, which leaves the new string empty and
// without a buffer.
STRPP::STRPP(const STRPP& other, int start, int count) : STRPP() { SETSTR(other, start, count); }

STRPP::STRPP(int value) : STRPP() { LTOS(value); }

STRPP::STRPP(unsigned int value) : STRPP() { ULTOS(value); }

STRPP::STRPP(long value) : STRPP() { LTOS(value); }

STRPP::STRPP(unsigned long value) : STRPP() { ULTOS(value); }

STRPP::STRPP(float value, const char* format) : STRPP() { DTOS(value, format); }

STRPP::STRPP(double value, const char* format) : STRPP() { DTOS(value, format); }

STRPP::~STRPP() {
  // The remembered search must not point at a string that is gone.
  if (FINDIN == this) {
    FINDIN = nullptr;
    FINDPOS = -1;
  }
  release_buffer();
}

// ---- virtual members ----
void STRPP::INIT() {
  m_len = 0;
  m_buf = nullptr;
  m_cap = 0;
  m_viewoff = 0;
}

// A start outside the source leaves this string as it was, while start equal to the length gives
// an empty text. Too large a count is cut: "abcdef" with start 4 and count 10 gives "ef". The
// source may be this string, as assign_bytes allows overlap.
void STRPP::SETSTR(const STRPP& s, int start, int count) {
  if (start < 0 || start > s.m_len) return;
  if (count < 0) count = 0;
  int n = std::min(count, s.m_len - start);
  assign_bytes(s.text_or_empty() + start, n);
}

void STRPP::SETSTR(const STRPP& s) {
  if (&s == this) return;
  assign_bytes(s.text_or_empty(), s.m_len);
}

// Null or a start beyond the text changes nothing; a negative count empties the string.
void STRPP::SETSTR(const char* text, int start, int count) {
  if (!text) return;
  int len = static_cast<int>(std::strlen(text));
  if (start < 0 || start > len) return;
  if (count < 0) count = 0;
  assign_bytes(text + start, std::min(count, len - start));
}

void STRPP::SETSTR(const char* text) {
  if (!text) return;
  assign_bytes(text, static_cast<int>(std::strlen(text)));
}

// The length is set after reserve_text, which relies on the old m_len to carry the old text over
// when it grows.
void STRPP::SETSTR(char c, int n) {
  if (n < 0) n = 0;
  reserve_text(n);
  if (n > 0) std::memset(m_buf, c, static_cast<size_t>(n));
  m_len = n;
  m_buf[n] = '\0';
}

void STRPP::ADDSTR(const STRPP& s) { append_bytes(s.text_or_empty(), s.m_len); }

void STRPP::ADDSTR(const char* text) {
  if (!text) return;
  append_bytes(text, static_cast<int>(std::strlen(text)));
}

void STRPP::ADDSTR(char c) { append_bytes(&c, 1); }

// Turns a text length into a buffer size: at least STRMINLENGTH, then whole steps of STRINCLENGTH,
// plus one for the terminator. With 16 and 8, a length of 20 gives 16 + (4 + 7) / 8 * 8 = 24 and
// so 25 bytes. It also stores the result in m_cap.
int STRPP::GETSIZE(int n) {
  int size = STRMINLENGTH;
  if (n > size) {
    // A step of zero or less would break the division below, so 8 takes its place.
    int step = STRINCLENGTH > 0 ? STRINCLENGTH : 8;
    size += ((n - size) + step - 1) / step * step;
  }
  m_cap = size + 1;
  return m_cap;
}

void STRPP::LTOS(long value) {
  char text[32];
  int n = std::snprintf(text, sizeof text, "%ld", value);
  assign_bytes(text, n);
}

void STRPP::ULTOS(unsigned long value) {
  char text[32];
  int n = std::snprintf(text, sizeof text, "%lu", value);
  assign_bytes(text, n);
}

// A valid new format becomes the shared FPFORMAT before the value is converted; null, empty or
// invalid ones are ignored and the current format is used. When the target is FPFORMAT itself, the
// format is not replaced.
void STRPP::DTOS(double value, const char* format) {
  if (format && *format && &FPFORMAT != this && std::strcmp(format, FPFORMAT.text_or_empty()) != 0 &&
      ISFLOATFORMAT(format)) {
    FPFORMAT.SETSTR(format);
  }
  // The text is built apart from this string, so the conversion also works when FPFORMAT is the
  // string being assigned.
  std::string text = format_double(value, FPFORMAT.text_or_empty());
  assign_bytes(text.data(), static_cast<int>(text.size()));
}

STRPP::operator char() const { return m_buf ? m_buf[0] : '\0'; }

// Null when the string has no buffer, which is different from an empty text.
STRPP::operator const char*() const { return m_buf; }

char STRPP::operator*() const { return m_buf ? m_buf[0] : '\0'; }

STRPP STRPP::operator()(int start, int count) const { return STRPP(*this, start, count); }

// The index is not checked: it must lie between 0 and the length.
const char* STRPP::operator()(int i) const { return m_buf ? m_buf + i : nullptr; }

const char* STRPP::operator()() const { return m_buf; }

// Gives write access to the text. m_len is kept separately, so writing a terminator through this
// pointer does not shorten the string.
char* STRPP::PTR(int i) { return m_buf ? m_buf + i : nullptr; }

char* STRPP::PTR() { return m_buf; }

char* STRPP::GETBUFFER(int) { return m_buf; }

int STRPP::GETLENGTH() const { return m_len; }

int STRPP::LENGTH() const { return m_len; }

int STRPP::LEN() const { return m_len; }

STRPP& STRPP::TOUPPER() {
  // The cast keeps bytes above 127 from reaching the mapping function as negative numbers. Without
  // a buffer m_len is 0 and the loop does not run.
  for (int i = 0; i < m_len; ++i) m_buf[i] = static_cast<char>(STRTOUPPER(static_cast<unsigned char>(m_buf[i])));
  return *this;
}

STRPP& STRPP::TOLOWER() {
  for (int i = 0; i < m_len; ++i) m_buf[i] = static_cast<char>(STRTOLOWER(static_cast<unsigned char>(m_buf[i])));
  return *this;
}

// The number at the start of the text counts and the rest is ignored: "12abc" gives 12. The m_len
// test also keeps a null buffer away from strtod.
double& STRPP::VALUE(double& out) const {
  out = m_len ? std::strtod(m_buf, nullptr) : 0.0;
  return out;
}

float& STRPP::VALUE(float& out) const {
  out = m_len ? static_cast<float>(std::strtod(m_buf, nullptr)) : 0.0f;
  return out;
}

unsigned long& STRPP::VALUE(unsigned long& out) const {
  out = m_len ? std::strtoul(m_buf, nullptr, 10) : 0;
  return out;
}

long& STRPP::VALUE(long& out) const {
  out = m_len ? read_long(m_buf) : 0;
  return out;
}

unsigned int& STRPP::VALUE(unsigned int& out) const {
  unsigned long v = m_len ? std::strtoul(m_buf, nullptr, 10) : 0;
  // Values too large for the target become UINT_MAX. "-1" does as well, since strtoul turns it
  // into the largest unsigned long.
  out = static_cast<unsigned int>(std::min<unsigned long>(v, UINT_MAX));
  return out;
}

int& STRPP::VALUE(int& out) const {
  long v = m_len ? read_long(m_buf) : 0;
  // Saturates instead of wrapping: "3000000000" gives 2147483647.
  out = static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
  return out;
}

// Uses the shared format and does not change it, unlike DTOS with a format of its own.
STRPP& STRPP::operator<<(double value) {
  std::string text = format_double(value, FPFORMAT.text_or_empty());
  append_bytes(text.data(), static_cast<int>(text.size()));
  return *this;
}

STRPP& STRPP::operator<<(float value) { return *this << static_cast<double>(value); }

// A number's digits go straight into the room behind the text when it has room for the
// longest one (21 characters); only a string that must grow takes the detour.
STRPP& STRPP::operator<<(unsigned long value) {
  if (__builtin_expect(m_buf && m_len + 22 < m_cap - m_viewoff, 1)) {
    auto r = std::to_chars(m_buf + m_len, m_buf + m_len + 21, value);
    m_len = static_cast<int>(r.ptr - m_buf);
    // to_chars writes no terminator, so it is added here.
    m_buf[m_len] = '\0';
    return *this;
  }
  char text[32];
  auto r = std::to_chars(text, text + sizeof text, value);
  append_bytes(text, static_cast<int>(r.ptr - text));
  return *this;
}

STRPP& STRPP::operator<<(long value) {
  if (__builtin_expect(m_buf && m_len + 22 < m_cap - m_viewoff, 1)) {
    auto r = std::to_chars(m_buf + m_len, m_buf + m_len + 21, value);
    m_len = static_cast<int>(r.ptr - m_buf);
    m_buf[m_len] = '\0';
    return *this;
  }
  char text[32];
  auto r = std::to_chars(text, text + sizeof text, value);
  append_bytes(text, static_cast<int>(r.ptr - text));
  return *this;
}

// The qualified name calls this class's own operator directly, without virtual dispatch.
STRPP& STRPP::operator<<(unsigned int value) { return STRPP::operator<<(static_cast<unsigned long>(value)); }

STRPP& STRPP::operator<<(int value) { return STRPP::operator<<(static_cast<long>(value)); }

STRPP& STRPP::operator<<(const STRPP& s) {
  append_bytes(s.text_or_empty(), s.m_len);
  return *this;
}

// Null adds nothing and creates no buffer; "" goes on to append_bytes, which does create one.
STRPP& STRPP::operator<<(const char* text) {
  if (text) append_bytes(text, text_length(text));
  return *this;
}

STRPP& STRPP::operator<<(char c) {
  append_bytes(&c, 1);
  return *this;
}

// ---- non-virtual members ----
void STRPP::EMPTY(int release) {
  // A nonzero argument frees the buffer and the pointer becomes null; zero keeps the allocation
  // for reuse.
  if (release) {
    release_buffer();
    return;
  }
  if (m_buf) {
    m_len = 0;
    m_buf[0] = '\0';
  }
}

// Gives the text a new buffer of exactly n characters plus terminator, bypassing GETSIZE, so it
// can shrink as well as grow. It refuses with 0 when the present text would not fit. Pointers into
// the old buffer become invalid even if the size stays the same.
int STRPP::SETSIZE(int n) {
  if (n < m_len) return 0;
  char* old_alloc = m_buf ? m_buf - m_viewoff : nullptr;
  char* fresh = new char[static_cast<size_t>(n) + 1];
  if (m_len > 0) std::memcpy(fresh, m_buf, static_cast<size_t>(m_len));
  fresh[m_len] = '\0';
  delete[] old_alloc;
  m_buf = fresh;
  m_cap = n + 1;
  m_viewoff = 0;
  return n;
}

// Returns the room in characters, without the terminator: "abc" in a 17-byte buffer moves to one
// of 4 bytes and gives 3.
int STRPP::MINIMIZE() {
  if (m_buf && m_cap - m_viewoff > m_len + 1) SETSIZE(m_len);
  return m_buf ? m_cap - m_viewoff - 1 : 0;
}

STRPP& STRPP::LEFT(int n) {
  if (n < 0) n = 0;
  if (n < m_len) {
    m_len = n;
    m_buf[n] = '\0';
  }
  return *this;
}

STRPP& STRPP::RIGHT(int n) {
  if (n < 0) n = 0;
  // The tail is moved to the front inside the same buffer, which assign_bytes permits.
  if (n < m_len) assign_bytes(m_buf + (m_len - n), n);
  return *this;
}

// A start outside the text leaves all of it in place; a count past the end is cut to what is
// there.
STRPP& STRPP::MID(int start, int count) {
  if (start < 0 || start > m_len) return *this;
  if (count < 0) count = 0;
  int n = std::min(count, m_len - start);
  if (m_buf) assign_bytes(m_buf + start, n);
  return *this;
}

// Mode 0 sets the text left, 1 centres it and 2 sets it right, padding with blanks. Bit 1 of flags
// allows a longer text to be cut to width, bit 2 trims both ends first. Without bit 1 a text
// longer than width stays whole.
STRPP& STRPP::JUSTIFY(char mode, int width, char flags) {
  if (flags & 2) TRIM(1, 0);
  if (!(m_len < width || (flags & 1))) return *this;
  if (m_len > width) {
    if (!(flags & 1) || width < 0) return *this;
    // The cut keeps the part that the mode favours. Centring "abcdef" in 3 starts at (6 - 3) / 2 =
    // 1 and leaves "bcd".
    if (mode == 0) LEFT(width);
    else if (mode == 1) MID((m_len - width) / 2, width);
    else if (mode == 2) RIGHT(width);
    return *this;
  }
  if (m_len == width) return *this;
  int pad = width - m_len;
  if (mode == 0) {
    std::string blanks(static_cast<size_t>(pad), ' ');
    append_bytes(blanks.data(), pad);
  } else if (mode == 2) {
    INSERT(0, STRPP(' ', pad));
  } else if (mode == 1) {
    int front = pad / 2;
    // The odd blank goes behind the text: for width 10 and length 3, front is 7 / 2 = 3 and back
    // is 10 - 13 / 2 = 4. It must be worked out before INSERT changes m_len.
    int back = width - (width + m_len) / 2;
    INSERT(0, STRPP(' ', front));
    std::string blanks(static_cast<size_t>(back), ' ');
    append_bytes(blanks.data(), back);
  }
  return *this;
}

// Side 0 trims the front, 2 the back and 1 both; a c of 0 stands for white space. In a text made
// up wholly of trimmed characters begin meets end, and the result is empty.
STRPP& STRPP::TRIM(int side, char c) {
  if (!m_buf || m_len == 0) return *this;
  auto trims = [c](char x) { return c == 0 ? is_space(x) : x == c; };
  int begin = 0;
  int end = m_len;
  if (side == 0 || side == 1) {
    while (begin < end && trims(m_buf[begin])) ++begin;
  }
  if (side == 1 || side == 2) {
    while (end > begin && trims(m_buf[end - 1])) --end;
  }
  if (begin > 0 || end < m_len) assign_bytes(m_buf + begin, end - begin);
  return *this;
}

// A position equal to the length appends; one outside the text changes nothing.
STRPP& STRPP::INSERT(int pos, const STRPP& s) {
  if (pos < 0 || pos > m_len) return *this;
  if (s.m_len == 0) return *this;
  std::string ins(s.text_or_empty(), static_cast<size_t>(s.m_len));  // s may be this string
  int n = static_cast<int>(ins.size());
  reserve_text(m_len + n);
  // Comes after reserve_text, which may have moved m_buf. The extra byte carries the terminator
  // along: putting "cd" at 2 into "abef" moves "ef" and its terminator to offset 4.
  std::memmove(m_buf + pos + n, m_buf + pos, static_cast<size_t>(m_len - pos) + 1);
  std::memcpy(m_buf + pos, ins.data(), static_cast<size_t>(n));
  m_len += n;
  return *this;
}

// A count of zero or less, or one larger than what remains, removes everything from pos on.
STRPP& STRPP::DELETE(int pos, int count) {
  if (pos < 0 || pos >= m_len) return *this;
  if (count <= 0 || count > m_len - pos) {
    m_len = pos;
    m_buf[pos] = '\0';
    return *this;
  }
  std::memmove(m_buf + pos, m_buf + pos + count, static_cast<size_t>(m_len - pos - count) + 1);
  m_len -= count;
  return *this;
}

// The count follows DELETE's rule, so zero replaces the whole rest of the text. With pos at the
// end nothing is deleted and the new text is appended.
STRPP& STRPP::REPLACE(int pos, int count, const STRPP& s) {
  STRPP copy(s);  // s may be this string
  DELETE(pos, count);
  return INSERT(pos, copy);
}

int STRPP::REPLACE(const STRPP& oldText, const STRPP& newText, int max) {
  return GSUB(oldText, newText, *this, max);
}

// With max above 0, at most max bytes are copied, terminator included: "abcdef" with max 4 gives
// four letters and no terminator. With max of 0 or less, out must have room for the length plus
// one.
char* STRPP::COPY(char* out, int max) const {
  if (!out) return nullptr;
  const char* text = text_or_empty();
  if (max <= 0) {
    std::memcpy(out, text, static_cast<size_t>(m_len) + 1);
    return out;
  }
  int n = std::min(max, m_len + 1);
  std::memcpy(out, text, static_cast<size_t>(n));
  return out;
}

// The caller owns the new array and frees it with delete[]. The former value of out is
// overwritten, not freed.
char* STRPP::COPY(char*& out) const {
  out = new char[static_cast<size_t>(m_len) + 1];
  std::memcpy(out, text_or_empty(), static_cast<size_t>(m_len) + 1);
  return out;
}

STRPP STRPP::SUBSTR(int start, int count) const { return STRPP(*this, start, count); }

char& STRPP::operator[](int i) {
  // Outside the text (or without a buffer) a scratch byte stands in for the terminator, so a
  // write there can neither crash nor unterminate the string.
  static char scratch;
  if (!m_buf || i < 0 || i >= m_len) {
    // Cleared at each call, so that a character written there earlier is not read back as text.
    scratch = '\0';
    return scratch;
  }
  return m_buf[i];
}

// ---- searching ----
namespace {

// Whether n bytes at a and b are equal: short ones compared as two overlapping words (both
// ends), without a library call or a byte loop.
inline bool same_bytes(const char* a, const char* b, int n) {
  size_t k = static_cast<size_t>(n);
  if (k >= 8) {
    if (k > 16) return std::memcmp(a, b, k) == 0;
    return load_bytes<uint64_t>(a) == load_bytes<uint64_t>(b) &&
           load_bytes<uint64_t>(a + k - 8) == load_bytes<uint64_t>(b + k - 8);
  }
  if (k >= 4)
    return load_bytes<uint32_t>(a) == load_bytes<uint32_t>(b) &&
           load_bytes<uint32_t>(a + k - 4) == load_bytes<uint32_t>(b + k - 4);
  for (size_t i = 0; i < k; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The first occurrence of what (wlen bytes) in text (len bytes) at or after from; -1 if none.
inline int find_in(const char* text, int len, const char* what, int wlen, int from) {
  // Also turns away a start beyond the end, where len - from is negative.
  if (from < 0 || wlen > len - from) return -1;
  if (!text) return wlen == 0 && from == 0 ? 0 : -1;
  if (wlen == 0) return from;
  // The first byte through memchr, the rest compared in place: fast for the short words
  // callers search for.
  const char* p = text + from;
  const char* last = text + len - wlen;
  const char first = what[0];
  while (p <= last) {
    // The count covers only the starts at which the whole word still fits, so same_bytes stays
    // inside the text. For len 10 and wlen 3, last is offset 7 and the first call looks at 8
    // bytes.
    p = static_cast<const char*>(std::memchr(p, first, static_cast<size_t>(last - p) + 1));
    if (!p) return -1;
    if (same_bytes(p, what, wlen)) return static_cast<int>(p - text);
    ++p;
  }
  return -1;
}

int find_from(const STRPP& s, const char* what, int wlen, int from) {
  return find_in(static_cast<const char*>(s), s.LENGTH(), what, wlen, from);
}

// Walks down from the given start. The caller must keep from at or below the length minus wlen, as
// the comparison has no bound of its own; a negative from, from a word longer than the text, finds
// nothing.
int find_back(const STRPP& s, const char* what, int wlen, int from) {
  const char* text = static_cast<const char*>(s);
  for (int pos = from; pos >= 0; --pos) {
    if (std::memcmp(text + pos, what, static_cast<size_t>(wlen)) == 0) return pos;
  }
  return -1;
}

}  // namespace

// Searches from the beginning and, on a hit, opens the search that FINDNEXT and FINDPREV continue.
// The word is copied into FINDSTR, so the caller's own may go away.
int STRPP::find_first(const STRPP& what) {
  int pos = find_in(m_buf, m_len, what.text_or_empty(), what.m_len, 0);
  if (pos < 0) {
    FINDIN = nullptr;
    return -1;
  }
  FINDIN = this;
  // The word may be FINDSTR itself, when a search is repeated; then there is nothing to copy.
  if (&what != &FINDSTR) FINDSTR.SETSTR(what);
  FINDPOS = pos;
  return pos;
}

namespace {

// The end of a search that found nothing: no search stands open any more.
int end_search() {
  STRPP::FINDPOS = -1;
  STRPP::FINDIN = nullptr;
  return -1;
}

// The rest of the search when the candidate at pos is not (or may not be) the match.
__attribute__((noinline)) int find_next_after(const char* text, int len, int pos) {
  // Expects a non-empty search string and a pos at which it still fits in the text.
  const char* w = g_find_string.PTR();
  const int wlen = g_find_string.LENGTH();
  const char* p = text + pos;
  const char* last = text + len - wlen;
  while (!same_bytes(p, w, wlen)) {
    if (++p > last) return end_search();
    p = static_cast<const char*>(std::memchr(p, w[0], static_cast<size_t>(last - p) + 1));
    if (!p) return end_search();
  }
  pos = static_cast<int>(p - text);
  STRPP::FINDPOS = pos;
  return pos;
}

// FINDNEXT once memchr has answered (at: the first start holding the search string's first
// byte, or null) and at was not the match: out of line, so the usual call keeps few registers.
__attribute__((noinline)) int find_next_at(const char* text, int len, const char* at) {
  if (!at) return end_search();
  return find_next_after(text, len, static_cast<int>(at - text));
}

}  // namespace

// FINDNEXT is inline in the header; this copy is the one the library exports by name.
[[gnu::used]] int (STRPP::*const g_exported_find_next)() = &STRPP::FINDNEXT;
// FINDFIRST too, whose search is find_first.
[[gnu::used]] int (STRPP::*const g_exported_find_first)(const STRPP&) = &STRPP::FINDFIRST;

// Continues one character after the last match's start, so overlapping matches are found: "aa" in
// "aaaa" is met at 0, 1 and 2. If the open search belongs to another string, it returns -1 and
// leaves that search alone.
int STRPP::find_next_whole() {
  if (FINDIN != this) return -1;
  // Unsigned, so a negative position fails the same test as one at or past the end.
  const unsigned last_found = static_cast<unsigned>(FINDPOS);
  const unsigned len = static_cast<unsigned>(m_len);
  if (last_found >= len) return -1;
  // Being unsigned, wlen - 1 wraps to the largest value for an empty search string, which sends
  // that case into the branch below as well.
  const unsigned wlen = static_cast<unsigned>(g_find_string.m_len);
  // One test for both rare cases: an empty search string (found at once, one further on) and
  // one longer than what is left.
  if (wlen - 1 >= len - last_found - 1) {
    if (wlen != 0) return end_search();
    FINDPOS = static_cast<int>(last_found) + 1;
    return FINDPOS;
  }
  // The range runs from the start after the last match to the last start where the word fits. With
  // len 10, last_found 4 and wlen 5, only offset 5 is left and the count is 1.
  return find_next_candidate(static_cast<const char*>(
      std::memchr(m_buf + last_found + 1, g_find_string.m_buf[0], len - last_found - wlen)));
}

int STRPP::find_next_candidate(const char* at) { return find_next_at(m_buf, m_len, at); }

int STRPP::FINDPREV() {
  if (FINDIN != this || FINDPOS < 0) return -1;
  // The earlier match must end at or before the start of the last one, so unlike FINDNEXT this
  // does not find overlapping matches. The second bound keeps the search inside a text that has
  // become shorter meanwhile.
  int from = std::min(FINDPOS - FINDSTR.m_len, m_len - FINDSTR.m_len);
  int pos = m_buf ? find_back(*this, FINDSTR.text_or_empty(), FINDSTR.m_len, from) : -1;
  if (pos < 0) {
    FINDPOS = -1;
    FINDIN = nullptr;
    return -1;
  }
  FINDPOS = pos;
  return pos;
}

// Opens a search from the end, which FINDPREV can then carry towards the front.
int STRPP::FINDLAST(const STRPP& what) {
  int pos = m_buf ? find_back(*this, what.text_or_empty(), what.m_len, m_len - what.m_len) : -1;
  if (pos < 0) {
    FINDIN = nullptr;
    FINDPOS = -1;
    return -1;
  }
  FINDIN = this;
  if (&what != &FINDSTR) FINDSTR.SETSTR(what);
  FINDPOS = pos;
  return pos;
}

// The leading colons are needed because the member's name hides the global function.
int STRPP::SPLIT(STRPP*& parts, const STRPP& separator) const { return ::SPLIT(*this, parts, separator); }

// ---- assignment ----
STRPP& STRPP::operator=(char c) {
  SETSTR(c, 1);
  return *this;
}

STRPP& STRPP::operator=(const char* text) {
  SETSTR(text);
  return *this;
}

STRPP& STRPP::operator=(const STRPP& other) {
  SETSTR(other);
  return *this;
}

STRPP& STRPP::operator=(int value) {
  LTOS(value);
  return *this;
}

STRPP& STRPP::operator=(unsigned int value) {
  ULTOS(value);
  return *this;
}

STRPP& STRPP::operator=(long value) {
  LTOS(value);
  return *this;
}

STRPP& STRPP::operator=(unsigned long value) {
  ULTOS(value);
  return *this;
}

STRPP& STRPP::operator=(double value) {
  std::string text = format_double(value, FPFORMAT.text_or_empty());
  assign_bytes(text.data(), static_cast<int>(text.size()));
  return *this;
}

// operator+= of a character and of a text are inline in the header; these copies are the ones
// the library exports by name.
[[gnu::used]] STRPP& (STRPP::*const g_exported_add_char)(char) = &STRPP::operator+=;
[[gnu::used]] STRPP& (STRPP::*const g_exported_add_text)(const char*) = &STRPP::operator+=;

void STRPP::append_text(const char* text) {
  if (text) append_bytes(text, text_length(text));
}

STRPP& STRPP::operator+=(const STRPP& s) {
  append_bytes(s.text_or_empty(), s.m_len);
  return *this;
}

// Repeats the text n times in place; zero or less leaves an empty text with a buffer.
STRPP& STRPP::operator*=(int n) {
  if (n <= 0) {
    EMPTY(0);
    if (!m_buf) reserve_text(0);
    return *this;
  }
  if (n == 1 || m_len == 0) return *this;
  // The unit is copied first, because the string itself grows with each append.
  std::string one(m_buf, static_cast<size_t>(m_len));
  long total = static_cast<long>(m_len) * n;
  // A result too long for an int length leaves the string unchanged.
  if (total > INT_MAX - 64) return *this;
  reserve_text(static_cast<int>(total));
  for (int i = 1; i < n; ++i) append_bytes(one.data(), static_cast<int>(one.size()));
  return *this;
}

// ---- statics ----
void STRPP::SETCASESENSITIVITY(int sensitive) {
  // Applies to all strings at once; the searches compare bytes and are not affected.
  STRCOMPARE = sensitive ? compare_case_sensitive : compare_case_insensitive;
}

void STRPP::SETFLOATFORMAT(const char* format) {
  if (format && *format && ISFLOATFORMAT(format)) FPFORMAT.SETSTR(format);
}

// Accepts a format with exactly one floating conversion, since the value is handed to snprintf as
// a single double. "%0.4f" passes flag 0, precision 4 and the letter f. A star, which would ask
// for a further argument, is refused as an unknown letter.
BOOL STRPP::ISFLOATFORMAT(const char* format) {
  if (!format) return FALSE;
  int conversions = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      ++p;
      // At most three digits for width and precision, which bounds the length of the output.
      if (++digits > 3) return FALSE;
    }
    if (*p == '.') {
      ++p;
      digits = 0;
      while (*p >= '0' && *p <= '9') {
        ++p;
        if (++digits > 3) return FALSE;
      }
    }
    if (*p == 'l') ++p;
    // The end of the text is tested first because strchr would find the terminator in the list.
    if (!*p || !std::strchr("eEfFgGaA", *p)) return FALSE;
    ++conversions;
  }
  return conversions == 1;
}

// ---- global operators and functions ----
#define QV_STRPP_COMPARE_OPS(LEFT_T, RIGHT_T, LEFT_TEXT, RIGHT_TEXT)                                      \
  bool operator==(LEFT_T a, RIGHT_T b) { return STRPP::STRCOMPARE(LEFT_TEXT, RIGHT_TEXT) == 0; }        \
  bool operator!=(LEFT_T a, RIGHT_T b) { return STRPP::STRCOMPARE(LEFT_TEXT, RIGHT_TEXT) != 0; }        \
  bool operator<(LEFT_T a, RIGHT_T b) { return STRPP::STRCOMPARE(LEFT_TEXT, RIGHT_TEXT) < 0; }          \
  bool operator>(LEFT_T a, RIGHT_T b) { return STRPP::STRCOMPARE(LEFT_TEXT, RIGHT_TEXT) > 0; }          \
  bool operator<=(LEFT_T a, RIGHT_T b) { return STRPP::STRCOMPARE(LEFT_TEXT, RIGHT_TEXT) <= 0; }        \
  bool operator>=(LEFT_T a, RIGHT_T b) { return STRPP::STRCOMPARE(LEFT_TEXT, RIGHT_TEXT) >= 0; }

namespace {
const char* text_of(const STRPP& s) {
  const char* t = s;
  return t ? t : "";
}
const char* text_of(const char* t) { return t ? t : ""; }
}  // namespace

// The text arguments use a and b, the parameter names inside the macro. Comparison runs on
// terminated text and so stops at the first zero byte, whatever the length.
QV_STRPP_COMPARE_OPS(const STRPP&, const STRPP&, text_of(a), text_of(b))
QV_STRPP_COMPARE_OPS(const STRPP&, const char*, text_of(a), text_of(b))
QV_STRPP_COMPARE_OPS(const char*, const STRPP&, text_of(a), text_of(b))
#undef QV_STRPP_COMPARE_OPS

namespace {
// Compares only the first character, so a string "abc" equals 'a'. Both sides are taken as signed,
// which puts bytes above 127 below ASCII on every platform; a string without a buffer counts as a
// zero byte.
int first_vs(const STRPP& a, char c) {
  signed char x = static_cast<signed char>(*a);
  signed char y = static_cast<signed char>(c);
  return x < y ? -1 : (x > y ? 1 : 0);
}
}  // namespace

bool operator==(const STRPP& a, char c) { return first_vs(a, c) == 0; }
bool operator!=(const STRPP& a, char c) { return first_vs(a, c) != 0; }
bool operator<(const STRPP& a, char c) { return first_vs(a, c) < 0; }
bool operator>(const STRPP& a, char c) { return first_vs(a, c) > 0; }
bool operator<=(const STRPP& a, char c) { return first_vs(a, c) <= 0; }
bool operator>=(const STRPP& a, char c) { return first_vs(a, c) >= 0; }

STRPP operator+(const STRPP& a, const char* b) {
  STRPP r(a);
  r.ADDSTR(b);
  return r;
}

STRPP operator+(const char* a, const STRPP& b) {
  STRPP r(a);
  r.ADDSTR(b);
  return r;
}

STRPP operator+(const STRPP& a, const STRPP& b) {
  STRPP r(a);
  r.ADDSTR(b);
  return r;
}

// Here n of 1 or less returns a plain copy, whereas operator*= empties the string for zero or
// less.
STRPP operator*(const STRPP& s, int n) {
  STRPP r(s);
  if (n > 1) r *= n;
  return r;
}

STRPP operator*(int n, const STRPP& s) { return s * n; }

// Always sensitive to case, as strstr does not go through STRCOMPARE.
int INDEX(const char* text, const char* what) {
  if (!text || !what) return -1;
  const char* hit = std::strstr(text, what);
  return hit ? static_cast<int>(hit - text) : -1;
}

STRPP SUBSTR(const STRPP& s, int start, int count) { return STRPP(s, start, count); }

STRPP LEFT(const char* text, int n) {
  STRPP r(text);
  r.LEFT(n);
  return r;
}

STRPP RIGHT(const char* text, int n) {
  STRPP r(text);
  r.RIGHT(n);
  return r;
}

STRPP MID(const char* text, int start, int count) {
  STRPP r(text);
  r.MID(start, count);
  return r;
}

STRPP JUSTIFY(const char* text, char mode, int width, char flags) {
  STRPP r(text);
  r.JUSTIFY(mode, width, flags);
  return r;
}

STRPP TRIM(const char* text, int side) {
  STRPP r(text);
  r.TRIM(side, 0);
  return r;
}

// Returns the number of parts, or 0 with parts untouched when the separator is empty or not found.
// Neighbouring separators give empty parts: "a,b,,c" gives four, the third empty.
int SPLIT(const STRPP& s, STRPP*& parts, const STRPP& separator) {
  int slen = separator.LENGTH();
  int len = s.LENGTH();
  if (slen == 0 || len < slen) return 0;
  const char* text = static_cast<const char*>(s);
  const char* sep = static_cast<const char*>(separator);
  int count = 0;
  // Steps by one and so counts overlapping hits too, which makes the array large enough but
  // perhaps not full. "aaaa" split at "aa" counts 3 and allocates 4, while the loop below, which
  // skips whole separators, stores 3.
  for (int pos = find_from(s, sep, slen, 0); pos >= 0; pos = find_from(s, sep, slen, pos + 1)) ++count;
  if (count == 0) return 0;
  STRPP* array = new STRPP[static_cast<size_t>(count) + 1];
  int stored = 0;
  int start = 0;
  int pos = 0;
  while (pos <= len - slen) {
    if (std::memcmp(text + pos, sep, static_cast<size_t>(slen)) == 0) {
      array[stored++].SETSTR(text, start, pos - start);
      pos += slen;
      start = pos;
    } else {
      ++pos;
    }
  }
  array[stored++].SETSTR(text, start, len - start);
  // The array now belongs to the caller, who gives it back through RELEASESPLITBUF; an array that
  // parts held before is not freed.
  parts = array;
  return stored;
}

void RELEASESPLITBUF(STRPP*& parts) {
  if (parts) {
    delete[] parts;
    parts = nullptr;
  }
}

// Replaces from left to right and never looks into text already inserted. For "aXbX" with X turned
// into YY, the hits at 1 and 3 give "aYYbYY" and the result 2. A max of zero or less sets no
// limit.
int GSUB(const STRPP& oldText, const STRPP& newText, STRPP& target, int max) {
  int olen = oldText.LENGTH();
  int len = target.LENGTH();
  if (olen == 0 || len < olen) return 0;
  const char* text = static_cast<const char*>(target);
  const char* old = static_cast<const char*>(oldText);
  std::string out;
  // A copy, so newText may be the target itself.
  std::string repl(text_of(newText), static_cast<size_t>(newText.LENGTH()));
  int n = 0;
  int pos = 0;
  int copied = 0;
  while (pos <= len - olen) {
    const void* hit = memmem(text + pos, static_cast<size_t>(len - pos), old, static_cast<size_t>(olen));
    if (!hit) break;
    int at = static_cast<int>(static_cast<const char*>(hit) - text);
    if (out.empty()) out.reserve(static_cast<size_t>(len));
    out.append(text + copied, static_cast<size_t>(at - copied));
    out.append(repl);
    pos = at + olen;
    copied = pos;
    ++n;
    if (max > 0 && n == max) break;
  }
  if (n == 0) return 0;
  out.append(text + copied, static_cast<size_t>(len - copied));
  // The target changes only here, since text, and old if it is the same string, point into its
  // buffer until now.
  target.SETSTR(out.c_str());
  return n;
}

std::ostream& operator<<(std::ostream& os, const STRPP& s) {
  // Written by length, so zero bytes inside the text are written too.
  os.write(text_of(s), s.LENGTH());
  return os;
}

std::istream& operator>>(std::istream& is, STRPP& s) {
  std::string word;
  // Reads one word bounded by white space; if none can be read, the string keeps its text.
  if (is >> word) s.SETSTR(word.c_str());
  return is;
}
