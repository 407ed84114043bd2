// libFuzzer target for the interpretation of support.sup: every line "key=value" is read as
// the support library reads that kind of key (problem types, file entries, section lists,
// stored addresses), and what comes out is checked against what went in.
// Run by hand: bin/fuzz_sup_file -max_total_time=300.
#include "sup_parsing.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
bool starts_with_nocase(const std::string& s, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

void check_value(const std::string& key, const std::string& value) {
  using namespace qvsupp;
  if (starts_with_nocase(key, "type")) {
    ProblemType t = ParseProblemType(value);
    if (t.type.size() + t.example.size() > value.size()) std::abort();
  } else if (starts_with_nocase(key, "file")) {
    FileEntry e = ParseFileEntry(value);
    if (e.kind == FileEntry::kNone && !e.rest.empty()) std::abort();
    if (e.kind != FileEntry::kNone && e.rest.empty()) std::abort();
    if (e.rest.size() > value.size()) std::abort();
    for (char c : e.rest)
      if (std::isupper(static_cast<unsigned char>(c))) std::abort();
    if (e.kind == FileEntry::kPath && e.rest.find_first_of("*?\\/") != std::string::npos) std::abort();
  } else if (starts_with_nocase(key, "address")) {
    std::string stored = AddressToStored(value);
    if (stored.size() != value.size()) std::abort();
    if (stored.size() > 1 && stored.find_first_of("\r\n", 1) != std::string::npos) std::abort();
    if (AddressFromStored(stored).size() > 2 * stored.size()) std::abort();
  } else {
    for (const std::string& part : SplitList(value))
      if (!part.empty() && (part.front() == ' ' || part.back() == ' ')) std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq != std::string::npos) check_value(line.substr(0, eq), line.substr(eq + 1));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return 0;
}
