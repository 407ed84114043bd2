// The launcher's readers of outside text and the argument builder; nothing here touches the
// layer, so each can be fuzzed alone. Every index is checked and folder nesting is bounded.
#include <platform/command_words.h>
#include <skv_parsers.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace {
// Turns lines and strings taken from other programs' files into names, links and arguments,
// working on the passed values alone. The hot list is read section by section: a folder entry
// names another section, which is searched for from the top of the lines, so the nesting in the
// result comes from recursion. The remaining functions are independent of each other and keep no
// state between calls.
std::string trim_line(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

void read_section(const std::vector<std::string>& lines, const std::string& name, int depth,
                  std::vector<std::string>* visiting, std::vector<HotNode>* out) {
  if (depth > kHotListDepth) return;
  // visiting holds the sections now being read, from the outermost in. If A contains B and B
  // contains A, the inner A becomes a folder with no children instead of an endless recursion.
  if (std::find(visiting->begin(), visiting->end(), name) != visiting->end()) return;
  std::string header = "[\"" + name + "\"]";
  size_t i = 0;
  while (i < lines.size()) {
    std::string l = lines[i++];
    while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.pop_back();
    if (l == header) break;
    // i already stands past the line just tested, so this means the last line was not the header
    // either and the section does not exist.
    if (i == lines.size()) return;
  }
  if (lines.empty()) return;
  visiting->push_back(name);
  for (; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i][0] == '[') break;
    std::string l = trim_line(lines[i]);
    if (l.empty()) continue;
    if (l[0] == '<') {
      if (l.size() < 4) continue;
      HotNode folder;
      folder.folder = true;
      // Drops two characters at each end: the 8 characters of <"News"> give substr(2, 4), which is
      // News. The length check above keeps the subtraction from wrapping.
      folder.title = l.substr(2, l.size() - 4);
      read_section(lines, folder.title, depth + 1, visiting, &folder.children);
      out->push_back(std::move(folder));
    } else if (l[0] == '"') {
      size_t q = l.find('"', 1);
      if (q == std::string::npos || l.size() - q - 1 < 3) continue;
      HotNode link;
      link.title = l.substr(1, q - 1);
      // Skips the closing quote and the two characters after it, and the last character is dropped
      // below: "Home"="u.htm" has q = 5, so the address starts at 8 and is u.htm.
      size_t start = q + 3;
      link.url = start < l.size() ? l.substr(start, l.size() - start - 1) : std::string();
      out->push_back(std::move(link));
    }
  }
  // Removed again so that a sibling folder may name the same section.
  visiting->pop_back();
}
}  // namespace

std::vector<HotNode> ParseHotList(const std::vector<std::string>& lines, const std::string& section) {
  std::vector<HotNode> out;
  std::vector<std::string> visiting;
  read_section(lines, section, 0, &visiting, &out);
  return out;
}

std::vector<std::string> ParseSubscriptions(const std::string& bytes) {
  std::vector<std::string> groups;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    size_t len = (end == std::string::npos ? bytes.size() : end) - pos;
    std::string line = bytes.substr(pos, std::min<size_t>(len, 255));
    pos = end == std::string::npos ? bytes.size() : end + 1;
    line = line.substr(0, std::strlen(line.c_str()));
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The mark is looked for two places after the colon: "comp.misc: S1-20" is kept as comp.misc,
    // and a line that ends sooner is passed over.
    if (colon + 2 < line.size() && line[colon + 2] == 'S') groups.push_back(line.substr(0, colon));
  }
  return groups;
}

void SplitIabKey(const std::string& key, std::string* label, std::string* address) {
  size_t lt = key.find('<');
  *label = key.substr(0, lt);
  address->clear();
  if (lt == std::string::npos) return;
  size_t gt = key.find('>', lt + 1);
  *address = key.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1);
}

std::vector<std::string> SectionNamesOfLines(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  for (std::string line : lines) {
    if (line.size() > 255) line.resize(255);  // the 256-byte line buffer
    if (line.empty() || line[0] != '[') continue;
    size_t close = line.find(']', 1);
    std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    names.push_back(name.substr(0, std::strlen(name.c_str())));  // a NUL ends the name
  }
  return names;
}

// Needs at least ten characters. The seven-character prefix is matched in either case and the
// character after it is skipped, so "_Alias_ Host" gives Host.
std::vector<std::string> SessionNamesOf(const std::vector<std::string>& headers) {
  std::vector<std::string> out;
  for (const std::string& h : headers)
    if (h.size() > 9 && strncasecmp(h.c_str(), "_Alias_", 7) == 0) out.push_back(h.substr(8));
  return out;
}

std::string PercentEncodeQuery(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c == ' ') out += '+';
    else if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Appends to out. The check runs over the whole value first, so on FALSE out is untouched; an
// empty value adds nothing unless always_quote is set.
bool QuoteArgument(const std::string& value, std::string* out, bool always_quote) {
  for (unsigned char c : value)
    if (c == '"' || c < 32 || c == 127) return false;
  if (always_quote || value.find_first_of(" \t") != std::string::npos) *out += "\"" + value + "\"";
  else *out += value;
  return true;
}

std::vector<std::string> SplitArguments(const std::string& text) { return platform::split_command_words(text); }
