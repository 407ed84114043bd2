/*
 * Turns URL text into a scheme, host, port, user, password, path, query and fragment, and into one
 * composed text used for comparison and requests. ParseText picks the scheme and lets that
 * scheme's parser fill a Work with views of the raw parts, taking missing ones from a base URL.
 * Compose then writes the composed text and records where the raw parts landed, Decode resolves
 * the percent escapes, and Commit copies the results into the members. A parse that fails before
 * Commit leaves the earlier parts as they were. The intermediate text lives in per-thread buffers,
 * so the views must not outlive the parse.
 */
#include <platform/ascii.h>
#include <retrieval/url.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The prefix is lower case and ends with its colon, because SchemeFromPrefix folds just the input
// text. A port or type of 0 means that the scheme has no default for it.
struct SchemeInfo {
  const char* prefix;
  BYTE code;
  const char* name;
  WORD port;
  char type;
};

// The order of the rows does not matter for matching: the closing colon keeps "http:" from
// matching "https:", so no prefix is the start of another.
const SchemeInfo kSchemes[] = {
    {"http:", QVURL_HTTP, "http", 80, 0},       {"https:", QVURL_HTTPS, "https", 443, 0},
    {"gopher:", QVURL_GOPHER, "gopher", 70, '1'}, {"ftp:", QVURL_FTP, "ftp", 21, 0},
    {"file:", QVURL_FILE, "file", 0, 0},        {"telnet:", QVURL_TELNET, "telnet", 23, 0},
    {"mailto:", QVURL_MAILTO, "mailto", 0, 0},  {"news:", QVURL_NEWS, "news", 119, 0},
    {"wais:", QVURL_WAIS, "wais", 0, 0},        {"mid:", QVURL_MID, "mid", 0, 0},
    {"cid:", QVURL_CID, "cid", 0, 0},           {"qv-mid:", QVURL_QVMID, "qv-mid", 0, 0},
    {"pop:", QVURL_POP, "pop", 110, 0},
};

// Gives nullptr for a code that is not in the table, so callers test the result before they read a
// port, type or name.
const SchemeInfo* InfoOf(int code) {
  for (const SchemeInfo& s : kSchemes) {
    if (s.code == code) return &s;
  }
  return nullptr;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes text into out; false when the decoding holds a NUL (no part of a URL may: the
// composed text would name another resource than the decoded part).
bool DecodeInto(std::string_view text, std::string& out) {
  // The output is emptied before the input is read, so text must not be a view of out.
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '%') {
      out += c;
      continue;
    }
    int h1 = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    if (h1 < 0) continue;  // a "%" without a hexadecimal digit is dropped
    int value = h1;
    ++i;
    // One digit is enough for an escape: "%41" gives the byte 0x41, while "%4G" gives the byte 4
    // and then a plain "G".
    int h2 = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    if (h2 >= 0) {
      value = value * 16 + h2;
      ++i;
    }
    out += (char)value;
  }
  return out.find('\0') == std::string::npos;
}

// Writes three characters, 0x2F as "%2F". The unsigned parameter keeps the shifted value within 0
// to 15, the range of the digit table.
void AppendHex(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// A host name may not carry control characters, spaces or NUL: such a host could put a line
// break into a request or name another host than the one shown.
bool HostIsClean(std::string_view host) {
  for (unsigned char c : host) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- free functions

int SchemeFromPrefix(const char* text) {
  // Returns the scheme code, or 0 when no prefix fits. The text needs no terminator right after
  // the scheme: the comparison stops at the first difference, and a prefix has its one colon at
  // the end, so nothing behind the first colon of the text is looked at.
  if (text == nullptr) return 0;
  for (const SchemeInfo& s : kSchemes) {
    size_t n = strlen(s.prefix);
    bool match = true;
    for (size_t i = 0; i < n; ++i) {
      char c = text[i];
      if (c == 0) {
        match = false;
        break;
      }
      if (platform::ascii::to_lower(c) != s.prefix[i]) {
        match = false;
        break;
      }
    }
    if (match) return s.code;
  }
  return 0;
}

CQVSTRING UrlDecode(const char* text) {
  if (text == nullptr) return CQVSTRING();
  std::string out;
  DecodeInto(text, out);
  return CQVSTRING(out.c_str());
}

CQVSTRING ShortenUrlForDisplay(const char* url) {
  if (url == nullptr) return CQVSTRING();
  const char* slash = strchr(url, '/');
  if (slash == nullptr || slash[1] != '/') return CQVSTRING();
  const char* after = slash + 2;
  const char* next = strchr(after, '/');
  if (next == nullptr) return CQVSTRING();
  const char* path = next + 1;
  const char* last = strrchr(path, '/');
  if (last == nullptr) return CQVSTRING(path);
  return CQVSTRING((std::string("...") + last).c_str());
}

CQVSTRING StripUrlPassword(const char* url) {
  if (url == nullptr) return CQVSTRING();
  std::string s = url;
  size_t scheme_end = s.find("://");
  size_t start;
  // A "/", "?" or "#" ahead of "://" means that the "://" sits inside a path, query or fragment
  // and does not open an authority.
  if (scheme_end != std::string::npos && s.find_first_of("/?#") > scheme_end) {
    start = scheme_end + 3;
  } else {
    return CQVSTRING(url);
  }
  size_t auth_end = s.find_first_of("/?#", start);
  if (auth_end == std::string::npos) auth_end = s.size();
  // The last at sign before the end of the authority is taken, so a password that itself holds "@"
  // is removed whole.
  size_t at = s.rfind('@', auth_end == 0 ? 0 : auth_end - 1);
  if (at == std::string::npos || at < start) return CQVSTRING(url);
  size_t colon = s.find(':', start);
  if (colon == std::string::npos || colon > at) return CQVSTRING(url);
  s.erase(colon, at - colon);
  return CQVSTRING(s.c_str());
}

// ---------------------------------------------------------------- CQVURL

namespace {

using sv = std::string_view;

bool Starts(sv s, sv p) { return s.size() >= p.size() && s.compare(0, p.size(), p) == 0; }

// The first character of s that is one of the few in set (string_view's find_first_of calls
// memchr on the set for every character).
template <size_t N>
size_t FindAny(sv s, const char (&set)[N]) {
  for (size_t i = 0; i < s.size(); ++i) {
    // N counts the terminator of the literal, which k + 1 < N leaves out of the set.
    for (size_t k = 0; k + 1 < N; ++k) {
      if (s[i] == set[k]) return i;
    }
  }
  return sv::npos;
}

// A port is decimal digits with a value of at most 65535; anything else makes the URL invalid.
bool ParsePortText(sv text, WORD& port) {
  if (text.empty()) return false;
  size_t i = 0;
  while (i + 1 < text.size() && text[i] == '0') ++i;  // leading zeros add nothing
  // The loop above keeps the last digit, so "000" is read as 0 and "00080" as 80. At most five
  // digits remain, and 99999 fits the 32-bit value before the range check.
  text.remove_prefix(i);
  if (text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (uint32_t)(c - '0');
  }
  if (value > 65535) return false;
  // The port is written on success alone, so a caller's default survives a text that is refused.
  port = (WORD)value;
  return true;
}

// Collects the digits from the lowest up and writes them back in reverse. The do loop runs at
// least once, so port 0 gives ":0"; the largest port needs five of the eight places.
void AppendPort(std::string& out, WORD port) {
  char digits[8];
  int n = 0;
  unsigned v = port;
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  out += ':';
  while (n) out += digits[--n];
}


// The same set of characters as in EscapePath; the two must change together, or the paths of http
// and https requests would be escaped differently.
bool NeedsPathEscape(unsigned char c) {
  switch (c) {
    case ' ': case '"': case '%': case ';': case '<': case '>': case '?': case '#': return true;
    default: return c < 0x20 || c >= 0x7F;
  }
}

// The path must not be a view of out, which is emptied first.
void EscapePathInto(sv path, std::string& out) {
  out.clear();
  out.reserve(path.size() + 8);
  for (unsigned char c : path) {
    if (NeedsPathEscape(c)) AppendHex(out, c); else out += (char)c;
  }
}

// Scratch buffers of a parse, kept per thread so that their blocks are reused; a parse started
// from inside another one (by an error sink) takes its own.
struct Scratch {
  // Parts in Work may be views of these strings, so a buffer that a part refers to must not be
  // rewritten until Commit has copied it. Host, user, password and path decode into separate
  // buffers for the same reason.
  std::string composed, spill, merged, path, host, user, password, decoded_path, escaped;
};
thread_local Scratch t_scratch;
// Counts the leases alive on this thread; 0 means that t_scratch is free.
thread_local int t_depth = 0;

class ScratchLease {
 public:
  // The outermost lease gets the shared buffers and a nested one its own, so that an inner parse
  // cannot overwrite text that the outer parse still has views of.
  ScratchLease() : m_scratch(t_depth++ == 0 ? &t_scratch : &m_own) {}
  ~ScratchLease() { --t_depth; }
  Scratch& operator*() { return *m_scratch; }

 private:
  Scratch m_own;
  Scratch* m_scratch;
};

}  // namespace

// The state of one parse, from the scheme's defaults to the decoded parts. Its views point into
// the input text, the base URL or the scratch buffers, so all three must stay unchanged until
// Commit has copied them.
struct CQVURL::Work {
  explicit Work(Scratch& s) : scratch(s) {}
  Scratch& scratch;
  BYTE scheme = 0;
  char type = 0;
  WORD port = 0;
  sv host, path, user, password, query, fragment;
  // Where the raw parts landed in scratch.composed or scratch.spill.
  RawRef host_ref, path_ref, user_ref, password_ref;
  // The decoded parts.
  sv d_host, d_path, d_user, d_password;
};

CQVURL::CQVURL(CQVPNotifyError* sink) : m_errorRef(sink) {}

// The result of Parse is dropped here: after a failure the parts still have their initial values.
CQVURL::CQVURL(const CQVURL* base, const CQVSTRING& text, CQVPNotifyError* sink) : m_errorRef(sink) {
  Parse(base, text, 0);
}

// Copy construction shares the other URL's sink, whereas assignment goes through CopyFrom alone
// and keeps the sink that the target already had.
CQVURL::CQVURL(const CQVURL& other) : CQVErrorReporter(), m_errorRef(other.m_errorRef) { CopyFrom(other); }

CQVURL::~CQVURL() = default;

CQVErrorReporter* CQVURL::Clone() const { return new CQVURL(nullptr); }

BOOL CQVURL::IsEqual(const CQVURL& other) const { return m_composed == other.m_composed; }

CQVURL& CQVURL::operator=(const CQVURL& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

// The raw references are offsets into m_composed and m_rawSpill, so they are valid only together
// with these two strings and must be copied along with them.
void CQVURL::CopyFrom(const CQVURL& other) {
  m_scheme = other.m_scheme;
  m_type = other.m_type;
  m_port = other.m_port;
  m_given = other.m_given;
  m_composed = other.m_composed;
  m_host = other.m_host;
  m_path = other.m_path;
  m_user = other.m_user;
  m_password = other.m_password;
  m_query = other.m_query;
  m_fragment = other.m_fragment;
  m_rawHost = other.m_rawHost;
  m_rawPath = other.m_rawPath;
  m_rawUser = other.m_rawUser;
  m_rawPassword = other.m_rawPassword;
  m_rawSpill = other.m_rawSpill;
}

// Returns the part as it was written, still percent-encoded. The view ends with the next change of
// this URL, since it points into m_composed or m_rawSpill.
std::string_view CQVURL::Raw(const RawRef& ref) const {
  if (ref.length == 0) return sv();
  if (ref.spilled) return sv(m_rawSpill).substr(ref.at, ref.length);
  return sv(m_composed.GetString() + ref.at, ref.length);
}

bool CQVURL::HoldsText(const char* text) const {
  for (const CQVSTRING* part : {&m_given, &m_composed, &m_host, &m_path, &m_user, &m_password, &m_query, &m_fragment}) {
    const char* start = part->GetString();
    // The position of the terminator counts as inside too; a match that was not needed costs
    // ParseText no more than a copy.
    if (text >= start && text <= start + part->GetLength()) return true;
  }
  return false;
}

const char* CQVURL::GetSchemeName(int code) {
  const SchemeInfo* info = InfoOf(code);
  return info ? info->name : "unknown";
}

// Returns FALSE so that a parser can report and leave in one statement. The sink's answer is
// ignored here, unlike in RemoveDotSegments, where it decides whether the parse goes on.
BOOL CQVURL::Fail(int code) {
  CQVError error(code);
  m_errorRef.Notify(error, 0);
  return FALSE;
}

// Resets the port and the type to the scheme's defaults, 70 and '1' for gopher, or to 0 for a
// scheme outside the table. m_composed is not rebuilt by this.
void CQVURL::SetDefaultPort() {
  const SchemeInfo* info = InfoOf(m_scheme);
  m_port = info ? info->port : 0;
  m_type = info ? info->type : 0;
}

BOOL CQVURL::Parse(const CQVURL* base, const CQVSTRING& text, int default_scheme) {
  return ParseText(base, sv(text.GetString(), (size_t)text.GetLength()), default_scheme);
}

// A null text is parsed as an empty one, which names the base document and fails without a base.
BOOL CQVURL::Parse(const CQVURL* base, const char* text, int default_scheme) {
  return ParseText(base, text ? sv(text) : sv(), default_scheme);
}

BOOL CQVURL::ParseText(const CQVURL* base, sv text_in, int default_scheme) {
  // A text that lies in one of this URL's own parts is read from a copy: the parts change
  // at the end.
  std::string own;
  sv text = text_in;
  if (!text.empty() && HoldsText(text.data())) {
    own.assign(text.data(), text.size());
    text = own;
  }
  ScratchLease lease;
  Work w(*lease);

  int scheme = 0;
  sv work = text;
  // A scheme needs a colon ahead of any slash, "?" or "#", with at least one character before it.
  // In "a/b:c" the slash comes first, so the text is a relative reference.
  size_t mark = FindAny(text, ":#/?");
  if (mark != sv::npos && text[mark] == ':' && mark >= 1) {
    scheme = SchemeFromPrefix(text.data());
    // An unknown prefix stays part of the text: "localhost:8080/x" without a base is parsed as
    // http with host "localhost", port 8080 and path "/x".
    if (scheme) work = text.substr(mark + 1);
  }
  if (scheme == 0) {
    if (base == nullptr) {
      scheme = default_scheme ? default_scheme : QVURL_HTTP;
    } else {
      // A base whose scheme is 0 has no parts to lend, so nothing can be resolved against it.
      if (base->m_scheme == 0) return Fail(-1);
      scheme = base->m_scheme;
    }
  }
  // Parts are inherited within one scheme only. With an http base, "ftp:x" is read as a complete
  // URL whose host is "x".
  if (base && base->m_scheme != scheme) base = nullptr;

  w.scheme = (BYTE)scheme;
  const SchemeInfo* info = InfoOf(scheme);
  // The defaults are set before the scheme's parser runs, because the parsers change the port and
  // type just where the text or the base supplies them.
  w.port = info ? info->port : 0;
  w.type = info ? info->type : 0;

  // The query and fragment are cut off first, so the scheme parsers see neither a "?" nor a "#".
  size_t cut = FindAny(work, "?#");
  sv before = work.substr(0, cut);
  sv after = cut == sv::npos ? sv() : work.substr(cut);
  if (!before.empty()) {
    if (!ParseScheme(w, before, base)) return FALSE;
  } else {
    // A reference of only a query or fragment (or nothing) names the base document itself.
    if (base == nullptr ||
        (base->m_scheme != QVURL_HTTP && base->m_scheme != QVURL_HTTPS && base->m_scheme != QVURL_FILE)) {
      return Fail(-1);
    }
    w.type = base->m_type;
    w.port = base->m_port;
    w.host = base->Raw(base->m_rawHost);
    w.path = base->Raw(base->m_rawPath);
    w.user = base->Raw(base->m_rawUser);
    w.password = base->Raw(base->m_rawPassword);
    w.query = sv(base->m_query.GetString(), (size_t)base->m_query.GetLength());
  }

  if (!after.empty()) {
    size_t hash = after.find('#');
    if (after[0] == '?') {
      // In "?q=1#top" the hash is at 4, so three characters from index 1 make the query "q=1".
      // When the "#" comes first, a later "?" belongs to the fragment.
      sv query = after.substr(1, hash == sv::npos ? sv::npos : hash - 1);
      if (!query.empty()) w.query = query;
    }
    if (hash != sv::npos) w.fragment = after.substr(hash + 1);
  }

  // The order is fixed: Decode finds the raw parts through the references that Compose fills in,
  // and Commit needs the results of both.
  Compose(w);
  if (!Decode(w)) return Fail(-1);
  Commit(w, text);
  return TRUE;
}

// Hands the text before the query to the parser of the scheme. Message and content ids, wais and
// codes without a case of their own go to ParseGeneric; mailto gets no base, as it has no relative
// form.
BOOL CQVURL::ParseScheme(Work& w, sv before, const CQVURL* base) {
  switch (w.scheme) {
    case QVURL_HTTP:
    case QVURL_HTTPS: return ParseHttp(w, before, base);
    case QVURL_GOPHER: return ParseGopher(w, before, base);
    case QVURL_FTP: return ParseFtp(w, before, base);
    case QVURL_FILE: return ParseFile(w, before, base);
    case QVURL_TELNET: return ParseTelnet(w, before, base);
    case QVURL_MAILTO: return ParseMailto(w, before);
    case QVURL_NEWS: return ParseNews(w, before, base);
    case QVURL_POP: return ParsePop(w, before, base);
    default: return ParseGeneric(w, before, base);
  }
}

BOOL CQVURL::ParseAuthority(Work& w, sv text, const CQVURL* base, bool user_info, bool telnet, sv& rest) {
  sv s;
  if (Starts(text, "//")) {
    s = text.substr(2);
  } else if (base) {
    w.host = base->Raw(base->m_rawHost);
    w.port = base->m_port;
    rest = text;
    return TRUE;
  } else {
    s = text;
  }
  if (s.empty()) return Fail(-1);

  if (user_info) {
    // User information belongs to the authority: an at sign in the path (after the first "/";
    // a telnet host may itself hold "/") is not one.
    size_t at = s.find('@');
    size_t authority_end = telnet ? sv::npos : s.find('/');
    if (at != sv::npos && (authority_end == sv::npos || at < authority_end)) {
      sv info = s.substr(0, at);
      // The first colon ends the user, so a password may hold colons: "joe:a:b@h" gives user "joe"
      // and password "a:b".
      size_t colon = info.find(':');
      w.user = info.substr(0, colon);
      if (colon != sv::npos) w.password = info.substr(colon + 1);
      s = s.substr(at + 1);
    }
  }

  if (!s.empty() && s[0] == '/') {
    if (base) {
      w.host = base->Raw(base->m_rawHost);
      w.port = base->m_port;
    } else if (w.scheme == QVURL_FTP || w.scheme == QVURL_FILE) {
      w.host = "localhost";
    } else {
      return Fail(-1);
    }
    rest = s;
    return TRUE;
  }
  // "//:8080/x" changes just the port of the base's host, so without a base it has no meaning.
  if (!s.empty() && s[0] == ':') {
    if (!base) return Fail(-1);
    w.host = base->Raw(base->m_rawHost);
    w.port = base->m_port;
  }

  // A telnet host runs up to the colon, since it may hold slashes; for the others a slash ends it
  // as well.
  size_t end = telnet ? s.find(':') : FindAny(s, ":/");
  if (s.empty() || s[0] != ':') w.host = s.substr(0, end);
  rest = sv();
  if (end != sv::npos && s[end] == ':') {
    // In "h:8080/x" the colon is at 1 and the slash at 6, so the port is the four characters from
    // index 2 and rest is "/x". An empty port, as in "h:/x", keeps the one already in w.
    size_t port_end = telnet ? sv::npos : s.find('/', end + 1);
    sv port = s.substr(end + 1, port_end == sv::npos ? sv::npos : port_end - end - 1);
    // A telnet URL may end its authority with "/".
    if (telnet && !port.empty() && port.back() == '/') port.remove_suffix(1);
    if (!port.empty() && !ParsePortText(port, w.port)) return Fail(-1);
    if (port_end != sv::npos) rest = s.substr(port_end);
  } else if (end != sv::npos) {
    rest = s.substr(end);
  }
  return TRUE;
}

// Copies segments to out and drops the last one again for each "..": "/a/b/../c" builds "/a",
// "/a/b", goes back to "/a" and ends as "/a/c". The input must not be a view of out.
BOOL CQVURL::RemoveDotSegments(sv in, DotRule rule, std::string& out) {
  // RFC 3986, section 5.2.4, with a read position instead of a shrinking input.
  out.clear();
  out.reserve(in.size());
  auto pop_segment = [&]() -> BOOL {
    // Nothing is left to remove, so the ".." climbs above the root. kFail ends the parse, kAskSink
    // goes on only if the sink answers 1, and kClamp ignores the segment.
    if (out.empty()) {
      if (rule == DotRule::kFail) return Fail(-1);
      if (rule == DotRule::kAskSink) {
        CQVError error(0);
        if (m_errorRef.Notify(error, 1) != 1) return FALSE;
      }
      return TRUE;
    }
    size_t last = out.rfind('/');
    out.erase(last == std::string::npos ? 0 : last);
    return TRUE;
  };
  size_t i = 0;
  while (i < in.size()) {
    sv rest = in.substr(i);
    if (Starts(rest, "../")) {
      i += 3;
    } else if (Starts(rest, "./")) {
      i += 2;
    } else if (Starts(rest, "/./")) {
      i += 2;
    } else if (rest == "/.") {
      out += '/';
      i = in.size();
    } else if (Starts(rest, "/../")) {
      // Three of the four characters are skipped, so the closing slash becomes the start of the
      // next segment.
      i += 3;
      if (!pop_segment()) return FALSE;
    } else if (rest == "/..") {
      if (!pop_segment()) return FALSE;
      out += '/';
      i = in.size();
    } else if (rest == "." || rest == "..") {
      i = in.size();
    } else {
      // The search starts behind a leading slash, so at least one character is copied and the loop
      // moves on; an empty segment, as in "a//b", is kept.
      size_t next = rest.find('/', rest[0] == '/' ? 1 : 0);
      if (next == sv::npos) next = rest.size();
      out.append(rest.data(), next);
      i += next;
    }
  }
  return TRUE;
}

// An empty rest gives an empty path and a rest with a leading slash stands on its own. Anything
// else replaces what follows the last slash of the base path: "c.html" against "/a/b.html" gives
// "/a/c.html".
BOOL CQVURL::ResolvePath(Work& w, sv rest, const CQVURL* base, DotRule rule) {
  if (rest.empty()) {
    w.path = sv();
    return TRUE;
  }
  if (rest[0] == '/') {
    // A path without a "." segment stays as it is.
    if (rest.find("/.") == sv::npos) {
      w.path = rest;
      return TRUE;
    }
    // The search above also finds names such as "/.profile"; these pass through RemoveDotSegments
    // unchanged. A path from the root is clamped whatever rule the caller gave, which applies to
    // relative references.
    if (!RemoveDotSegments(rest, DotRule::kClamp, w.scratch.path)) return FALSE;
    w.path = w.scratch.path;
    return TRUE;
  }
  if (base == nullptr) return Fail(-1);
  // The raw path is merged, not the decoded one, so an encoded "%2F" in the base is not taken for
  // a separator.
  sv start = base->Raw(base->m_rawPath);
  if (start.empty()) start = "/";
  size_t last = start.rfind('/');
  std::string& merged = w.scratch.merged;
  if (last == sv::npos) {
    merged.assign(1, '/');
  } else {
    merged.assign(start.data(), last + 1);
  }
  merged.append(rest.data(), rest.size());
  if (!RemoveDotSegments(merged, rule, w.scratch.path)) return FALSE;
  w.path = w.scratch.path;
  return TRUE;
}

BOOL CQVURL::ParseHttp(Work& w, sv text, const CQVURL* base) {
  sv rest;
  // "http://user:pw@host/" names host "host": the user information is split off (and, as the
  // composed http form has no user part, never reaches requests, cache keys or traces).
  if (!ParseAuthority(w, text, base, true, false, rest)) return FALSE;
  return ResolvePath(w, rest, base, DotRule::kAskSink);
}

BOOL CQVURL::ParseFtp(Work& w, sv text, const CQVURL* base) {
  sv rest;
  if (!ParseAuthority(w, text, base, true, false, rest)) return FALSE;
  if (!ResolvePath(w, rest, base, DotRule::kFail)) return FALSE;
  // The parameter is cut from the path because Compose writes the type behind the path itself. In
  // "type=A" the letter is at index 5 of six characters; a parameter of another length or letter
  // leaves w.type as it was.
  size_t semi = w.path.find(';');
  if (semi != sv::npos) {
    sv param = w.path.substr(semi + 1);
    w.path = w.path.substr(0, semi);
    if (param.size() == 6 && strchr("ADIadi", param[5]) != nullptr) w.type = param[5];
  }
  return TRUE;
}

// A drive path gets a leading slash and the local host: "C:/x" becomes path "/C:/x" on
// "localhost". Other texts follow the ftp rules.
BOOL CQVURL::ParseFile(Work& w, sv text, const CQVURL* base) {
  if (text.size() >= 2 && (text[1] == ':' || text[1] == '|') && !Starts(text, "//")) {
    w.scratch.path.assign(1, '/');
    w.scratch.path.append(text.data(), text.size());
    w.path = w.scratch.path;
    w.host = "localhost";
    return TRUE;
  }
  return ParseFtp(w, text, base);
}

// The character behind the slash is the item type and the rest is the path: "/1/dir" gives type
// '1' and path "/dir". Without one, the default type '1' stays. Compose puts the slash and type
// back, so the path must not contain them.
BOOL CQVURL::ParseGopher(Work& w, sv text, const CQVURL* base) {
  sv rest;
  if (!ParseAuthority(w, text, base, false, false, rest)) return FALSE;
  if (rest.empty() || rest[0] != '/') return TRUE;
  if (rest.size() < 2) return TRUE;
  if (rest[1] == '%') {
    std::string& decoded = w.scratch.merged;
    DecodeInto(rest.substr(1), decoded);
    if (!decoded.empty()) w.type = decoded[0];
    // Steps over the escaped type. In "/%31/dir" the digits are at 2 and 3, so the path starts at
    // index 4.
    size_t skip = 2;
    for (int i = 0; i < 2 && skip < rest.size() && HexValue(rest[skip]) >= 0; ++i) ++skip;
    w.path = rest.substr(skip);
  } else {
    w.type = rest[1];
    w.path = rest.substr(2);
  }
  return TRUE;
}

// The path is taken as it stands, with dot segments left in.
BOOL CQVURL::ParsePop(Work& w, sv text, const CQVURL* base) {
  sv rest;
  if (!ParseAuthority(w, text, base, true, false, rest)) return FALSE;
  w.path = rest;
  return TRUE;
}

// What follows the authority is dropped, since a telnet URL is composed without a path.
BOOL CQVURL::ParseTelnet(Work& w, sv text, const CQVURL* base) {
  sv rest;
  return ParseAuthority(w, text, base, true, true, rest);
}

BOOL CQVURL::ParseMailto(Work& w, sv text) {
  size_t at = text.find('@');
  w.user = text.substr(0, at);
  if (at != sv::npos) w.host = text.substr(at + 1);
  return TRUE;
}

// Without "//" the text is the path itself, a group or article. With it, "//host/group" gives host
// "host" and path "group"; the slash is left out because Compose writes it. A missing path becomes
// "*".
BOOL CQVURL::ParseNews(Work& w, sv text, const CQVURL* base) {
  if (!Starts(text, "//")) {
    w.path = text;
    return TRUE;
  }
  sv rest = text.substr(2);
  if (rest.empty()) return FALSE;
  size_t slash = rest.find('/');
  sv hostport = rest.substr(0, slash);
  size_t colon = hostport.find(':');
  w.host = hostport.substr(0, colon);
  // A colon with nothing behind it keeps the scheme's default port.
  if (colon != sv::npos && colon + 1 < hostport.size() && !ParsePortText(hostport.substr(colon + 1), w.port)) {
    return Fail(-1);
  }
  if (base) {
    if (w.host.empty()) w.host = base->Raw(base->m_rawHost);
    if (colon == sv::npos) w.port = base->m_port;
  }
  w.path = slash == sv::npos ? sv() : rest.substr(slash + 1);
  if (w.path.empty()) w.path = "*";
  return TRUE;
}

BOOL CQVURL::ParseGeneric(Work& w, sv text, const CQVURL* base) {
  // A message or content id is one opaque token; its whole text is the path, so two ids
  // never compose to the same URL.
  if (w.scheme == QVURL_MID || w.scheme == QVURL_CID) {
    w.path = text;
    return TRUE;
  }
  if (Starts(text, "//") || base == nullptr) {
    sv s = Starts(text, "//") ? text.substr(2) : text;
    size_t at = s.find('@');
    // These flags tell a part that was given empty from one that is missing; only missing ones are
    // filled from the base below. "//@host", for example, has an empty user of its own.
    bool have_user = false, have_password = false, have_port = false;
    if (at != sv::npos) {
      sv info = s.substr(0, at);
      size_t colon = info.find(':');
      w.user = info.substr(0, colon);
      have_user = true;
      if (colon != sv::npos) {
        w.password = info.substr(colon + 1);
        have_password = true;
      }
      s = s.substr(at + 1);
    }
    size_t slash = s.find('/');
    sv hostport = s.substr(0, slash);
    size_t colon = hostport.find(':');
    w.host = hostport.substr(0, colon);
    if (colon != sv::npos) {
      sv port = hostport.substr(colon + 1);
      if (port.empty()) {
        w.port = 0;
      } else if (!ParsePortText(port, w.port)) {
        return Fail(-1);
      }
      have_port = true;
    }
    w.path = slash == sv::npos ? sv() : s.substr(slash);
    if (base) {
      if (w.host.empty()) w.host = base->Raw(base->m_rawHost);
      if (!have_user) w.user = base->Raw(base->m_rawUser);
      if (!have_password) w.password = base->Raw(base->m_rawPassword);
      if (!have_port) w.port = base->m_port;
    }
    return TRUE;
  }
  w.host = base->Raw(base->m_rawHost);
  w.port = base->m_port;
  w.user = base->Raw(base->m_rawUser);
  w.password = base->Raw(base->m_rawPassword);
  if (text.empty()) {
    w.path = "/";
    return TRUE;
  }
  return ResolvePath(w, text, base, DotRule::kAskSink);
}

// Writes the composed text in the form of the scheme and notes the place of each raw part. The
// places are offsets and not views because they have to hold for m_composed as well, once Commit
// has copied the text.
void CQVURL::Compose(Work& w) {
  std::string& s = w.scratch.composed;
  s.clear();
  s.reserve(16 + w.host.size() + w.path.size() + w.user.size() + w.password.size() + w.query.size());
  auto put = [&](sv part, RawRef& ref) {
    ref.at = (uint32_t)s.size();
    ref.length = (uint32_t)part.size();
    ref.spilled = false;
    s.append(part.data(), part.size());
  };
  // Set for the parts that the scheme's form contains. A part whose flag stays false goes to the
  // spill text at the end, so that a relative reference can still inherit it.
  bool host = false, path = false, user = false, password = false;
  auto user_part = [&]() {
    // A password without a user still gives ":pw@", so that parsing the composed text finds it
    // again.
    if (!w.user.empty() || !w.password.empty()) {
      put(w.user, w.user_ref);
      user = true;
      if (!w.password.empty()) {
        s += ':';
        put(w.password, w.password_ref);
        password = true;
      }
      s += '@';
    }
  };
  switch (w.scheme) {
    case QVURL_HTTP:
    case QVURL_HTTPS:
      s += w.scheme == QVURL_HTTP ? "http://" : "https://";
      put(w.host, w.host_ref);
      AppendPort(s, w.port);
      put(w.path, w.path_ref);
      host = path = true;
      break;
    case QVURL_GOPHER:
      s += "gopher://";
      put(w.host, w.host_ref);
      host = true;
      AppendPort(s, w.port);
      if (!(w.type == '1' && w.path.empty())) {
        s += '/';
        if (w.type) s += w.type;
        put(w.path, w.path_ref);
        path = true;
      }
      break;
    case QVURL_FTP:
      s += "ftp://";
      user_part();
      put(w.host, w.host_ref);
      AppendPort(s, w.port);
      put(w.path, w.path_ref);
      host = path = true;
      if (w.type) {
        s += ";type=";
        s += w.type;
      }
      break;
    case QVURL_FILE:
      s += "file://";
      put(w.host, w.host_ref);
      put(w.path, w.path_ref);
      host = path = true;
      break;
    case QVURL_TELNET:
      s += "telnet://";
      put(w.user, w.user_ref);
      s += ':';
      put(w.password, w.password_ref);
      s += '@';
      put(w.host, w.host_ref);
      AppendPort(s, w.port);
      host = user = password = true;
      break;
    case QVURL_MAILTO:
      s += "mailto:";
      put(w.user, w.user_ref);
      user = true;
      if (!w.host.empty()) {
        s += '@';
        put(w.host, w.host_ref);
        host = true;
      }
      break;
    case QVURL_NEWS:
      s += "news:";
      if (!w.host.empty()) {
        s += "//";
        put(w.host, w.host_ref);
        host = true;
        if (w.port != 119) AppendPort(s, w.port);
        s += '/';
      }
      put(w.path, w.path_ref);
      path = true;
      break;
    case QVURL_WAIS:
      s += "wais://";
      put(w.host, w.host_ref);
      host = true;
      AppendPort(s, w.port);
      break;
    case QVURL_MID:
      s += "mid:";
      put(w.path, w.path_ref);
      path = true;
      break;
    case QVURL_CID:
      s += "cid:";
      put(w.path, w.path_ref);
      path = true;
      break;
    case QVURL_QVMID:
      s += "qv-mid:";
      put(w.user, w.user_ref);
      s += '/';
      put(w.path, w.path_ref);
      user = path = true;
      break;
    case QVURL_POP:
      s += "pop://";
      user_part();
      put(w.host, w.host_ref);
      AppendPort(s, w.port);
      put(w.path, w.path_ref);
      host = path = true;
      break;
    default: s += "unknown:"; break;
  }
  // The query follows for all schemes. The fragment is not part of the composed text;
  // GetURLWithAnchor adds it.
  if (!w.query.empty()) {
    s += '?';
    s.append(w.query.data(), w.query.size());
  }
  // The parts the composed form leaves out are kept beside it.
  std::string& spill = w.scratch.spill;
  spill.clear();
  auto keep = [&](bool placed, sv part, RawRef& ref) {
    if (placed) return;
    ref.at = (uint32_t)spill.size();
    ref.length = (uint32_t)part.size();
    ref.spilled = true;
    spill.append(part.data(), part.size());
  };
  keep(host, w.host, w.host_ref);
  keep(path, w.path, w.path_ref);
  keep(user, w.user, w.user_ref);
  keep(password, w.password, w.password_ref);
}

// Decodes the raw parts that Compose has placed. A part without "%" stays a view of the composed
// or spill text, and another one decodes into its own buffer. FALSE means an escaped NUL or a host
// that is refused, and ParseText reports it.
BOOL CQVURL::Decode(Work& w) {
  Scratch& x = w.scratch;
  auto raw = [&](const RawRef& ref) -> sv {
    if (ref.length == 0) return sv();
    return ref.spilled ? sv(x.spill).substr(ref.at, ref.length) : sv(x.composed).substr(ref.at, ref.length);
  };
  auto decode = [&](const RawRef& ref, std::string& buffer, sv& out) -> bool {
    sv text = raw(ref);
    if (text.find('%') == sv::npos) {
      out = text;
      return true;
    }
    if (!DecodeInto(text, buffer)) return false;
    out = buffer;
    return true;
  };
  // The host is checked after decoding, so a line break written as "%0A" is found too.
  if (!decode(w.host_ref, x.host, w.d_host) || !HostIsClean(w.d_host)) return FALSE;
  if (!decode(w.user_ref, x.user, w.d_user)) return FALSE;
  if (!decode(w.password_ref, x.password, w.d_password)) return FALSE;
  if (!decode(w.path_ref, x.decoded_path, w.d_path)) return FALSE;
  // An http path is kept ready for a request: "/a%20b%41" decodes to "/a bA" and is stored as
  // "/a%20bA". Other schemes keep the decoded path, which is why GetRequestTarget treats them
  // differently.
  if (w.scheme == QVURL_HTTP && !w.d_path.empty()) {
    bool plain = true;
    for (unsigned char c : w.d_path) {
      if (NeedsPathEscape(c)) {
        plain = false;
        break;
      }
    }
    if (!plain) {
      EscapePathInto(w.d_path, x.escaped);
      w.d_path = x.escaped;
    }
  }
  return TRUE;
}

void CQVURL::Commit(Work& w, sv given) {
  // The query may be a view of this URL's own query (a reference to the document itself):
  // it is taken before anything else changes.
  m_query.Assign(w.query.data(), w.query.size());
  m_fragment.Assign(w.fragment.data(), w.fragment.size());
  m_scheme = w.scheme;
  m_type = w.type;
  m_port = w.port;
  const std::string& composed = w.scratch.composed;
  // If this URL was its own base, the inherited host and path were views of m_composed; Compose
  // has already copied them to the scratch text, so it can be replaced now.
  m_composed.Assign(composed.data(), composed.size());
  m_rawSpill.assign(w.scratch.spill);
  m_rawHost = w.host_ref;
  m_rawPath = w.path_ref;
  m_rawUser = w.user_ref;
  m_rawPassword = w.password_ref;
  m_host.Assign(w.d_host.data(), w.d_host.size());
  m_path.Assign(w.d_path.data(), w.d_path.size());
  m_user.Assign(w.d_user.data(), w.d_user.size());
  m_password.Assign(w.d_password.data(), w.d_password.size());
  if (sv(composed) == given) {
    // An empty m_given stands for "same as composed" and saves a second copy. A text that ends in
    // a bare "?" differs from its composed form, so it is kept for GetRequestTarget.
    m_given.Assign(nullptr, 0);
  } else {
    m_given.Assign(given.data(), given.size());
  }
}

// Expects a decoded path, since "%" is escaped as well: "/a%20b" would become "/a%2520b". A null
// path gives an empty string.
CQVSTRING CQVURL::EscapePath(const char* path) {
  std::string out;
  if (path == nullptr) return CQVSTRING();
  for (const unsigned char* p = (const unsigned char*)path; *p; ++p) {
    unsigned char c = *p;
    switch (c) {
      case ' ': out += "%20"; break;
      case '"': out += "%22"; break;
      case '%': out += "%25"; break;
      case ';': out += "%3B"; break;
      case '<': out += "%3C"; break;
      case '>': out += "%3E"; break;
      // A decoded "?" or "#" would end the path of a request line early.
      case '?': out += "%3F"; break;
      case '#': out += "%23"; break;
      default:
        if (c < 0x20 || c >= 0x7F) AppendHex(out, c); else out += (char)c;
    }
  }
  return CQVSTRING(out.c_str());
}

// Form encoding as browsers and urlencode write it: letters, digits and "-._~" stay, a space
// becomes "+", every other byte (8-bit bytes and controls included) becomes %XX.
void CQVURL::EncodeFormValue(CQVSTRING& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char* p = value.GetString(); *p; ++p) {
    // Without the unsigned type, a byte such as 0xE9 could be negative and its shifted value would
    // index outside kHex.
    const unsigned char c = static_cast<unsigned char>(*p);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  // The value is replaced after the loop, because p walks through its buffer until then. "a b&c"
  // becomes "a+b%26c".
  value = out.c_str();
}

CQVSTRING CQVURL::GetURLWithAnchor() const {
  CQVSTRING s = m_composed;
  if (!m_fragment.IsEmpty()) {
    s += "#";
    s += m_fragment;
  }
  return s;
}

CQVSTRING CQVURL::GetDisplayText() const {
  switch (m_scheme) {
    case QVURL_HTTP:
    case QVURL_HTTPS:
    case QVURL_GOPHER:
    case QVURL_FTP:
    case QVURL_FILE:
    case QVURL_POP: {
      std::string s = std::string(GetSchemeName(m_scheme)) + "://" + m_host.GetString() + "/" +
                      ShortenUrlForDisplay(m_composed).GetString();
      return CQVSTRING(s.c_str());
    }
    // Just the host is shown, as the composed telnet text holds the password.
    case QVURL_TELNET: return CQVSTRING((std::string("telnet://") + m_host.GetString()).c_str());
    case QVURL_MAILTO:
    case QVURL_NEWS:
    case QVURL_WAIS:
    case QVURL_MID:
    case QVURL_CID:
    case QVURL_QVMID: return m_composed;
    default: return CQVSTRING("unknown:");
  }
}

CQVSTRING CQVURL::GetRequestTarget() const {
  // Decode has already escaped an http path; a second pass would turn "%20" into "%2520". The
  // other schemes hold a decoded path, which is escaped here.
  std::string target = m_scheme == QVURL_HTTP ? m_path.GetString() : EscapePath(m_path).GetString();
  if (target.empty()) target.push_back('/');
  if (!m_query.IsEmpty()) {
    target += '?';
    for (const unsigned char* p = (const unsigned char*)m_query.GetString(); *p; ++p) {
      // "%" is left alone because the query is stored undecoded and its escapes must reach the
      // server as written.
      if (*p <= 0x20 || *p >= 0x7F || *p == '#') AppendHex(target, *p); else target += (char)*p;
    }
  } else {
    // An empty query that the text spelled out ("/find?", a form without fields) is sent as
    // written: a server may tell it from no query at all.
    const char* given = m_given.GetString();
    const char* mark = given ? strchr(given, '?') : nullptr;
    const char* fragment = given ? strchr(given, '#') : nullptr;
    // The "?" must come before the fragment and have nothing behind it: "/find?#top" qualifies,
    // while in "/find#a?" the mark belongs to the fragment.
    if (mark && (!fragment || mark < fragment) && (mark[1] == '\0' || mark[1] == '#')) target += '?';
  }
  return CQVSTRING(target.c_str());
}
