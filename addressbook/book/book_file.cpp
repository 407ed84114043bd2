// Local book files (.adb): escaped keys in "Users", "Groups" and one section per group, the
// operations the dialogs use on them, and the query exports other libraries call.
#include "contacts_internal.h"

#include <qvhelpers.h>

#include <platform/global_memory.h>
#include <platform/paths.h>
#include <win/kernel.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace qvcontacts {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A double-NUL list of any size: the profile reader reports a cut by giving size - 2.
std::string read_list(const char* section, const std::string& file) {
  // The keys of a section never hold more bytes than the file, so one read mostly does.
  std::string copy = file;
  long size = QV_SIZEOFFILE(copy.data());
  std::string buf(static_cast<size_t>(std::max<long>(8192, size + 16)), '\0');
  for (;;) {
    int n = GetPrivateProfileString(section, nullptr, "", buf.data(), static_cast<int>(buf.size()), file.c_str());
    if (n < static_cast<int>(buf.size()) - 2) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.assign(buf.size() * 2, '\0');
  }
}

std::vector<std::string> split_list(const std::string& block) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p < block.size()) {
    size_t e = block.find('\0', p);
    if (e == std::string::npos) e = block.size();
    if (e > p) out.push_back(block.substr(p, e - p));
    p = e + 1;
  }
  return out;
}

// The keys of a section as a movable block of NUL-separated keys ended by an empty one, read
// by the profile reader straight into it: at least 32767 bytes (the size callers have always
// had) and as large as the keys need. The first list of a file and section is sized by the
// file (the keys never hold more bytes than it); later ones by what that list took the last
// time with room to grow, so a query does not look at the file's size each time (a server
// answering every connection from the same book asks three times per connection).
HGLOBAL profile_list_block(const char* section, const std::string& file) {
  static std::mutex m;
  static auto* took = new std::unordered_map<std::string, size_t>;
  const std::string key = file + '\n' + lower(section);
  size_t size = 0;
  {
    std::lock_guard<std::mutex> g(m);
    auto it = took->find(key);
    if (it != took->end()) size = it->second + it->second / 8 + 16;
  }
  if (size == 0) {
    std::string copy = file;
    size = static_cast<size_t>(std::max<long>(0, QV_SIZEOFFILE(copy.data()) + 16));
  }
  size = std::max<size_t>(size, 32767);
  for (;;) {
    // The reader writes the list and its ending NUL (n + 1 bytes); the block zeroes the rest,
    // so it holds what a zeroed block would, without clearing megabytes that are then written.
    int n = 0;
    HGLOBAL h = platform::global_alloc_filled(GHND, static_cast<DWORD>(size), [&](char* p, size_t room) {
      n = GetPrivateProfileString(section, nullptr, "", p, static_cast<int>(room), file.c_str());
      return n > 0 ? static_cast<size_t>(n) + 1 : 0;
    });
    if (!h) return nullptr;
    if (n < static_cast<int>(size) - 2) {
      std::lock_guard<std::mutex> g(m);
      if (took->size() > 256) took->clear();
      (*took)[key] = static_cast<size_t>(n) + 2;
      return h;
    }
    GlobalFree(h);
    size *= 2;
  }
}

bool is_group_reference(const std::string& s) { return s.size() >= 2 && s.front() == '[' && s.back() == ']'; }

}  // namespace

bool delete_file(const std::string& dos_name) { return !dos_name.empty() && _unlink(dos_name.c_str()) == 0; }

std::string EscapeKey(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '=')
      out += "\\;";
    else if (c == '[')
      out += "\\~";
    else
      out += c;
  }
  return out;
}

std::string UnescapeKey(const std::string& key) {
  std::string out;
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] == '\\' && i + 1 < key.size() && (key[i + 1] == ';' || key[i + 1] == '~')) {
      out += key[i + 1] == ';' ? '=' : '[';
      ++i;
    } else {
      out += key[i];
    }
  }
  return out;
}

std::string CleanKey(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  if (out.empty() || out[0] == ';') return {};
  return out;
}

std::string CleanGroupName(const std::string& text) {
  std::string out = CleanKey(text);
  if (out.find(']') != std::string::npos) return {};
  return out;
}

std::vector<std::string> SectionKeys(const std::string& file, const std::string& section) {
  if (file.empty()) return {};
  return split_list(read_list(section.c_str(), file));
}

bool KeyPresent(const std::string& file, const std::string& section, const std::string& key) {
  char buf[16] = "";
  GetPrivateProfileString(section.c_str(), key.c_str(), "NOTFOUND", buf, sizeof buf, file.c_str());
  return buf[0] == '\0';
}

bool WriteBookEntry(const std::string& file, const std::string& section, const std::string& name,
                    const char* value) {
  std::string clean = CleanKey(name);
  if (clean.empty()) return false;
  if (!value && lower(section) == "groups") WritePrivateProfileString(clean.c_str(), nullptr, nullptr, file.c_str());
  return WritePrivateProfileString(section.c_str(), EscapeKey(clean).c_str(), value, file.c_str()) != 0;
}

bool CopySectionKeys(const std::string& file, const std::string& from, const std::string& to) {
  bool ok = true;
  for (const auto& k : SectionKeys(file, from))
    ok = WritePrivateProfileString(to.c_str(), k.c_str(), "", file.c_str()) != 0 && ok;
  return ok;
}

bool RenameMemberInGroups(const std::string& file, const std::string& old_name, const std::string& new_name) {
  std::string old_key = EscapeKey(old_name);
  std::string new_key = EscapeKey(CleanKey(new_name));
  if (new_key.empty()) return false;
  bool ok = true;
  for (const auto& group : SectionKeys(file, "Groups")) {
    std::string section = UnescapeKey(group);
    for (const auto& k : SectionKeys(file, section)) {
      if (k != old_key) continue;
      WritePrivateProfileString(section.c_str(), k.c_str(), nullptr, file.c_str());
      ok = WritePrivateProfileString(section.c_str(), new_key.c_str(), "", file.c_str()) != 0 && ok;
      break;
    }
  }
  return ok;
}

bool IsGroupName(const std::string& file, const std::string& name) {
  return KeyPresent(file, "Groups", EscapeKey(name));
}

bool SaveAddressesToBook(char* addresses, const BookRecord& record) {
  if (!addresses || record.kind == BOOK_KIND_ORVIA) return false;
  std::vector<char*> tokens;
  char* start = addresses;
  char quote = 0;
  for (char* p = addresses;; ++p) {
    if (*p == '\0') {
      tokens.push_back(start);
      break;
    }
    if (quote) {
      if (*p == quote) quote = 0;
    } else if (*p == '"' || *p == '\'') {
      quote = *p;
    } else if (*p == ',') {
      *p = '\0';
      tokens.push_back(start);
      start = p + 1;
    }
  }
  bool result = false;
  for (char* t : tokens) {
    if (!*t && tokens.size() == 1) return false;
    if (!WriteBookEntry(record.file, "Users", t, "")) {
      std::string msg = format_string(IDS_CANNOT_SAVE, t, record.file);
      MessageBox(nullptr, msg.c_str(), load_string(IDS_CAPTION).c_str(), MB_TASKMODAL | MB_ICONSTOP);
      return false;
    }
    result = true;
  }
  return result;
}

bool CopyEntryToBook(const std::string& entry, const std::string& target, const std::string& source) {
  if (LocalKindOf(target) != BOOK_KIND_LOCAL) return false;
  if (!is_group_reference(entry)) return WriteBookEntry(target, "Users", entry, "");
  std::string name = CleanGroupName(entry.substr(1, entry.size() - 2).substr(0, 127));
  if (name.empty()) return false;
  if (!WritePrivateProfileString("Groups", EscapeKey(name).c_str(), "", target.c_str())) return false;
  bool ok = true;
  for (const auto& k : SectionKeys(source, name))
    ok = WritePrivateProfileString(name.c_str(), k.c_str(), "", target.c_str()) != 0 && ok;
  return ok;
}

std::vector<std::string> BookListing(const std::string& file) {
  std::vector<std::string> out;
  for (const auto& k : SectionKeys(file, "Users")) out.push_back(UnescapeKey(k));
  for (const auto& k : SectionKeys(file, "Groups")) {
    std::string group(1, '[');
    group += UnescapeKey(k);
    group += ']';
    out.push_back(std::move(group));
  }
  return out;
}

}  // namespace qvcontacts

using namespace qvcontacts;

QV_CAPI HGLOBAL GETNAMEBYBOOK(LPCSTR book_file, LPCSTR field_name, LPCSTR criteria) {
  if (!book_file || std::strlen(book_file) >= 260) return nullptr;
  int kind = LocalKindOf(book_file);
  if (kind == BOOK_KIND_ORVIA) return get_phone_book_names(book_file, field_name, criteria);
  if (kind != BOOK_KIND_LOCAL) return nullptr;
  return profile_list_block("Users", book_file);
}

QV_CAPI HGLOBAL GETGROUPBYBOOK(LPCSTR book_file) {
  if (!book_file || std::strlen(book_file) > 260) return nullptr;
  return profile_list_block("Groups", book_file);
}

QV_CAPI HGLOBAL GETNAMEBYGROUPANDBOOK(LPCSTR group, LPCSTR book_file) {
  if (!group || !book_file || std::strlen(book_file) >= 260) return nullptr;
  return profile_list_block(group, book_file);
}

QV_CAPI WORD MERGEADDRBOOK(LPCSTR target_file, LPCSTR source_file) {
  if (!target_file || !source_file) return 0;
  std::string source = source_file;
  if (QV_SIZEOFFILE(source.data()) < 0) return 0;
  std::vector<std::string> users = SectionKeys(source_file, "Users");
  if (users.empty()) return 0;
  for (const auto& k : users)
    if (!WritePrivateProfileString("Users", k.c_str(), "", target_file)) return 0;
  return 1;
}
