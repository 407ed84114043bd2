// CMS NAMES text read into entries (":nick.", ":userid.", ":node.", ":name.", ":list."). Plain
// text work, kept apart from the library's file writing so it can be fed any bytes.
#include "profslink.h"

#include <cctype>

namespace profslink {

namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::vector<NamesEntry> read_names(const std::string& text) {
  std::vector<NamesEntry> out;
  // Tags run ":tag.value" up to the next ":tag." anywhere (a value may span lines).
  size_t p = 0;
  NamesEntry* cur = nullptr;
  while (p < text.size()) {
    size_t colon = text.find(':', p);
    if (colon == std::string::npos) break;
    size_t dot = text.find('.', colon + 1);
    if (dot == std::string::npos) break;
    std::string tag = lower(text.substr(colon + 1, dot - colon - 1));
    bool word = !tag.empty() && tag.size() <= 16;
    for (char c : tag) word = word && std::isalpha(static_cast<unsigned char>(c));
    if (!word) {
      p = colon + 1;
      continue;
    }
    // The value ends where the next tag begins.
    size_t next = dot + 1;
    for (;;) {
      next = text.find(':', next);
      if (next == std::string::npos) break;
      size_t d = text.find('.', next + 1);
      bool is_tag = d != std::string::npos && d > next + 1 && d - next - 1 <= 16;
      for (size_t i = next + 1; is_tag && i < d; ++i) is_tag = std::isalpha(static_cast<unsigned char>(text[i])) != 0;
      if (is_tag) break;
      ++next;
    }
    std::string value = trim(text.substr(dot + 1, (next == std::string::npos ? text.size() : next) - dot - 1));
    if (tag == "nick") {
      out.push_back(NamesEntry{});
      cur = &out.back();
      cur->nick = value;
    } else if (cur && tag == "userid") {
      cur->userid = value;
    } else if (cur && tag == "node") {
      cur->node = value;
    } else if (cur && tag == "name") {
      cur->name = value;
    } else if (cur && tag == "list") {
      size_t q = 0;
      while (q < value.size()) {
        size_t b = value.find_first_not_of(" \t\r\n", q);
        if (b == std::string::npos) break;
        size_t e = value.find_first_of(" \t\r\n", b);
        if (e == std::string::npos) e = value.size();
        cur->list.push_back(value.substr(b, e - b));
        q = e;
      }
    }
    p = next == std::string::npos ? text.size() : next;
  }
  return out;
}

}  // namespace profslink
