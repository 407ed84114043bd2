// REGEXP: compiling a pattern into its prefix code.
#include <qvtraits/regexp.h>

#include <cstring>

// Compiles a pattern by recursive descent into a prefix code, where an operator byte comes before
// its operands. MAKEPATTERN starts the parse, an expression is made of terms, a term of factors,
// and a bracketed factor holds an expression again. The parse methods share this cursor, append
// code to their output and return 0 on bad syntax, which is passed up until m_code is left empty.
struct REGEXP::COMPILER {
  const unsigned char* text;
  int len;
  int pos;
  // Gives 0 at the end but also for a zero byte in the text, so at_end is what decides whether
  // input is left.
  int cur() const { return pos < len ? text[pos] : 0; }
  bool at_end() const { return pos >= len; }
};

REGEXP::REGEXP(const STRPP& pattern) : PARSESTRING(pattern), m_matchend(nullptr), m_prog(nullptr) { MAKEPATTERN(); }

REGEXP::REGEXP(const char* pattern) : PARSESTRING(pattern), m_matchend(nullptr), m_prog(nullptr) { MAKEPATTERN(); }

// Compiles again instead of copying m_prog, so each object frees a program of its own.
REGEXP::REGEXP(const REGEXP& other) : PARSESTRING(other), m_matchend(nullptr), m_prog(nullptr) { MAKEPATTERN(); }

REGEXP::~REGEXP() { free_program(); }

REGEXP& REGEXP::operator=(const char* pattern) {
  // PARSESTRING::SETSTR ignores null and would keep the old pattern, so null is turned into an
  // empty one.
  PARSESTRING::SETSTR(pattern ? pattern : "");
  MAKEPATTERN();
  return *this;
}

REGEXP& REGEXP::operator=(const STRPP& pattern) {
  PARSESTRING::SETSTR(pattern);
  MAKEPATTERN();
  return *this;
}

REGEXP& REGEXP::operator=(const REGEXP& other) {
  // Assigning the text to itself would drop what lies before the cursor.
  if (&other == this) return *this;
  PARSESTRING::SETSTR(static_cast<const STRPP&>(other));
  MAKEPATTERN();
  return *this;
}

void REGEXP::MAKEPATTERN() {
  free_program();
  m_code.EMPTY(0);
  // Rewinds so that the whole pattern is compiled, not just the part after the cursor.
  RESET();
  const char* pattern = static_cast<const char*>(*this);
  COMPILER c{reinterpret_cast<const unsigned char*>(pattern ? pattern : ""), LENGTH(), 0};
  STRPP code;
  // A term stops at a character it can't use, so leftover text means an error: "a)" parses "a" and
  // then fails here.
  bool ok = c.len > 0 && PARSEEXPRESSION(c, code) && c.at_end();
  // The code can contain zero bytes, such as the high byte of a group length, so it is copied by
  // length.
  if (ok) m_code.assign_bytes(static_cast<const char*>(code), code.LENGTH());
  RESET();
  build_program();
}

int REGEXP::PARSEEXPRESSION(COMPILER& c, STRPP& out) {
  STRPP term;
  if (!PARSETERM(c, term)) return 0;
  while (c.cur() == '|' && !c.at_end()) {
    // Each alternative but the last gets a leading bar, and each ends in 'e': "a|b" becomes
    // "|caecbe".
    out.ADDSTR('|');
    out.ADDSTR(term);
    out.ADDSTR('e');
    ++c.pos;
    term.EMPTY(0);
    if (!PARSETERM(c, term)) return 0;
  }
  out.ADDSTR(term);
  out.ADDSTR('e');
  return 1;
}

// Accepts an anchor only at the start of a term, since ISFACTOR rejects a later one. An empty term
// is valid, so "a|" compiles to "|caee".
int REGEXP::PARSETERM(COMPILER& c, STRPP& out) {
  if (!c.at_end() && c.cur() == '^') {
    out.ADDSTR('^');
    ++c.pos;
  }
  while (!c.at_end() && ISFACTOR(c.cur())) {
    if (!PARSEFACTOR(c, out)) return 0;
  }
  return 1;
}

int REGEXP::ISFACTOR(int ch) const { return ch != 0 && std::strchr("^|)]+?*", ch) == nullptr; }

int REGEXP::PARSEFACTOR(COMPILER& c, STRPP& out) {
  // Collected apart from out, because a following closure must write its operator and length
  // before the factor.
  STRPP factor;
  int ch = c.cur();
  switch (ch) {
    case '.':
    case '$':
      factor.ADDSTR(static_cast<char>(ch));
      ++c.pos;
      break;
    case '(': {
      ++c.pos;
      STRPP inner;
      if (!PARSEEXPRESSION(c, inner)) return 0;
      if (c.at_end() || c.cur() != ')') return 0;
      ++c.pos;
      int n = inner.LENGTH();
      // The length is stored in two bytes, low byte first. "(ab)" gives '(', 5, 0 and then
      // "cacbe".
      if (n > 0xFFFF) return 0;
      factor.ADDSTR('(');
      factor.ADDSTR(static_cast<char>(n & 0xFF));
      factor.ADDSTR(static_cast<char>((n >> 8) & 0xFF));
      factor.ADDSTR(inner);
      break;
    }
    case '[':
      ++c.pos;
      if (!PARSECCL(c, factor)) return 0;
      if (c.at_end() || c.cur() != ']') return 0;
      ++c.pos;
      break;
    case '\\': {
      unsigned char value = 0;
      if (!PARSEESCAPE(c, value)) return 0;
      factor.ADDSTR('c');
      factor.ADDSTR(static_cast<char>(value));
      break;
    }
    case ')':
    case '*':
    case '+':
    case '?':
    case ']':
    case '^':
    case '|':
      return 0;
    default:
      factor.ADDSTR('c');
      factor.ADDSTR(static_cast<char>(ch));
      ++c.pos;
      break;
  }
  // Takes one closure per factor; in "a**" the second star ends the term and the pattern fails.
  if (!c.at_end() && (c.cur() == '*' || c.cur() == '+' || c.cur() == '?')) return PARSECLOSURE(c, factor, out);
  out.ADDSTR(factor);
  return 1;
}

int REGEXP::PARSEESCAPE(COMPILER& c, unsigned char& value) {
  // c.cur() is the backslash.
  ++c.pos;
  if (c.at_end()) return 0;
  int ch = c.cur();
  if (ch >= '0' && ch <= '7') {
    int v = 0;
    // Reads at most three octal digits and keeps the low eight bits: \101 gives 65, and \777 is
    // 511, kept as 255.
    for (int i = 0; i < 3 && !c.at_end() && c.cur() >= '0' && c.cur() <= '7'; ++i) {
      v = v * 8 + (c.cur() - '0');
      ++c.pos;
    }
    value = static_cast<unsigned char>(v & 0xFF);
    return 1;
  }
  switch (ch) {
    case 'b': value = 8; break;
    case 'f': value = 12; break;
    case 'n': value = 10; break;
    case 'r': value = 13; break;
    case 't': value = 9; break;
    default: value = static_cast<unsigned char>(ch); break;
  }
  ++c.pos;
  return 1;
}

int REGEXP::PARSECLOSURE(COMPILER& c, STRPP& factor, STRPP& out) {
  // The length has to fit in the single byte written before the factor. "a*" becomes '*', 2, 'c',
  // 'a'.
  if (factor.LENGTH() > 253) return 0;
  out.ADDSTR(static_cast<char>(c.cur()));
  ++c.pos;
  out.ADDSTR(static_cast<char>(factor.LENGTH()));
  out.ADDSTR(factor);
  return 1;
}

int REGEXP::PARSECCL(COMPILER& c, STRPP& out) {
  bool negated = false;
  if (!c.at_end() && c.cur() == '^') {
    negated = true;
    ++c.pos;
  }
  STRPP members;
  int count = 0;
  bool first = true;
  unsigned char previous = 0;
  while (!c.at_end() && c.cur() != ']') {
    int ch = c.cur();
    unsigned char value;
    // A dash makes a range only between two members; first in the class or right before the
    // closing bracket it is an ordinary character.
    if (ch == '-' && !first && c.pos + 1 < c.len && c.text[c.pos + 1] != ']') {
      ++c.pos;
      if (!PARSEDASH(c, previous, members, count)) return 0;
      first = false;
      continue;
    }
    if (ch == '\\') {
      if (!PARSEESCAPE(c, value)) return 0;
    } else {
      value = static_cast<unsigned char>(ch);
      ++c.pos;
    }
    members.ADDSTR(static_cast<char>(value));
    previous = value;
    // The count is stored in one byte, and repeated members count each time.
    if (++count > 255) return 0;
    first = false;
  }
  if (c.at_end()) return 0;  // no closing bracket
  // A closing bracket as the operator marks a negated class: "[^ab]" gives ']', 2, 'a', 'b', while
  // "[a-c]" gives '[', 3, 'a', 'b', 'c'.
  out.ADDSTR(negated ? ']' : '[');
  out.ADDSTR(static_cast<char>(count));
  out.ADDSTR(members);
  return 1;
}

int REGEXP::PARSEDASH(COMPILER& c, unsigned char& previous, STRPP& members, int& count) {
  // c.cur() is the range's bound (the dash is consumed).
  unsigned char bound;
  if (c.cur() == '\\') {
    if (!PARSEESCAPE(c, bound)) return 0;
  } else {
    bound = static_cast<unsigned char>(c.cur());
    ++c.pos;
  }
  // Bytes compare as signed values, as the class members were chars.
  for (int v = static_cast<signed char>(previous) + 1; v <= static_cast<signed char>(bound); ++v) {
    // The range's first byte is already a member, so the loop starts one above it; a backward
    // range such as "c-a" adds nothing.
    members.ADDSTR(static_cast<char>(v));
    if (++count > 255) return 0;
  }
  // The bound can start another range: in "[a-c-e]" the second dash continues from 'c' and adds
  // 'd' and 'e'.
  previous = bound;
  return 1;
}
