// REGEXP: awk-like regular expressions compiled to a compact prefix code, with the awk-named
// functions INDEX, SUB, GSUB and SPLIT.
//
// Compiled code (every expression ends with 'e'):
//   expression  '|' term 'e' expression   or   term 'e'
//   term        an optional '^', then factors
//   factors     'c' x (literal byte x), '.', '$', '[' n m1..mn (class), ']' n m1..mn (negated
//               class), '(' lo hi expression (a group: lo/hi give the length of the inner code),
//               op n f (a closure: op is '*', '+' or '?', n the length of the factor code f)
// An invalid pattern compiles to empty code and matches nothing.
//
// Every search runs under a step budget, so no pattern can make a search run away: when the
// budget is spent the search ends without a match and REGEXP::BUDGETEXCEEDED is set.
#pragma once

#include <qvtraits/parsestring.h>

#include <iosfwd>

class QV_EXPORT REGEXP : public PARSESTRING {
 public:
  explicit REGEXP(const STRPP& pattern);
  explicit REGEXP(const char* pattern);
  REGEXP(const REGEXP& other);
  ~REGEXP();
  REGEXP& operator=(const char* pattern);
  REGEXP& operator=(const STRPP& pattern);
  REGEXP& operator=(const REGEXP& other);

  // The compiled code; empty for an invalid pattern.
  const STRPP& GETCODE() const { return m_code; }
  BOOL ISVALID() const { return m_code.LENGTH() > 0; }
  // Offset of the first match in text (NUL-terminated), -1 when none; sets MATCHSTART and
  // MATCHLENGTH.
  int MATCH(const char* text) const;
  // The same over len bytes, trying start positions from 'from' on; '^' holds only at offset 0
  // and '$' only at len.
  int MATCH(const char* text, int len, int from) const;
  // Where the last successful match of this expression ended.
  const char* GETMATCHEND() const { return m_matchend; }

  // ---- library-wide match state ----
  static int MATCHSTART;
  static int MATCHLENGTH;
  static int PARTCOUNT;
  // Steps one search may take (0: the default, 4,000,000 or 256 per byte of text, whichever is
  // larger); BUDGETEXCEEDED tells whether the last search was stopped by it.
  static long STEPBUDGET;
  static int BUDGETEXCEEDED;

  struct PROGRAM;

 protected:
  // Compiling (recursive descent over the pattern).
  struct COMPILER;
  void MAKEPATTERN();
  int PARSEEXPRESSION(COMPILER& c, STRPP& out);
  int PARSETERM(COMPILER& c, STRPP& out);
  int ISFACTOR(int ch) const;
  int PARSEFACTOR(COMPILER& c, STRPP& out);
  int PARSEESCAPE(COMPILER& c, unsigned char& value);
  int PARSECLOSURE(COMPILER& c, STRPP& factor, STRPP& out);
  int PARSECCL(COMPILER& c, STRPP& out);
  int PARSEDASH(COMPILER& c, unsigned char& previous, STRPP& members, int& count);

 private:
  void build_program();
  void free_program();

  STRPP m_code;
  mutable const char* m_matchend;
  PROGRAM* m_prog;
};

// Offset of the first match of re in text, -1 when none (match start and length 0 then).
QV_EXPORT int INDEX(const STRPP& text, const REGEXP& re);
// Replaces the first match in target with replacement (inserted as it stands); 1 or 0.
QV_EXPORT int SUB(const REGEXP& re, const STRPP& replacement, STRPP& target);
// Replaces every match (at most max when max > 0), searching on behind each inserted
// replacement; an empty match inserts the replacement and the search steps one character on.
QV_EXPORT int GSUB(const REGEXP& re, const STRPP& replacement, STRPP& target, int max);
// Splits text at the separator's matches into a new array (free it with RELEASESPLITBUF);
// returns the number of parts (matches + 1). The match state is left as it was.
QV_EXPORT int SPLIT(const STRPP& text, STRPP*& parts, const REGEXP& separator);
QV_EXPORT std::ostream& operator<<(std::ostream& os, const REGEXP& re);
