// PARSESTRING: a string with a read cursor.
#include <qvtraits/parsestring.h>

#include <string>

// Moves a read cursor through a string by shifting the base class's own m_buf and m_len, so the
// string shows just the text from the cursor on. m_viewoff records the shift, and move_cursor is
// what changes it. Code that changes the text or hands it to the base class must first go back to
// offset 0.
PARSESTRING::PARSESTRING() : STRPP() {}

PARSESTRING::PARSESTRING(const char* text) : STRPP() { STRPP::SETSTR(text); }

PARSESTRING::PARSESTRING(const STRPP& text) : STRPP() {
  // A parse cursor given as the source shows only its rest; copy what it shows.
  STRPP::SETSTR(text);
}

PARSESTRING::PARSESTRING(const PARSESTRING& other) : STRPP() { STRPP::SETSTR(other); }

// Rewinds first, because the base destructor runs next and must see m_buf at the start of the
// buffer.
PARSESTRING::~PARSESTRING() { move_cursor(0); }

void PARSESTRING::move_cursor(int offset) {
  if (!m_buf) return;
  int total = total_length();
  // An offset equal to the total is valid and shows an empty rest; one outside the range is
  // ignored.
  if (offset < 0 || offset > total) return;
  // Undoes the old shift before adding the new one. For "hello", going from 1 to 3 moves m_buf by
  // 2 and leaves m_len at 2.
  m_buf = m_buf - m_viewoff + offset;
  m_len = total - offset;
  m_viewoff = offset;
}

void PARSESTRING::SETSTR(const STRPP&, int, int) {}

void PARSESTRING::SETSTR(const char*, int, int) {}

void PARSESTRING::SETSTR(char, int) {}

void PARSESTRING::SETSTR(const STRPP& s) {
  if (&s == this) {
    // The new text is what the cursor shows now.
    std::string rest(static_cast<const char*>(s) ? static_cast<const char*>(s) : "", static_cast<size_t>(s.LENGTH()));
    move_cursor(0);
    STRPP::SETSTR(rest.c_str());
    return;
  }
  move_cursor(0);
  STRPP::SETSTR(s);
}

void PARSESTRING::SETSTR(const char* text) {
  if (!text) return;
  std::string copy(text);  // text may point into this string
  move_cursor(0);
  STRPP::SETSTR(copy.c_str());
}

void PARSESTRING::ADDSTR(const STRPP& s) {
  std::string copy(static_cast<const char*>(s) ? static_cast<const char*>(s) : "", static_cast<size_t>(s.LENGTH()));
  ADDSTR(copy.c_str());
}

void PARSESTRING::ADDSTR(const char* text) {
  if (!text) return;
  std::string copy(text);
  int k = m_viewoff;
  move_cursor(0);
  STRPP::ADDSTR(copy.c_str());
  // The text goes on the end of the whole string and the cursor returns to its place: "abc" at
  // offset 1 shows "bc", and after adding "d" shows "bcd".
  move_cursor(k);
}

void PARSESTRING::ADDSTR(char c) {
  int k = m_viewoff;
  move_cursor(0);
  STRPP::ADDSTR(c);
  move_cursor(k);
}

// Returns the old offset, which OFFSET can use to come back.
int PARSESTRING::RESET() {
  int previous = m_viewoff;
  move_cursor(0);
  return previous;
}

const char* PARSESTRING::OFFSET(int pos) {
  move_cursor(pos);
  return m_buf;
}

const char* PARSESTRING::operator++() {
  if (m_len > 0) move_cursor(m_viewoff + 1);
  return m_buf;
}

// Gives the position after the move, just like the prefix form, not the old one.
const char* PARSESTRING::operator++(int) { return ++*this; }

const char* PARSESTRING::operator--() {
  if (m_viewoff > 0) move_cursor(m_viewoff - 1);
  return m_buf;
}

const char* PARSESTRING::operator--(int) { return --*this; }

const char* PARSESTRING::operator+=(int n) {
  // A step past the end is refused whole, not shortened: with 3 characters left, adding 4 does
  // nothing.
  if (n >= 0 && n <= m_len) move_cursor(m_viewoff + n);
  return m_buf;
}

const char* PARSESTRING::operator-=(int n) {
  if (n >= 0 && n <= m_viewoff) move_cursor(m_viewoff - n);
  return m_buf;
}

PARSESTRING& PARSESTRING::operator=(char c) {
  SETSTR(c, 1);
  return *this;
}

PARSESTRING& PARSESTRING::operator=(const char* text) {
  SETSTR(text);
  return *this;
}

PARSESTRING& PARSESTRING::operator=(const PARSESTRING& other) {
  // The cast selects the overload that copes with assigning a string to itself.
  SETSTR(static_cast<const STRPP&>(other));
  return *this;
}
