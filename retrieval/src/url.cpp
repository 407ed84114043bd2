#include <retrieval/url.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct SchemeInfo {
  const char* prefix;
  BYTE code;
  const char* name;
  WORD port;
  char type;
};

const SchemeInfo kSchemes[] = {
    {"http:", QVURL_HTTP, "http", 80, 0},       {"https:", QVURL_HTTPS, "https", 443, 0},
    {"gopher:", QVURL_GOPHER, "gopher", 70, '1'}, {"ftp:", QVURL_FTP, "ftp", 21, 0},
    {"file:", QVURL_FILE, "file", 0, 0},        {"telnet:", QVURL_TELNET, "telnet", 23, 0},
    {"mailto:", QVURL_MAILTO, "mailto", 0, 0},  {"news:", QVURL_NEWS, "news", 119, 0},
    {"wais:", QVURL_WAIS, "wais", 0, 0},        {"mid:", QVURL_MID, "mid", 0, 0},
    {"cid:", QVURL_CID, "cid", 0, 0},           {"qv-mid:", QVURL_QVMID, "qv-mid", 0, 0},
    {"pop:", QVURL_POP, "pop", 110, 0},
};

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

std::string Decode(const std::string& text) {
  std::string out;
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
    int h2 = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    if (h2 >= 0) {
      value = value * 16 + h2;
      ++i;
    }
    out += (char)value;
  }
  return out;
}

void AppendHex(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

bool StartsWith(const std::string& s, const char* p) { return s.compare(0, strlen(p), p) == 0; }

WORD PortValue(const std::string& text) { return (WORD)atoi(text.c_str()); }

std::string PortText(WORD port) {
  char buf[16];
  snprintf(buf, sizeof(buf), ":%u", (unsigned)port);
  return buf;
}

// A host name may not carry control characters, spaces or NUL: such a host could put a line
// break into a request or name another host than the one shown.
bool HostIsClean(const std::string& host) {
  for (unsigned char c : host) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- free functions

int SchemeFromPrefix(const char* text) {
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
      if (c >= 'A' && c <= 'Z') c = (char)(c + 0x20);
      if (c != s.prefix[i]) {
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
  return CQVSTRING(Decode(text).c_str());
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
  if (scheme_end != std::string::npos && s.find_first_of("/?#") > scheme_end) {
    start = scheme_end + 3;
  } else {
    return CQVSTRING(url);
  }
  size_t auth_end = s.find_first_of("/?#", start);
  if (auth_end == std::string::npos) auth_end = s.size();
  size_t at = s.rfind('@', auth_end == 0 ? 0 : auth_end - 1);
  if (at == std::string::npos || at < start) return CQVSTRING(url);
  size_t colon = s.find(':', start);
  if (colon == std::string::npos || colon > at) return CQVSTRING(url);
  s.erase(colon, at - colon);
  return CQVSTRING(s.c_str());
}

// ---------------------------------------------------------------- CQVURL

CQVURL::CQVURL(CQVPNotifyError* sink) : m_errorRef(sink) {}

CQVURL::CQVURL(const CQVURL* base, const CQVSTRING& text, CQVPNotifyError* sink) : m_errorRef(sink) {
  Parse(base, text, 0);
}

CQVURL::CQVURL(const CQVURL& other) : CQVErrorReporter(), m_errorRef(other.m_errorRef) { CopyFrom(other); }

CQVURL::~CQVURL() = default;

CQVErrorReporter* CQVURL::Clone() const { return new CQVURL(nullptr); }

BOOL CQVURL::IsEqual(const CQVURL& other) const { return m_composed == other.m_composed; }

CQVURL& CQVURL::operator=(const CQVURL& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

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
}

const char* CQVURL::GetSchemeName(int code) {
  const SchemeInfo* info = InfoOf(code);
  return info ? info->name : "unknown";
}

BOOL CQVURL::Fail(int code) {
  CQVError error(code);
  m_errorRef.Notify(error, 0);
  return FALSE;
}

void CQVURL::SetDefaultPort() {
  const SchemeInfo* info = InfoOf(m_scheme);
  m_port = info ? info->port : 0;
  m_type = info ? info->type : 0;
}

BOOL CQVURL::Parse(const CQVURL* base, const CQVSTRING& text_in, int default_scheme) {
  const std::string text = text_in.GetString();
  CQVURL saved(*this);
  if (base == this) base = &saved;

  int scheme = 0;
  std::string work = text;
  size_t mark = text.find_first_of(":#/?");
  if (mark != std::string::npos && text[mark] == ':' && mark >= 1) {
    scheme = SchemeFromPrefix(text.c_str());
    if (scheme) work = text.substr(mark + 1);
  }
  if (scheme == 0) {
    if (base == nullptr) {
      scheme = default_scheme ? default_scheme : QVURL_HTTP;
    } else {
      if (base->m_scheme == 0) return Fail(-1);
      scheme = base->m_scheme;
    }
  }
  if (base && base->m_scheme != scheme) base = nullptr;

  m_scheme = (BYTE)scheme;
  SetDefaultPort();
  m_given = m_composed = m_host = m_path = m_user = m_password = m_query = m_fragment = "";
  m_rawHost.clear();
  m_rawPath.clear();
  m_rawUser.clear();
  m_rawPassword.clear();

  auto restore = [&]() {
    CopyFrom(saved);
    return FALSE;
  };

  size_t cut = work.find_first_of("?#");
  std::string before = work.substr(0, cut);
  std::string after = cut == std::string::npos ? "" : work.substr(cut);
  if (!before.empty()) {
    BOOL ok;
    switch (m_scheme) {
      case QVURL_HTTP:
      case QVURL_HTTPS: ok = ParseHttp(before, base); break;
      case QVURL_GOPHER: ok = ParseGopher(before, base); break;
      case QVURL_FTP: ok = ParseFtp(before, base); break;
      case QVURL_FILE: ok = ParseFile(before, base); break;
      case QVURL_TELNET: ok = ParseTelnet(before, base); break;
      case QVURL_MAILTO: ok = ParseMailto(before, base); break;
      case QVURL_NEWS: ok = ParseNews(before, base); break;
      case QVURL_POP: ok = ParsePop(before, base); break;
      default: ok = ParseGeneric(before, base); break;
    }
    if (!ok) return restore();
  } else {
    // A reference of only a query or fragment (or nothing) names the base document itself.
    if (base == nullptr ||
        (base->m_scheme != QVURL_HTTP && base->m_scheme != QVURL_HTTPS && base->m_scheme != QVURL_FILE)) {
      Fail(-1);
      return restore();
    }
    CopyFrom(*base);
    m_given = "";
    m_fragment = "";  // a fragment is never inherited from the base
  }

  if (!after.empty()) {
    size_t hash = after.find('#');
    if (after[0] == '?') {
      std::string query = after.substr(1, hash == std::string::npos ? std::string::npos : hash - 1);
      if (!query.empty()) m_query = query.c_str();
    }
    if (hash != std::string::npos) m_fragment = after.substr(hash + 1).c_str();
  }

  Compose();
  if (!DecodeParts()) {
    Fail(-1);
    return restore();
  }
  if (m_scheme == QVURL_HTTP) {
    CQVSTRING escaped = EscapePath(m_path);
    if (!escaped.IsEmpty()) m_path = escaped;
  }
  if (!(m_composed == text.c_str())) m_given = text.c_str();
  return TRUE;
}

BOOL CQVURL::ParseAuthority(const std::string& text, const CQVURL* base, bool user_info, bool telnet,
                            std::string& rest, bool& from_base) {
  from_base = false;
  std::string s;
  if (StartsWith(text, "//")) {
    s = text.substr(2);
  } else if (base) {
    m_rawHost = base->m_rawHost;
    m_port = base->m_port;
    rest = text;
    from_base = true;
    return TRUE;
  } else {
    s = text;
  }
  if (s.empty()) return Fail(-1);

  if (user_info) {
    // User information belongs to the authority: an at sign in the path (after the first "/";
    // a telnet host may itself hold "/") is not one.
    size_t at = s.find('@');
    size_t authority_end = telnet ? std::string::npos : s.find('/');
    if (at != std::string::npos && (authority_end == std::string::npos || at < authority_end)) {
      std::string info = s.substr(0, at);
      size_t colon = info.find(':');
      m_rawUser = info.substr(0, colon);
      if (colon != std::string::npos) m_rawPassword = info.substr(colon + 1);
      s = s.substr(at + 1);
    }
  }

  if (!s.empty() && s[0] == '/') {
    if (base) {
      m_rawHost = base->m_rawHost;
      m_port = base->m_port;
    } else if (m_scheme == QVURL_FTP || m_scheme == QVURL_FILE) {
      m_rawHost = "localhost";
    } else {
      return Fail(-1);
    }
    rest = s;
    return TRUE;
  }
  if (!s.empty() && s[0] == ':') {
    if (!base) return Fail(-1);
    m_rawHost = base->m_rawHost;
    m_port = base->m_port;
  }

  size_t end = telnet ? s.find(':') : s.find_first_of(":/");
  if (s.empty() || s[0] != ':') m_rawHost = s.substr(0, end);
  rest.clear();
  if (end != std::string::npos && s[end] == ':') {
    size_t port_end = telnet ? std::string::npos : s.find('/', end + 1);
    std::string port = s.substr(end + 1, port_end == std::string::npos ? std::string::npos : port_end - end - 1);
    if (!port.empty()) m_port = PortValue(port);
    if (port_end != std::string::npos) rest = s.substr(port_end);
  } else if (end != std::string::npos) {
    rest = s.substr(end);
  }
  return TRUE;
}

BOOL CQVURL::RemoveDotSegments(const std::string& path, DotRule rule, std::string& out) {
  // RFC 3986, section 5.2.4.
  std::string in = path;
  out.clear();
  auto pop_segment = [&]() -> BOOL {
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
  while (!in.empty()) {
    if (StartsWith(in, "../")) {
      in.erase(0, 3);
    } else if (StartsWith(in, "./")) {
      in.erase(0, 2);
    } else if (StartsWith(in, "/./")) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (StartsWith(in, "/../")) {
      in.erase(0, 3);
      if (!pop_segment()) return FALSE;
    } else if (in == "/..") {
      in = "/";
      if (!pop_segment()) return FALSE;
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      size_t start = in[0] == '/' ? 1 : 0;
      size_t next = in.find('/', start);
      out += in.substr(0, next);
      in.erase(0, next);
    }
  }
  return TRUE;
}

BOOL CQVURL::ResolvePath(const std::string& rest, const CQVURL* base, DotRule rule, std::string& out) {
  if (rest.empty()) {
    out.clear();
    return TRUE;
  }
  if (rest[0] == '/') return RemoveDotSegments(rest, DotRule::kClamp, out);
  if (base == nullptr) return Fail(-1);
  std::string start = base->m_rawPath.empty() ? "/" : base->m_rawPath;
  size_t last = start.rfind('/');
  std::string merged = (last == std::string::npos ? std::string("/") : start.substr(0, last + 1)) + rest;
  return RemoveDotSegments(merged, rule, out);
}

BOOL CQVURL::ParseHttp(const std::string& text, const CQVURL* base) {
  std::string rest;
  bool from_base;
  // "http://user:pw@host/" names host "host": the user information is split off (and, as the
  // composed http form has no user part, never reaches requests, cache keys or traces).
  if (!ParseAuthority(text, base, true, false, rest, from_base)) return FALSE;
  return ResolvePath(rest, base, DotRule::kAskSink, m_rawPath);
}

BOOL CQVURL::ParseFtp(const std::string& text, const CQVURL* base) {
  std::string rest;
  bool from_base;
  if (!ParseAuthority(text, base, true, false, rest, from_base)) return FALSE;
  if (!ResolvePath(rest, base, DotRule::kFail, m_rawPath)) return FALSE;
  size_t semi = m_rawPath.find(';');
  if (semi != std::string::npos) {
    std::string param = m_rawPath.substr(semi + 1);
    m_rawPath.erase(semi);
    if (param.size() == 6 && strchr("ADIadi", param[5]) != nullptr) m_type = param[5];
  }
  return TRUE;
}

BOOL CQVURL::ParseFile(const std::string& text, const CQVURL* base) {
  if (text.size() >= 2 && (text[1] == ':' || text[1] == '|') && !StartsWith(text, "//")) {
    m_rawPath = "/" + text;
    m_rawHost = "localhost";
    return TRUE;
  }
  return ParseFtp(text, base);
}

BOOL CQVURL::ParseGopher(const std::string& text, const CQVURL* base) {
  std::string rest;
  bool from_base;
  if (!ParseAuthority(text, base, false, false, rest, from_base)) return FALSE;
  if (rest.empty() || rest[0] != '/') return TRUE;
  if (rest.size() < 2) return TRUE;
  if (rest[1] == '%') {
    std::string decoded = Decode(rest.substr(1));
    m_type = decoded.empty() ? m_type : decoded[0];
    size_t skip = 2;
    for (int i = 0; i < 2 && skip < rest.size() && HexValue(rest[skip]) >= 0; ++i) ++skip;
    m_rawPath = rest.substr(skip);
  } else {
    m_type = rest[1];
    m_rawPath = rest.substr(2);
  }
  return TRUE;
}

BOOL CQVURL::ParsePop(const std::string& text, const CQVURL* base) {
  std::string rest;
  bool from_base;
  if (!ParseAuthority(text, base, true, false, rest, from_base)) return FALSE;
  m_rawPath = rest;
  return TRUE;
}

BOOL CQVURL::ParseTelnet(const std::string& text, const CQVURL* base) {
  std::string rest;
  bool from_base;
  return ParseAuthority(text, base, true, true, rest, from_base);
}

BOOL CQVURL::ParseMailto(const std::string& text, const CQVURL* /*base*/) {
  size_t at = text.find('@');
  m_rawUser = text.substr(0, at);
  if (at != std::string::npos) m_rawHost = text.substr(at + 1);
  return TRUE;
}

BOOL CQVURL::ParseNews(const std::string& text, const CQVURL* base) {
  if (!StartsWith(text, "//")) {
    m_rawPath = text;
    return TRUE;
  }
  std::string rest = text.substr(2);
  if (rest.empty()) return FALSE;
  size_t slash = rest.find('/');
  std::string hostport = rest.substr(0, slash);
  size_t colon = hostport.find(':');
  m_rawHost = hostport.substr(0, colon);
  if (colon != std::string::npos && colon + 1 < hostport.size()) m_port = PortValue(hostport.substr(colon + 1));
  if (base) {
    if (m_rawHost.empty()) m_rawHost = base->m_rawHost;
    if (colon == std::string::npos) m_port = base->m_port;
  }
  m_rawPath = slash == std::string::npos ? "" : rest.substr(slash + 1);
  if (m_rawPath.empty()) m_rawPath.push_back('*');
  return TRUE;
}

BOOL CQVURL::ParseGeneric(const std::string& text, const CQVURL* base) {
  // A message or content id is one opaque token; its whole text is the path, so two ids
  // never compose to the same URL.
  if (m_scheme == QVURL_MID || m_scheme == QVURL_CID) {
    m_rawPath = text;
    return TRUE;
  }
  if (StartsWith(text, "//") || base == nullptr) {
    std::string s = StartsWith(text, "//") ? text.substr(2) : text;
    size_t at = s.find('@');
    bool have_user = false, have_password = false, have_port = false;
    if (at != std::string::npos) {
      std::string info = s.substr(0, at);
      size_t colon = info.find(':');
      m_rawUser = info.substr(0, colon);
      have_user = true;
      if (colon != std::string::npos) {
        m_rawPassword = info.substr(colon + 1);
        have_password = true;
      }
      s = s.substr(at + 1);
    }
    size_t slash = s.find('/');
    std::string hostport = s.substr(0, slash);
    size_t colon = hostport.find(':');
    m_rawHost = hostport.substr(0, colon);
    if (colon != std::string::npos) {
      m_port = PortValue(hostport.substr(colon + 1));
      have_port = true;
    }
    m_rawPath = slash == std::string::npos ? "" : s.substr(slash);
    if (base) {
      if (m_rawHost.empty()) m_rawHost = base->m_rawHost;
      if (!have_user) m_rawUser = base->m_rawUser;
      if (!have_password) m_rawPassword = base->m_rawPassword;
      if (!have_port) m_port = base->m_port;
    }
    return TRUE;
  }
  m_rawHost = base->m_rawHost;
  m_port = base->m_port;
  m_rawUser = base->m_rawUser;
  m_rawPassword = base->m_rawPassword;
  if (text.empty()) {
    m_rawPath.assign(1, '/');
    return TRUE;
  }
  return ResolvePath(text, base, DotRule::kAskSink, m_rawPath);
}

void CQVURL::Compose() {
  std::string s;
  const std::string port = PortText(m_port);
  auto user_part = [&]() {
    if (!m_rawUser.empty() || !m_rawPassword.empty()) {
      s += m_rawUser;
      if (!m_rawPassword.empty()) s += ":" + m_rawPassword;
      s += "@";
    }
  };
  switch (m_scheme) {
    case QVURL_HTTP: s = "http://" + m_rawHost + port + m_rawPath; break;
    case QVURL_HTTPS: s = "https://" + m_rawHost + port + m_rawPath; break;
    case QVURL_GOPHER:
      s = "gopher://" + m_rawHost + port;
      if (!(m_type == '1' && m_rawPath.empty())) {
        s += "/";
        if (m_type) s += m_type;
        s += m_rawPath;
      }
      break;
    case QVURL_FTP:
      s = "ftp://";
      user_part();
      s += m_rawHost + port + m_rawPath;
      if (m_type) {
        s += ";type=";
        s += m_type;
      }
      break;
    case QVURL_FILE: s = "file://" + m_rawHost + m_rawPath; break;
    case QVURL_TELNET: s = "telnet://" + m_rawUser + ":" + m_rawPassword + "@" + m_rawHost + port; break;
    case QVURL_MAILTO:
      s = "mailto:" + m_rawUser;
      if (!m_rawHost.empty()) s += "@" + m_rawHost;
      break;
    case QVURL_NEWS:
      s = "news:";
      if (!m_rawHost.empty()) {
        s += "//" + m_rawHost;
        if (m_port != 119) s += port;
        s += "/";
      }
      s += m_rawPath;
      break;
    case QVURL_WAIS: s = "wais://" + m_rawHost + port; break;
    case QVURL_MID: s = "mid:" + m_rawPath; break;
    case QVURL_CID: s = "cid:" + m_rawPath; break;
    case QVURL_QVMID: s = "qv-mid:" + m_rawUser + "/" + m_rawPath; break;
    case QVURL_POP:
      s = "pop://";
      user_part();
      s += m_rawHost + port + m_rawPath;
      break;
    default: s = "unknown:"; break;
  }
  if (!m_query.IsEmpty()) {
    s += "?";
    s += m_query.GetString();
  }
  m_composed = s.c_str();
}

BOOL CQVURL::DecodeParts() {
  std::string host = Decode(m_rawHost);
  if (!HostIsClean(host)) return FALSE;
  m_host = host.c_str();
  m_user = Decode(m_rawUser).c_str();
  m_password = Decode(m_rawPassword).c_str();
  m_path = Decode(m_rawPath).c_str();
  return TRUE;
}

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
  std::string target = m_scheme == QVURL_HTTP ? m_path.GetString() : EscapePath(m_path).GetString();
  if (target.empty()) target.push_back('/');
  if (!m_query.IsEmpty()) {
    target += '?';
    for (const unsigned char* p = (const unsigned char*)m_query.GetString(); *p; ++p) {
      if (*p <= 0x20 || *p >= 0x7F || *p == '#') AppendHex(target, *p); else target += (char)*p;
    }
  }
  return CQVSTRING(target.c_str());
}
