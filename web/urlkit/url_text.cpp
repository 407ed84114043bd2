/*
 * Reads, rewrites and encodes URL text held in plain strings, with no state kept between calls.
 * Scheme reading, the local-host rewrite, mailto parsing and the command-line word all skip the
 * same leading blanks, so they agree on where a URL begins. The rewrite and the mailto parser ask
 * for the scheme first and leave other URLs alone; a scheme that was found also proves that its
 * colon exists.
 */
#include "url_text.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace urlkit {

const char* SkipBlanks(const char* text) {
  if (!text) return "";
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  return text;
}

std::string SchemeOf(const char* url) {
  const char* p = SkipBlanks(url);
  std::string s;
  if (!std::isalpha(static_cast<unsigned char>(*p))) return "";
  for (; *p && *p != ':'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Stopping here keeps a scheme that comes later in the text from being taken for the URL's
    // own.
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
    s += static_cast<char>(std::tolower(c));
  }
  return *p == ':' ? s : "";
}

void RewriteLocalHost(char* url) {
  if (!url || SchemeOf(url) != "file") return;
  char* p = const_cast<char*>(SkipBlanks(url));
  char* colon = std::strchr(p, ':');
  static const char kHost[] = "://localhost/";
  if (!colon || strncasecmp(colon, kHost, sizeof kHost - 1) != 0) return;
  // ":///" followed by what came after the host; memmove as the two overlap.
  char* rest = colon + sizeof kHost - 1;
  // The matched part has 13 characters and its replacement 4, so the tail and its terminator move
  // 9 to the left.
  std::memmove(colon + 4, rest, std::strlen(rest) + 1);
  std::memcpy(colon, ":///", 4);
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ParseMailTo(const char* url, MailTo* out) {
  if (SchemeOf(url) != "mailto") return false;
  const char* p = std::strchr(SkipBlanks(url), ':') + 1;  // the scheme ends at its colon
  std::string rest = p;
  size_t q = rest.find('?');
  *out = MailTo();
  out->to = PercentDecode(rest.substr(0, q));
  if (q == std::string::npos) return true;
  std::string query = rest.substr(q + 1);
  size_t start = 0;
  // start may equal the length, as after a final "&"; the last pass sets it one past the length,
  // which ends the loop.
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    // Split before decoding, so %26 inside a value becomes "&" without starting a new pair.
    std::string pair = query.substr(start, amp - start);
    size_t eq = pair.find('=');
    std::string key = pair.substr(0, eq), value = eq == std::string::npos ? "" : PercentDecode(pair.substr(eq + 1));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto add = [&](std::string* field, const char* sep) {
      if (value.empty()) return;
      if (!field->empty()) *field += sep;
      *field += value;
    };
    if (key == "to") add(&out->to, ", ");
    else if (key == "cc") add(&out->cc, ", ");
    else if (key == "subject") out->subject = value;
    else if (key == "body") out->body = value;
    start = amp + 1;
  }
  return true;
}

bool UrlArgument(const char* url, std::string* out) {
  const char* p = SkipBlanks(url);
  if (!*p || *p == '-') return false;
  static const char kHex[] = "0123456789ABCDEF";
  std::string word = "\"";
  for (; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // "%" passes unchanged, so existing escapes are not encoded twice. Byte 0xE9 gives the digits
    // 14 and 9, hence %E9.
    if (c <= 32 || c == '"' || c >= 127) {
      word += '%';
      word += kHex[c >> 4];
      word += kHex[c & 15];
    } else {
      word += static_cast<char>(c);
    }
  }
  word += '"';
  *out = word;
  return true;
}

}  // namespace urlkit
