// STRPP: the growable text string of the traits library.
//
// Lengths and capacities are plain ints, so texts longer than 32767 characters work. A string
// without a buffer behaves as the empty string everywhere (its text pointer is NULL).
#pragma once

#include <win/types.h>

#include <iosfwd>

class REGEXP;
class STRPP;

typedef int (*STRPP_COMPAREPROC)(const char* left, const char* right);
typedef int (*STRPP_CHARMAPPROC)(int c);

class QV_EXPORT STRPP {
 public:
  // ---- constructors ----
  STRPP();
  STRPP(char c, int n);
  STRPP(const char* text);
  STRPP(const char* text, int start, int count);
  STRPP(const STRPP& other);
  STRPP(const STRPP& other, int start, int count);
  STRPP(int value);
  STRPP(unsigned int value);
  STRPP(long value);
  STRPP(unsigned long value);
  STRPP(float value, const char* format);
  STRPP(double value, const char* format);
  // Virtual, so strings held and deleted through STRPP pointers (derived ones too) are safe.
  virtual ~STRPP();

  // ---- virtual members, in slot order ----
  virtual void INIT();
  virtual void SETSTR(const STRPP& s, int start, int count);
  virtual void SETSTR(const STRPP& s);
  virtual void SETSTR(const char* text, int start, int count);
  virtual void SETSTR(const char* text);
  virtual void SETSTR(char c, int n);
  virtual void ADDSTR(const STRPP& s);
  virtual void ADDSTR(const char* text);
  virtual void ADDSTR(char c);
  virtual int GETSIZE(int n);
  virtual void LTOS(long value);
  virtual void ULTOS(unsigned long value);
  virtual void DTOS(double value, const char* format);
  virtual operator char() const;  // the first character
  virtual operator const char*() const;
  virtual char operator*() const;
  virtual STRPP operator()(int start, int count) const;
  virtual const char* operator()(int i) const;
  virtual const char* operator()() const;
  virtual char* PTR(int i);
  virtual char* PTR();
  virtual char* GETBUFFER(int n);
  virtual int GETLENGTH() const;
  virtual int LENGTH() const;
  virtual int LEN() const;
  virtual STRPP& TOUPPER();
  virtual STRPP& TOLOWER();
  virtual double& VALUE(double& out) const;
  virtual float& VALUE(float& out) const;
  virtual unsigned long& VALUE(unsigned long& out) const;
  virtual long& VALUE(long& out) const;
  virtual unsigned int& VALUE(unsigned int& out) const;
  virtual int& VALUE(int& out) const;
  virtual STRPP& operator<<(double value);
  virtual STRPP& operator<<(float value);
  virtual STRPP& operator<<(unsigned long value);
  virtual STRPP& operator<<(long value);
  virtual STRPP& operator<<(unsigned int value);
  virtual STRPP& operator<<(int value);
  virtual STRPP& operator<<(const STRPP& s);
  virtual STRPP& operator<<(const char* text);
  virtual STRPP& operator<<(char c);

  // ---- non-virtual members ----
  void EMPTY(int release);
  int SETSIZE(int n);
  int MINIMIZE();
  STRPP& LEFT(int n);
  STRPP& RIGHT(int n);
  STRPP& MID(int start, int count);
  STRPP& JUSTIFY(char mode, int width, char flags);
  STRPP& TRIM(int side, char c);
  STRPP& INSERT(int pos, const STRPP& s);
  STRPP& DELETE(int pos, int count);
  STRPP& REPLACE(int pos, int count, const STRPP& s);
  int REPLACE(const STRPP& oldText, const STRPP& newText, int max);
  char* COPY(char* out, int max) const;
  char* COPY(char*& out) const;
  STRPP SUBSTR(int start, int count) const;
  BOOL ISEMPTY() const { return m_len == 0; }
  char& operator[](int i);
  STRPP& LOADSTRING(HINSTANCE instance, UINT id);
  // Both inline (below), so a search loop's usual step runs in the caller; still exported by
  // name.
  QV_EXPORT int FINDFIRST(const STRPP& what);
  QV_EXPORT int FINDNEXT();
  int FINDPREV();
  int FINDLAST(const STRPP& what);
  int SPLIT(STRPP*& parts, const STRPP& separator) const;
  int INDEX(const REGEXP& re) const;

  STRPP& operator=(char c);
  STRPP& operator=(const char* text);
  STRPP& operator=(const STRPP& other);
  STRPP& operator=(int value);
  STRPP& operator=(unsigned int value);
  STRPP& operator=(long value);
  STRPP& operator=(unsigned long value);
  STRPP& operator=(double value);
  // Inline (below), so an append that fits runs in the caller; still exported by name.
  QV_EXPORT STRPP& operator+=(char c);
  QV_EXPORT STRPP& operator+=(const char* text);
  STRPP& operator+=(const STRPP& s);
  STRPP& operator*=(int n);

  // The capacity in bytes, terminator included (0 without a buffer).
  int CAPACITY() const { return m_cap - m_viewoff; }

  static void SETCASESENSITIVITY(int sensitive);
  static void SETFLOATFORMAT(const char* format);
  // True when format is one printf floating conversion ("%0.4f", "%.17g", "%8.2e", with "%%"
  // allowed around it): the only kind of text accepted as the float format.
  static BOOL ISFLOATFORMAT(const char* format);

  // ---- static members shared by every string ----
  static int16_t STRMINLENGTH;
  static int16_t STRINCLENGTH;
  static STRPP_COMPAREPROC STRCOMPARE;
  static STRPP_CHARMAPPROC STRTOUPPER;
  static STRPP_CHARMAPPROC STRTOLOWER;
  static STRPP FPFORMAT;
  static STRPP& FINDSTR;
  static STRPP* FINDIN;
  static int FINDPOS;

 protected:
  // Makes room for n characters plus the terminator, keeping the text.
  void reserve_text(int n);
  // Sets the text to count bytes of text (which may lie inside this string's own buffer).
  void assign_bytes(const char* text, int count);
  void append_bytes(const char* text, int count);
  // operator+= of a text whose length the caller's compiler does not know: all in the library.
  void append_text(const char* text);
  // append_bytes when the text does not fit: a new, larger buffer.
  void append_grow(const char* text, int count);
  void release_buffer();
  const char* text_or_empty() const { return m_buf ? m_buf : ""; }
  // FINDNEXT's roads in the library: the whole step (any search state), and the rest of a step
  // whose first candidate, at (null when there was none), was not taken in the caller.
  int find_next_whole();
  int find_next_candidate(const char* at);
  // FINDFIRST's search in the library.
  int find_first(const STRPP& what);
  // A position the library's roads answered, which they have also stored in FINDPOS: stored
  // again where the caller's compiler sees it, so a search loop keeps the position in a
  // register from one step to the next instead of reading back what it has just stored.
  static int found_by_library(int pos) {
    if (pos >= 0) FINDPOS = pos;
    return pos;
  }

  int m_len;
  char* m_buf;
  int m_cap;
  // How far m_buf lies behind the start of the allocation (a parse cursor moves the buffer
  // pointer through its text; 0 for every ordinary string).
  int m_viewoff;

  friend class PARSESTRING;
  friend class REGEXP;
};

// ---- comparisons (through STRPP::STRCOMPARE) ----
QV_EXPORT bool operator==(const STRPP& a, const STRPP& b);
QV_EXPORT bool operator!=(const STRPP& a, const STRPP& b);
QV_EXPORT bool operator<(const STRPP& a, const STRPP& b);
QV_EXPORT bool operator>(const STRPP& a, const STRPP& b);
QV_EXPORT bool operator<=(const STRPP& a, const STRPP& b);
QV_EXPORT bool operator>=(const STRPP& a, const STRPP& b);
QV_EXPORT bool operator==(const STRPP& a, const char* b);
QV_EXPORT bool operator!=(const STRPP& a, const char* b);
QV_EXPORT bool operator<(const STRPP& a, const char* b);
QV_EXPORT bool operator>(const STRPP& a, const char* b);
QV_EXPORT bool operator<=(const STRPP& a, const char* b);
QV_EXPORT bool operator>=(const STRPP& a, const char* b);
QV_EXPORT bool operator==(const char* a, const STRPP& b);
QV_EXPORT bool operator!=(const char* a, const STRPP& b);
QV_EXPORT bool operator<(const char* a, const STRPP& b);
QV_EXPORT bool operator>(const char* a, const STRPP& b);
QV_EXPORT bool operator<=(const char* a, const STRPP& b);
QV_EXPORT bool operator>=(const char* a, const STRPP& b);
// A string against a character: only its first character takes part.
QV_EXPORT bool operator==(const STRPP& a, char c);
QV_EXPORT bool operator!=(const STRPP& a, char c);
QV_EXPORT bool operator<(const STRPP& a, char c);
QV_EXPORT bool operator>(const STRPP& a, char c);
QV_EXPORT bool operator<=(const STRPP& a, char c);
QV_EXPORT bool operator>=(const STRPP& a, char c);

QV_EXPORT STRPP operator+(const STRPP& a, const char* b);
QV_EXPORT STRPP operator+(const char* a, const STRPP& b);
QV_EXPORT STRPP operator+(const STRPP& a, const STRPP& b);
QV_EXPORT STRPP operator*(const STRPP& s, int n);
QV_EXPORT STRPP operator*(int n, const STRPP& s);

QV_EXPORT int INDEX(const char* text, const char* what);
QV_EXPORT STRPP SUBSTR(const STRPP& s, int start, int count);
QV_EXPORT STRPP LEFT(const char* text, int n);
QV_EXPORT STRPP RIGHT(const char* text, int n);
QV_EXPORT STRPP MID(const char* text, int start, int count);
QV_EXPORT STRPP JUSTIFY(const char* text, char mode, int width, char flags);
QV_EXPORT STRPP TRIM(const char* text, int side);
QV_EXPORT int SPLIT(const STRPP& s, STRPP*& parts, const STRPP& separator);
QV_EXPORT void RELEASESPLITBUF(STRPP*& parts);
QV_EXPORT int GSUB(const STRPP& oldText, const STRPP& newText, STRPP& target, int max);

// The usual step of a forward search, where the caller's compiler can see it: the first place
// after the last match that holds the search string's first character (memchr), kept when it is
// the match, the search string (4 to 8 characters) compared as its first and last four bytes;
// a candidate that is not the match sends memchr on from the byte after it. The other cases (no
// search open on this string, a search string of another length or one longer than what is
// left) take the library's whole step, which gives the same answers; when no candidate is left
// the library closes the search.
//
// The shared search state is read into locals once, before any test, and FINDPOS is written
// once at the end: FINDPOS is an int, so a store to it could change either string's length as
// far as the compiler knows, and an early store would make it read the lengths again. The
// library's answers (FINDFIRST's among them) are stored again where the caller's compiler sees
// them, so on every road into the next step FINDPOS holds a value it has in a register; the
// step is always inlined, as the compiler would otherwise weigh it too large with those roads.
inline int STRPP::FINDFIRST(const STRPP& what) { return found_by_library(find_first(what)); }

__attribute__((always_inline)) inline int STRPP::FINDNEXT() {
  const STRPP* const in = FINDIN;
  // Zero-extended: a negative position becomes one far past any text, so the test of what is
  // left below also rejects it.
  const long last_found = static_cast<long>(static_cast<unsigned>(FINDPOS));
  const STRPP& what = FINDSTR;
  const long wlen = what.m_len;
  const char* const w = what.m_buf;
  const char* const buf = m_buf;
  const long len = m_len;
  if (__builtin_expect(in != this, 0)) return found_by_library(find_next_whole());
  // In 64 bits, where nothing here overflows: more than wlen characters left after the last
  // match (at least one start for the search string), and a search string of 4 to 8.
  const long left = len - last_found;
  if (__builtin_expect(left <= wlen, 0)) return found_by_library(find_next_whole());
  if (__builtin_expect(static_cast<unsigned long>(wlen - 4) > 4, 0)) return found_by_library(find_next_whole());
  // The first memchr covers every start from just after the last match to the last one where
  // the search string fits.
  const char* from = buf + last_found + 1;
  unsigned long count = static_cast<unsigned long>(left - wlen);
  const char* const end = from + count;  // one past the last start
  const long back = wlen - 4;
  for (;;) {
    const char* at = static_cast<const char*>(__builtin_memchr(from, w[0], count));
    if (__builtin_expect(at == nullptr, 0)) return found_by_library(find_next_candidate(nullptr));
    // The search string's words are read here, after memchr, rather than kept across it.
    uint32_t a0, w0, a1, w1;
    __builtin_memcpy(&a0, at, 4);
    __builtin_memcpy(&w0, w, 4);
    __builtin_memcpy(&a1, at + back, 4);
    __builtin_memcpy(&w1, w + back, 4);
    if (__builtin_expect(a0 == w0 && a1 == w1, 1)) {
      const int pos = static_cast<int>(at - buf);
      // The match starts after the last one and before the end of a text of int length, so
      // pos is positive; saying so lets a caller's loop on pos >= 0 skip its test.
      if (pos <= 0) __builtin_unreachable();
      FINDPOS = pos;
      return pos;
    }
    from = at + 1;
    if (__builtin_expect(from >= end, 0)) return found_by_library(find_next_candidate(nullptr));
    count = static_cast<unsigned long>(end - from);
  }
}

// Appends where the caller's compiler can see them: a character, or a text whose length it
// knows (a literal), copied straight into the room behind the text when it fits; anything else
// (a string without a buffer or without room, a text of unknown length) goes to the library.
inline STRPP& STRPP::operator+=(char c) {
  if (__builtin_expect(m_buf != nullptr && m_len + 1 < m_cap - m_viewoff, 1)) {
    m_buf[m_len++] = c;
    m_buf[m_len] = '\0';
    return *this;
  }
  append_bytes(&c, 1);
  return *this;
}

inline STRPP& STRPP::operator+=(const char* text) {
  if (text != nullptr && __builtin_constant_p(__builtin_strlen(text))) {
    const unsigned long n = __builtin_strlen(text);
    // The room left behind the text, terminator kept: m_cap - m_viewoff - m_len - 1 bytes.
    if (__builtin_expect(m_buf != nullptr && n < static_cast<unsigned long>(m_cap - m_viewoff - m_len), 1)) {
      __builtin_memcpy(m_buf + m_len, text, n);
      m_len += static_cast<int>(n);
      m_buf[m_len] = '\0';
      return *this;
    }
  }
  append_text(text);
  return *this;
}

QV_EXPORT std::ostream& operator<<(std::ostream& os, const STRPP& s);
// Reads one white-space-delimited word, of any length.
QV_EXPORT std::istream& operator>>(std::istream& is, STRPP& s);
