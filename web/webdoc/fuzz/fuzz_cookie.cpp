// libFuzzer target: the Set-Cookie parser and the cookie-file line parser on arbitrary bytes,
// each result then added to a jar, matched and saved.
#include "cookie.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  CQVURL url(nullptr, "http://www.example.com/a/b");
  CQVCookieJar jar;
  jar.AddFromHeader(url, text.c_str());
  std::string line = text;
  CQVCookie from_line(line.data());
  std::istringstream in(text);
  jar.Load(in);
  CQVSTRING out;
  jar.BuildHeader(out, url, 1);
  std::ostringstream saved;
  jar.Save(saved);
  int64_t t;
  qvcookie::ParseCookieDate(text.c_str(), &t);
  return 0;
}
