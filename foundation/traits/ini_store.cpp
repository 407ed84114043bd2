// TRAITMNGRINI: trait paths onto the sections and keys of a private INI file.
#include <qvtraits/traitmngr.h>

#include <win/kernel.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Cache records saved but not yet written to the file carry this tag.
constexpr unsigned long kDirty = 1;

// Only these two kinds carry their own end mark, so SAVE lets them skip the size check and tests
// their content instead.
bool is_text(MTENUM kind) { return kind == MT_STRING || kind == MT_STRING2; }

// Turns null text into empty text, because a null key has a meaning of its own in the profile
// calls: reading lists the key names, and writing deletes the whole section.
const char* text_of(const STRPP& s) {
  const char* t = s;
  return t ? t : "";
}

// Names and values that would add or break lines of the file are refused: line ends anywhere,
// '=' in a key, ']' in a section name, and keys that would read back as a section or comment.
bool safe_section(const char* s) {
  return std::strpbrk(s, "\r\n]") == nullptr;
}

// An empty key is refused as well, so a path that ends without a key name cannot be saved.
bool safe_key(const char* k) {
  if (!*k || *k == '[' || *k == ';') return false;
  return std::strpbrk(k, "\r\n=") == nullptr;
}

bool safe_value(const char* v) { return std::strpbrk(v, "\r\n") == nullptr; }

// Bytes a value of the kind occupies (0 for kinds the file cannot hold).
unsigned natural_size(MTENUM kind, unsigned size) {
  // Sizes cached records by the kind, not by the caller's buffer: an MT_SHORT in a 16-byte buffer
  // counts 2. A 0 also tells SAVE that the kind is not supported, as with MT_LOGFONT.
  switch (kind) {
    case MT_SHORT: return 2;
    case MT_LONG: return 4;
    case MT_FLOAT: return 4;
    case MT_DOUBLE: return 8;
    case MT_STRING:
    case MT_STRING2: return size;
    default: return 0;
  }
}

// Reads a NUL-separated name list (section names, or the keys of one section) whole, however
// long it is.
std::vector<std::string> read_names(const char* section, const char* file) {
  std::vector<std::string> names;
  std::vector<char> buffer(32000);
  for (;;) {
    int n = GetPrivateProfileString(section, nullptr, "", buffer.data(), static_cast<int>(buffer.size()), file);
    if (n <= 0) return names;
    // A list that did not fit comes back as the buffer size minus 2, so with 32000 bytes a result
    // of 31998 may be cut short and is read again into twice the space. The 64 MiB limit ends the
    // doubling and accepts what was read.
    if (n < static_cast<int>(buffer.size()) - 2 || buffer.size() >= (64u << 20)) {
      const char* p = buffer.data();
      const char* end = buffer.data() + n;
      // Each name ends in a NUL and an empty name ends the list. The search for the NUL is bounded
      // by the returned count.
      while (p < end && *p) {
        size_t len = strnlen(p, static_cast<size_t>(end - p));
        names.emplace_back(p, len);
        p += len + 1;
      }
      return names;
    }
    buffer.assign(buffer.size() * 2, '\0');
  }
}

}  // namespace

TRAITMNGRINI::TRAITMNGRINI(unsigned long flags, const char* iniFile)
    : m_file(iniFile ? iniFile : "win.ini"), m_separator('^'), m_defaultSection("Default"), m_flags(flags) {}

// Values that the other store has saved but not yet written are not in the file, so the copy
// cannot load them until the other one flushes.
TRAITMNGRINI::TRAITMNGRINI(const TRAITMNGRINI& other)
    : TRAITMNGR(), m_file(other.m_file), m_separator(other.m_separator), m_defaultSection(other.m_defaultSection),
      m_flags(other.m_flags) {}

// In a destructor the virtual _SAVE resolves to this class's version, so an override in a derived
// class does not take part in this last write.
TRAITMNGRINI::~TRAITMNGRINI() { write_dirty(); }

TRAITMNGR* TRAITMNGRINI::CLONE() { return new TRAITMNGRINI(*this); }

// The flush has to come first: write_dirty writes to the current m_file, so pending values would
// otherwise land in the new file, and cached values of the old file would answer later loads.
void TRAITMNGRINI::SETFILE(const STRPP& file) {
  FLUSHBUFFERS();
  m_file = file;
}

// Leaves the tags set, which suits its two callers because both drop the cached values right
// afterwards. A caller that keeps the cache would have the same values written again next time.
void TRAITMNGRINI::write_dirty() {
  if (m_flags & FLAG_WRITETHROUGH) return;
  QV_MAPSTR2PTRITERATOR it = m_cache.GETITERATOR();
  STRPP path;
  void* value = nullptr;
  while (it) {
    it(path, value);
    const TRAITMNGRMEMPROFILE::RECORD* r = static_cast<const TRAITMNGRMEMPROFILE::RECORD*>(value);
    // SAVE sets this tag and LOAD does not, which keeps values merely read from the file from
    // being written back.
    if (r && (r->userData & kDirty)) {
      // Texts are kept terminated behind their bytes.
      _SAVE(path, r->bytes(), r->length, r->kind);
    }
    ++it;
  }
}

void TRAITMNGRINI::FLUSHBUFFERS() {
  write_dirty();
  m_cache.FLUSHBUFFERS();
}

// The last part becomes the key and the parts before it are joined with the separator: A/B/C/D
// gives n = 4, the section A^B^C and the key D.
int TRAITMNGRINI::PARSEPATH(const STRPP& path, STRPP& section, STRPP& key) {
  STRPP* parts = nullptr;
  int n = SPLIT(path, parts, STRPP("/"));
  if (n == 0) {
    section = m_defaultSection;
    key = path;
    if (key.LENGTH() == 0) key = "";
    return 1;
  }
  section = parts[0];
  if (section.LENGTH() == 0) section = "";
  for (int i = 1; i < n - 1; ++i) {
    section.ADDSTR(m_separator);
    section.ADDSTR(parts[i]);
  }
  key = parts[n - 1];
  if (key.LENGTH() == 0) key = "";
  RELEASESPLITBUF(parts);
  return 1;
}

// Goes straight to the file, past the cache. Each failure returns before the copy, so the caller's
// buffer changes only when the answer is 1.
int TRAITMNGRINI::_LOAD(const STRPP& path, char* buffer, unsigned size, MTENUM kind) {
  if (!buffer) return 0;
  STRPP section, key;
  PARSEPATH(path, section, key);
  const char* file = text_of(m_file);
  char temp[256];
  switch (kind) {
    case MT_SHORT: {
      if (size < 2) return 0;
      // Read as text so that a stored -1 is a value like any other, not "missing".
      int n = GetPrivateProfileString(text_of(section), text_of(key), "", temp, sizeof temp, file);
      // A missing entry and an entry with an empty value both give 0 characters, and both count as
      // not found.
      if (n <= 0) return 0;
      char* end = nullptr;
      long v = std::strtol(temp, &end, 10);
      // No digits at all, as in "abc", is a failure, while "12abc" still gives 12.
      if (end == temp) return 0;
      int16_t value = static_cast<int16_t>(v);
      // Copied bytewise because a char buffer need not be aligned for the value's type.
      std::memcpy(buffer, &value, sizeof value);
      return 1;
    }
    case MT_LONG:
    case MT_FLOAT:
    case MT_DOUBLE: {
      unsigned need = kind == MT_DOUBLE ? 8 : 4;
      if (size < need) return 0;
      int n = GetPrivateProfileString(text_of(section), text_of(key), "", temp, sizeof temp, file);
      if (n <= 0) return 0;
      if (kind == MT_LONG) {
        int32_t value = static_cast<int32_t>(std::atol(temp));
        std::memcpy(buffer, &value, sizeof value);
      } else if (kind == MT_FLOAT) {
        float value = static_cast<float>(std::atof(temp));
        std::memcpy(buffer, &value, sizeof value);
      } else {
        double value = std::atof(temp);
        std::memcpy(buffer, &value, sizeof value);
      }
      return 1;
    }
    case MT_STRING:
    case MT_STRING2: {
      if (size == 0) return 0;
      // Read aside, so a missing entry leaves the caller's buffer as it was.
      std::vector<char> text(size, '\0');
      int n = GetPrivateProfileString(text_of(section), text_of(key), "", text.data(), static_cast<int>(size), file);
      if (n <= 0) return 0;
      // Longer text is cut to fit and still answers 1: "Server" read with size 5 gives "Serv" and
      // the terminator.
      size_t copy = std::min<size_t>(static_cast<size_t>(n), size - 1);
      std::memcpy(buffer, text.data(), copy);
      buffer[copy] = '\0';
      return 1;
    }
    default:
      return 0;
  }
}

int TRAITMNGRINI::_SAVE(const STRPP& path, const char* data, unsigned size, MTENUM kind) {
  if (!data) return 0;
  STRPP section, key;
  PARSEPATH(path, section, key);
  char text[64];
  const char* value = text;
  switch (kind) {
    case MT_SHORT: {
      if (size < 2) return 0;
      int16_t v;
      std::memcpy(&v, data, sizeof v);
      std::snprintf(text, sizeof text, "%hd", v);
      break;
    }
    case MT_LONG: {
      if (size < 4) return 0;
      int32_t v;
      std::memcpy(&v, data, sizeof v);
      std::snprintf(text, sizeof text, "%ld", static_cast<long>(v));
      break;
    }
    case MT_FLOAT: {
      if (size < 4) return 0;
      float v;
      std::memcpy(&v, data, sizeof v);
      // Enough digits to read back the very same value.
      std::snprintf(text, sizeof text, "%.17g", static_cast<double>(v));
      break;
    }
    case MT_DOUBLE: {
      if (size < 8) return 0;
      double v;
      std::memcpy(&v, data, sizeof v);
      // Seventeen significant digits identify a double exactly; 0.1 is written as
      // 0.10000000000000001.
      std::snprintf(text, sizeof text, "%.17g", v);
      break;
    }
    case MT_STRING:
    case MT_STRING2:
      // The text is taken up to its NUL; size plays no part here.
      value = data;
      break;
    default:
      return 0;
  }
  // Direct saves, write-through saves and flushes all reach the file through this line, so the
  // checks on names and values apply to each of them.
  if (!safe_section(text_of(section)) || !safe_key(text_of(key)) || !safe_value(value)) return 0;
  return WritePrivateProfileString(text_of(section), text_of(key), value, text_of(m_file)) ? 1 : 0;
}

int TRAITMNGRINI::LOAD(const STRPP& path, char* buffer, unsigned size, MTENUM kind) {
  const bool cache = (m_flags & FLAG_CACHE) != 0;
  if (cache && m_cache.LOAD(path, buffer, size, kind)) return 1;
  int r = _LOAD(path, buffer, size, kind);
  // Only a successful read is cached, so a missing entry is looked up in the file again next time.
  if (r == 1 && cache) m_cache.SAVE(path, buffer, natural_size(kind, size), kind);
  return r;
}

// The flags choose the route: without FLAG_CACHE the value goes directly to the file, with 4 it
// waits in the cache for a flush, and with 5 it goes to the cache and the file in the same call.
int TRAITMNGRINI::SAVE(const STRPP& path, const char* data, unsigned size, MTENUM kind) {
  if (!(m_flags & FLAG_CACHE)) return _SAVE(path, data, size, kind);
  // Refuse in memory what the file would refuse, so nothing is lost at the flush.
  unsigned need = natural_size(kind, size);
  if (!data || (!is_text(kind) && (need == 0 || size < need))) return 0;
  STRPP section, key;
  PARSEPATH(path, section, key);
  if (!safe_section(text_of(section)) || !safe_key(text_of(key)) || (is_text(kind) && !safe_value(data))) return 0;
  if (!m_cache.SAVE(path, data, need, kind)) return 0;
  if (m_flags & FLAG_WRITETHROUGH) return _SAVE(path, data, size, kind);
  // Without the tag write_dirty would pass over the value and the flush would discard it.
  m_cache.SETUSERDATA(path, kDirty);
  return 1;
}

// Lists the direct children of a section, whose prefix is written with the separator and not with
// '/'. With [Mail^Accounts^Work] and [Mail^Style], the prefix Mail gives the nodes Accounts and
// Style, then the keys of [Mail]. It reads the file only, so saves still waiting in the cache do
// not show. Null means that nothing was found.
CENUMTEINFO* TRAITMNGRINI::ENUMELEMENTS(const char* prefix) {
  const char* file = text_of(m_file);
  std::vector<std::string> sections = read_names(nullptr, file);
  if (sections.empty()) return nullptr;
  std::string pre = prefix ? prefix : "";
  QVCTENUMDATALIST* list = new QVCTENUMDATALIST();
  TRAITENTRYINFO info;
  for (const std::string& s : sections) {
    size_t start;
    if (pre.empty()) {
      start = 0;
    } else {
      // A child section is the prefix, the separator and at least one more character.
      if (s.size() <= pre.size() + 1 || strncasecmp(s.c_str(), pre.c_str(), pre.size()) != 0 ||
          s[pre.size()] != m_separator)
        continue;
      start = pre.size() + 1;
    }
    // For Mail^Accounts^Work and the prefix Mail, start is 5 and stop is 13, which cuts out
    // Accounts.
    size_t stop = s.find(m_separator, start);
    std::string child = s.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
    if (child.empty()) continue;
    // The name field holds 125 bytes including the terminator. Cutting before the HASNAME test
    // lets long names that become equal share one node.
    if (child.size() > 124) child.resize(124);
    if (list->HASNAME(child.c_str())) continue;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.name, child.c_str(), child.size() + 1);
    info.entryKind = TE_NODE;
    info.valueKind = 0;
    info.userData = 0;
    list->ADD(&info);
  }
  if (!pre.empty()) {
    for (const std::string& k : read_names(pre.c_str(), file)) {
      std::string name = k.size() > 124 ? k.substr(0, 124) : k;
      std::memset(&info, 0, sizeof info);
      std::memcpy(info.name, name.c_str(), name.size() + 1);
      info.entryKind = TE_VALUE;
      // The file keeps plain text without a type, so even a key saved as MT_LONG is reported as a
      // string.
      info.valueKind = MT_STRING;
      info.userData = 0;
      list->ADD(&info);
    }
  }
  CENUMTEINFO* cursor = nullptr;
  if (list->GETCOUNT() > 0) {
    cursor = new CENUMTEINFO();
    cursor->SETDATALIST(list);
  }
  // Gives up this function's own reference once the cursor has been handed the list; without a
  // cursor the list is no longer needed.
  list->RELEASE();
  return cursor;
}
