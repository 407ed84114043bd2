// The alias graph, its expansion and the address-book file with its registration.
#include "alias_book.h"

#include <mailinfo.h>

#include <win/kernel.h>

#include <cstdlib>

namespace qvconv {

namespace {
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::string profile_string(const char* section, const char* key, const std::string& file) {
  char buf[1024] = "";
  GetPrivateProfileString(section, key, "", buf, sizeof buf, file.c_str());
  return buf;
}

void write_key(const std::string& section, const std::string& key, const std::string& file) {
  WritePrivateProfileString(section.c_str(), key.c_str(), "", file.c_str());
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }
}  // namespace

std::string escape_book_key(const std::string& name) {
  std::string out;
  for (char c : name) out += c == '=' ? std::string("\\;") : c == '[' ? std::string("\\~") : std::string(1, c);
  return out;
}

AliasBook::AliasBook(std::string book_name, std::string file_name, bool use_registered_file)
    : book_name_(std::move(book_name)), file_name_(std::move(file_name)), use_registered_file_(use_registered_file) {}

bool AliasBook::set_destination_from_mailinfo() {
  char user[256] = "", dir[256] = "", cfg[256] = "";
  if (QVMGetActiveLoginUser(user, 255) == 0) return false;
  if (QVMGetUserMailbox(user, dir, 255) == MAILINFO_FAILURE || !*dir) return false;
  if (QVMGETUSERCFGFILE(user, cfg, 255) != 0 || !*cfg) return false;
  set_destination(std::string(dir) + "\\" + file_name_, cfg);
  return true;
}

void AliasBook::set_destination(const std::string& book_file, const std::string& config_file) {
  book_file_ = book_file;
  config_file_ = config_file;
}

size_t AliasBook::find_or_add(const std::string& name) {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return i;
  entries_.push_back({name, {}});
  return entries_.size() - 1;
}

void AliasBook::link(const std::string& container, const std::string& member) {
  std::string c = trim(container), m = trim(member);
  size_t ci = find_or_add(c);
  size_t mi = find_or_add(m);
  if (c != m) entries_[ci].members.push_back(mi);
}

void AliasBook::expand_into(size_t top, size_t index, std::vector<size_t>& path, std::vector<std::string>& out) const {
  path.push_back(index);
  for (size_t m : entries_[index].members) {
    if (entries_[m].name == entries_[top].name) continue;
    bool on_path = false;
    for (size_t p : path) on_path = on_path || p == m;
    if (on_path) continue;
    if (entries_[m].members.empty()) out.push_back(entries_[m].name);
    else expand_into(top, m, path, out);
  }
  path.pop_back();
}

std::vector<std::string> AliasBook::expand(const std::string& name) const {
  std::vector<std::string> out;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].name != name) continue;
    std::vector<size_t> path;
    expand_into(i, i, path, out);
    break;
  }
  return out;
}

bool AliasBook::register_book() {
  const char* section = "AddressBook";
  if (GetPrivateProfileInt(section, "Version", 0, config_file_.c_str()) == 0)
    WritePrivateProfileString(section, "Version", "2", config_file_.c_str());
  int n = static_cast<int>(GetPrivateProfileInt(section, "NumberOfAddrBook", 0, config_file_.c_str()));
  for (int i = 1; i <= n; ++i) {
    std::string value = profile_string(section, std::to_string(i).c_str(), config_file_);
    size_t c1 = value.find(',');
    if (c1 == std::string::npos) continue;
    size_t c2 = value.find(',', c1 + 1);
    std::string name = value.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
    if (name != book_name_) continue;
    if (use_registered_file_ && c2 != std::string::npos) {
      size_t c3 = value.find(',', c2 + 1);
      std::string file = value.substr(c2 + 1, c3 == std::string::npos ? std::string::npos : c3 - c2 - 1);
      if (!file.empty()) book_file_ = file;
    }
    return true;
  }
  // A file name with a comma would break the comma-separated registration.
  if (book_file_.find(',') != std::string::npos) return false;
  WritePrivateProfileString(section, "NumberOfAddrBook", std::to_string(n + 1).c_str(), config_file_.c_str());
  std::string value = "2," + book_name_ + "," + book_file_ + ",null";
  WritePrivateProfileString(section, std::to_string(n + 1).c_str(), value.c_str(), config_file_.c_str());
  return true;
}

void AliasBook::write() {
  if (book_file_.empty() || config_file_.empty()) return;
  for (const Entry& e : entries_) {
    std::vector<std::string> addresses = expand(e.name);
    if (addresses.empty()) continue;
    // Names a book cannot carry are left out.
    if (e.name.empty() || has_line_break(e.name)) continue;
    if (registration_pending_) {
      registration_pending_ = false;
      if (!register_book()) return;
    }
    if (addresses.size() == 1) {
      if (has_line_break(addresses[0])) continue;
      write_key("Users", escape_book_key(e.name + " <" + addresses[0] + ">"), book_file_);
      continue;
    }
    if (e.name.find(']') != std::string::npos) continue;
    write_key("Groups", escape_book_key(e.name), book_file_);
    for (const std::string& a : addresses)
      if (!has_line_break(a)) write_key(e.name, escape_book_key(a), book_file_);
  }
}

}  // namespace qvconv
