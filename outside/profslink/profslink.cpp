// PROFSLINK: a CMS NAMES export read into entries and written as an address book file.
#include "profslink.h"

#include <qvcore.h>

#include <platform/module.h>
#include <platform/textfile.h>
#include <win/kernel.h>

#include <cctype>
#include <map>


namespace {

const platform::ExportEntry kExports[] = {{0, "QVPROFSGetADB", reinterpret_cast<void*>(&QVPROFSGetADB)}};
// The export count is the literal 1 here, so another entry in kExports needs this number raised
// too.
const platform::ModuleInfo kModule = {"PROFSLINK", nullptr, nullptr, nullptr, kExports, 1, nullptr, 0, nullptr, 0};
platform::ModuleRegistrar g_registrar(&kModule);

// A book key as the address book stores it: "=" as "\;", "[" as "\~", no line ends, not
// starting with ";".
std::string book_key(const std::string& s) {
  // Keys are written as INI key names, where a raw "=" would end the key. For example "X=Y@VMA"
  // becomes "X\;Y@VMA".
  std::string out;
  for (char c : s) {
    if (c == '\r' || c == '\n' || c == '\0') continue;
    if (c == '=')
      out += "\\;";
    else if (c == '[')
      out += "\\~";
    else
      out += c;
  }
  // A leading ";" marks a comment line in an INI file, so such a key becomes empty and the callers
  // skip it.
  if (!out.empty() && out[0] == ';') return {};
  return out;
}

std::string address_of(const profslink::NamesEntry& e) {
  // Without a userid the nick stands in. ANN with userid ALEE, node VMA and name Ann Lee gives
  // "Ann Lee <ALEE@VMA>".
  std::string addr = e.userid.empty() ? e.nick : e.userid;
  if (!e.node.empty()) addr += "@" + e.node;
  return e.name.empty() ? addr : e.name + " <" + addr + ">";
}

}  // namespace

QV_CAPI WORD QVPROFSGetADB(LPCSTR adb_file, LPCSTR, LPCSTR node) {
  if (!adb_file || !*adb_file) return 0;
  char cfg[260] = "";
  QVCfgGetName("mail.exe", "MAIL", "MAIL.CFG", cfg, sizeof cfg);
  char names_path[260] = "";
  GetPrivateProfileString("PROFS", node && *node ? node : "Default", "", names_path, sizeof names_path, cfg);
  std::string text;
  if (!names_path[0] || !platform::read_text_file(names_path, text)) return 0;
  auto entries = profslink::read_names(text);
  // The map points into entries, so that vector must not change while the map is used. For a
  // repeated nick the last entry wins.
  std::map<std::string, const profslink::NamesEntry*> by_nick;
  for (const auto& e : entries) by_nick[e.nick] = &e;
  // The old book goes only once the NAMES text has been read, so the earlier returns leave it in
  // place.
  _unlink(adb_file);
  bool ok = true;
  for (const auto& e : entries) {
    if (!e.list.empty()) {
      std::string group = book_key(e.nick);
      // A "]" would end the section header early, since the group name is also the name of its
      // section.
      if (group.empty() || group.find(']') != std::string::npos) continue;
      // The write stands before "&& ok", so later entries are still written after one has failed.
      ok = WritePrivateProfileString("Groups", group.c_str(), "", adb_file) && ok;
      for (const auto& m : e.list) {
        auto it = by_nick.find(m);
        // A nick of a single person is replaced by the address. An unknown nick, or one that is
        // itself a list, stays as the name given.
        std::string member = book_key(it != by_nick.end() && it->second->list.empty() ? address_of(*it->second) : m);
        if (!member.empty()) ok = WritePrivateProfileString(group.c_str(), member.c_str(), "", adb_file) && ok;
      }
    } else {
      std::string key = book_key(address_of(e));
      if (!key.empty()) ok = WritePrivateProfileString("Users", key.c_str(), "", adb_file) && ok;
    }
  }
  return ok ? 1 : 0;
}
