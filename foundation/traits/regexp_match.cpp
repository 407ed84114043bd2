// REGEXP: matching the compiled code, and INDEX, SUB, GSUB and SPLIT.
//
// The matcher walks the code in place. Where the walk has to continue with code that does not
// follow in memory (an alternative followed by what comes after its alternation, a closure's
// factor followed by the rest), it passes the continuation as a chain of code ranges on the
// stack, so nothing is copied and no pattern size limit applies. Closures are expanded
// iteratively, so a long run of repetitions costs no stack.
#include <qvtraits/regexp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

int REGEXP::MATCHSTART = 0;
int REGEXP::MATCHLENGTH = 0;
int REGEXP::PARTCOUNT = 0;
long REGEXP::STEPBUDGET = 0;
int REGEXP::BUDGETEXCEEDED = 0;

namespace {

typedef std::array<uint64_t, 4> Bits;

inline bool bit(const Bits& b, unsigned char c) { return (b[c >> 6] >> (c & 63)) & 1; }
inline void set_bit(Bits& b, unsigned char c) { b[c >> 6] |= uint64_t(1) << (c & 63); }

// Deepest nesting of the walk; beyond it a search gives up as when its budget is spent.
constexpr int kMaxDepth = 2000;
constexpr long kMinBudget = 4000000;
constexpr long kBudgetPerByte = 256;

struct Cont {
  const uint8_t* begin;
  const uint8_t* end;
  const Cont* next;
};

}  // namespace

struct REGEXP::PROGRAM {
  const uint8_t* code = nullptr;
  int size = 0;
  std::vector<int32_t> aux;   // '|': end of its first alternative; '[' ']': class index
  std::vector<int32_t> aux2;  // '|': end of the whole alternation
  std::vector<Bits> classes;
  bool literal = false;       // the code is one run of literal bytes
  std::string literal_text;
  bool anchored = false;      // every alternative starts with '^'
  bool use_first = false;     // a match can only start with a byte of 'first'
  int first_single = -1;      // ... which is this one byte
  Bits first{};
  std::string prefix;         // literal bytes every match starts with (two or more)
  bool lead_run = false;      // the code starts with X* or X+ of one-character X ...
  Bits lead{};                // ... X's bytes
};

namespace {

// ---- structure of the code (SKIPTERM's knowledge, computed once) ----
struct Scanner {
  REGEXP::PROGRAM& p;
  bool ok = true;

  int expression(int o) {
    if (!ok || o >= p.size) return fail();
    if (p.code[o] == '|') {
      int first_end = term(o + 1);
      int whole_end = expression(first_end);
      if (!ok) return -1;
      p.aux[o] = first_end;
      p.aux2[o] = whole_end;
      return whole_end;
    }
    return term(o);
  }

  // A term's factors up to and including the 'e' that closes it.
  int term(int o) {
    while (ok && o < p.size) {
      if (p.code[o] == 'e') return o + 1;
      if (p.code[o] == '^') {
        ++o;
        continue;
      }
      o = factor(o, true);
    }
    return fail();
  }

  int factor(int o, bool closures) {
    if (o >= p.size) return fail();
    switch (p.code[o]) {
      case 'c':
        return o + 2 <= p.size ? o + 2 : fail();
      case '.':
      case '$':
        return o + 1;
      case '[':
      case ']': {
        if (o + 2 > p.size) return fail();
        int n = p.code[o + 1];
        if (o + 2 + n > p.size) return fail();
        Bits b{};
        for (int i = 0; i < n; ++i) set_bit(b, p.code[o + 2 + i]);
        p.aux[o] = static_cast<int32_t>(p.classes.size());
        p.classes.push_back(b);
        return o + 2 + n;
      }
      case '(': {
        if (o + 3 > p.size) return fail();
        int n = p.code[o + 1] | (p.code[o + 2] << 8);
        int end = expression(o + 3);
        return (ok && end == o + 3 + n) ? end : fail();
      }
      case '*':
      case '+':
      case '?': {
        if (!closures || o + 2 > p.size) return fail();
        int n = p.code[o + 1];
        int end = factor(o + 2, false);
        return (ok && end == o + 2 + n) ? end : fail();
      }
      default:
        return fail();
    }
  }

  int fail() {
    ok = false;
    return p.size;
  }
};

// Bytes a match can start with; true when the code can succeed without consuming one (or the
// analysis gave up), in which case no start position may be skipped.
bool first_bytes(const REGEXP::PROGRAM& p, const uint8_t* ip, const uint8_t* end, const Cont* cont, Bits& out,
                 int& work) {
  for (;;) {
    if (ip == end) {
      if (!cont) return true;
      ip = cont->begin;
      end = cont->end;
      cont = cont->next;
      continue;
    }
    if (++work > 20000) return true;
    switch (*ip) {
      case 'c':
        set_bit(out, ip[1]);
        return false;
      case '.':
        out.fill(~uint64_t(0));
        return false;
      case '[':
      case ']': {
        const Bits& b = p.classes[p.aux[ip - p.code]];
        for (int i = 0; i < 4; ++i) out[i] |= (*ip == '[') ? b[i] : ~b[i];
        return false;
      }
      case '$':
        return true;
      case '^':
      case 'e':
        ++ip;
        continue;
      case '(':
        ip += 3;
        continue;
      case '|': {
        const uint8_t* first_end = p.code + p.aux[ip - p.code];
        Cont after{p.code + p.aux2[ip - p.code], end, cont};
        bool a = first_bytes(p, ip + 1, first_end, &after, out, work);
        bool b = first_bytes(p, first_end, end, cont, out, work);
        return a || b;
      }
      case '*':
      case '?':
      case '+': {
        const uint8_t* fb = ip + 2;
        const uint8_t* fe = fb + ip[1];
        Cont rest{fe, end, cont};
        bool nullable = first_bytes(p, fb, fe, &rest, out, work);
        if (*ip == '+') return nullable;
        ip = fe;
        continue;
      }
      default:
        return true;
    }
  }
}

// ---- the matcher ----
class Matcher {
 public:
  Matcher(const REGEXP::PROGRAM& p, const unsigned char* text, int len, long budget)
      : p_(p), text_(text), len_(len), budget_(budget) {}

  // MATCHTERM: walks the code from ip to end, then the continuation; the end of the match or -1.
  int MATCHTERM(const uint8_t* ip, const uint8_t* end, const Cont* cont, int pos) {
    if (++depth_ > kMaxDepth) {
      aborted_ = true;
      --depth_;
      return -1;
    }
    int r = walk(ip, end, cont, pos);
    --depth_;
    return r;
  }

  int start = 0;
  long steps = 0;
  bool aborted() const { return aborted_; }

 private:
  bool MATCHCCL(const uint8_t* ip, unsigned char c) const {
    bool in = bit(p_.classes[p_.aux[ip - p_.code]], c);
    return (*ip == '[') ? in : !in;
  }

  static bool single_char(const uint8_t* f, int n) {
    return (n == 2 && f[0] == 'c') || (n == 1 && f[0] == '.') || ((f[0] == '[' || f[0] == ']') && n == 2 + f[1]);
  }

  // How many characters from pos on the one-character factor f matches in a row.
  int run_length(const uint8_t* f, int pos) {
    int k = 0;
    if (f[0] == '.') {
      k = len_ - pos;
    } else if (f[0] == 'c') {
      unsigned char x = f[1];
      while (pos + k < len_ && text_[pos + k] == x) ++k;
    } else {
      while (pos + k < len_ && MATCHCCL(f, text_[pos + k])) ++k;
    }
    steps += k;
    return k;
  }

  bool spend() {
    if (++steps > budget_) aborted_ = true;
    return !aborted_;
  }

  int walk(const uint8_t* ip, const uint8_t* end, const Cont* cont, int pos) {
    for (;;) {
      if (ip == end) {
        if (!cont) return pos;
        ip = cont->begin;
        end = cont->end;
        cont = cont->next;
        continue;
      }
      if (!spend()) return -1;
      switch (*ip) {
        case 'c':
          if (pos < len_ && text_[pos] == ip[1]) {
            ++pos;
            ip += 2;
            continue;
          }
          return -1;
        case '.':
          if (pos < len_) {
            ++pos;
            ++ip;
            continue;
          }
          return -1;
        case '$':
          if (pos == len_) {
            ++ip;
            continue;
          }
          return -1;
        case '[':
        case ']':
          if (pos < len_ && MATCHCCL(ip, text_[pos])) {
            ++pos;
            ip += 2 + ip[1];
            continue;
          }
          return -1;
        case '^':
          if (start == 0) {
            ++ip;
            continue;
          }
          return -1;
        case 'e':
          ++ip;
          continue;
        case '(':
          ip += 3;
          continue;
        case '|':
          return MATCHOR(ip, end, cont, pos);
        case '?': {
          // MATCH_0_1: the factor and everything after it, else everything after it alone.
          const uint8_t* fb = ip + 2;
          const uint8_t* fe = fb + ip[1];
          Cont rest{fe, end, cont};
          int r = MATCHTERM(fb, fe, &rest, pos);
          if (aborted_) return -1;
          if (r >= 0) return r;
          ip = fe;
          continue;
        }
        case '*':
        case '+': {
          int tail_pos = -1;
          int r = MATCHCLOSURE(ip, end, cont, pos, tail_pos);
          if (r != kTail) return r;
          pos = tail_pos;
          ip = ip + 2 + ip[1];
          continue;
        }
        default:
          return -1;
      }
    }
  }

  // The first alternative with what follows the alternation; unless that reaches the end of
  // the text, also the remaining alternatives; the successful attempt that ends further wins,
  // the later one on a tie.
  int MATCHOR(const uint8_t* ip, const uint8_t* end, const Cont* cont, int pos) {
    const uint8_t* first_end = p_.code + p_.aux[ip - p_.code];
    Cont after{p_.code + p_.aux2[ip - p_.code], end, cont};
    int r1 = MATCHTERM(ip + 1, first_end, &after, pos);
    if (aborted_) return -1;
    if (r1 == len_) return r1;
    int r2 = MATCHTERM(first_end, end, cont, pos);
    if (aborted_) return -1;
    if (r2 >= 0 && r2 >= r1) return r2;
    return r1;
  }

  static constexpr int kTail = -3;

  // Greedy closure without backtracking into the factor: collect the ends of successive
  // occurrences p1..pk (each the factor's first way of matching; an empty one ends the run),
  // then try the rest from pk back to p1; with no occurrence, '*' goes on with the rest and '+'
  // fails. The last try is left to the caller (kTail with tail_pos) to keep the stack flat.
  int MATCHCLOSURE(const uint8_t* ip, const uint8_t* end, const Cont* cont, int pos, int& tail_pos) {
    const uint8_t op = *ip;
    const int n = ip[1];
    const uint8_t* fb = ip + 2;
    const uint8_t* fe = fb + n;
    if (single_char(fb, n)) {
      int k = run_length(fb, pos);
      if (steps > budget_) {
        aborted_ = true;
        return -1;
      }
      if (k == 0) {
        if (op == '+') return -1;
        tail_pos = pos;
        return kTail;
      }
      if (fe == end && !cont) return pos + k;
      const bool literal_next = fe < end && *fe == 'c';
      const unsigned char next = literal_next ? fe[1] : 0;
      for (int q = pos + k; q > pos + 1; --q) {
        if (literal_next && (q >= len_ || text_[q] != next)) continue;
        if (!spend()) return -1;
        int r = MATCHTERM(fe, end, cont, q);
        if (aborted_) return -1;
        if (r >= 0) return r;
      }
      tail_pos = pos + 1;
      return kTail;
    }
    int local[32];
    std::vector<int> more;
    int count = 0;
    auto at = [&](int i) { return i < 32 ? local[i] : more[static_cast<size_t>(i - 32)]; };
    int p = pos;
    for (;;) {
      if (!spend()) return -1;
      int r = MATCHTERM(fb, fe, nullptr, p);
      if (aborted_) return -1;
      if (r < 0) break;
      if (count < 32) local[count] = r;
      else more.push_back(r);
      ++count;
      if (r == p) break;
      p = r;
    }
    if (count == 0) {
      if (op == '+') return -1;
      tail_pos = pos;
      return kTail;
    }
    if (fe == end && !cont) return at(count - 1);
    int tried = -1;
    for (int i = count - 1; i > 0; --i) {
      int q = at(i);
      if (q == tried) continue;
      tried = q;
      int r = MATCHTERM(fe, end, cont, q);
      if (aborted_) return -1;
      if (r >= 0) return r;
    }
    tail_pos = at(0);
    if (tail_pos == tried) return -1;
    return kTail;
  }

  const REGEXP::PROGRAM& p_;
  const unsigned char* text_;
  int len_;
  long budget_;
  int depth_ = 0;
  bool aborted_ = false;
};

long budget_for(int len) {
  if (REGEXP::STEPBUDGET > 0) return REGEXP::STEPBUDGET;
  return std::max(kMinBudget, kBudgetPerByte * static_cast<long>(len));
}

// One search: the first start position from 'from' on where the code matches.
int search(const REGEXP::PROGRAM* p, const char* text, int len, int from, int& match_len) {
  REGEXP::BUDGETEXCEEDED = 0;
  match_len = 0;
  if (!p || p->size == 0 || !text || len <= 0 || from < 0 || from >= len) return -1;
  if (p->literal) {
    const void* hit = memmem(text + from, static_cast<size_t>(len - from), p->literal_text.data(), p->literal_text.size());
    if (!hit) return -1;
    match_len = static_cast<int>(p->literal_text.size());
    return static_cast<int>(static_cast<const char*>(hit) - text);
  }
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  Matcher m(*p, t, len, budget_for(len));
  const uint8_t* code_end = p->code + p->size;
  const size_t plen = p->prefix.size();
  for (int s = from; s < len; ++s) {
    if (p->anchored && s != 0) break;
    if (plen >= 2) {
      // Every match starts with the literal prefix: only where it occurs can one start (its
      // first byte found with memchr, the rest compared in place).
      const char* last = text + len - static_cast<int>(plen);
      const char* q = text + s;
      for (;;) {
        if (q > last) return -1;
        q = static_cast<const char*>(std::memchr(q, p->prefix[0], static_cast<size_t>(last - q) + 1));
        if (!q) return -1;
        size_t i = 1;
        while (i < plen && q[i] == p->prefix[i]) ++i;
        if (i == plen) break;
        ++q;
      }
      s = static_cast<int>(q - text);
    } else if (p->first_single >= 0) {
      const void* hit = std::memchr(text + s, p->first_single, static_cast<size_t>(len - s));
      if (!hit) break;
      s = static_cast<int>(static_cast<const char*>(hit) - text);
    } else if (p->use_first) {
      while (s < len && !bit(p->first, t[s])) ++s;
      if (s >= len) break;
    }
    m.start = s;
    int r = m.MATCHTERM(p->code, code_end, nullptr, s);
    if (m.aborted()) {
      REGEXP::BUDGETEXCEEDED = 1;
      return -1;
    }
    if (r >= 0) {
      match_len = r - s;
      return s;
    }
    // The code starts with a greedy run of X: a start inside the same run of X tries only
    // continuations the failed start at s tried already, so none of them can match. Search
    // on from the run's last byte (the byte behind it may still start a match of X*).
    if (p->lead_run && bit(p->lead, t[s]))
      while (s + 1 < len && bit(p->lead, t[s + 1])) ++s;
  }
  return -1;
}

}  // namespace

void REGEXP::free_program() {
  delete m_prog;
  m_prog = nullptr;
}

void REGEXP::build_program() {
  free_program();
  if (m_code.LENGTH() == 0) return;
  PROGRAM* p = new PROGRAM();
  p->code = reinterpret_cast<const uint8_t*>(static_cast<const char*>(m_code));
  p->size = m_code.LENGTH();
  p->aux.assign(static_cast<size_t>(p->size), 0);
  p->aux2.assign(static_cast<size_t>(p->size), 0);
  Scanner sc{*p};
  if (sc.expression(0) != p->size || !sc.ok) {
    // Code the matcher cannot walk is treated as an invalid pattern.
    delete p;
    m_code.EMPTY(0);
    return;
  }
  // A plain run of literals is found with a substring search.
  bool literal = p->size >= 3 && p->code[p->size - 1] == 'e';
  for (int o = 0; literal && o < p->size - 1; o += 2) {
    if (p->code[o] != 'c' || o + 1 >= p->size - 1) literal = false;
    else p->literal_text.push_back(static_cast<char>(p->code[o + 1]));
  }
  p->literal = literal;
  // Anchoring: every alternative of the top level begins with '^'.
  int o = 0;
  bool anchored = true;
  while (o < p->size && p->code[o] == '|') {
    if (p->code[o + 1] != '^') anchored = false;
    o = p->aux[o];
  }
  if (o >= p->size || p->code[o] != '^') anchored = false;
  p->anchored = anchored;
  // A top level of one term (no alternation): its leading literals, or its leading run.
  if (p->code[0] != '|') {
    int q = 0;
    while (q + 1 < p->size && p->code[q] == 'c') {
      p->prefix.push_back(static_cast<char>(p->code[q + 1]));
      q += 2;
    }
    if (p->prefix.size() < 2) p->prefix.clear();
    const uint8_t* c = p->code;
    if (p->prefix.empty() && p->size >= 3 && (c[0] == '*' || c[0] == '+')) {
      const uint8_t* f = c + 2;
      const int n = c[1];
      Bits b{};
      bool one = true;
      if (n == 2 && f[0] == 'c') set_bit(b, f[1]);
      else if (n == 1 && f[0] == '.') b.fill(~uint64_t(0));
      else if ((f[0] == '[' || f[0] == ']') && n == 2 + f[1]) {
        const Bits& cls = p->classes[p->aux[f - c]];
        for (int i = 0; i < 4; ++i) b[i] = f[0] == '[' ? cls[i] : ~cls[i];
      } else one = false;
      p->lead_run = one;
      p->lead = b;
    }
  }
  int work = 0;
  Bits first{};
  bool nullable = first_bytes(*p, p->code, p->code + p->size, nullptr, first, work);
  if (!nullable) {
    int count = 0;
    int single = -1;
    for (int c = 1; c < 256; ++c) {
      if (bit(first, static_cast<unsigned char>(c))) {
        ++count;
        single = c;
      }
    }
    p->use_first = count < 255;
    p->first_single = count == 1 ? single : -1;
    p->first = first;
  }
  m_prog = p;
}

int REGEXP::MATCH(const char* text, int len, int from) const {
  int mlen = 0;
  int s = search(m_prog, text, len, from, mlen);
  if (s >= 0) {
    MATCHSTART = s;
    MATCHLENGTH = mlen;
    m_matchend = text + s + mlen;
  } else {
    MATCHSTART = 0;
    MATCHLENGTH = 0;
  }
  return s;
}

int REGEXP::MATCH(const char* text) const {
  return MATCH(text, text ? static_cast<int>(std::strlen(text)) : 0, 0);
}

// ---- the awk-named functions ----
namespace {
const char* text_of(const STRPP& s) {
  const char* t = s;
  return t ? t : "";
}
}  // namespace

int INDEX(const STRPP& text, const REGEXP& re) { return re.MATCH(text_of(text), text.LENGTH(), 0); }

int STRPP::INDEX(const REGEXP& re) const { return ::INDEX(*this, re); }

int SUB(const REGEXP& re, const STRPP& replacement, STRPP& target) {
  int s = re.MATCH(text_of(target), target.LENGTH(), 0);
  if (s < 0) return 0;
  std::string out(text_of(target), static_cast<size_t>(s));
  out.append(text_of(replacement), static_cast<size_t>(replacement.LENGTH()));
  out.append(text_of(target) + s + REGEXP::MATCHLENGTH);
  target.SETSTR(out.c_str());
  return 1;
}

// STRPP's counted assignment (no strlen of a text whose length is known), reached through a
// pointer to the protected member.
struct CountedAssign : STRPP {
  static void assign(STRPP& s, const char* text, int count) {
    void (STRPP::*set)(const char*, int) = &CountedAssign::assign_bytes;
    (s.*set)(text, count);
  }
};

int GSUB(const REGEXP& re, const STRPP& replacement, STRPP& target, int max) {
  const char* text = text_of(target);
  int len = target.LENGTH();
  // The result is built in a buffer kept for the next call (large results are not kept).
  static thread_local std::string scratch;
  std::string& out = scratch;
  out.clear();
  int n = 0;
  int from = 0;
  int copied = 0;
  int last_end = -1;
  while (from < len) {
    int s = re.MATCH(text, len, from);
    if (s < 0) break;
    int l = REGEXP::MATCHLENGTH;
    if (l == 0 && s == last_end) {
      // No empty match straight behind the previous match.
      from = s + 1;
      continue;
    }
    last_end = s + l;
    if (out.empty()) out.reserve(static_cast<size_t>(len) + 16);
    out.append(text + copied, static_cast<size_t>(s - copied));
    out.append(text_of(replacement), static_cast<size_t>(replacement.LENGTH()));
    if (l == 0) {
      // An empty match: keep the character behind it and search on from the next one.
      out.push_back(text[s]);
      from = s + 1;
    } else {
      from = s + l;
    }
    copied = from;
    ++n;
    if (max > 0 && n == max) break;
  }
  if (n == 0) return 0;
  out.append(text + copied, static_cast<size_t>(len - copied));
  CountedAssign::assign(target, out.data(), static_cast<int>(out.size()));
  if (out.capacity() > (8u << 20)) std::string().swap(out);
  return n;
}

int SPLIT(const STRPP& text, STRPP*& parts, const REGEXP& separator) {
  int saved_start = REGEXP::MATCHSTART;
  int saved_length = REGEXP::MATCHLENGTH;
  const char* t = text_of(text);
  int len = text.LENGTH();
  std::vector<std::pair<int, int>> hits;
  for (int from = 0; from < len;) {
    int s = separator.MATCH(t, len, from);
    if (s < 0) break;
    int l = REGEXP::MATCHLENGTH;
    hits.emplace_back(s, l);
    from = s + (l > 0 ? l : 1);
  }
  REGEXP::PARTCOUNT = static_cast<int>(hits.size()) + 1;
  STRPP* array = new STRPP[hits.size() + 1];
  int start = 0;
  size_t i = 0;
  for (; i < hits.size(); ++i) {
    array[i] = "";
    array[i].SETSTR(t, start, hits[i].first - start);
    start = hits[i].first + hits[i].second;
  }
  array[i] = "";
  array[i].SETSTR(t, start, len - start);
  parts = array;
  REGEXP::MATCHSTART = saved_start;
  REGEXP::MATCHLENGTH = saved_length;
  return static_cast<int>(hits.size()) + 1;
}

std::ostream& operator<<(std::ostream& os, const REGEXP& re) {
  os.write(text_of(re), re.LENGTH());
  return os;
}
