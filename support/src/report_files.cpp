// support.sup interpretation (file entries and their variables, problem types, lists) and the
// texts of the report: problem.dat, the summary and the one-line address of QVSUPP.CFG.
#include "supp_internal.h"

#include <platform/ascii.h>
#include <qvhelpers.h>

#include <algorithm>
#include <cstdio>

namespace qvsupp {

std::string Trim(const std::string& text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  size_t e = text.find_last_not_of(' ');
  return text.substr(b, e - b + 1);
}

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

namespace {
// The files a candidate (a directory followed by a name or pattern) names: nothing when the
// directory search finds nothing; every matching normal file of a pattern; else the candidate.
std::vector<std::string> expand_candidate(const std::string& candidate) {
  std::vector<std::string> out;
  find_t rec;
  bool wild = candidate.find_first_of("*?") != std::string::npos;
  if (_dos_findfirst(candidate.c_str(), _A_NORMAL, &rec) != 0) return out;
  if (!wild) {
    out.push_back(candidate);
    return out;
  }
  size_t sep = candidate.find_last_of("\\/");
  std::string dir = sep == std::string::npos ? std::string() : candidate.substr(0, sep);
  do {
    std::string name = dir.empty() ? std::string(rec.name) : dir + "\\" + rec.name;
    if (FileExists(name)) out.push_back(name);
  } while (_dos_findnext(&rec) == 0);
  return out;
}
}  // namespace

std::vector<std::string> ExpandFileEntry(const std::string& value, const EntryContext& context) {
  std::string entry = platform::ascii::lower(Trim(value));
  std::vector<std::string> out;
  if (entry.empty()) return out;
  if (entry[0] != '%') {
    if (FileExists(entry)) out.push_back(entry);
    return out;
  }
  size_t close = entry.find('%', 1);
  if (close == std::string::npos || close + 1 >= entry.size()) return out;
  std::string variable = entry.substr(0, close + 1);
  char sep = entry[close + 1];
  if (sep != '\\' && sep != '/') return out;
  std::string rest = entry.substr(close + 2);
  if (rest.empty()) return out;
  if (variable == "%path%") {
    if (rest.find_first_of("*?\\/") != std::string::npos) return out;
    size_t start = 0;
    while (start <= context.path.size()) {
      size_t semi = context.path.find(';', start);
      if (semi == std::string::npos) semi = context.path.size();
      std::string dir = Trim(context.path.substr(start, semi - start));
      start = semi + 1;
      if (dir.empty()) continue;
      if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
      if (FileExists(dir + rest)) {
        out.push_back(dir + rest);
        break;
      }
    }
    return out;
  }
  if (variable == "%boot%") {
    for (char drive : context.boot_drives) {
      std::vector<std::string> found = expand_candidate(std::string(1, drive) + ":\\" + rest);
      if (found.empty()) break;
      out.insert(out.end(), found.begin(), found.end());
    }
    return out;
  }
  if (variable == "%velt%") return expand_candidate(context.common_dir + rest);
  if (variable == "%win%") return expand_candidate(context.windows_dir + rest);
  return out;
}

ProblemType ParseProblemType(const std::string& value) {
  auto unquote = [](std::string part) {
    if (!part.empty() && part.front() == '"') part.erase(0, 1);
    if (!part.empty() && part.back() == '"') part.pop_back();
    return part;
  };
  size_t comma = value.find(',');
  if (comma == std::string::npos) return {unquote(value), std::string()};
  return {unquote(value.substr(0, comma)), unquote(value.substr(comma + 1))};
}

std::vector<ProblemType> LoadProblemTypes(const std::string& sup_path, const std::string& section) {
  std::vector<ProblemType> types;
  for (const std::string& part : SplitList(ReadProfile(sup_path, section.c_str(), "IncludeProblemTypes"))) {
    std::string name = platform::ascii::lower(part);
    if (name.empty()) continue;
    for (const std::string& key : SectionKeys(sup_path, name)) {
      if (!platform::ascii::istarts_with(key, "type")) continue;
      types.push_back(ParseProblemType(ReadProfile(sup_path, name.c_str(), key.c_str())));
    }
  }
  if (types.empty()) types.push_back({"General", "got problem while ...."});
  return types;
}

std::string AddressToStored(const std::string& address) {
  std::string stored = address;
  for (size_t i = 1; i < stored.size(); ++i)
    if (stored[i] == '\r' || stored[i] == '\n') stored[i] = '|';
  return stored;
}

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

std::string ProblemDatText(const UserData& u, const ComputerData& c) {
  char versions[96];
  std::snprintf(versions, sizeof versions, "Windows version %d.%d\nMS-DOS version %d.%d\n", c.windows_major,
                c.windows_minor, c.dos_major, c.dos_minor);
  std::string t = "\nComputer Details\n========================\n";
  t += versions;
  t += "Serial No. :" + c.serial;
  t += "\n\nUser Details\n========================\n";
  t += "\n Name         : " + u.name + "\n Email        : " + u.email + "\n Company Name : " + u.company +
       "\n Title        : " + u.title + "\n Address      :\n " + u.address + "\n Fax          : " + u.fax +
       "\n Phone        : " + u.phone;
  t += "\n\nProblem Description\n========================\n";
  t += " Problem type : " + u.problem_type;
  t += "\n Problem short description :\n-------------- start --------------\n" + u.description +
       "\n -------------- end --------------\n";
  return t;
}

std::string SummaryText(const std::string& application, const UserData& u) {
  return "\nApplication : " + application + "\nName        : " + u.name + "\nEmail       : " + u.email +
         "\nProblem type: " + u.problem_type + "\nPROBLEM DESCRIPTION\n========================\n" +
         u.description + "\n -------------- end --------------\n";
}

}  // namespace qvsupp
