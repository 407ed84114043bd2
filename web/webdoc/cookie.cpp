// Cookies as RFC 6265 keeps them: Set-Cookie values parsed with the cookie-date rules, domain
// and path matching with label and "/" boundaries, replacement of a cookie of the same name,
// domain and path, bounded texts and counts, and the cookie-file lines curl and wget share.
#include "cookie.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <strings.h>

namespace {

// Parses cookies from headers and file lines, keeps them in a linked list owned by the jar, and
// writes them out as a request header or a cookie file. Both constructors fill the same fields and
// signal refusal by an empty name, which the jar checks before linking a cookie in. A leading dot
// in the domain selects suffix matching, and the list order by path gives the order in the header.
// Expiry is judged against Now(), which returns this override unless it is 0.
time_t g_now_for_testing = 0;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// A colon marks an IPv6 address, since host names hold none; otherwise digits and dots alone count
// as IPv4. DomainMatch uses this to keep addresses out of suffix matching.
bool is_ip_literal(const std::string& host) {
  if (host.find(':') != std::string::npos) return true;
  if (host.empty()) return false;
  for (char c : host)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
  return true;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day falls at its end; January and February belong to
  // the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Example: 1 Jan 2026 becomes year 2025 with doy 306, yoe 25 and doe 9437, and 5 * 146097 + 9437
  // - 719468 = 20454 days.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Narrows a time to the 32-bit expires field. A date in the year 9999 becomes 2147483647 instead
// of wrapping to a negative value.
int32_t clamp32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < 0) return 0;  // long past: expired, never the session value -1
  return static_cast<int32_t>(v);
}

// Drops the last segment and its slash: "/a/b" gives "/a", while "/a" gives "/".
std::string default_path(const std::string& request_path) {
  if (request_path.empty() || request_path[0] != '/') return "/";
  size_t last = request_path.rfind('/');
  if (last == 0) return "/";
  return request_path.substr(0, last);
}

}  // namespace

namespace qvcookie {

// Splits the text at delimiters and offers each token to time, day, month and year in that order;
// the first token that fits a part fills it. Weekday names and "GMT" fit none and are passed over.
// The out value is written only on success.
bool ParseCookieDate(const char* text, int64_t* out) {
  if (!text) return false;
  auto delimiter = [](unsigned char c) {
    // The colon (0x3A) is left out of these ranges, so "10:18:14" stays one token, while
    // "01-Jan-26" splits into three.
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
  };
  bool have_time = false, have_day = false, have_month = false, have_year = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  static const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  const char* p = text;
  while (*p) {
    while (*p && delimiter(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    while (*p && !delimiter(static_cast<unsigned char>(*p))) ++p;
    std::string tok(start, static_cast<size_t>(p - start));
    if (tok.empty()) continue;
    // Counts the digits starting at from and accepts a count between min and max. Whatever follows
    // the digits is not checked here, and atoi stops at the same place.
    auto digits = [&](size_t from, size_t min, size_t max, size_t* used) {
      size_t n = 0;
      while (from + n < tok.size() && std::isdigit(static_cast<unsigned char>(tok[from + n]))) ++n;
      *used = n;
      return n >= min && n <= max;
    };
    size_t a = 0, b = 0, c = 0;
    if (!have_time && digits(0, 1, 2, &a) && a < tok.size() && tok[a] == ':' && digits(a + 1, 1, 2, &b) &&
        a + 1 + b < tok.size() && tok[a + 1 + b] == ':' && digits(a + 2 + b, 1, 2, &c)) {
      have_time = true;
      hour = std::atoi(tok.c_str());
      minute = std::atoi(tok.c_str() + a + 1);
      second = std::atoi(tok.c_str() + a + 2 + b);
      continue;
    }
    // The day is tried before the year, so in "01-Jan-26" the 01 becomes the day and 26, arriving
    // with have_day set, goes on to the year.
    if (!have_day && digits(0, 1, 2, &a)) {
      have_day = true;
      day = std::atoi(tok.c_str());
      continue;
    }
    if (!have_month && tok.size() >= 3) {
      std::string m = lower(tok.substr(0, 3));
      bool found = false;
      for (int i = 0; i < 12; ++i)
        if (m == kMonths[i]) {
          month = i + 1;
          found = true;
        }
      if (found) {
        have_month = true;
        continue;
      }
    }
    if (!have_year && digits(0, 2, 4, &a)) {
      have_year = true;
      year = std::atoi(tok.c_str());
      continue;
    }
  }
  // Two-digit years are widened before the range check: 99 becomes 1999 and 26 becomes 2026.
  // Without this they would fail the 1601 limit.
  if (have_year && year >= 70 && year <= 99) year += 1900;
  if (have_year && year >= 0 && year <= 69) year += 2000;
  if (!have_time || !have_day || !have_month || !have_year) return false;
  if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) return false;
  *out = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second;
  return true;
}

// The query and fragment are cut off so that they take no part in path matching. The leading slash
// is ensured because default_path and PathMatch work on absolute paths.
void RequestParts(const CQVURL& url, CQVSTRING* host, CQVSTRING* path) {
  *host = lower(url.GetHost().GetString()).c_str();
  std::string p = url.GetPath().GetString();
  size_t q = p.find_first_of("?#");
  if (q != std::string::npos) p.resize(q);
  if (p.empty() || p[0] != '/') p = "/" + p;
  *path = p.c_str();
}

bool DomainMatch(const char* host, const char* domain) {
  if (!host || !domain) return false;
  size_t h = std::strlen(host), d = std::strlen(domain);
  if (d == 0 || d > h) return false;
  if (strcasecmp(host + (h - d), domain) != 0) return false;
  if (d == h) return true;
  return host[h - d - 1] == '.' && !is_ip_literal(host);
}

// "/docs" covers "/docs" and "/docs/a" but not "/docsx", since the prefix must end at a slash. An
// empty cookie path matches nothing, which also keeps c.back() valid.
bool PathMatch(const char* request_path, const char* cookie_path) {
  std::string r = request_path && *request_path ? request_path : "/";
  std::string c = cookie_path ? cookie_path : "";
  if (c.empty()) return false;
  if (r == c) return true;
  if (r.compare(0, c.size(), c) != 0 || r.size() < c.size()) return false;
  return c.back() == '/' || r[c.size()] == '/';
}

}  // namespace qvcookie

// ---- CQVCookie ----
CQVCookie::CQVCookie(const CQVURL& url, const char* header) {
  CQVSTRING host, request_path;
  qvcookie::RequestParts(url, &host, &request_path);
  domain = host;
  path = default_path(request_path.GetString()).c_str();
  if (!header) return;
  std::string text = header;
  // Text after the first line break is dropped, so neither the name, the value nor a path
  // attribute can carry a break into the request header or a cookie-file line.
  size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  // The first pair is the name and value; the rest are attributes.
  std::string first = text.substr(0, text.find(';'));
  size_t eq = first.find('=');
  if (eq == std::string::npos) return;  // no name-value pair: nothing is stored
  std::string n = trim(first.substr(0, eq)), v = trim(first.substr(eq + 1));
  // Returning here leaves the name empty, which callers read as a refusal. Exactly 4096 bytes of
  // name and value together still pass.
  if (n.empty() || n.size() + v.size() > QVCOOKIE_MAX_TEXT) return;
  bool refused = false, have_max_age = false;
  int64_t max_age_expiry = 0;
  std::string domain_attr;
  bool have_domain = false;
  size_t pos = text.find(';');
  while (pos != std::string::npos) {
    size_t next_sep = text.find(';', pos + 1);
    std::string av = text.substr(pos + 1, next_sep == std::string::npos ? std::string::npos : next_sep - pos - 1);
    pos = next_sep;
    size_t e = av.find('=');
    // An attribute without "=" has e at npos, so substr takes the whole text as the key; "Secure"
    // arrives that way.
    std::string key = lower(trim(av.substr(0, e))), val = e == std::string::npos ? "" : trim(av.substr(e + 1));
    if (key == "expires") {
      int64_t t;
      // Max-Age wins in either order: one seen earlier blocks this assignment, and one seen later
      // overwrites it. A date that does not parse leaves expires as it was.
      if (!have_max_age && qvcookie::ParseCookieDate(val.c_str(), &t)) expires = clamp32(t);
    } else if (key == "max-age") {
      if (val.empty() || !(std::isdigit(static_cast<unsigned char>(val[0])) || val[0] == '-')) continue;
      bool digits_only = true;
      for (size_t i = val[0] == '-' ? 1 : 0; i < val.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(val[i]))) digits_only = false;
      if (!digits_only) continue;
      long long secs = std::strtoll(val.c_str(), nullptr, 10);
      int64_t now = static_cast<int64_t>(CQVCookieJar::Now());
      // Zero or negative ages give expiry 0, which counts as long past. The cap of 2^40 seconds
      // keeps the addition from overflowing when strtoll returns its maximum; clamp32 then narrows
      // the sum.
      max_age_expiry = secs <= 0 ? 0 : now + (secs > (int64_t{1} << 40) ? (int64_t{1} << 40) : secs);
      have_max_age = true;
      expires = clamp32(max_age_expiry);
    } else if (key == "domain") {
      if (val.empty()) continue;
      // The leading dot is optional in the attribute and is put back once the domain is accepted,
      // so ".example.com" and "example.com" store the same text.
      if (val[0] == '.') val = val.substr(1);
      domain_attr = lower(val);
      have_domain = !domain_attr.empty();
    } else if (key == "path") {
      path = (val.empty() || val[0] != '/') ? default_path(request_path.GetString()).c_str() : val.c_str();
    } else if (key == "secure") {
      secure = 1;
    }
  }
  if (have_domain) {
    std::string h = host.GetString();
    // The host may set its own name, or a parent domain that holds an inner dot.
    if (domain_attr == h) domain = ("." + domain_attr).c_str();
    else if (qvcookie::DomainMatch(h.c_str(), domain_attr.c_str()) && domain_attr.find('.') != std::string::npos)
      domain = ("." + domain_attr).c_str();
    else refused = true;
  }
  if (refused) return;
  // The name is set last, after the checks that can refuse the cookie, because a non-empty name is
  // what marks it as usable.
  name = n.c_str();
  value = v.c_str();
}

CQVCookie::CQVCookie(char* line) {
  if (!line) return;
  char* p = line;
  size_t len = std::strcspn(p, "\r\n");
  p[len] = 0;
  // The prefix only looks like a comment; the cookie's domain starts right after its ten
  // characters. The mark itself is not kept in the object.
  if (std::strncmp(p, "#HttpOnly_", 10) == 0) p += 10;
  else if (*p == '#') return;
  std::string fields[7];
  int n = 0;
  char* cur = p;
  // Six TABs separate domain, subdomain flag, path, secure flag, expiry and name from the value. A
  // line with fewer is rejected below.
  while (n < 6) {
    char* tab = std::strchr(cur, '\t');
    if (!tab) break;
    fields[n++].assign(cur, static_cast<size_t>(tab - cur));
    cur = tab + 1;
  }
  if (n < 6) return;
  fields[6] = cur;  // the value runs to the end of the line, TABs included
  std::string d = lower(fields[0]);
  if (d.empty() || fields[2].empty() || fields[5].empty()) return;
  if (fields[0].size() + fields[5].size() + fields[6].size() > QVCOOKIE_MAX_TEXT) return;
  // wget writes a host on a port of its own as "host:port"; cookies do not depend on ports.
  size_t colon = d.rfind(':');
  if (colon != std::string::npos && d.find(':') == colon && d.find_first_not_of("0123456789", colon + 1) == std::string::npos)
    d.resize(colon);
  if (d.empty()) return;
  // The flag decides the kind of cookie, and the leading dot is added or removed to agree with it,
  // because Matches looks at the dot alone.
  bool domain_cookie = fields[1] == "TRUE";
  if (domain_cookie && d[0] != '.') d = "." + d;
  if (!domain_cookie && d[0] == '.') d = d.substr(1);
  char* endp = nullptr;
  long long e = std::strtoll(fields[4].c_str(), &endp, 10);
  // The whole field must be a number; text left after the digits makes the line unusable.
  if (fields[4].empty() || *endp) return;
  domain = d.c_str();
  path = fields[2].c_str();
  secure = fields[3] == "TRUE" ? 1 : 0;
  // The file writes a session cookie's expiry as 0, which is held here as -1. Other values at or
  // below zero clamp to 0 and so count as expired.
  expires = e == 0 ? -1 : clamp32(e);
  name = fields[5].c_str();
  value = fields[6].c_str();
}

CQVCookie::~CQVCookie() = default;

// A cookie is already expired in the second its expiry names; -1 never expires.
BOOL CQVCookie::IsExpired(time_t now) const { return expires != -1 && static_cast<int64_t>(expires) <= now; }

// A secure cookie needs secure_connection to be exactly 1. A domain with a leading dot matches its
// own host and subdomains, one without it just the same host, ignoring case.
BOOL CQVCookie::Matches(const char* host, const char* request_path, WORD secure_connection) const {
  if (secure && secure_connection != 1) return FALSE;
  if (!qvcookie::PathMatch(request_path, path.GetString())) return FALSE;
  const char* d = domain.GetString();
  if (d[0] == '.') return qvcookie::DomainMatch(host, d + 1);
  return strcasecmp(host, d) == 0;
}

// ---- CQVCookieJar ----
void CQVCookieJar::SetNowForTesting(time_t now) { g_now_for_testing = now; }
time_t CQVCookieJar::Now() { return g_now_for_testing ? g_now_for_testing : time(nullptr); }

CQVCookieJar::CQVCookieJar() = default;

CQVCookieJar::~CQVCookieJar() {
  while (head) {
    CQVCookie* next = head->next;
    delete head;
    head = next;
  }
}

// Descending by path, so longer paths of one branch come first; a new cookie goes before
// older ones of the same path.
void CQVCookieJar::Insert(CQVCookie* cookie) {
  // The walk holds the address of the link to change, so inserting at the head needs no special
  // case. Stopping at an equal path puts the newer cookie first.
  CQVCookie** at = &head;
  while (*at && std::strcmp((*at)->path.GetString(), cookie->path.GetString()) > 0) at = &(*at)->next;
  cookie->next = *at;
  *at = cookie;
  ++count;
}

bool CQVCookieJar::MakeRoom(time_t now) {
  // Expired cookies are swept only when the jar is full. They can stay in the list until then,
  // which is why BuildHeader and Save test expiry themselves.
  if (count < QVCOOKIE_MAX_COUNT) return true;
  for (CQVCookie** at = &head; *at;) {
    if ((*at)->IsExpired(now)) {
      CQVCookie* gone = *at;
      *at = gone->next;
      delete gone;
      --count;
    } else {
      at = &(*at)->next;
    }
  }
  return count < QVCOOKIE_MAX_COUNT;
}

// Replaces, deletes or adds one cookie. The jar takes ownership when Insert links it; on the other
// paths it is deleted here. The old twin goes before the expiry test, so "max-age=0" removes a
// stored cookie, and before MakeRoom, so a replacement fits in a full jar.
WORD CQVCookieJar::AddFromHeader(const CQVURL& url, const char* header) {
  CQVCookie* cookie = new (std::nothrow) CQVCookie(url, header);
  if (!cookie) return count;
  if (cookie->name.IsEmpty()) {
    delete cookie;
    return count;
  }
  // A cookie of the same name, domain and path replaces the stored one.
  for (CQVCookie** at = &head; *at; at = &(*at)->next) {
    CQVCookie* old = *at;
    if (std::strcmp(old->name.GetString(), cookie->name.GetString()) == 0 &&
        strcasecmp(old->domain.GetString(), cookie->domain.GetString()) == 0 &&
        std::strcmp(old->path.GetString(), cookie->path.GetString()) == 0) {
      *at = old->next;
      delete old;
      --count;
      break;
    }
  }
  time_t now = Now();
  // An expiry in the past only deletes.
  if (cookie->IsExpired(now) || !MakeRoom(now)) {
    delete cookie;
    return count;
  }
  Insert(cookie);
  return count;
}

CQVSTRING& CQVCookieJar::BuildHeader(CQVSTRING& out, const CQVURL& url, WORD secure_connection) {
  out = "";
  CQVSTRING host, path;
  qvcookie::RequestParts(url, &host, &path);
  time_t now = Now();
  for (CQVCookie* c = head; c; c = c->next) {
    if (c->IsExpired(now) || !c->Matches(host.GetString(), path.GetString(), secure_connection)) continue;
    // An empty out means no cookie has matched yet, so the first gets the header name and later
    // ones the separator. With no match the result stays empty, without a line end.
    out += out.IsEmpty() ? "Cookie: " : "; ";
    out += c->name.GetString();
    out += "=";
    out += c->value.GetString();
  }
  if (!out.IsEmpty()) out += "\r\n";
  return out;
}

WORD CQVCookieJar::Save(std::ostream& out) {
  WORD written = 0;
  time_t now = Now();
  out << "# Netscape HTTP Cookie File\n";
  for (CQVCookie* c = head; c; c = c->next) {
    // Session cookies are left out, so a jar loaded from the saved file holds just the ones with a
    // lasting expiry.
    if (c->expires == -1 || c->IsExpired(now) || c->name.IsEmpty()) continue;
    bool domain_cookie = c->domain.GetString()[0] == '.';
    out << c->domain.GetString() << '\t' << (domain_cookie ? "TRUE" : "FALSE") << '\t' << c->path.GetString() << '\t'
        << (c->secure ? "TRUE" : "FALSE") << '\t' << c->expires << '\t' << c->name.GetString() << '\t'
        << c->value.GetString() << '\n';
    ++written;
  }
  return written;
}

WORD CQVCookieJar::Load(std::istream& in) {
  WORD loaded = 0;
  time_t now = Now();
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 8191) continue;
    if (line.empty() || line == "\r") continue;
    if (line[0] == ' ' || line[0] == '\t') continue;
    if (line[0] == '#' && line.compare(0, 10, "#HttpOnly_") != 0) continue;
    // The constructor cuts and reads the line in place, which is why it gets the string's own
    // writable buffer.
    CQVCookie* c = new (std::nothrow) CQVCookie(line.data());
    if (!c) continue;
    if (c->name.IsEmpty() || c->IsExpired(now) || count >= QVCOOKIE_MAX_COUNT) {
      delete c;
      continue;
    }
    Insert(c);  // the list stays ordered by path
    ++loaded;
  }
  return loaded;
}
