// The layer-free part of support.sup's interpretation: lists, file entries split into their
// variable and the rest, problem types, and the one-line address of QVSUPP.CFG.
#pragma once

#include <string>
#include <vector>

namespace qvsupp {

// Splits at commas; each part trimmed of blanks, empty parts kept.
std::vector<std::string> SplitList(const std::string& list);
std::string Trim(const std::string& text);

// A file entry, trimmed and lowered: a plain name, or a variable with the name or pattern
// after its separator; kNone when the entry names nothing (an unknown variable, no separator
// after the variable, a %path% entry that is not a bare name).
struct FileEntry {
  enum Kind { kNone, kPlain, kBoot, kPath, kVelt, kWin } kind = kNone;
  std::string rest;  // kPlain: the whole entry
};
FileEntry ParseFileEntry(const std::string& value);

struct ProblemType {
  std::string type;
  std::string example;
};
// "type,example" with a quote at either end of each part removed.
ProblemType ParseProblemType(const std::string& value);

// Addresses are kept in one line of QVSUPP.CFG: line ends become "|" (a line break "||").
std::string AddressToStored(const std::string& address);
std::string AddressFromStored(const std::string& stored);

}  // namespace qvsupp
