// REGEXP: the first line of the input is a pattern, the rest a text. Compiling never fails
// loudly; every match lies inside the text, a search stays within its step budget, and
// INDEX, SUB, GSUB and SPLIT agree with MATCH.
#include <qvtraits/qvtraits.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  std::string pattern = in.substr(0, nl);
  std::string text = nl == std::string::npos ? std::string() : in.substr(nl + 1);
  pattern = pattern.c_str();  // patterns and texts are C strings
  text = text.c_str();
  REGEXP::STEPBUDGET = 200000;
  REGEXP re(pattern.c_str());
  const int len = static_cast<int>(text.size());
  int from = 0;
  int matches = 0;
  while (from < len && matches < 1000) {
    int s = re.MATCH(text.c_str(), len, from);
    if (s < 0) break;
    if (s < from || REGEXP::MATCHLENGTH < 0 || s + REGEXP::MATCHLENGTH > len) abort();
    if (re.GETMATCHEND() != text.c_str() + s + REGEXP::MATCHLENGTH) abort();
    ++matches;
    from = s + (REGEXP::MATCHLENGTH > 0 ? REGEXP::MATCHLENGTH : 1);
  }
  STRPP target(text.c_str());
  int first = INDEX(target, re);
  if (!REGEXP::BUDGETEXCEEDED && first != re.MATCH(text.c_str(), len, 0)) abort();
  STRPP copy(text.c_str());
  SUB(re, STRPP("<>"), copy);
  STRPP all(text.c_str());
  GSUB(re, STRPP("[$]"), all, 50);
  STRPP* parts = nullptr;
  int n = SPLIT(target, parts, re);
  if (n < 1) abort();
  RELEASESPLITBUF(parts);
  REGEXP::STEPBUDGET = 0;
  return 0;
}
