// support.sup interpretation (file entries and their variables, problem types, lists) and the
// texts of the report: problem.dat, the summary and the one-line address of QVSUPP.CFG.
#include "supp_internal.h"

#include <platform/ascii.h>
#include <qvhelpers.h>

#include <algorithm>
#include <cstdio>

namespace qvsupp {



namespace {
// The files a candidate (a directory followed by a name or pattern) names: nothing when the
// directory search finds nothing; every matching normal file of a pattern; else the candidate.
std::vector<std::string> expand_candidate(const std::string& candidate) {
  std::vector<std::string> out;
  find_t rec;
  bool wild = candidate.find_first_of("*?") != std::string::npos;
  // For a plain name this call is just an existence test, and the candidate comes back as written.
  // For a pattern it also starts the walk that _dos_findnext carries on.
  if (_dos_findfirst(candidate.c_str(), _A_NORMAL, &rec) != 0) return out;
  if (!wild) {
    out.push_back(candidate);
    return out;
  }
  // The search record holds bare names, so the directory is cut from the pattern and put before
  // each match: "C:\*.log" gives dir "C:", and a match A.LOG becomes "C:\A.LOG".
  size_t sep = candidate.find_last_of("\\/");
  std::string dir = sep == std::string::npos ? std::string() : candidate.substr(0, sep);
  do {
    std::string name = dir.empty() ? std::string(rec.name) : dir + "\\" + rec.name;
    if (FileExists(name)) out.push_back(name);
  } while (_dos_findnext(&rec) == 0);
  return out;
}
}  // namespace

// The kind found by ParseFileEntry chooses where entry.rest is looked for. An entry that matches
// nothing gives an empty list, not an error.
std::vector<std::string> ExpandFileEntry(const std::string& value, const EntryContext& context) {
  FileEntry entry = ParseFileEntry(value);
  std::vector<std::string> out;
  switch (entry.kind) {
    case FileEntry::kNone:
      return out;
    case FileEntry::kPlain:
      if (FileExists(entry.rest)) out.push_back(entry.rest);
      return out;
    case FileEntry::kPath: {
      size_t start = 0;
      // With "C:\DOS;C:\QV" the first semicolon is at 6, so start becomes 7. The next search finds
      // none, semi becomes the size 12 and start 13, which ends the loop after the last directory.
      while (start <= context.path.size()) {
        size_t semi = context.path.find(';', start);
        if (semi == std::string::npos) semi = context.path.size();
        std::string dir = Trim(context.path.substr(start, semi - start));
        // start moves on before the empty test; otherwise the continue for an empty element such
        // as ";;" would repeat the same spot forever.
        start = semi + 1;
        if (dir.empty()) continue;
        if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
        if (FileExists(dir + entry.rest)) {
          out.push_back(dir + entry.rest);
          break;
        }
      }
      return out;
    }
    case FileEntry::kBoot:
      for (char drive : context.boot_drives) {
        std::vector<std::string> found = expand_candidate(std::string(1, drive) + ":\\" + entry.rest);
        if (found.empty()) break;
        out.insert(out.end(), found.begin(), found.end());
      }
      return out;
    case FileEntry::kVelt:
      // No separator is put in here, so common_dir has to end with one, and so does windows_dir
      // below.
      return expand_candidate(context.common_dir + entry.rest);
    case FileEntry::kWin:
      return expand_candidate(context.windows_dir + entry.rest);
  }
  return out;
}


// IncludeProblemTypes names further sections of the same file; each key there that starts with
// "type", in upper or lower case, supplies one problem type. The fallback entry keeps the result
// from being empty.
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



std::string ProblemDatText(const UserData& u, const ComputerData& c) {
  char versions[96];
  // The fixed text takes 35 characters and the four version bytes from CurrentComputer at most 3
  // digits each, so 47 characters fit well within the 96.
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

// Shorter than problem.dat: it leaves out the computer details, company, title, address, fax and
// phone.
std::string SummaryText(const std::string& application, const UserData& u) {
  return "\nApplication : " + application + "\nName        : " + u.name + "\nEmail       : " + u.email +
         "\nProblem type: " + u.problem_type + "\nPROBLEM DESCRIPTION\n========================\n" +
         u.description + "\n -------------- end --------------\n";
}

}  // namespace qvsupp
