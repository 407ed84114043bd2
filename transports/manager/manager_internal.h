// What the transport manager's files share: the configuration files and their section caches,
// the support information cache, name rules and small text helpers.
#pragma once

#include "carriermgr.h"

#include <win/types.h>

#include <map>
#include <string>
#include <vector>

namespace carriermgr {

constexpr int kPathSize = 260;
constexpr int kUserSize = 100;
constexpr int kSupportNameSize = 32;
constexpr const char* kNotFound = "NOT_FOUND!!!!!!!";
constexpr int kSupportList = 0;
constexpr int kUserList = 1;

// Case-blind ASCII comparison.
bool iequal(const char* a, const char* b);
inline bool iequal(const std::string& a, const std::string& b) { return iequal(a.c_str(), b.c_str()); }

// Copies text into buffer of size bytes, cut to size-1; nothing for a null buffer or size 0.
void copy_cut(LPSTR buffer, int size, const std::string& text);

// A NUL-separated list ending with a double NUL, as names.
std::vector<std::string> split_list(const char* list);
// Names back into list form ("a\0b\0\0"; an empty list is "\0\0").
std::string join_list(const std::vector<std::string>& names);

// ---- configuration files ----
HINSTANCE module_handle();
std::string load_string(UINT id);
// The user to work for: the given name, else the current user; "" when none.
std::string resolve_user_name(LPCSTR user);
// MAILINFO's user-file lookup (ordinal 23), or the test's stand-in for it.
WORD lookup_user_file(LPCSTR user, LPSTR buffer, WORD size);
// The path of MAIL.CFG, "" when it cannot be found.
std::string mail_cfg_path();
// The user's configuration file, "" when no user resolves.
std::string user_config_path(LPCSTR user);
// Reads the key list of a section whole, with a buffer grown until nothing is cut.
std::vector<std::string> read_key_list(LPCSTR section, LPCSTR file);
// Loads (or keeps) a section cache; false when a file or the user cannot be found.
bool load_section_cache(int kind, LPCSTR user, bool force);
const std::vector<std::string>& section_cache(int kind);
// The file a valid cache was read from (MAIL.CFG, or the user's file), loading it when needed;
// "" when it cannot be loaded.
std::string cached_file(int kind, LPCSTR user);
void invalidate_section_cache(int kind);
// Writes and flushes the profile cache; false at once for a null file.
BOOL write_profile_value(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
// Reads one value (default empty) whole.
std::string read_value(LPCSTR section, LPCSTR key, LPCSTR file);

// A section read whole in one profile call, then looked up as GetPrivateProfileString finds a
// key: the first line whose key matches case-blind (blanks around the key aside), its value
// with one pair of enclosing quotes taken off. A caller that looks up many keys of one section
// makes one profile read instead of one per key.
class QV_EXPORT ProfileSection {
 public:
  // False when the file cannot be read; an absent section reads as empty.
  bool Read(LPCSTR section, LPCSTR file);
  // The value of key, nullptr when no line has it.
  const std::string* Find(const std::string& key) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;  // folded key, value; by key, then file order
};
// The built-in supports found beside the manager registered in MAIL.CFG: 0 without a program
// directory, 2 when some were registered already (nothing done), 1 otherwise.
int register_builtin_supports();
// Starts the setup program on a transports file ("-I -F<file>") and waits until it is done or
// its task ended; 1 when it was started.
WORD run_setup_on_file(const std::string& transports_file);

// ---- support information cache ----
// The pairs as one line, in the map's order (readers accept any order).
std::string format_info_cache_line(const std::map<std::string, std::string>& map);

class SupportInfoCache {
 public:
  explicit SupportInfoCache(const std::string& support);
  // With MAIL.CFG's path already found (a caller that opens many caches in one call).
  SupportInfoCache(const std::string& support, const std::string& mail_cfg);
  // With the cache section's name and the support's line as already read (nullptr: no line).
  SupportInfoCache(const std::string& support, const std::string& mail_cfg, const std::string& section,
                   const std::string* line);
  // Whether the line read was unusable and was removed from MAIL.CFG.
  bool DroppedLine() const { return dropped_; }
  // True with the value when the key is present and not empty.
  bool Lookup(const std::string& key, std::string& value) const;
  // 0 absent or empty, 1 equal, 2 different (kind 0: ASSOC_APP vs text; kind 1: SEND vs "YES").
  int Query(int kind, const char* text) const;
  void Set(const std::string& key, const std::string& value);
  BOOL Save() const;

 private:
  std::string support_;
  std::string file_;
  std::string section_;
  std::map<std::string, std::string> map_;
  bool dropped_ = false;

  void take_line(const std::string& raw);
};

// ---- tags (pure, over QVHEADERS records) ----
// MOVEXTPHEADERTORCPT on a given transport list.
int move_header_to_rcpt(const std::vector<std::string>& transports, EnvelopeRecord* envelope);

// ---- boxes ----
void error_box(HWND owner, const std::string& text);

// The static user list buffer handed out by 123, 200 and 201.
LPSTR fill_static_list(const std::vector<std::string>& names);

}  // namespace carriermgr
