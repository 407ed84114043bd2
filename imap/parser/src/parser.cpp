// The IMAP response parser: a token reader (IMAPLEX) and a hand-written recursive-descent
// reader of the untagged responses RFC 3501 servers send (IMAPPARSE), one private routine per
// production. A bad line aborts the run at its first bad token; PARSE counts the run and
// resumes at the token after it, so parsing picks up again at the next response that starts
// with "*" and every response completed before the bad token stays in the chain.
#include "parse_internal.h"

#include <cstring>
#include <memory>

namespace {

// ---------------------------------------------------------------- keywords and the lexer

const char* const kKeywords[] = {
    "ADL",        "ALERT",     "ATOM",     "BAD",       "BODY",        "BODYSTRUCTURE", "BYE",
    "CAPABILITY", "COPY",      "CRLF",     "ENVELOPE",  "EXISTS",      "EXPUNGE",       "FLAGS",
    "FETCH",      "HEADER",    "IMAP4",    "inbox",     "INTERNALDATE", "LIST",         "LSUB",
    "MAILBOX",    "MESSAGE",   "NIL",      "NO",        "NULL",        "NUMBER",        "OK",
    "PARSE",      "PERMANENTFLAGS", "PREAUTH", "READ-ONLY", "READ-WRITE", "RECENT",      "RFC822",
    "SEARCH",     "STATUS",    "SIZE",     "SPACE",     "Answered",    "Deleted",       "Draft",
    "Flagged",    "Marked",    "NoInferiors", "NoSelect", "Recent",    "Seen",          "Unmarked",
    "STORE",      "TEXT",      "TRYCREATE", "UID",      "UIDVALIDITY", "UNSEEN",
};
// A keyword's index in the table is part of its token value, because IMAPLEX returns
// QVI_TOK_KEYWORD plus the index. Inserting or moving an entry renumbers the tokens of the entries
// behind it.
constexpr int kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];

// Plain ASCII ranges, so the result depends neither on the locale nor on the signedness of char;
// bytes above 0x7F are neither letters nor digits.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Every byte of the copy is written, so the block comes uncleared (a literal of megabytes would
// otherwise be written twice).
char* heap_copy(const char* s, size_t n) {
  // One byte more than n for the terminator, so n = 0 gives an empty string. A null result means
  // the allocation failed.
  auto* p = static_cast<char*>(QV_MALLOCRAW(static_cast<long>(n + 1)));
  if (p == nullptr) return nullptr;
  if (n) memcpy(p, s, n);
  p[n] = '\0';
  return p;
}

// Appends one byte to the lexer's growing text buffer (steps of 200 bytes).
void text_put(char** text, int32_t* capacity, int32_t& used, char c) {
  // Keeps room for the new byte and the terminator behind it. With a capacity of 200, used = 198
  // still fits (bytes 198 and 199), while used = 199 grows the buffer to 400. The first call
  // expects *text null and *capacity 0.
  if (used + 1 >= *capacity) {
    int32_t grown = *capacity + 200;
    auto* p = static_cast<char*>(QV_MALLOC(grown));
    if (p == nullptr) return;  // the rest of this text is read past without being stored
    if (*text) {
      memcpy(p, *text, static_cast<size_t>(used));
      QV_FREE(*text);
    }
    *text = p;
    *capacity = grown;
  }
  (*text)[used++] = c;
  (*text)[used] = '\0';
}

}  // namespace

// Reads one token at *position and moves *position behind it. At the end of input, or for a null
// input, *position stays as it was. The text, value and literal outputs may be null; the bytes are
// then consumed without being stored.
QV_CAPI int IMAPLEX(const char* input, int32_t length, int32_t* position, char** text, int32_t* capacity,
                    char* value, char** literal) {
  int32_t p = *position;
  if (value) value[0] = '\0';
  if (literal) *literal = nullptr;
  if (input == nullptr || p >= length) return QVI_TOK_EOF;
  char c = input[p++];
  int32_t used = 0;
  // The text buffer is reused from call to call, so it is emptied here; otherwise a token without
  // text would still show the text of the one before.
  if (text && *text) (*text)[0] = '\0';
  if (c == '\0') {
    *position = p;
    return QVI_TOK_NULL;
  }
  if (is_digit(c)) {
    // Steps back so that the first digit passes through the same loop as the others.
    p--;
    while (p < length && is_digit(input[p])) {
      if (text) text_put(text, capacity, used, input[p]);
      p++;
    }
    *position = p;
    return QVI_TOK_NUMBER;
  }
  if (c == ' ' || c == '\t') {
    *position = p;
    return QVI_TOK_SPACE;
  }
  // Everything from the CR to the next LF goes into one token, or everything to the end of input
  // when no LF follows. An LF without a CR before it does not come here and is returned as its own
  // byte value.
  if (c == '\r') {
    while (p < length && input[p] != '\n') p++;
    if (p < length) p++;
    *position = p;
    return QVI_TOK_CRLF;
  }
  if (is_letter(c)) {
    int32_t start = p - 1;
    while (p < length && (is_letter(input[p]) || is_digit(input[p]))) p++;
    int32_t n = p - start;
    *position = p;
    if (value) {
      // Cuts the copy to 29 bytes plus the terminator, so a caller's value buffer must hold 30
      // bytes, as the one in after_token does.
      int32_t kept = n < 29 ? n : 29;
      memcpy(value, input + start, static_cast<size_t>(kept));
      value[kept] = '\0';
    }
    if (n > 29) return QVI_TOK_UNKNOWN;  // longer than any keyword: consumed whole
    for (int i = 0; i < kKeywordCount; i++) {
      // Comparing the length first makes this a whole-word match: "NO" is not found in "NOOP".
      // Case counts, because "RECENT" and "Recent" are separate entries with separate tokens.
      if ((int32_t)strlen(kKeywords[i]) == n && strncmp(kKeywords[i], input + start, static_cast<size_t>(n)) == 0) {
        // These four words share the token codes of the characters or digits they name, so they
        // are returned without a keyword number.
        if (strcmp(kKeywords[i], "CRLF") == 0) return QVI_TOK_CRLF;
        if (strcmp(kKeywords[i], "SPACE") == 0) return QVI_TOK_SPACE;
        if (strcmp(kKeywords[i], "NUMBER") == 0) return QVI_TOK_NUMBER;
        if (strcmp(kKeywords[i], "NULL") == 0) return QVI_TOK_NULL;
        return QVI_TOK_KEYWORD + i;
      }
    }
    return QVI_TOK_UNKNOWN;
  }
  if (c == '{') {
    uint64_t n = 0;
    bool digits = false;
    while (p < length && is_digit(input[p])) {
      if (text) text_put(text, capacity, used, input[p]);
      // Once n reaches 0xFFFFFFFF, further digits are consumed but no longer added, so the 64-bit
      // value cannot overflow. Such a size is cut to the remaining bytes below.
      if (n < 0xFFFFFFFFull) n = n * 10 + static_cast<uint64_t>(input[p] - '0');
      digits = true;
      p++;
    }
    // The closing brace, the CR and the LF are each optional here, whereas parse_literal insists
    // on all three. The lexer has to get past malformed input as well.
    if (p < length && input[p] == '}') p++;
    if (p < length && input[p] == '\r') p++;
    if (p < length && input[p] == '\n') p++;
    // The literal can only be as long as the bytes that remain.
    uint64_t remaining = static_cast<uint64_t>(length - p);
    if (!digits) n = 0;
    // For "{10}", CR LF and then only "abc", remaining is 3, so the literal becomes "abc" and the
    // position ends at the end of input.
    if (n > remaining) n = remaining;
    if (literal) *literal = heap_copy(input + p, static_cast<size_t>(n));
    *position = p + static_cast<int32_t>(n);
    return QVI_TOK_LITERAL;
  }
  if (c == '"') {
    while (p < length && input[p] != '"') {
      char d = input[p++];
      // A backslash makes the next byte plain text, so an escaped quote is stored as a quote and
      // does not end the token. Line ends do not stop this loop either; an unclosed string runs to
      // the end of input.
      if (d == '\\' && p < length) d = input[p++];
      if (text) text_put(text, capacity, used, d);
    }
    if (p < length) p++;  // the closing quote
    *position = p;
    return QVI_TOK_QUOTED;
  }
  *position = p;
  // Going through unsigned char keeps bytes above 0x7F positive: 0xE9 is returned as 233 even
  // where char is signed.
  return static_cast<unsigned char>(c);
}

namespace {

// ---------------------------------------------------------------- ownership while building

struct TextFree {
  // Text blocks come from the QV_ heap routines, so they must go back through QV_FREE and not
  // through delete.
  void operator()(char* p) const {
    if (p) QV_FREE(p);
  }
};
using Text = std::unique_ptr<char, TextFree>;
// For objects made with new. The parse routines hold them this way until the object is complete,
// so a thrown Bad frees whatever was built so far.
template <typename T>
using Own = std::unique_ptr<T>;

// Thrown with the offset of the token that did not fit. IMAPPARSE turns that offset into the
// position at which the next run starts.
struct Bad {
  int32_t at;
};

// A chain under construction (FETCH items, sub-bodies, addresses): freed whole on a bad token.
template <typename T>
struct Chain {
  T* head = nullptr;
  T* tail = nullptr;
  Chain() = default;
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  // Runs with items still linked only when release() was not reached, which is the case when Bad
  // passes through.
  ~Chain() {
    while (head) {
      T* next = head->m_next;
      delete head;
      head = next;
    }
  }
  // Takes ownership of a single item whose m_next is null; the tail pointer saves walking the
  // chain for each append.
  void add(T* item) {
    if (tail) {
      tail->m_next = item;
    } else {
      head = item;
    }
    tail = item;
  }
  // Hands the chain to the caller and empties this object, so the destructor finds nothing to
  // free. The result is null when nothing was added.
  T* release() {
    T* h = head;
    head = tail = nullptr;
    return h;
  }
};

// Limits the recursion of parse_body and skip_value, so a line with thousands of open parentheses
// ends in Bad and not in an exhausted stack.
constexpr int kMaxDepth = 64;
const char kNil[] = "IMAP4_NIL";

// The reader of one run: input, position and the productions of the grammar.
class Reader {
 public:
  Reader(const char* s, int32_t n, int32_t p) : s_(s), n_(n), p_(p) {}
  int32_t pos() const { return p_; }

  // response = "*" SP response-body CRLF; null when the line yields no object.
  CQVIRESPONSEDATA* parse_response() {
    expect('*');
    expect(' ');
    if (at_digit()) return parse_numbered();
    int32_t word_at = p_;
    size_t wl = 0;
    // peek_atom does not move the position, so each branch below steps over its own word. w points
    // into the input and has no terminator, so it is usable only together with wl.
    const char* w = peek_atom(wl);
    if (wl == 0) throw Bad{word_at};
    if (word_is(w, wl, "OK") || word_is(w, wl, "NO") || word_is(w, wl, "BAD")) {
      // The condition is handed on as a number: 0 for OK, 1 for NO and 2 for BAD.
      int32_t code = word_is(w, wl, "OK") ? 0 : word_is(w, wl, "NO") ? 1 : 2;
      p_ += static_cast<int32_t>(wl);
      Own<CQVICONDSTATE> cs;
      // A status word directly followed by CR LF is accepted and has no text; BYE below does
      // require the space.
      if (peek() == ' ') {
        p_++;
        cs.reset(new CQVICONDSTATE(code, parse_text().release()));
      } else {
        cs.reset(new CQVICONDSTATE(code));
      }
      // The line end is checked while cs still owns the object, so a missing CR LF frees it during
      // unwinding.
      expect_crlf();
      return new CQVIRESPONSEDATA(cs.release());
    }
    if (word_is(w, wl, "BYE")) {
      p_ += 3;
      expect(' ');
      Own<CQVICONDBYE> bye(new CQVICONDBYE(parse_text().release()));
      expect_crlf();
      return new CQVIRESPONSEDATA(bye.release());
    }
    if (word_is(w, wl, "CAPABILITY")) {
      p_ += static_cast<int32_t>(wl);
      Own<CQVILIST> atoms(new CQVILIST());
      while (peek() == ' ') {
        p_++;
        size_t al = 0;
        int32_t a_at = p_;
        const char* a = peek_atom(al, true);
        // Catches a doubled space or a space before the CR LF, where no atom follows.
        if (al == 0) throw Bad{a_at};
        p_ += static_cast<int32_t>(al);
        atoms->APPEND(new CQVILISTITEM(copy(a, al)));
      }
      expect_crlf();
      return new CQVIRESPONSEDATA(new CQVICAPABILITYDATA(atoms.release()));
    }
    // The remaining known words each fill one slot of this object. For an unknown word it is
    // simply freed on return.
    Own<CQVIMAILBOXDATA> md(new CQVIMAILBOXDATA());
    if (word_is(w, wl, "FLAGS")) {
      p_ += 5;
      expect(' ');
      md->SETFLAGS(parse_flag_list().release());
    } else if (word_is(w, wl, "LIST") || word_is(w, wl, "LSUB")) {
      bool lsub = word_is(w, wl, "LSUB");
      p_ += 4;
      expect(' ');
      Own<CQVIMAILBOXLIST> ml = parse_mailbox_list();
      if (lsub) {
        md->SETLSUB(ml.release());
      } else {
        md->SETLIST(ml.release());
      }
    } else if (word_is(w, wl, "MAILBOX")) {
      p_ += 7;
      expect(' ');
      md->SETMAILBOX(parse_text().release());
    } else if (word_is(w, wl, "SEARCH")) {
      p_ += 6;
      // The list exists even when no number follows, so "* SEARCH" without hits gives an empty
      // list and not null.
      Own<CQVILIST> hits(new CQVILIST());
      while (peek() == ' ') {
        p_++;
        if (!at_digit()) {
          // A search extension item such as (MODSEQ n): skipped.
          skip_value(0);
          continue;
        }
        hits->APPEND(new CQVILISTITEM(parse_number().release()));
      }
      md->SETSEARCH(hits.release());
    } else if (word_is(w, wl, "STATUS")) {
      p_ += 6;
      expect(' ');
      Text name = parse_astring();
      expect(' ');
      expect('(');
      Own<CQVATTRIBLIST> atts;
      while (peek() != ')') {
        if (atts) expect(' ');
        size_t kl = 0;
        int32_t k_at = p_;
        const char* k = peek_atom(kl);
        if (kl == 0) throw Bad{k_at};
        p_ += static_cast<int32_t>(kl);
        expect(' ');
        Text value = parse_number();
        int32_t kind = word_is(k, kl, "MESSAGES")      ? 0
                       : word_is(k, kl, "RECENT")      ? 1
                       : word_is(k, kl, "UIDNEXT")     ? 2
                       : word_is(k, kl, "UIDVALIDITY") ? 3
                       : word_is(k, kl, "UNSEEN")      ? 4
                                                       : -1;
        if (kind < 0) continue;  // an item this model has no slot for (HIGHESTMODSEQ, SIZE)
        // Both calls below get a.get() and not release(), so a is still deleted at the end of this
        // pass; the list has to take what it needs during the call.
        Own<CQVATTRIB> a(new CQVATTRIB(kind, value.release()));
        if (atts) {
          atts->Take(a.get());
        } else {
          atts.reset(new CQVATTRIBLIST(a.get()));
        }
      }
      expect(')');
      md->SETSTATUS(name.release(), atts.release());
    } else {
      // An untagged response this model does not know (ENABLED, ID, NAMESPACE, ...).
      skip_line();
      // skip_line has already consumed the CR LF, so this must return before the expect_crlf
      // below. IMAPPARSE links nothing for a null result and goes on behind the line.
      return nullptr;
    }
    expect_crlf();
    return new CQVIRESPONSEDATA(md.release());
  }

 private:
  // ---------------------------------------------------------------- characters
  char peek() const { return p_ < n_ ? s_[p_] : '\0'; }
  bool at_end() const { return p_ >= n_; }
  bool at_digit() const { return p_ < n_ && is_digit(s_[p_]); }
  // Leaves the position on the offending byte when it throws, so Bad names the start of the token
  // that did not fit.
  void expect(char c) {
    if (p_ >= n_ || s_[p_] != c) throw Bad{p_};
    p_++;
  }
  void expect_crlf() {
    if (p_ + 1 >= n_ || s_[p_] != '\r' || s_[p_ + 1] != '\n') throw Bad{p_};
    p_ += 2;
  }
  static bool atom_char(char c, bool allow_bracket) {
    // As unsigned values, bytes from 0x80 up pass the control-character test and count as atom
    // characters, which lets raw 8-bit names through.
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return false;
    switch (c) {
      case '(':
      case ')':
      case '{':
      case '%':
      case '*':
      case '"':
      case '\\':
        return false;
      // A closing bracket normally ends an atom; only callers that ask for it, such as
      // parse_astring, read it as part of the name.
      case ']':
        return allow_bracket;
      default:
        return true;
    }
  }
  // Measures the atom at the current position without consuming it; len is 0 when there is none.
  const char* peek_atom(size_t& len, bool allow_bracket = false) const {
    int32_t q = p_;
    while (q < n_ && atom_char(s_[q], allow_bracket)) q++;
    len = static_cast<size_t>(q - p_);
    return s_ + p_;
  }
  // Only w is folded to upper case, so keyword must be written in capitals. The length test comes
  // first, so "BODY" does not match "BODYSTRUCTURE".
  static bool word_is(const char* w, size_t len, const char* keyword) {
    if (strlen(keyword) != len) return false;
    for (size_t i = 0; i < len; i++) {
      char a = w[i], b = keyword[i];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
      if (a != b) return false;
    }
    return true;
  }
  static char* copy(const char* s, size_t n) { return heap_copy(s, n); }
  // An exception skips the matching leave(). That does no harm, because Bad ends the work of this
  // Reader and the next response gets a new one with depth 0.
  void enter() {
    if (++depth_ > kMaxDepth) throw Bad{p_};
  }
  void leave() { depth_--; }

  // ---------------------------------------------------------------- basic values
  // The rest of the line, without its CR LF (which is left for the caller).
  Text parse_text() {
    int32_t q = p_;
    while (q < n_ && s_[q] != '\r' && s_[q] != '\n') q++;
    Text t(copy(s_ + p_, static_cast<size_t>(q - p_)));
    p_ = q;
    return t;
  }
  Text parse_number() {
    int32_t q = p_;
    while (q < n_ && is_digit(s_[q])) q++;
    // At least one digit is required. The number stays text, so its size is not limited by an
    // integer type.
    if (q == p_) throw Bad{p_};
    Text t(copy(s_ + p_, static_cast<size_t>(q - p_)));
    p_ = q;
    return t;
  }
  Text parse_quoted() {
    expect('"');
    // Measure first, so the copy is made once.
    int32_t q = p_;
    // Counts the bytes left after unescaping, while q runs to the closing quote. For the input
    // "a\"b" in quotes, four bytes are passed but out is 3, so four bytes are allocated with the
    // terminator.
    size_t out = 0;
    while (q < n_ && s_[q] != '"') {
      if (s_[q] == '\r' || s_[q] == '\n') throw Bad{q};
      if (s_[q] == '\\') {
        q++;
        if (q >= n_) throw Bad{q};
      }
      q++;
      out++;
    }
    if (q >= n_) throw Bad{q};
    auto* t = static_cast<char*>(QV_MALLOCRAW(static_cast<long>(out + 1)));
    if (t) {
      size_t o = 0;
      for (int32_t i = p_; i < q; i++) {
        // Skips the same backslashes as the measuring loop, so o ends equal to out and the
        // terminator lands on the last byte of the block.
        if (s_[i] == '\\') i++;
        t[o++] = s_[i];
      }
      t[o] = '\0';
    }
    p_ = q + 1;
    return Text(t);
  }
  Text parse_literal() {
    // Errors about the size report the opening brace and not the current position, so that
    // after_token reads the literal again as one token and steps over its content.
    int32_t start = p_;
    expect('{');
    uint64_t n = 0;
    if (!at_digit()) throw Bad{start};
    while (at_digit()) {
      n = n * 10 + static_cast<uint64_t>(s_[p_] - '0');
      // Checked after each digit, so n is at most 0xFFFFFFFF before the next multiplication and
      // cannot wrap in 64 bits.
      if (n > 0xFFFFFFFFull) throw Bad{start};
      p_++;
    }
    expect('}');
    expect_crlf();
    // A literal that announces more bytes than the input still holds is refused here, unlike in
    // IMAPLEX, which shortens it.
    if (n > static_cast<uint64_t>(n_ - p_)) throw Bad{start};
    Text t(copy(s_ + p_, static_cast<size_t>(n)));
    p_ += static_cast<int32_t>(n);
    return t;
  }
  Text parse_string() {
    if (peek() == '"') return parse_quoted();
    if (peek() == '{') return parse_literal();
    throw Bad{p_};
  }
  bool at_nil() const {
    // The byte behind the three letters must not continue the atom, so "NILS" is not taken for
    // NIL; the letters may be in either case.
    return p_ + 3 <= n_ && word_is(s_ + p_, 3, "NIL") && (p_ + 3 == n_ || !atom_char(s_[p_ + 3], false));
  }
  // nstring; NIL becomes the text "IMAP4_NIL".
  Text parse_nstring() {
    if (at_nil()) {
      p_ += 3;
      // The marker text lets a reader of the result tell NIL from an empty quoted string.
      return Text(copy(kNil, sizeof kNil - 1));
    }
    return parse_string();
  }
  // A string or NIL given as null (for the types and encodings a few servers send as NIL).
  Text parse_nstring_or_null() {
    if (at_nil()) {
      p_ += 3;
      return Text();
    }
    return parse_string();
  }
  Text parse_astring() {
    if (peek() == '"' || peek() == '{') return parse_string();
    size_t len = 0;
    const char* a = peek_atom(len, true);
    if (len == 0) throw Bad{p_};
    p_ += static_cast<int32_t>(len);
    return Text(copy(a, len));
  }

  // ---------------------------------------------------------------- flags and mailboxes
  Text parse_flag() {
    int32_t start = p_;
    if (peek() == '\\') {
      p_++;
      // The asterisk is no atom character, so the flag \* needs its own branch.
      if (peek() == '*') {
        p_++;
        return Text(copy(s_ + start, 2));
      }
    }
    size_t len = 0;
    peek_atom(len);
    if (len == 0) throw Bad{start};
    p_ += static_cast<int32_t>(len);
    // Copies from the backslash on: for \Seen, len is 4 but five bytes are kept. FLAGS2INT looks
    // the names up with their backslash.
    return Text(copy(s_ + start, static_cast<size_t>(p_ - start)));
  }
  Own<CQVILIST> parse_flag_list() {
    expect('(');
    Own<CQVILIST> list(new CQVILIST());
    bool first = true;
    // At the end of input peek() gives a zero byte, so the loop is entered and expect or
    // parse_flag throws; an unclosed list cannot keep it running.
    while (peek() != ')') {
      if (!first) expect(' ');
      first = false;
      list->APPEND(new CQVILISTITEM(parse_flag().release()));
    }
    expect(')');
    return list;
  }
  Own<CQVIMAILBOXLIST> parse_mailbox_list() {
    Own<CQVILIST> flags = parse_flag_list();
    expect(' ');
    Text delimiter;
    if (at_nil()) {
      p_ += 3;
      delimiter.reset(copy(kNil, sizeof kNil - 1));
    } else {
      delimiter = parse_string();
    }
    expect(' ');
    Text name = parse_astring();
    // LIST extended data (CHILDINFO and the like) is skipped.
    while (peek() == ' ') {
      p_++;
      skip_value(0);
    }
    return Own<CQVIMAILBOXLIST>(new CQVIMAILBOXLIST(flags.release(), delimiter.release(), name.release()));
  }

  // ---------------------------------------------------------------- message data
  CQVIRESPONSEDATA* parse_numbered() {
    // Read before the word that says what it counts. It stays in this Text until an object takes
    // it over, and is freed here on the other paths.
    Text number = parse_number();
    expect(' ');
    size_t wl = 0;
    int32_t w_at = p_;
    const char* w = peek_atom(wl);
    if (wl == 0) throw Bad{w_at};
    p_ += static_cast<int32_t>(wl);
    if (word_is(w, wl, "EXISTS") || word_is(w, wl, "RECENT")) {
      Own<CQVIMAILBOXDATA> md(new CQVIMAILBOXDATA());
      if (word_is(w, wl, "EXISTS")) {
        md->SETEXISTS(number.release());
      } else {
        md->SETRECENT(number.release());
      }
      expect_crlf();
      return new CQVIRESPONSEDATA(md.release());
    }
    if (word_is(w, wl, "EXPUNGE")) {
      expect_crlf();
      return new CQVIRESPONSEDATA(new CQVIMESSAGEDATA(number.release()));
    }
    if (word_is(w, wl, "FETCH")) {
      expect(' ');
      Own<CQVIMESSAGEDATA> data(new CQVIMESSAGEDATA(nullptr, nullptr));
      data->m_first = parse_fetch_atts().release();  // owned, the whole chain, from here on
      expect_crlf();
      // The number is handed over only after the line end has been checked; until then the local
      // Text owns it.
      data->m_number = number.release();
      return new CQVIRESPONSEDATA(data.release());
    }
    if (word_is(w, wl, "COPY") || word_is(w, wl, "STORE")) {
      // Obsolete message data: accepted, yields nothing.
      skip_line();
      return nullptr;
    }
    throw Bad{w_at};
  }

  // The name of a FETCH item: letters, digits and dots, then any [section] and <origin>.
  Own<CQVIMSGFETCH> parse_fetch_atts() {
    expect('(');
    Chain<CQVIMSGFETCH> chain;
    bool first = true;
    while (peek() != ')') {
      if (!first) expect(' ');
      first = false;
      Own<CQVIMSGFETCH> item = parse_fetch_att();
      // A null item was an extension that has been read past, so it leaves no entry. If all items
      // are of that kind, the chain is null.
      if (item) chain.add(item.release());
    }
    expect(')');
    return Own<CQVIMSGFETCH>(chain.release());
  }

  // Reads one name and its value. The name is scanned with its own character set because peek_atom
  // would run on through the opening bracket of "BODY[TEXT]". A null result means the item was
  // consumed but has no slot in this model.
  Own<CQVIMSGFETCH> parse_fetch_att() {
    int32_t start = p_;
    while (p_ < n_ && (is_letter(s_[p_]) || is_digit(s_[p_]) || s_[p_] == '.' || s_[p_] == '-' || s_[p_] == '_')) p_++;
    const char* w = s_ + start;
    size_t wl = static_cast<size_t>(p_ - start);
    if (wl == 0) throw Bad{start};
    Own<CQVIMSGFETCH> f(new CQVIMSGFETCH());
    if (peek() == '[') {
      // BODY[section]<origin> or an extension item with a section (BINARY[1]).
      p_++;
      int32_t sec = p_;
      int paren = 0;
      // A closing bracket inside parentheses does not end the section. For BODY[HEADER.FIELDS
      // (DATE FROM)] the section text is "HEADER.FIELDS (DATE FROM)".
      while (p_ < n_ && (s_[p_] != ']' || paren > 0)) {
        if (s_[p_] == '(') paren++;
        if (s_[p_] == ')') paren--;
        if (s_[p_] == '\r' || s_[p_] == '\n') throw Bad{p_};
        p_++;
      }
      if (p_ >= n_) throw Bad{p_};
      Text section(copy(s_ + sec, static_cast<size_t>(p_ - sec)));
      p_++;
      // The origin of a partial fetch, such as <0>, is stepped over and not kept.
      if (peek() == '<') {
        while (p_ < n_ && s_[p_] != '>') p_++;
        expect('>');
      }
      expect(' ');
      if (word_is(w, wl, "BODY")) {
        Text contents = parse_nstring();
        f->SETBODY(section.release(), contents.release());
        return f;
      }
      skip_value(0);
      return nullptr;
    }
    expect(' ');
    if (word_is(w, wl, "FLAGS")) {
      f->SETFLAGS(parse_flag_list().release());
    } else if (word_is(w, wl, "UID")) {
      f->SETUID(parse_number().release());
    } else if (word_is(w, wl, "RFC822.SIZE")) {
      f->SETRFC822SIZE(parse_number().release());
    } else if (word_is(w, wl, "INTERNALDATE")) {
      f->SETDATE(parse_string().release());
    } else if (word_is(w, wl, "ENVELOPE")) {
      f->SETENVELOPE(parse_envelope().release());
    } else if (word_is(w, wl, "BODYSTRUCTURE")) {
      f->SETBODYSTRUCTURE(parse_body().release());
    } else if (word_is(w, wl, "BODY")) {
      // Without a section, BODY carries a structure like BODYSTRUCTURE does, so this calls the
      // SETBODY that takes a body, not the one above that takes section and contents.
      f->SETBODY(parse_body().release());
    } else if (word_is(w, wl, "RFC822")) {
      f->SETRFC822(parse_nstring().release());
    } else if (word_is(w, wl, "RFC822.HEADER")) {
      f->SETRFC822HEADER(parse_nstring().release());
    } else if (word_is(w, wl, "RFC822.TEXT")) {
      f->SETRFC822TEXT(parse_nstring().release());
    } else {
      skip_value(0);  // MODSEQ, X-GM-MSGID, BINARY.SIZE and other extensions
      return nullptr;
    }
    return f;
  }

  // ---------------------------------------------------------------- envelopes
  Own<CQVIENVELOPE> parse_envelope() {
    expect('(');
    Text date = parse_nstring();
    expect(' ');
    Text subject = parse_nstring();
    // In the order of RFC 3501: from, sender, reply-to, to, cc and bcc. These are raw pointers, so
    // the guard below frees the lists already read when a later field throws.
    CQVIADDRESS* lists[6] = {};
    struct Chains {
      CQVIADDRESS** l;
      ~Chains() {
        for (int i = 0; i < 6; i++) {
          while (l[i]) {
            CQVIADDRESS* n = l[i]->m_next;
            delete l[i];
            l[i] = n;
          }
        }
      }
    } guard{lists};
    for (auto& chain : lists) {
      expect(' ');
      chain = parse_address_list();
    }
    expect(' ');
    Text in_reply_to = parse_nstring();
    expect(' ');
    Text message_id = parse_nstring();
    expect(')');
    Own<CQVIENVELOPE> e(new CQVIENVELOPE(date.release(), subject.release(), lists[0], lists[1], lists[2], lists[3],
                                         lists[4], lists[5], in_reply_to.release(), message_id.release()));
    // The envelope holds the lists now. Clearing the array leaves the guard nothing to delete;
    // otherwise the addresses would be freed twice.
    for (auto& chain : lists) chain = nullptr;
    return e;
  }
  // ( address+ ) or NIL (null).
  CQVIADDRESS* parse_address_list() {
    if (at_nil()) {
      p_ += 3;
      return nullptr;
    }
    expect('(');
    Chain<CQVIADDRESS> chain;
    {
      while (peek() != ')') {
        // Addresses normally follow each other without a space, but one space before each is
        // accepted. An empty pair of parentheses gives null, just as NIL does.
        if (peek() == ' ') p_++;
        expect('(');
        Text name = parse_nstring();
        expect(' ');
        Text adl = parse_nstring();
        expect(' ');
        Text mailbox = parse_nstring();
        expect(' ');
        Text host = parse_nstring();
        expect(')');
        chain.add(new CQVIADDRESS(name.release(), adl.release(), mailbox.release(), host.release()));
      }
      expect(')');
    }
    return chain.release();
  }

  // ---------------------------------------------------------------- bodies
  Own<CQVIBODY> parse_body() {
    // Counts this level. Parts of a multipart and the body inside a message both come back here,
    // so both use up the same limit.
    enter();
    expect('(');
    Own<CQVIBODY> body;
    if (peek() == '(') {
      // multipart: body+ SP subtype [SP extension data]
      Chain<CQVIBODY> first;
      while (peek() == '(') {
        first.add(parse_body().release());
        // The space is consumed only when another part follows it. A space before the subtype is
        // left for the expect below.
        if (peek() == ' ' && p_ + 1 < n_ && s_[p_ + 1] == '(') p_++;
      }
      expect(' ');
      Text subtype = parse_nstring_or_null();
      Own<CQVIMANYPARTS> many(new CQVIMANYPARTS(first.release(), subtype.release()));
      many->m_reserved = parse_extension().release();
      body.reset(new CQVIBODY(many.release()));
    } else if (peek() == ')') {
      // An empty pair of parentheses becomes a body without a part; the cast picks the
      // constructor, since a bare nullptr does not say which one is meant.
      body.reset(new CQVIBODY(static_cast<CQVIONEPART*>(nullptr)));
    } else {
      Text major = parse_nstring_or_null();
      expect(' ');
      Text subtype = parse_nstring_or_null();
      expect(' ');
      Own<CQVIBODYFIELDS> fields = parse_body_fields();
      Own<CQVIONEPART> one;
      // The type decides what follows the common fields: TEXT has a line count, MESSAGE/RFC822 has
      // an envelope, a nested body and a line count, and the others have nothing. A NIL type
      // arrives here as a null pointer.
      if (qvi_same_no_case(major.get(), "TEXT")) {
        expect(' ');
        Text lines = parse_number();
        one.reset(new CQVIONEPART(new CQVIBODYTYPETEXT(major.release(), subtype.release(), fields.release(),
                                                        lines.release())));
      } else if (qvi_same_no_case(major.get(), "MESSAGE") && qvi_same_no_case(subtype.get(), "RFC822")) {
        expect(' ');
        Own<CQVIENVELOPE> envelope = parse_envelope();
        expect(' ');
        Own<CQVIBODY> inner = parse_body();
        expect(' ');
        Text lines = parse_number();
        one.reset(new CQVIONEPART(new CQVIBODYTYPEMSG(major.release(), subtype.release(), fields.release(),
                                                       envelope.release(), inner.release(), lines.release())));
      } else {
        one.reset(new CQVIONEPART(new CQVIBODYTYPEBASIC(major.release(), subtype.release(), fields.release())));
      }
      one->m_extension = parse_extension().release();
      body.reset(new CQVIBODY(one.release()));
    }
    expect(')');
    leave();
    return body;
  }
  // Extension data after the required fields, kept as its raw text (null when there is none).
  Text parse_extension() {
    if (peek() != ' ') return Text();
    p_++;
    // The values are only skipped to find their end, and the span is then copied as it stands,
    // with quotes and parentheses. The space in front of the first value is left out.
    int32_t start = p_;
    skip_value(0);
    while (peek() == ' ') {
      p_++;
      skip_value(0);
    }
    return Text(copy(s_ + start, static_cast<size_t>(p_ - start)));
  }
  Own<CQVIBODYFIELDS> parse_body_fields() {
    // Stays null for NIL, while an empty pair of parentheses gives an empty list. Names and values
    // go into one flat list in turn, so ("CHARSET" "UTF-8") gives two items.
    Own<CQVILIST> params;
    if (at_nil()) {
      p_ += 3;
    } else {
      expect('(');
      params.reset(new CQVILIST());
      bool first = true;
      while (peek() != ')') {
        if (!first) expect(' ');
        first = false;
        params->APPEND(new CQVILISTITEM(parse_string().release()));
      }
      expect(')');
    }
    expect(' ');
    Text id = parse_nstring();
    expect(' ');
    Text description = parse_nstring();
    expect(' ');
    // A NIL encoding becomes null, whereas a NIL id or description above becomes the marker text.
    Text encoding = parse_nstring_or_null();
    expect(' ');
    Text octets = parse_number();
    return Own<CQVIBODYFIELDS>(new CQVIBODYFIELDS(params.release(), id.release(), description.release(),
                                                   encoding.release(), octets.release()));
  }

  // ---------------------------------------------------------------- skipping
  // One value of any shape: a parenthesised list, a string, a literal, NIL, a number or an atom.
  void skip_value(int depth) {
    if (depth > kMaxDepth) throw Bad{p_};
    char c = peek();
    if (c == '(') {
      p_++;
      bool first = true;
      while (peek() != ')') {
        if (!first) expect(' ');
        first = false;
        skip_value(depth + 1);
      }
      expect(')');
      return;
    }
    if (c == '"') {
      // Called only to move the position and check the syntax; the returned copy is freed at once.
      parse_quoted();
      return;
    }
    if (c == '{') {
      parse_literal();
      return;
    }
    if (c == '\\') p_++;
    int32_t start = p_;
    while (p_ < n_) {
      char d = s_[p_];
      // A bracketed section may hold spaces and parentheses, which would otherwise end the value.
      // The inner loop also stops at a CR, which then ends the value through the test below.
      if (d == '[') {
        while (p_ < n_ && s_[p_] != ']' && s_[p_] != '\r') p_++;
        if (p_ < n_ && s_[p_] == ']') p_++;
        continue;
      }
      if (!atom_char(d, true) && d != '*' && d != '%') break;
      p_++;
    }
    // A value must consume at least one byte besides a leading backslash, so loops that call this
    // routine always move on or end in Bad.
    if (p_ == start) throw Bad{p_};
  }
  // To the end of the line, stepping over literals whole.
  void skip_line() {
    while (p_ < n_) {
      char c = s_[p_];
      if (c == '\r' && p_ + 1 < n_ && s_[p_ + 1] == '\n') {
        p_ += 2;
        return;
      }
      if (c == '{') {
        // The content of a literal may contain CR LF, which would end the line too early, so it is
        // skipped whole. If the brace does not start a valid literal, the position is reset and
        // the brace passes as ordinary text.
        int32_t save = p_;
        try {
          parse_literal();
          continue;
        } catch (const Bad&) {
          p_ = save + 1;
          continue;
        }
      }
      p_++;
    }
    throw Bad{p_};
  }

  // The input is borrowed from the caller. The objects built hold copies of their text, so none of
  // them points into it.
  const char* s_;
  int32_t n_;
  int32_t p_;
  int depth_ = 0;
};

// Position just after the token that starts at p.
int32_t after_token(const char* input, int32_t length, int32_t p) {
  char value[30];
  int32_t q = p;
  // With no text buffer and no literal output, the lexer only moves q and allocates nothing.
  IMAPLEX(input, length, &q, nullptr, nullptr, value, nullptr);
  if (q == p && q < length) q++;
  return q;
}

}  // namespace

// Returns 0 when the whole input was read and 1 at the first bad token, with *position behind that
// token. *first and *last carry the chain from call to call, so both must be null before the first
// call.
QV_CAPI int IMAPPARSE(const char* input, int32_t length, int32_t* position, CQVIRESPONSEDATA** first,
                      CQVIRESPONSEDATA** last) {
  int32_t p = *position;
  while (p < length) {
    // A response can start only at an asterisk, so any other token is stepped over, one per call.
    if (input[p] != '*') {
      *position = after_token(input, length, p);
      return 1;
    }
    Reader reader(input, length, p);
    CQVIRESPONSEDATA* response = nullptr;
    try {
      response = reader.parse_response();
    } catch (const Bad& bad) {
      *position = after_token(input, length, bad.at < length ? bad.at : length);
      // PARSE calls again until the position reaches the end, so each failed call has to move it
      // by at least one byte.
      if (*position <= p) *position = p + 1;
      return 1;
    } catch (const std::bad_alloc&) {
      *position = length;
      // With the position set to the end, PARSE stops instead of running out of memory again; the
      // responses linked before stay.
      return 1;
    }
    p = reader.pos();
    if (response) {
      if (*last) {
        (*last)->APPEND(response);
      } else {
        *first = response;
      }
      *last = response;
    }
  }
  *position = p;
  return 0;
}

// ---------------------------------------------------------------- CQVIPARSER

CQVIPARSER::CQVIPARSER()
    : m_recover(0), m_first(nullptr), m_stream(nullptr), m_aux(nullptr), m_errors(0), m_buffer(nullptr),
      m_length(0), m_position(0), m_last(nullptr) {}

CQVIPARSER::CQVIPARSER(const char* source, int32_t length) : CQVIPARSER() {
  // The delegated constructor has already set every member, so a null or empty source leaves a
  // valid parser for which PARSE returns 0.
  if (source == nullptr || length <= 0) return;
  m_buffer = heap_copy(source, static_cast<size_t>(length));
  if (m_buffer) m_length = length;
}

// The responses belong to the parser, so pointers obtained from GETRESPONSE or GETEXISTS must not
// be used after this.
CQVIPARSER::~CQVIPARSER() {
  CQVIRESPONSEDATA* r = m_first;
  while (r) {
    CQVIRESPONSEDATA* next = r->m_next;
    delete r;
    r = next;
  }
  m_first = m_last = nullptr;
  if (m_aux) QV_FREE(m_aux);
  if (m_buffer) QV_FREE(m_buffer);
  m_length = 0;
}

// Continues from m_position, so a second call without new input returns the same count. The count
// is of failed runs, not lines: "* 5 HELLO x" with CR LF gives 4, one each for HELLO, the space, x
// and the line end.
int CQVIPARSER::PARSE() {
  if (m_buffer == nullptr) return 0;
  while (m_position < m_length) {
    if (IMAPPARSE(m_buffer, m_length, &m_position, &m_first, &m_last) != 0) {
      // Stops counting at 32767, so the counter cannot run past the 16-bit range.
      if (m_errors < INT16_MAX) m_errors++;
      RECOVER();
    }
  }
  return m_errors;
}

CQVIRESPONSEDATA* CQVIPARSER::GETRESPONSE() { return m_first; }

int CQVIPARSER::GETRESPONSECOUNT() {
  int n = 0;
  for (CQVIRESPONSEDATA* r = m_first; r; r = r->m_next) n++;
  return n;
}

// Gives the first count in chain order when several EXISTS responses arrived, and null when there
// was none. The string is not a copy made here.
char* CQVIPARSER::GETEXISTS() {
  for (CQVIRESPONSEDATA* r = m_first; r; r = r->m_next) {
    if (char* e = r->GETEXISTS()) return e;
  }
  return nullptr;
}

// Builds a bit mask, so \Marked together with \NoInferiors gives 4 + 8 = 12. A null list gives 0,
// like a list without any of the four flags.
int CQVIPARSER::FLAGS2INT(CQVILIST* list) {
  if (list == nullptr) return 0;
  int bits = 0;
  if (list->CONTAINS("\\NoSelect")) bits |= 1;
  if (list->CONTAINS("\\Unmarked")) bits |= 2;
  if (list->CONTAINS("\\Marked")) bits |= 4;
  if (list->CONTAINS("\\NoInferiors")) bits |= 8;
  return bits;
}

void CQVIPARSER::SETSTREAM(FILE* stream) {
  if (stream == nullptr) return;
  if (fseek(stream, 0, SEEK_END) != 0) return;
  long size = ftell(stream);
  // ftell reports failure as -1. The upper limit keeps size + 2 within 32 bits, since the lengths
  // and positions here are int32_t.
  if (size < 0 || size > INT32_MAX - 2 || fseek(stream, 0, SEEK_SET) != 0) return;
  auto* block = static_cast<char*>(QV_MALLOC(size + 2));
  if (block == nullptr) return;
  int32_t n = 0;
  int c;
  while (n < size && (c = fgetc(stream)) != EOF) block[n++] = static_cast<char>(c);
  block[n] = '\0';
  // The old buffer is released only after the new one has been filled, so the early returns above
  // leave the parser as it was. Responses already in the chain are kept.
  if (m_buffer) QV_FREE(m_buffer);
  m_buffer = block;
  // The number of bytes actually read, which can be smaller than the size measured before.
  m_length = n;
  m_position = 0;
}

void CQVIPARSER::RECOVER() {
  // Without a stream there is nothing to discard, and the position set by IMAPPARSE is the whole
  // recovery. With one, the rest of its current line is read away.
  if (m_stream == nullptr) return;
  m_recover = 1;
  int c;
  while ((c = fgetc(m_stream)) != EOF && c != '\n') {
  }
  m_recover = 0;
}

// Reverses the chain in one pass.
void CQVIPARSER::REVERSERESPONSES(CQVIRESPONSEDATA* first) {
  // first has to be the head of the parser's chain. Starting further in would drop the nodes
  // before it, because m_first is set to the new head at the end.
  if (first == nullptr) return;
  CQVIRESPONSEDATA* previous = nullptr;
  CQVIRESPONSEDATA* r = first;
  while (r) {
    // Saved before the link is turned round, since the rest of the chain is reachable only through
    // it. A, B, C becomes C, B, A.
    CQVIRESPONSEDATA* next = r->m_next;
    r->m_next = previous;
    previous = r;
    r = next;
  }
  m_first = previous;
}
