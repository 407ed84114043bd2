// The web document library's cookie jar: cookies taken from Set-Cookie values, the "Cookie: "
// request header built for a URL, and cookie files of tab-separated lines (the form curl, wget
// and browsers share) read from and written to the caller's streams.
#pragma once

#include <retrieval/qvstring.h>
#include <retrieval/url.h>
#include <win/types.h>

#include <cstdint>
#include <ctime>
#include <istream>
#include <ostream>

// Bounds: a cookie's name and value together, and the cookies a jar holds.
#define QVCOOKIE_MAX_TEXT 4096
#define QVCOOKIE_MAX_COUNT 3000

class QV_EXPORT CQVCookie {
 public:
  // From a Set-Cookie value received for url. A cookie that is refused (no name, a domain
  // attribute the host may not set, over-long texts) is left with an empty name.
  CQVCookie(const CQVURL& url, const char* header);
  // From one cookie-file line (changed by the parse). An unusable line leaves the name empty.
  explicit CQVCookie(char* line);
  virtual ~CQVCookie();

  // A domain cookie's domain starts with "." (".example.com"); a host-only cookie's is its host.
  CQVSTRING domain;
  CQVSTRING path;
  CQVSTRING name;
  CQVSTRING value;
  WORD secure = 0;
  int32_t expires = -1;  // seconds since 1970 (UTC); -1: lasts until the program ends
  CQVCookie* next = nullptr;

  BOOL IsExpired(time_t now) const;
  BOOL Matches(const char* host, const char* request_path, WORD secure_connection) const;
};

class QV_EXPORT CQVCookieJar {
 public:
  CQVCookieJar();
  virtual ~CQVCookieJar();
  // The jar's count afterwards.
  WORD AddFromHeader(const CQVURL& url, const char* header);
  CQVSTRING& BuildHeader(CQVSTRING& out, const CQVURL& url, WORD secure_connection);
  WORD Load(std::istream& in);
  WORD Save(std::ostream& out);

  WORD count = 0;
  CQVCookie* head = nullptr;

  // Time source (tests); 0 means the system clock.
  static void SetNowForTesting(time_t now);
  static time_t Now();

 private:
  void Insert(CQVCookie* cookie);
  bool MakeRoom(time_t now);
};

namespace qvcookie {
// RFC 6265 cookie-date: seconds since 1970 (UTC), or false when the text holds no valid date.
bool ParseCookieDate(const char* text, int64_t* out);
// Host and path of a request URL as the matching rules use them (host lower-cased, path "/"
// when empty).
void RequestParts(const CQVURL& url, CQVSTRING* host, CQVSTRING* path);
bool DomainMatch(const char* host, const char* domain);
bool PathMatch(const char* request_path, const char* cookie_path);
}  // namespace qvcookie
