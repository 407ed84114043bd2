// ver_info.dat: the version table of the calling program, of the libraries its setup.inf
// section names and of the core libraries support.sup lists; and the filling of a session's
// report file list, which writes it.
#include "supp_internal.h"

#include <platform/ascii.h>
#include <platform/textfile.h>
#include <qvhelpers.h>
#include <win/ver.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qvsupp {

namespace {
// Builds the version table as text and fills the list box from which the user picks the files of a
// report. VerInfoText reads one file at a time with read_versions and lays it out with row, first
// the calling module, then the libraries. FillReportList stores that text in the work directory
// and adds file names in a fixed sequence: the session's own files, the caller's, the
// application's, then the included groups'. The order of kValues is the column order, so it has to
// match kHeader.
const char* const kValues[] = {"InternalName", "FileVersion", "ProductVersion", "ProductName"};
// The name column is 12 wide and the others are "| " plus 15, the same widths that row pads and
// cuts to.
const char kHeader[] =
    "Name        | Internal Name  | File Version   | Product Version| Product Name\n"
    "-------------------------------------------------------------------------------\n";

// A colon ends the directory part too, so "C:app.exe" gives "app.exe"; a path that ends in a
// separator gives an empty name.
std::string base_name(const std::string& path) {
  size_t p = path.find_last_of("\\/:");
  return p == std::string::npos ? path : path.substr(p + 1);
}

// has_resource is kept apart from the values because a file can have a version resource in which
// none of the strings asked for is found.
struct Versions {
  bool has_resource = false;
  std::string values[4];
  std::string original;
};

Versions read_versions(const std::string& file) {
  Versions v;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSize(file.c_str(), &handle);
  if (size == 0) return v;
  std::vector<char> block(size);
  if (!GetFileVersionInfo(file.c_str(), handle, size, block.data())) return v;
  v.has_resource = true;
  auto query = [&](const char* name) {
    // Only the string table for US English (0409) with code page 1252 (04E4) is asked; strings
    // stored under another pair come back empty and show as N/A.
    std::string key = std::string("\\StringFileInfo\\040904E4\\") + name;
    void* p = nullptr;
    UINT len = 0;
    if (!VerQueryValue(block.data(), key.c_str(), &p, &len) || !p || len == 0) return std::string();
    // The length is bounded by len, so a value without a closing NUL is not read past its end, and
    // a NUL inside it is not copied.
    return std::string(static_cast<const char*>(p), strnlen(static_cast<const char*>(p), len));
  };
  for (int i = 0; i < 4; ++i) v.values[i] = query(kValues[i]);
  // This name later serves as the section name in setup.inf.
  v.original = query("OriginalFilename").substr(0, 255);
  return v;
}

// Longer texts are cut as well as padded, which keeps the columns aligned: "Support Test Product
// Name" becomes "Support Test Pr". The widest cell takes 17 characters and a NUL, so cell has
// room.
std::string row(const std::string& file, const Versions& v) {
  char cell[32];
  std::snprintf(cell, sizeof cell, "%-12.12s", base_name(file).c_str());
  std::string r = cell;
  for (const std::string& value : v.values) {
    if (value.empty()) {
      r += "| N/A            ";
    } else {
      std::snprintf(cell, sizeof cell, "| %-15.15s", value.c_str());
      r += cell;
    }
  }
  return r + "\n";
}

// Rows of the library names of a comma-separated list that hold ".dll" or ".ocx" after their
// first character.
std::string library_rows(const std::string& list) {
  std::string out;
  for (const std::string& part : SplitList(list)) {
    std::string name = platform::ascii::lower(part);
    if (name.find(".dll", 1) == std::string::npos && name.find(".ocx", 1) == std::string::npos) continue;
    Versions v = read_versions(name);
    // A library without a version resource gets no row at all, while one whose strings are missing
    // gets a row of N/A cells.
    if (v.has_resource) out += row(name, v);
  }
  return out;
}
}  // namespace

// Appends the sections in order and returns early when the module has nothing to report.
// common_dir is joined to the file name as it is, so it must end in a separator.
std::string VerInfoText(const std::string& module_file, const std::string& common_dir, const std::string& sup_path) {
  std::string t = "\n\nVersion Info:\n\n";
  t += kHeader;
  Versions own = read_versions(module_file);
  if (own.has_resource) t += row(module_file, own);
  bool any = false;
  for (const std::string& value : own.values) any = any || !value.empty();
  // A module with a resource but none of the four values still has its N/A row above this line;
  // the library sections are then left out.
  if (!own.has_resource || !any) return t + "No Version Info\n";
  std::string setup = common_dir + "setup.inf";
  if (!FileExists(setup)) {
    t += "Can't find \"setup.inf\" file\n";
  } else {
    std::string collected;
    for (const std::string& key : SectionKeys(setup, own.original)) {
      if (!platform::ascii::istarts_with(key, "file")) continue;
      std::string value = ReadProfile(setup, own.original.c_str(), key.c_str());
      std::string lower = platform::ascii::lower(value);
      if (lower.find(".dll") == std::string::npos && lower.find(".ocx") == std::string::npos) continue;
      // Values are joined with commas because library_rows splits the whole again, so one key may
      // itself name several libraries.
      collected += (collected.empty() ? "" : ",") + value;
    }
    if (!collected.empty()) t += "\nDLLs Version Info:\n\n" + std::string(kHeader) + library_rows(collected);
  }
  std::string core = ReadProfile(sup_path, "Global", "CoreDLLs");
  if (core.empty()) return t + "\n\n";
  return t + "\nCore DLLs Version Info:\n\n" + kHeader + library_rows(core) + "\n\n";
}

void FillReportList(Session* s) {
  HWND list = s->list;
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  auto add = [&](const std::string& name) { SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str())); };
  add(s->work_dir + "problem.dat");
  if (s->caller) {
    char module[261] = "";
    if (GetModuleFileName(s->caller, module, sizeof module) > 0) {
      std::string ver = s->work_dir + "ver_info.dat";
      platform::TextFile f;
      if (f.open(ver.c_str(), platform::TextFile::kWrite)) {
        bool ok = f.write(VerInfoText(module, CommonDirectory(), s->sup_path));
        // close comes first in the test so that the file is closed even after a failed write; the
        // name is listed only if both succeeded.
        if (f.close() && ok) add(ver);
      }
    }
  }
  if (!s->caller_files.empty())
    for (const std::string& part : SplitList(s->caller_files))
      if (!part.empty()) add(part);
  char windows[256] = "";
  GetWindowsDirectory(windows, sizeof windows);
  std::string win = windows;
  if (!win.empty() && win.back() != '\\') win += '\\';
  EntryContext ctx{s->boot_drives, CommonDirectory(), win, std::string()};
  // The DOS environment is a run of NUL-terminated strings ended by an empty one, hence the step
  // of length plus one.
  for (const char* e = GetDOSEnvironment(); e && *e; e += std::strlen(e) + 1)
    if (platform::ascii::istarts_with(e, "PATH=")) ctx.path = e + 5;
  auto file_keys = [&](const std::string& section, bool backwards) {
    std::vector<std::string> names = SectionKeys(s->sup_path, section);
    if (backwards) std::reverse(names.begin(), names.end());
    for (const std::string& key : names) {
      if (!platform::ascii::istarts_with(key, "file")) continue;
      for (const std::string& f : ExpandFileEntry(ReadProfile(s->sup_path, section.c_str(), key.c_str()), ctx)) add(f);
    }
  };
  file_keys(s->application, true);
  for (const std::string& group : SplitList(ReadProfile(s->sup_path, s->section.c_str(), "IncludeFileGroups"))) {
    std::string name = platform::ascii::lower(group);
    if (!name.empty()) file_keys(name, false);
  }
  if ((s->flags & QVSUPP_FLAG_NOTIFY) && s->first_notice) {
    // Cleared before the message goes out, since SendMessage runs the owner's handler before it
    // returns.
    s->first_notice = false;
    SendMessage(s->owner, OwnerMessage(), QVSUPP_CODE_LISTREADY, 0);
  }
}

}  // namespace qvsupp
