// libFuzzer target: the URL library's scheme test, file-URL rewrite, mailto parse and
// one-argument encoding on arbitrary bytes.
#include "url_text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* c = text.c_str();  // the text up to its first zero, as the exports see it
  urlkit::SchemeOf(c);
  urlkit::MailTo m;
  urlkit::ParseMailTo(c, &m);
  std::string word;
  if (urlkit::UrlArgument(c, &word)) {
    // The word never holds a blank, a control character or an inner quote.
    for (size_t i = 1; i + 1 < word.size(); ++i) {
      unsigned char ch = static_cast<unsigned char>(word[i]);
      if (ch <= 32 || ch == '"' || ch >= 127) __builtin_trap();
    }
  }
  std::string buf = c;
  size_t before = std::strlen(buf.c_str());
  urlkit::RewriteLocalHost(buf.data());
  if (std::strlen(buf.c_str()) > before) __builtin_trap();
  return 0;
}
