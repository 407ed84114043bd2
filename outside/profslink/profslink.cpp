// PROFSLINK: a CMS NAMES export read into entries and written as an address book file.
#include "profslink.h"

#include <qvcore.h>

#include <platform/module.h>
#include <platform/textfile.h>
#include <win/kernel.h>

#include <cctype>
#include <map>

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

namespace {

const platform::ExportEntry kExports[] = {{0, "QVPROFSGetADB", reinterpret_cast<void*>(&QVPROFSGetADB)}};
const platform::ModuleInfo kModule = {"PROFSLINK", nullptr, nullptr, nullptr, kExports, 1, nullptr, 0, nullptr, 0};
platform::ModuleRegistrar g_registrar(&kModule);

// A book key as the address book stores it: "=" as "\;", "[" as "\~", no line ends, not
// starting with ";".
std::string book_key(const std::string& s) {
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
  if (!out.empty() && out[0] == ';') return {};
  return out;
}

std::string address_of(const profslink::NamesEntry& e) {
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
  std::map<std::string, const profslink::NamesEntry*> by_nick;
  for (const auto& e : entries) by_nick[e.nick] = &e;
  _unlink(adb_file);
  bool ok = true;
  for (const auto& e : entries) {
    if (!e.list.empty()) {
      std::string group = book_key(e.nick);
      if (group.empty() || group.find(']') != std::string::npos) continue;
      ok = WritePrivateProfileString("Groups", group.c_str(), "", adb_file) && ok;
      for (const auto& m : e.list) {
        auto it = by_nick.find(m);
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
