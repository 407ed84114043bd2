// The layer-free part of support.sup's interpretation: comma lists, file entries, problem
// types and the one-line address. Kept apart from the layer so the fuzz target can take it.
#include "sup_parsing.h"

#include <cctype>

namespace qvsupp {

// Breaks the text values of support.sup and QVSUPP.CFG into usable parts, working on strings alone
// with no file or window access. SplitList and ParseFileEntry strip blanks through Trim, which
// leaves tabs in place, while ParseProblemType and the two address functions keep blanks as they
// are. The functions share no state, and bad input gives an empty or kNone result instead of an
// error.
std::string Trim(const std::string& text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  size_t e = text.find_last_not_of(' ');
  return text.substr(b, e - b + 1);
}

// The text after the last comma is a part too, so "a, b," gives "a", "b" and "", and an empty list
// gives one empty part.
std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t comma = list.find(',', start);
    parts.push_back(Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// Stays kNone until the whole entry has passed: "%WIN%\System.ini" gives kWin with "system.ini",
// while "%win%system.ini" gives kNone.
FileEntry ParseFileEntry(const std::string& value) {
  std::string entry = Trim(value);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : entry) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  FileEntry out;
  if (entry.empty()) return out;
  if (entry[0] != '%') {
    out.kind = FileEntry::kPlain;
    out.rest = entry;
    return out;
  }
  size_t close = entry.find('%', 1);
  // The variable must be followed at once by a separator, which is dropped.
  if (close == std::string::npos || close + 1 >= entry.size()) return out;
  char sep = entry[close + 1];
  if (sep != '\\' && sep != '/') return out;
  std::string variable = entry.substr(0, close + 1);
  std::string rest = entry.substr(close + 2);
  if (rest.empty()) return out;
  if (variable == "%path%") {
    if (rest.find_first_of("*?\\/") != std::string::npos) return out;
    out.kind = FileEntry::kPath;
  } else if (variable == "%boot%") {
    out.kind = FileEntry::kBoot;
  } else if (variable == "%velt%") {
    out.kind = FileEntry::kVelt;
  } else if (variable == "%win%") {
    out.kind = FileEntry::kWin;
  } else {
    return out;
  }
  out.rest = rest;
  return out;
}

ProblemType ParseProblemType(const std::string& value) {
  auto unquote = [](std::string part) {
    if (!part.empty() && part.front() == '"') part.erase(0, 1);
    if (!part.empty() && part.back() == '"') part.pop_back();
    return part;
  };
  // Only the first comma separates, so the example may hold commas itself.
  size_t comma = value.find(',');
  if (comma == std::string::npos) return {unquote(value), std::string()};
  return {unquote(value.substr(0, comma)), unquote(value.substr(comma + 1))};
}

std::string AddressToStored(const std::string& address) {
  std::string stored = address;
  for (size_t i = 1; i < stored.size(); ++i)
    if (stored[i] == '\r' || stored[i] == '\n') stored[i] = '|';
  return stored;
}

// Only a pair becomes a line break: "a||b" gives a, CR LF, b, while a single "|" stays. Pairs are
// taken from the left, so "|||" gives a line break and then "|".
std::string AddressFromStored(const std::string& stored) {
  std::string address;
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '|' && i + 1 < stored.size() && stored[i + 1] == '|') {
      address += "\r\n";
      ++i;
    } else {
      address += stored[i];
    }
  }
  return address;
}

}  // namespace qvsupp
