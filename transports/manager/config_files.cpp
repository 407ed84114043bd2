// The transport manager's configuration files: where MAIL.CFG and each user's file are, the two
// section caches (supports of the machine, transports of one user), the flushing write and the
// per-support information cache line of MAIL.CFG.
#include "manager_internal.h"

#include <mailinfo.h>
#include <qvcore.h>
#include <qvhelpers.h>

#include <win/kernel.h>
#include <win/sysinfo.h>

#include <platform/ascii.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace carriermgr {

namespace {

struct SectionCache {
  std::vector<std::string> names;
  bool valid = false;
  std::string user;  // the user list's owner, compared with case
  std::string file;  // the file the list was read from
  unsigned reads = 0;
};

SectionCache g_caches[2];
testing::UserFileLookup g_user_file_lookup;

// The eight-character stem of a derived file name with a number in its last places.
std::string numbered_stem(const std::string& stem, unsigned n) {
  std::string digits = std::to_string(n);
  size_t keep = 8 > digits.size() ? 8 - digits.size() : 0;
  return stem.substr(0, keep) + digits;
}

// True when another user's key of [MAILFILE] already names path.
bool registered_to_other(const std::string& registry, const std::string& user, const std::string& path) {
  for (const std::string& key : read_key_list(CARRIERMGR_MAILFILE_SECTION, registry.c_str())) {
    if (iequal(key, user)) continue;
    if (iequal(read_value(CARRIERMGR_MAILFILE_SECTION, key.c_str(), registry.c_str()), path)) return true;
  }
  return false;
}

}  // namespace

WORD lookup_user_file(LPCSTR user, LPSTR buffer, WORD size) {
  if (g_user_file_lookup) return g_user_file_lookup(user, buffer, size);
  return QVMGETUSERCFGFILE(user, buffer, size);
}

std::vector<std::string> split_list(const char* list) {
  std::vector<std::string> names;
  if (!list) return names;
  while (*list) {
    names.emplace_back(list);
    list += names.back().size() + 1;
  }
  return names;
}

std::string join_list(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    out += n;
    out.push_back('\0');
  }
  out.push_back('\0');
  if (names.empty()) out.push_back('\0');
  return out;
}

std::string resolve_user_name(LPCSTR user) {
  if (user && *user) return std::string(user).substr(0, kUserSize - 1);
  char buf[kUserSize] = "";
  if (QVMGetActiveLoginUser(buf, sizeof buf) && buf[0]) return buf;
  buf[0] = '\0';
  if (QVMGetLoginUser(nullptr, module_handle(), 8, "", buf, sizeof buf) && buf[0]) return buf;
  return {};
}

std::string mail_cfg_path() {
  char path[kPathSize] = "";
  QVCfgGetName("MAIL.EXE", "MAIL", "MAIL.CFG", path, sizeof path);
  if (!path[0] || !QV_FILEEXISTS(path, 1)) return {};
  return path;
}

std::string user_config_path(LPCSTR user) {
  std::string name = resolve_user_name(user);
  if (name.empty()) return {};
  char buf[kPathSize] = "";
  if (lookup_user_file(name.c_str(), buf, sizeof buf) == 0 && buf[0]) return buf;
  char dir[kPathSize] = "";
  // Without the user's directory there is no place for a file of its own.
  if (QVMGetUserMailbox(name.c_str(), dir, sizeof dir) != 0 || !dir[0]) return {};
  char registry[kPathSize] = "";
  bool have_registry = QVMGETMAILCFGPATH(registry, sizeof registry) == 0 && registry[0];
  std::string base = std::string(dir) + "\\";
  std::string stem = name.substr(0, 8);
  std::string path = base + stem + ".CFG";
  // A derived name that another user already owns in [MAILFILE] would share that user's
  // settings and passwords: number it until it is free.
  if (have_registry) {
    for (unsigned n = 1; n < 10000000 && registered_to_other(registry, name, path); ++n)
      path = base + numbered_stem(stem, n) + ".CFG";
  }
  if (path.size() >= kPathSize) return {};
  if (have_registry) write_profile_value(CARRIERMGR_MAILFILE_SECTION, name.c_str(), path.c_str(), registry);
  return path;
}

namespace {

// Calls read(buffer, size), a profile call that writes a list of NUL-ended lines, with a buffer
// doubled until the list fits; the list comes back with its two ending NULs.
template <typename Read>
std::vector<char> read_whole_list(Read read) {
  std::vector<char> buf(CARRIERMGR_LIST_SIZE);
  for (;;) {
    const int n = read(buf.data(), static_cast<int>(buf.size()));
    if (n < static_cast<int>(buf.size()) - 2) {
      buf[static_cast<size_t>(n)] = '\0';
      buf[static_cast<size_t>(n) + 1] = '\0';
      buf.resize(static_cast<size_t>(n) + 2);
      return buf;
    }
    buf.assign(buf.size() * 2, '\0');
  }
}

}  // namespace

std::vector<std::string> read_key_list(LPCSTR section, LPCSTR file) {
  const std::vector<char> buf = read_whole_list(
      [&](char* out, int size) { return GetPrivateProfileString(section, nullptr, kNotFound, out, size, file); });
  if (buf.size() == 2 || std::strncmp(buf.data(), kNotFound, 16) == 0) return {};
  return split_list(buf.data());
}

std::string read_value(LPCSTR section, LPCSTR key, LPCSTR file) {
  std::vector<char> buf(kPathSize);
  for (;;) {
    int n = GetPrivateProfileString(section, key, "", buf.data(), static_cast<int>(buf.size()), file);
    if (n < static_cast<int>(buf.size()) - 1) return std::string(buf.data(), static_cast<size_t>(n));
    buf.assign(buf.size() * 2, '\0');
  }
}

bool load_section_cache(int kind, LPCSTR user, bool force) {
  if (kind != kSupportList && kind != kUserList) return false;
  SectionCache& c = g_caches[kind];
  std::string name;
  if (kind == kUserList) {
    name = resolve_user_name(user);
    if (name.empty()) return false;
  }
  if (c.valid && !force && (kind == kSupportList || c.user == name)) return true;
  c.names.clear();
  c.valid = false;
  std::string file = kind == kSupportList ? mail_cfg_path() : user_config_path(name.c_str());
  if (file.empty()) return false;
  if (kind == kUserList) c.user = name;
  c.file = file;
  c.names = read_key_list(kind == kSupportList ? CARRIERMGR_SUPPORTS_SECTION : CARRIERMGR_USER_SECTION, file.c_str());
  ++c.reads;
  c.valid = true;
  return true;
}

std::string cached_file(int kind, LPCSTR user) {
  if (!load_section_cache(kind, user, false)) return {};
  return g_caches[kind == kUserList ? 1 : 0].file;
}

const std::vector<std::string>& section_cache(int kind) { return g_caches[kind == kUserList ? 1 : 0].names; }

void invalidate_section_cache(int kind) {
  if (kind == kSupportList || kind == kUserList) g_caches[kind].valid = false;
}

BOOL write_profile_value(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (!file) return FALSE;
  BOOL ok = WritePrivateProfileString(section, key, value, file);
  if (ok) WritePrivateProfileString(nullptr, nullptr, nullptr, file);
  return ok;
}

namespace {

std::string trim_blanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

}  // namespace

bool ProfileSection::Read(LPCSTR section, LPCSTR file) {
  entries_.clear();
  if (!section || !file || !*file) return false;
  const std::vector<char> buf =
      read_whole_list([&](char* out, int size) { return GetPrivateProfileSection(section, out, size, file); });
  // Each line comes as "key=value" (both trimmed); the lines that are not keys come without
  // "=" or with nothing before it.
  for (const std::string& line : split_list(buf.data())) {
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    entries_.emplace_back(platform::ascii::lower(line.substr(0, eq)), std::move(value));
  }
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return true;
}

const std::string* ProfileSection::Find(const std::string& key) const {
  const std::string folded = platform::ascii::lower(trim_blanks(key));
  auto it = std::lower_bound(entries_.begin(), entries_.end(), folded,
                             [](const auto& entry, const std::string& k) { return entry.first < k; });
  return it != entries_.end() && it->first == folded ? &it->second : nullptr;
}

SupportInfoCache::SupportInfoCache(const std::string& support) : SupportInfoCache(support, mail_cfg_path()) {}

SupportInfoCache::SupportInfoCache(const std::string& support, const std::string& mail_cfg)
    : support_(support), file_(mail_cfg), section_(load_string(IDS_CARRIERMGR_INFO_CACHE_SECTION)) {
  if (file_.empty() || support_.empty()) return;
  // Read whole: a cut line written back by Save would lose the pairs past the cut.
  take_line(read_value(section_.c_str(), support_.c_str(), file_.c_str()));
}

SupportInfoCache::SupportInfoCache(const std::string& support, const std::string& mail_cfg,
                                   const std::string& section, const std::string* line)
    : support_(support), file_(mail_cfg), section_(section) {
  if (file_.empty() || support_.empty() || !line) return;
  take_line(*line);
}

void SupportInfoCache::take_line(const std::string& raw) {
  if (raw.empty()) return;
  // A pair without "=" makes the line unusable: it goes, so the support is asked again.
  if (!parse_info_cache_line(raw, map_)) {
    WritePrivateProfileString(section_.c_str(), support_.c_str(), nullptr, file_.c_str());
    dropped_ = true;
  }
}

bool SupportInfoCache::Lookup(const std::string& key, std::string& value) const {
  auto it = map_.find(key);
  if (it == map_.end() || it->second.empty()) return false;
  value = it->second;
  return true;
}

int SupportInfoCache::Query(int kind, const char* text) const {
  std::string value;
  if (kind == 0) {
    if (!Lookup("ASSOC_APP", value)) return 0;
    return iequal(value.c_str(), text ? text : "") ? 1 : 2;
  }
  if (kind == 1) {
    if (!Lookup("SEND", value)) return 0;
    return iequal(value.c_str(), "YES") ? 1 : 2;
  }
  return 0;
}

void SupportInfoCache::Set(const std::string& key, const std::string& value) { map_[key] = value; }

BOOL SupportInfoCache::Save() const {
  if (file_.empty() || support_.empty()) return FALSE;
  std::string line = format_info_cache_line(map_);
  return WritePrivateProfileString(section_.c_str(), support_.c_str(), line.c_str(), file_.c_str());
}

void error_box(HWND owner, const std::string& text) {
  MessageBox(owner, text.c_str(), "Error", MB_TASKMODAL | MB_ICONSTOP);
}

namespace testing {
void set_user_file_lookup(UserFileLookup lookup) { g_user_file_lookup = std::move(lookup); }
unsigned section_reads(int kind) { return kind == kUserList ? g_caches[1].reads : g_caches[0].reads; }
void reset_caches() {
  for (SectionCache& c : g_caches) c = SectionCache();
}
}  // namespace testing

}  // namespace carriermgr
