// Where the support library finds and keeps its files: the installation and per-user
// directories from the core library, support.sup's section check, QVSUPP.CFG, and the
// session work directories with their creation and removal.
#include "supp_internal.h"

#include <platform/ascii.h>
#include <platform/paths.h>
#include <qvcore.h>
#include <qvhelpers.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace qvsupp {

namespace {
// Finds directories and files through the core library and hands paths on as strings, with an
// empty string for failure throughout. Directories come back ending in a separator, so callers
// append a name directly. The profile readers work on any INI path, and SectionInUse uses them to
// choose a section of support.sup. MakeWorkDirectory and IsOwnWorkDirectory share one naming
// pattern and have to change together.
std::string with_backslash(std::string dir) {
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir;
}
}  // namespace

std::string CommonDirectory() {
  char buf[261] = "";
  if (QVCFGGETPROGRAMDIR(Instance(), QVCORE_DIR_PROGRAM, buf, 255) <= 0) return std::string();
  return with_backslash(buf);
}

std::string UserDirectory() {
  char buf[261] = "";
  if (QVCfgGetDefaultPath(0, QVCORE_DIR_PROGRAM, buf, 255) <= 0) return std::string();
  return with_backslash(buf);
}

std::string SupFilePath() {
  std::string dir = CommonDirectory();
  return dir.empty() ? std::string() : dir + "support.sup";
}

bool FileExists(const std::string& name) {
  // QV_FILEEXISTS may copy a found path back; give it room.
  std::string probe = name;
  // A short name gets 261 bytes, a name of 300 characters 301. Working on a copy keeps the
  // caller's string unchanged.
  probe.resize(std::max<size_t>(probe.size(), 260) + 1);
  return QV_FILEEXISTS(probe.data(), 0);
}

std::vector<std::string> SectionKeys(const std::string& file, const std::string& section) {
  char buf[1024] = "";
  // A null key asks for all key names of the section, each ended by a NUL, with one more NUL after
  // the last.
  int n = GetPrivateProfileString(section.c_str(), nullptr, "", buf, sizeof buf, file.c_str());
  std::vector<std::string> keys;
  for (int i = 0; i < n && buf[i];) {
    keys.push_back(buf + i);
    // Steps over the name and its NUL: for "A", "BC" the index goes 0, 2, 5, and the empty string
    // at 5 ends the loop.
    i += static_cast<int>(keys.back().size()) + 1;
  }
  return keys;
}

std::string ReadProfile(const std::string& file, const char* section, const char* key) {
  char buf[256] = "";
  GetPrivateProfileString(section, key, "", buf, sizeof buf, file.c_str());
  return buf;
}

int ReadProfileInt(const std::string& file, const char* section, const char* key, int fallback) {
  std::string v = ReadProfile(file, section, key);
  // The fallback serves a missing or empty value only; text that is no number gives 0 from atoi.
  return v.empty() ? fallback : std::atoi(v.c_str());
}

bool ListItemText(HWND list, LRESULT index, std::string* text) {
  LRESULT len = SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (len < 0) return false;
  // LB_GETTEXT also writes a terminating NUL, so the string is one longer for the call and cut
  // back afterwards.
  text->assign(static_cast<size_t>(len) + 1, '\0');
  SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text->data()));
  text->resize(static_cast<size_t>(len));
  return true;
}

std::string SectionInUse(const std::string& sup_path, const std::string& application) {
  if (sup_path.empty() || !FileExists(sup_path)) return std::string();
  // A section counts as present when its IncludeProblemTypes has a value; the application's own
  // section goes before DefApp.
  if (!ReadProfile(sup_path, application.c_str(), "IncludeProblemTypes").empty()) return application;
  if (!ReadProfile(sup_path, "DefApp", "IncludeProblemTypes").empty()) return "DefApp";
  return std::string();
}

std::string LocateConfig() {
  char buf[256] = "";
  if (QVCfgGetName("QVSUPP.DLL", "QVSUPP", "QVSUPP.CFG", buf, 255) <= 0) return std::string();
  // Opening comes first because _lcreat would cut an existing file to zero length. Only a newly
  // created file is registered.
  HFILE f = _lopen(buf, OF_READWRITE);
  if (f != HFILE_ERROR) {
    _lclose(f);
    return buf;
  }
  f = _lcreat(buf, 0);
  if (f == HFILE_ERROR) return std::string();
  _lclose(f);
  QVCFGREGISTERNAME("QVSUPP.DLL", buf);
  return buf;
}

std::string MakeWorkDirectory(const std::string& base) {
  if (base.empty()) return std::string();
  for (int n = 0; n <= 998; ++n) {
    std::string dir = base + "supp_" + std::to_string(n) + ".tmp";
    // mkdir fails on any existing entry, so two sessions never share a directory.
    if (_mkdir(dir.c_str()) == 0) return dir + "\\";
    // A taken name moves on to the next number: with supp_0.tmp and supp_1.tmp there, the result
    // ends in "supp_2.tmp\". Any other error would repeat for each number, so the search ends.
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

bool IsOwnWorkDirectory(const std::string& dir, const std::string& base) {
  if (base.empty() || dir.size() <= base.size()) return false;
  std::string d = dir;
  while (!d.empty() && (d.back() == '\\' || d.back() == '/')) d.pop_back();
  // The base must end in its separator; without it the rest would begin with "\" and fail the
  // "supp_" test.
  if (d.size() <= base.size() || !platform::ascii::istarts_with(d, base)) return false;
  std::string name = d.substr(base.size());
  // "supp_" digits ".tmp", nothing else (no separators, no "..").
  if (name.size() < 10 || !platform::ascii::istarts_with(name, "supp_") || !platform::ascii::iends_with(name, ".tmp"))
    return false;
  // Five characters lead and four trail, so "supp_12.tmp" with 11 characters leaves 11 - 9 = 2
  // digits, "12". The minimum of 10 above guarantees at least one.
  std::string digits = name.substr(5, name.size() - 9);
  if (digits.empty() || digits.size() > 3) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

void DeleteWorkDirectory(const std::string& dir_in) {
  std::string dir = dir_in;
  while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  size_t last = dir.find_last_of("\\/");
  // In "C:\TEMP" the last separator is at index 2, so a directory directly below a drive root is
  // left alone as well.
  if (last == std::string::npos || last <= 2) return;  // a drive root or no directory at all
  std::string common = CommonDirectory();
  while (!common.empty() && common.back() == '\\') common.pop_back();
  if (platform::ascii::iequals(dir, common)) return;
  find_t rec;
  std::string pattern = dir + "\\*.*";
  for (unsigned rc = _dos_findfirst(pattern.c_str(), _A_NORMAL | _A_RDONLY, &rec); rc == 0;
       rc = _dos_findnext(&rec)) {
    if (rec.attrib & (_A_SUBDIR | _A_VOLID)) continue;
    std::string name = dir + "\\" + rec.name;
    // The write permission is added first so that read-only files can go too; an error here is
    // ignored and the file may then remain.
    if (rec.attrib & _A_RDONLY) {
      std::error_code ec;
      std::filesystem::permissions(platform::dos_to_host(name.c_str()), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ec);
    }
    _unlink(name.c_str());
  }
  // Removes only an empty directory: subdirectories are skipped above, so one that holds any
  // stays.
  _rmdir(dir.c_str());
}

}  // namespace qvsupp
