// The administrator's auto-setup: CVPSetup.CFG decides per user (own section, then group,
// then "Mail Defaults") which transports are installed and with which settings; the run
// installs them, hands their settings to the setup program in a transports file, waits for
// it, and copies the administrator's configuration entries. Its two scratch files may hold
// passwords: they are made exclusively, owner-only, under unpredictable names, and removed on
// every path.
#include "manager_internal.h"

#include <mailinfo.h>
#include <qvcore.h>

#include <platform/owner_file.h>
#include <win/kernel.h>
#include <win/user.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace carriermgr {

namespace {

// Passed as the default when reading a key, this tells a missing key from one that is present but
// empty. An entry with exactly this text therefore counts as missing.
constexpr const char* kEntryNotFound = "ENTRYNOTFOUND";
constexpr int kNameSize = 64;
constexpr int kValueSize = 128;

// A scratch file deleted when the run ends, however it ends.
class ScratchFile {
 public:
  // name_ stays empty when there is no user directory or the file can't be made, so the owner must
  // ask ok() before using the name.
  explicit ScratchFile(const char* prefix) {
    std::string dir = qvcore::ensure_user_dir();
    if (!dir.empty()) name_ = platform::create_owner_only_temp_file(dir.c_str(), prefix, "TMP");
  }
  ~ScratchFile() {
    if (!name_.empty()) {
      // The call with three nulls flushes the profile cache for this file, so that no pending
      // entry is written after the deletion.
      WritePrivateProfileString(nullptr, nullptr, nullptr, name_.c_str());
      OFSTRUCT of;
      OpenFile(name_.c_str(), &of, OF_DELETE);
    }
  }
  // A copy would delete the same file a second time, and too early for the object still using it.
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::string& name() const { return name_; }
  bool ok() const { return !name_.empty(); }

 private:
  std::string name_;
};

// The size includes the ending NUL, so by default up to 127 characters of a value are returned and
// the rest is cut.
std::string value_of(const std::string& section, const std::string& key, const std::string& file, int size = kValueSize) {
  std::vector<char> buf(static_cast<size_t>(size) + 1, '\0');
  GetPrivateProfileString(section.c_str(), key.c_str(), kEntryNotFound, buf.data(), size, file.c_str());
  return buf.data();
}

// The missing-key text is not "YES", so a transport without any entry counts as not chosen and
// needs no check of its own.
bool is_yes(const std::string& v) { return lstrcmpi(v.c_str(), "YES") == 0; }

// False means only that no default file name could be built. A missing key gives true with an
// empty string, so callers have to test for that themselves.
bool read_admin_key(LPCSTR path, LPCSTR key, std::string& out) {
  char file[kPathSize] = "";
  if (path) {
    lstrcpyn(file, path, sizeof file);
  } else if (!AUTOSETUP_GETDEFAULTFILENAME(file, sizeof file)) {
    return false;
  }
  char buf[kNameSize] = "";
  GetPrivateProfileString(load_string(IDS_CARRIERMGR_AUTOSETUP_ADMIN).c_str(), key, "", buf, sizeof buf, file);
  out = buf;
  return true;
}

}  // namespace

std::vector<std::string> autosetup_key_list(const char* section, const char* file) {
  std::vector<std::string> keys;
  if (!section || !file) return keys;
  for (size_t size = 256;; size *= 2) {
    std::vector<char> buf(size, '\0');
    int n = GetPrivateProfileString(section, nullptr, "", buf.data(), static_cast<int>(size), file);
    // For a key list, a return of size minus 2 means the list was cut: 254 with a 256-byte buffer
    // leads to another try with 512. Growth ends at 1 MiB, where the list is taken as it is.
    if (n >= static_cast<int>(size) - 2 && size < (1u << 20)) continue;
    for (const char* p = buf.data(); *p && p < buf.data() + size; p += std::strlen(p) + 1) keys.emplace_back(p);
    return keys;
  }
}

// The text is split at the first "=": "1=Options" gives value "1" and section "Options". An empty
// value is accepted, an empty section is not.
bool split_cfg_entry(const std::string& text, std::string& value, std::string& section) {
  size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  value = text.substr(0, eq);
  section = text.substr(eq + 1);
  return !section.empty();
}

}  // namespace carriermgr

using namespace carriermgr;

QV_CAPI WORD AUTOSETUP_GETDEFAULTFILENAME(LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  char dir[kPathSize] = "";
  QVCFGGETPROGRAMDIR(nullptr, QVCORE_DIR_PROGRAM, dir, sizeof dir);
  std::string path = std::string(dir) + load_string(IDS_CARRIERMGR_AUTOSETUP_FILE);
  // A path that doesn't fit is refused rather than cut, and the buffer is left empty. Without a
  // program directory the bare file name would be looked up somewhere else, so that fails too.
  if (!dir[0] || path.size() + 1 > size) return 0;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return 1;
}

QV_CAPI WORD AUTOSETUP_GETUSERNAME(LPCSTR setup_file, LPSTR buffer, DWORD size) {
  // The signed comparison refuses zero as well as sizes from 0x80000000 up.
  if (!buffer || static_cast<LONG>(size) <= 0) return 0;
  buffer[0] = '\0';
  std::string user;
  if (!read_admin_key(setup_file, load_string(IDS_CARRIERMGR_AUTOSETUP_USER).c_str(), user)) return 0;
  if (user.size() + 1 > size) return 0;
  std::memcpy(buffer, user.c_str(), user.size() + 1);
  return 1;
}

// A return of 1 says that the setup file defines a user, not that the login succeeded. The empty
// name is tested here because AUTOSETUP_GETUSERNAME returns 1 for a missing key.
QV_CAPI WORD AUTOSETUP_APPLYFORDEFINEDUSER(void) {
  char user[kNameSize] = "";
  if (!AUTOSETUP_GETUSERNAME(nullptr, user, sizeof user) || !user[0]) return 0;
  char login[100] = "";
  QVMGetLoginUser(nullptr, module_handle(), 8, "", login, sizeof login);
  return 1;
}

QV_CAPI void DOAUTOSETUP(LPCSTR system_cfg, LPCSTR user_cfg, LPCSTR user_name, LPCSTR setup_path) {
  std::string password;
  if (read_admin_key(nullptr, load_string(IDS_CARRIERMGR_AUTOSETUP_PASSWORD).c_str(), password) && !password.empty() &&
      user_name)
    QVMSETUSERPASSWORD(user_name, nullptr, password.c_str());
  if (register_builtin_supports() == 0) return;
  std::string user = user_name ? user_name : "";
  // A name of 64 characters or more ends the run; cutting it could select another user's section.
  if (user.size() > 63) user.clear();
  if (user.empty()) return;
  char default_file[kPathSize] = "";
  std::string setup = setup_path && *setup_path ? setup_path : "";
  if (setup.empty()) {
    if (!AUTOSETUP_GETDEFAULTFILENAME(default_file, sizeof default_file)) return;
    setup = default_file;
  }
  // Both objects live until the function returns, so each later exit deletes the files. The
  // selection file is required. Without the transports file, the installs and the setup program
  // are skipped, but the configuration entries are still copied.
  ScratchFile selection("AS");
  ScratchFile transports("XP");
  if (!selection.ok()) return;

  // The first listed group whose section has a key named after the user wins. The key's value
  // plays no part.
  std::string group;
  for (const std::string& g : autosetup_key_list("User Groups", setup.c_str())) {
    if (value_of(g, user, setup) != kEntryNotFound) {
      group = g;
      break;
    }
  }
  bool has_section = !autosetup_key_list(user.c_str(), setup.c_str()).empty();

  // The first place with an entry decides, even when it says no: with IMAP=NO in the user's
  // section and IMAP=YES in the group, IMAP is not chosen.
  for (const std::string& t : autosetup_key_list("Transports", setup.c_str())) {
    std::string v = has_section ? value_of(user, t, setup) : kEntryNotFound;
    bool chosen;
    if (v != kEntryNotFound) {
      chosen = is_yes(v);
    } else if (!group.empty() && (v = value_of(group, t, setup)) != kEntryNotFound) {
      chosen = is_yes(v);
    } else {
      chosen = is_yes(value_of("Mail Defaults", t, setup));
    }
    if (chosen) WritePrivateProfileString("Transports", t.c_str(), "", selection.name().c_str());
  }
  std::vector<std::string> servers = autosetup_key_list("News Servers", setup.c_str());
  for (const std::string& n : servers) WritePrivateProfileString("News Servers", n.c_str(), "", selection.name().c_str());

  std::vector<std::string> chosen = autosetup_key_list("Transports", selection.name().c_str());
  if (transports.ok()) {
    const char* xpt = transports.name().c_str();
    for (const std::string& t : chosen) {
      std::vector<std::pair<std::string, std::string>> settings;
      std::vector<std::string> sections;
      if (has_section) sections.push_back(user);
      if (!group.empty()) sections.push_back(group);
      sections.push_back("Mail Defaults");
      // With the dot, transport "IMAP" takes "IMAP.HostName" as "HostName" but leaves
      // "IMAP2.HostName" alone. A key that is only the prefix has no setting name and is skipped.
      std::string prefix = t + ".";
      for (const std::string& s : sections) {
        for (const std::string& key : autosetup_key_list(s.c_str(), setup.c_str())) {
          if (key.size() <= prefix.size() || lstrcmpi(key.substr(0, prefix.size()).c_str(), prefix.c_str()) != 0)
            continue;
          std::string name = key.substr(prefix.size());
          bool seen = false;
          // Sections are read from the most specific to the most general, so a name already
          // collected keeps the user's value over the group's or the default.
          for (const auto& kv : settings) seen = seen || kv.first == name;
          if (seen) continue;
          std::string v = value_of(s, key, setup);
          if (v == kEntryNotFound) continue;
          settings.emplace_back(name, v);
        }
      }
      for (const auto& kv : settings) WritePrivateProfileString(t.c_str(), kv.first.c_str(), kv.second.c_str(), xpt);
      // In the setup file the value under "Transports" names the support behind the transport; in
      // the two scratch files the same section only lists or marks names.
      std::string support = value_of("Transports", t, setup, kNameSize);
      if (support != kEntryNotFound) INSTALLXPTFORUSER(user.c_str(), support.c_str(), t.c_str(), nullptr);
    }
    for (const std::string& n : servers) {
      for (const std::string& key : autosetup_key_list(n.c_str(), setup.c_str())) {
        std::string v = value_of(n, key, setup);
        if (v != kEntryNotFound) WritePrivateProfileString(n.c_str(), key.c_str(), v.c_str(), xpt);
      }
      WritePrivateProfileString("News Servers", n.c_str(), "", xpt);
    }
    // The results of the installs are not kept, so each transport is looked up again and only
    // those found installed are marked for the setup program.
    for (const std::string& t : chosen)
      if (ISXPTINSTALLEDFORUSER(nullptr, t.c_str()) == 1) WritePrivateProfileString("Transports", t.c_str(), "YES", xpt);
    // The setup program reads the file from disk, so the cached entries have to be flushed before
    // it starts.
    WritePrivateProfileString(nullptr, nullptr, nullptr, xpt);
    run_setup_on_file(transports.name());
  }

  struct Copy {
    const char* section;
    LPCSTR file;
  } copies[] = {{"Mail CFG Entries", system_cfg}, {"MailUser CFG Entries", user_cfg}};
  for (const Copy& c : copies) {
    if (!c.file) continue;
    for (const std::string& key : autosetup_key_list(c.section, setup.c_str())) {
      // The text holds a value and a section name together, hence the larger size. An entry Beep
      // with "1=Options" is written as Beep=1 in [Options] of the target file.
      std::string text = value_of(c.section, key, setup, 256);
      std::string value, section;
      if (text == kEntryNotFound || !split_cfg_entry(text, value, section)) continue;
      WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), c.file);
    }
  }
}
