// Settings (profile) files with Windows' rules.
//
// Each file is parsed once into sections and lines and kept in a cache keyed by its host
// path; the cache entry is checked against the file's inode, size and modification time on
// every call, so a change by another writer is seen at the next read. Untouched lines
// (comments, blank lines, lines without '=') are written back exactly as they were read.
#include <platform/ascii.h>
#include <win/kernel.h>
#include <platform/dosfile.h>
#include <platform/paths.h>

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::string fold(const std::string& s) { return platform::ascii::lower(s); }

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

struct Line {
  std::string raw;
  bool is_key = false;
  std::string key;    // trimmed
  std::string value;  // trimmed, quotes kept
};

struct Section {
  bool has_header = false;  // false only for the lines before the first section
  std::string raw_header;
  std::string name;
  std::vector<Line> lines;
  std::unordered_map<std::string, size_t> key_index;  // folded key -> first line
  // The section's keys, each ended by a NUL, put together when a caller first asks for them
  // (an address book's names: megabytes, copied whole rather than key by key); any change of
  // the section's lines drops it.
  std::string key_list;
  bool key_list_valid = false;
  const std::string& keys() {
    if (!key_list_valid) {
      key_list.clear();
      for (const auto& l : lines)
        if (l.is_key) {
          key_list += l.key;
          key_list += '\0';
        }
      key_list_valid = true;
    }
    return key_list;
  }
  void reindex() {
    key_list_valid = false;
    key_index.clear();
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].is_key) key_index.emplace(fold(lines[i].key), i);
  }
  const Line* find(const std::string& key) const {
    auto it = key_index.find(fold(trim(key)));
    return it == key_index.end() ? nullptr : &lines[it->second];
  }
};

struct IniFile {
  std::vector<Section> sections;  // sections[0] is the preamble
  std::unordered_map<std::string, size_t> section_index;

  void reindex() {
    section_index.clear();
    for (size_t i = 1; i < sections.size(); ++i) section_index.emplace(fold(sections[i].name), i);
  }
  Section* find(const std::string& name) {
    auto it = section_index.find(fold(trim(name)));
    return it == section_index.end() ? nullptr : &sections[it->second];
  }
};

Line parse_line(const std::string& raw) {
  Line l;
  l.raw = raw;
  // A NUL ends what the line says (names and values are C strings); the line is kept whole.
  std::string t = trim(raw.substr(0, raw.find('\0')));
  if (t.empty() || t[0] == ';') return l;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return l;
  l.key = trim(t.substr(0, eq));
  if (l.key.empty()) return l;
  l.is_key = true;
  l.value = trim(t.substr(eq + 1));
  return l;
}

IniFile parse(const std::string& text) {
  IniFile f;
  f.sections.emplace_back();
  size_t pos = 0, n = text.size();
  // A DOS end-of-file mark ends the text.
  size_t eof = text.find('\x1a');
  if (eof != std::string::npos) n = eof;
  while (pos < n) {
    size_t end = pos;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    std::string raw = text.substr(pos, end - pos);
    if (end < n && text[end] == '\r') ++end;
    if (end < n && text[end] == '\n') ++end;
    pos = end;
    std::string t = trim(raw.substr(0, raw.find('\0')));
    if (!t.empty() && t[0] == '[') {
      size_t close = t.find(']');
      Section s;
      s.has_header = true;
      s.raw_header = raw;
      s.name = trim(close == std::string::npos ? t.substr(1) : t.substr(1, close - 1));
      f.sections.push_back(std::move(s));
      continue;
    }
    f.sections.back().lines.push_back(parse_line(raw));
  }
  for (auto& s : f.sections) s.reindex();
  f.reindex();
  return f;
}

std::string serialize(const IniFile& f) {
  size_t total = 0;
  for (const auto& s : f.sections) {
    if (s.has_header) total += s.raw_header.size() + 2;
    for (const auto& l : s.lines) total += l.raw.size() + 2;
  }
  std::string out;
  out.reserve(total);
  for (const auto& s : f.sections) {
    if (s.has_header) {
      out += s.raw_header;
      out += "\r\n";
    }
    for (const auto& l : s.lines) {
      out += l.raw;
      out += "\r\n";
    }
  }
  return out;
}

// What tells one version of a file from another; the permissions ride along, so a rewrite
// keeps them without asking the file system again.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtime_ns = 0;
  mode_t mode = 0644;
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime_ns == o.mtime_ns;
  }
};

FileStamp stamp_from(const struct stat& sb) {
  FileStamp st;
  if (!S_ISREG(sb.st_mode)) return st;
  st.exists = true;
  st.dev = sb.st_dev;
  st.ino = sb.st_ino;
  st.size = sb.st_size;
  st.mtime_ns = static_cast<long long>(sb.st_mtim.tv_sec) * 1000000000LL + sb.st_mtim.tv_nsec;
  st.mode = sb.st_mode & 07777;
  return st;
}

FileStamp stamp_of(const std::string& path) {
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) return FileStamp();
  return stamp_from(sb);
}

// A profile file's host path and, when finding it took a look at the file, what that look saw
// (so the cache check needs no second one).
struct ProfilePath {
  std::string host;
  bool looked = false;
  FileStamp stamp;
};

// The parsed file and, once it was written, the text written: a change of one line is made in
// both (the text spliced where the line stands), so a write does not put the whole file
// together again from its lines.
struct CacheEntry {
  FileStamp stamp;
  IniFile ini;
  std::string text;
  bool text_valid = false;

  // Where a section's line starts in the text: the lengths before it summed.
  size_t line_offset(const Section* section, size_t line) const {
    size_t at = 0;
    for (const Section& s : ini.sections) {
      if (s.has_header) at += s.raw_header.size() + 2;
      const size_t n = &s == section ? line : s.lines.size();
      for (size_t i = 0; i < n; ++i) at += s.lines[i].raw.size() + 2;
      if (&s == section) break;
    }
    return at;
  }
  void replace_line(Section* s, size_t i, Line line) {
    if (text_valid) text.replace(line_offset(s, i), s->lines[i].raw.size(), line.raw);
    s->lines[i] = std::move(line);
    s->key_list_valid = false;
  }
  void insert_line(Section* s, size_t i, Line line) {
    if (text_valid) text.insert(line_offset(s, i), line.raw + "\r\n");
    s->lines.insert(s->lines.begin() + static_cast<long>(i), std::move(line));
    s->key_list_valid = false;
  }
  void erase_line(Section* s, size_t i) {
    if (text_valid) text.erase(line_offset(s, i), s->lines[i].raw.size() + 2);
    s->lines.erase(s->lines.begin() + static_cast<long>(i));
    s->key_list_valid = false;
  }
};

std::mutex g_mutex;
std::unordered_map<std::string, std::unique_ptr<CacheEntry>>& cache() {
  static auto* c = new std::unordered_map<std::string, std::unique_ptr<CacheEntry>>;
  return *c;
}
constexpr size_t kMaxCachedFiles = 64;
// Settings files are rewritten through a named temporary: measured on ext4 it costs less than
// one without a name (see ReplaceOptions), and the next writer removes one a kill left.
constexpr bool kNamedTemporary = true;

// The host path of a profile file name; "" when it cannot be mapped.
std::string resolve_profile_path(LPCSTR file);

// Resolved names of files that exist, keyed by root and full name: a name that was found once
// is not looked up again folder by folder while its file is still there. The look that tells
// it is still there is the one the cache check takes.
ProfilePath profile_path(LPCSTR file) {
  static std::mutex m;
  static auto* known = new std::unordered_map<std::string, std::string>;
  ProfilePath out;
  if (!file) file = "win.ini";
  if (!*file) return out;  // an empty name is no file (and not WIN.INI)
  bool absolute = (file[0] && file[1] == ':') || (file[0] == '\\' && file[1] == '\\');
  if (!absolute) {
    out.host = resolve_profile_path(file);
    return out;
  }
  std::string key = platform::drive_root() + "|" + file;
  {
    std::lock_guard<std::mutex> g(m);
    auto it = known->find(key);
    if (it != known->end()) {
      struct stat sb;
      if (stat(it->second.c_str(), &sb) == 0 && S_ISREG(sb.st_mode)) {
        out.host = it->second;
        out.looked = true;
        out.stamp = stamp_from(sb);
        return out;
      }
      known->erase(it);
    }
  }
  out.host = resolve_profile_path(file);
  struct stat sb;
  if (!out.host.empty() && stat(out.host.c_str(), &sb) == 0) {
    out.looked = true;
    out.stamp = stamp_from(sb);
    if (out.stamp.exists) {
      std::lock_guard<std::mutex> g(m);
      if (known->size() > 256) known->clear();
      (*known)[key] = out.host;
    }
  }
  return out;
}

std::string resolve_profile_path(LPCSTR file) {
  bool bare = true;
  for (const char* p = file; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') bare = false;
  if (!bare) return platform::dos_to_host(file);
  platform::windows_directory_host();  // makes C:\WINDOWS when it is missing
  return platform::dos_to_host((std::string("C:\\WINDOWS\\") + file).c_str());
}

// The parsed file, read again when it changed on disk. Caller holds g_mutex. The look at the
// file may have been taken before the lock: it is older than anything read after it, so at
// worst the file is parsed once more.
CacheEntry* load(const ProfilePath& where) {
  const std::string& path = where.host;
  FileStamp now = where.looked ? where.stamp : stamp_of(path);
  auto& c = cache();
  auto it = c.find(path);
  if (it != c.end() && it->second->stamp == now) return it->second.get();
  auto entry = std::make_unique<CacheEntry>();
  entry->stamp = now;
  if (now.exists) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    entry->ini = parse(ss.str());
  } else {
    entry->ini.sections.emplace_back();
  }
  if (it == c.end() && c.size() >= kMaxCachedFiles) c.erase(c.begin());
  CacheEntry* raw = entry.get();
  c[path] = std::move(entry);
  return raw;
}

// The whole file goes to a temporary beside it, which is then renamed over it: a writer killed
// at any point leaves the old file or the new one whole, never a part. The temporary is not
// synced to the disk first (a sync costs milliseconds, most of a write's time): ext4 and the
// other journalling file systems write a file renamed over another before the rename itself.
// The new file's stamp comes from the written temporary itself.
bool store(const std::string& path, CacheEntry* entry) {
  platform::ReplaceOptions options;
  options.durable = false;
  options.named_temporary = kNamedTemporary;
  options.mode = entry->stamp.exists ? static_cast<int>(entry->stamp.mode) : -1;
  if (!entry->text_valid) {
    entry->text = serialize(entry->ini);
    entry->text_valid = true;
  }
  struct stat written;
  if (!platform::write_file_atomically(path, entry->text, options, &written)) {
    cache().erase(path);  // the disk is the truth: read it again next time
    return false;
  }
  entry->stamp = stamp_from(written);
  return true;
}

bool has_line_break(const char* s) { return s && (strchr(s, '\r') || strchr(s, '\n')); }

bool valid_section_name(const char* s) {
  if (!s || has_line_break(s) || strchr(s, ']')) return false;
  return !trim(s).empty();
}

// A key must not change the meaning of its line: no line break, no '=', and it must not
// read back as a section header or a comment.
bool valid_key(const char* s) {
  if (!s || has_line_break(s) || strchr(s, '=')) return false;
  std::string t = trim(s);
  return !t.empty() && t[0] != '[' && t[0] != ';';
}

std::string unquote(const std::string& v) {
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
  return v;
}

// Copies a NUL-separated list (each name followed by NUL) with the final NUL, Windows' way.
int copy_list(const std::string& list, LPSTR buffer, int size) {
  if (size <= 0) return 0;
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  if (list.empty()) {
    buffer[0] = buffer[1] = '\0';
    return 0;
  }
  if (list.size() + 1 <= static_cast<size_t>(size)) {
    memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    return static_cast<int>(list.size());
  }
  memcpy(buffer, list.data(), static_cast<size_t>(size - 2));
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

int copy_text(const std::string& text, LPSTR buffer, int size) {
  if (size <= 0) return 0;
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// Where a new key line goes: after the section's last line that is not blank.
size_t insert_position(const Section& s) {
  size_t pos = s.lines.size();
  while (pos > 0 && trim(s.lines[pos - 1].raw).empty()) --pos;
  return pos;
}

Section& add_section(IniFile& f, const std::string& name) {
  // A blank line separates the new section from what comes before it.
  Section& last = f.sections.back();
  bool empty_file = f.sections.size() == 1 && last.lines.empty();
  if (!empty_file && (last.lines.empty() ? last.has_header : !trim(last.lines.back().raw).empty())) {
    last.lines.push_back(parse_line(""));
    last.key_list_valid = false;
  }
  Section s;
  s.has_header = true;
  s.name = name;
  s.raw_header = "[" + name + "]";
  f.sections.push_back(std::move(s));
  f.reindex();
  return f.sections.back();
}

int get_string(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, int size, LPCSTR file) {
  if (!buffer || size <= 0) return 0;
  ProfilePath where = profile_path(file);
  std::lock_guard<std::mutex> g(g_mutex);
  CacheEntry* e = where.host.empty() ? nullptr : load(where);
  if (!section) {
    std::string list;
    if (e)
      for (size_t i = 1; i < e->ini.sections.size(); ++i) {
        list += e->ini.sections[i].name;
        list += '\0';
      }
    return copy_list(list, buffer, size);
  }
  Section* s = e ? e->ini.find(section) : nullptr;
  if (!key) {
    // Both arms are lvalues, so the cached list is copied once, into the caller's buffer (an
    // arm that made a temporary string would copy the whole list into it first).
    static const std::string no_keys;
    return copy_list(s ? s->keys() : no_keys, buffer, size);
  }
  const Line* l = s ? s->find(key) : nullptr;
  if (l) return copy_text(unquote(l->value), buffer, size);
  // The default loses its trailing blanks, as in Windows.
  std::string def = default_value ? default_value : "";
  while (!def.empty() && (def.back() == ' ' || def.back() == '\t')) def.pop_back();
  return copy_text(def, buffer, size);
}

UINT get_int(LPCSTR section, LPCSTR key, int default_value, LPCSTR file) {
  if (!section || !key) return static_cast<UINT>(default_value);
  ProfilePath where = profile_path(file);
  std::string value;
  {
    std::lock_guard<std::mutex> g(g_mutex);
    CacheEntry* e = where.host.empty() ? nullptr : load(where);
    Section* s = e ? e->ini.find(section) : nullptr;
    const Line* l = s ? s->find(key) : nullptr;
    if (!l) return static_cast<UINT>(default_value);
    value = unquote(l->value);
  }
  // A key that is there never gives the default: text that is no number reads as 0.
  const char* p = value.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  uint32_t n = 0;  // wraps like the 32-bit arithmetic of the original
  for (; isdigit(static_cast<unsigned char>(*p)); ++p) n = n * 10u + static_cast<uint32_t>(*p - '0');
  return negative ? static_cast<UINT>(0u - n) : static_cast<UINT>(n);
}

BOOL write_string(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  ProfilePath where = profile_path(file);
  const std::string& path = where.host;
  if (path.empty()) return FALSE;
  std::lock_guard<std::mutex> g(g_mutex);
  if (!section) {
    // Everything is on disk already; forget the parsed copy so the next read sees the file.
    // Without a section nothing is written, and the call reports failure (the flush included).
    cache().erase(path);
    return FALSE;
  }
  if (!valid_section_name(section)) return FALSE;
  if (key && !valid_key(key)) return FALSE;
  if (value && has_line_break(value)) return FALSE;
  CacheEntry* e = load(where);
  IniFile& f = e->ini;
  Section* s = f.find(section);
  if (!key) {
    if (!s) return TRUE;
    size_t idx = static_cast<size_t>(s - f.sections.data());
    f.sections.erase(f.sections.begin() + static_cast<long>(idx));
    f.reindex();
    e->text_valid = false;
    return store(path, e) ? TRUE : FALSE;
  }
  std::string k = trim(key);
  if (!value) {
    if (!s) return TRUE;
    auto it = s->key_index.find(fold(k));
    if (it == s->key_index.end()) return TRUE;
    e->erase_line(s, it->second);
    s->reindex();
    return store(path, e) ? TRUE : FALSE;
  }
  if (!s) {
    s = &add_section(f, trim(section));
    e->text_valid = false;
  }
  auto it = s->key_index.find(fold(k));
  if (it != s->key_index.end()) {
    const Line& l = s->lines[it->second];
    if (l.value == value && l.raw == l.key + "=" + value) return TRUE;  // nothing changes
    e->replace_line(s, it->second, parse_line(l.key + "=" + value));  // same key, same place: the index stands
  } else {
    e->insert_line(s, insert_position(*s), parse_line(k + "=" + value));
    s->reindex();
  }
  return store(path, e) ? TRUE : FALSE;
}

int get_section(LPCSTR section, LPSTR buffer, int size, LPCSTR file) {
  if (!buffer || size <= 0) return 0;
  if (!section) return copy_list("", buffer, size);
  ProfilePath where = profile_path(file);
  std::lock_guard<std::mutex> g(g_mutex);
  CacheEntry* e = where.host.empty() ? nullptr : load(where);
  Section* s = e ? e->ini.find(section) : nullptr;
  // Every line of the section but blank lines and comments, as it stands (its key and value
  // trimmed): lines without '=' and lines with an empty key included.
  std::string list;
  if (s)
    for (const auto& l : s->lines) {
      if (l.is_key) {
        list += l.key;
        list += '=';
        list += l.value;
        list += '\0';
        continue;
      }
      std::string t = trim(l.raw.substr(0, l.raw.find('\0')));
      if (t.empty() || t[0] == ';') continue;
      size_t eq = t.find('=');
      if (eq != std::string::npos) t = trim(t.substr(0, eq)) + "=" + trim(t.substr(eq + 1));
      list += t;
      list += '\0';
    }
  return copy_list(list, buffer, size);
}

BOOL write_section(LPCSTR section, LPCSTR pairs, LPCSTR file) {
  ProfilePath where = profile_path(file);
  const std::string& path = where.host;
  if (path.empty() || !valid_section_name(section)) return FALSE;
  if (!pairs) return write_string(section, nullptr, nullptr, file);
  std::vector<Line> lines;
  for (const char* p = pairs; *p; p += strlen(p) + 1) {
    if (has_line_break(p)) return FALSE;
    Line l = parse_line(p);
    if (!l.is_key || !valid_key(l.key.c_str())) return FALSE;
    lines.push_back(parse_line(l.key + "=" + l.value));
  }
  std::lock_guard<std::mutex> g(g_mutex);
  CacheEntry* e = load(where);
  Section* s = e->ini.find(section);
  if (!s) s = &add_section(e->ini, trim(section));
  e->text_valid = false;
  // Keep the blank lines that separate this section from the next one.
  std::vector<Line> tail;
  size_t keep = insert_position(*s);
  tail.assign(s->lines.begin() + static_cast<long>(keep), s->lines.end());
  s->lines = std::move(lines);
  s->lines.insert(s->lines.end(), tail.begin(), tail.end());
  s->reindex();
  return store(path, e) ? TRUE : FALSE;
}

}  // namespace

QV_CAPI int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                                    int size, LPCSTR file) {
  return get_string(section, key, default_value, buffer, size, file);
}
QV_CAPI UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int default_value, LPCSTR file) {
  return get_int(section, key, default_value, file);
}
QV_CAPI BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  return write_string(section, key, value, file);
}
QV_CAPI int GetPrivateProfileSection(LPCSTR section, LPSTR buffer, int size, LPCSTR file) {
  return get_section(section, buffer, size, file);
}
QV_CAPI BOOL WritePrivateProfileSection(LPCSTR section, LPCSTR pairs, LPCSTR file) {
  return write_section(section, pairs, file);
}
QV_CAPI int GetPrivateProfileSectionNames(LPSTR buffer, int size, LPCSTR file) {
  return get_string(nullptr, nullptr, nullptr, buffer, size, file);
}
QV_CAPI int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, int size) {
  return get_string(section, key, default_value, buffer, size, "win.ini");
}
QV_CAPI UINT GetProfileInt(LPCSTR section, LPCSTR key, int default_value) {
  return get_int(section, key, default_value, "win.ini");
}
QV_CAPI BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value) {
  return write_string(section, key, value, "win.ini");
}
QV_CAPI int GetProfileSection(LPCSTR section, LPSTR buffer, int size) {
  return get_section(section, buffer, size, "win.ini");
}
QV_CAPI BOOL WriteProfileSection(LPCSTR section, LPCSTR pairs) {
  return write_section(section, pairs, "win.ini");
}
