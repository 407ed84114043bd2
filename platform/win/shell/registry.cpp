// The registration database: HKEY_CLASSES_ROOT as a tree of keys, each with one text value,
// kept in "REG.DAT" in the Windows directory. The file is text, one key a line:
//   REGEDIT
//   HKEY_CLASSES_ROOT\.txt = txtfile
//   HKEY_CLASSES_ROOT\txtfile\shell\open\command = C:\WINDOWS\NOTEPAD.EXE %1
// where '^', '=' and control characters in names and values are written as ^XX (hex). Every
// change rewrites the file atomically; the file is read again when it changed on disk or the
// Windows directory moved (a test's fresh drive root).
#include <platform/ascii.h>
#include "shell_private.h"

#include <platform/dosfile.h>
#include <platform/paths.h>
#include <win/shellapi.h>

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace platform::shell {

namespace {

// Keeps the registration database as an in-memory tree that mirrors one text file. A call first
// lets load_if_changed bring the tree up to date, then turns a handle plus a subkey string into a
// list of names and walks the tree along it; calls that change something end in save. Handles map
// to key paths and not to nodes, so they survive a reload that rebuilds the tree. Every function
// works on the single Database behind D(), and none of them takes a lock.
constexpr const char* kRootName = "HKEY_CLASSES_ROOT";
constexpr uintptr_t kHandleBase = 0x52450000;
// Counted in unescaped bytes, so a name full of escaped characters may take up to three times this
// in the file. Both split and the loader apply it.
constexpr size_t kMaxName = 255;
constexpr size_t kMaxValue = 64 * 1024;
constexpr size_t kMaxDepth = 64;

struct Node {
  std::string name;
  std::string value;
  // Each child has its own allocation, so a Node pointer stays valid while the vector grows. It
  // dies when the child is erased or the tree reloaded, so no pointer is kept between calls.
  std::vector<std::unique_ptr<Node>> children;  // in creation order
};

struct Database {
  Node root;
  std::string path;  // host path of the file the tree came from
  struct timespec mtime {};
  // -1 records that the file did not exist at the last look, which differs from an existing file
  // of size 0.
  off_t size = -1;
  std::map<uintptr_t, std::vector<std::string>> open;  // handle -> key path
  // Only ever counts up, so a closed handle's number is not soon handed out again; the first
  // handle is kHandleBase + 1.
  uintptr_t next = 1;
};

// Allocated once and never deleted, so no destructor runs at exit while other static objects might
// still use the database.
Database& D() {
  static Database* d = new Database;
  return *d;
}

bool iequal(const std::string& a, const std::string& b) { return platform::ascii::iequals(a, b); }

std::string escape(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    // Through unsigned char, because a byte such as 0xE9 is negative where char is signed: it
    // would pass the test for control characters and index kHex out of range.
    unsigned char c = static_cast<unsigned char>(ch);
    // Escaping '=' keeps the first " = " in a line the true separator, and escaping control
    // characters keeps a value with a line break on one line: '=' (0x3D) becomes "^3D", a newline
    // "^0A".
    if (c < 0x20 || c == '^' || c == '=' || c == 0x7F) {
      out += '^';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reverses escape. A '^' without two hex digits after it is kept as it stands, so "^3D" gives "="
// while "^G1" and a trailing "^4" pass through unchanged.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '^' && i + 2 < s.size() + 0 && hexval(s[i + 1]) >= 0 && hexval(s[i + 2]) >= 0) {
      out += static_cast<char>(hexval(s[i + 1]) * 16 + hexval(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Finds a direct child without regard to case, or appends it when create is set. The spelling used
// at creation is the one that stays: asking for ".TXT" after ".txt" returns the existing node.
Node* child(Node* n, const std::string& name, bool create) {
  for (auto& c : n->children) {
    if (iequal(c->name, name)) return c.get();
  }
  if (!create) return nullptr;
  n->children.push_back(std::make_unique<Node>());
  n->children.back()->name = name;
  return n->children.back().get();
}

std::string file_path() { return windows_directory_host() + "/REG.DAT"; }

void load_if_changed() {
  Database& d = D();
  std::string path = file_path();
  struct stat st {};
  bool exists = stat(path.c_str(), &st) == 0;
  // Nothing is read again while path, size and modification time (to the nanosecond) all match, or
  // while the file is still absent. On the first call the stored path is empty, so a load happens.
  if (path == d.path && ((!exists && d.size < 0) || (exists && st.st_size == d.size &&
                                                      st.st_mtim.tv_sec == d.mtime.tv_sec &&
                                                      st.st_mtim.tv_nsec == d.mtime.tv_nsec))) {
    return;
  }
  // Only the tree is dropped; the open handles stay, and find their keys again by path if the new
  // file has them.
  d.root.children.clear();
  d.path = path;
  d.size = exists ? st.st_size : -1;
  d.mtime = exists ? st.st_mtim : timespec{};
  if (!exists) return;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Skips the "REGEDIT" line and anything else that does not begin with the root's name.
    if (line.compare(0, std::strlen(kRootName), kRootName) != 0) continue;
    std::string rest = line.substr(std::strlen(kRootName));
    std::string key_text = rest, value;
    bool has_value = false;
    // For "\.txt = txtfile" the separator is at 5, so the key is "\.txt" and the value starts at
    // 8. The split comes before unescaping, since an unescaped name may itself contain " = ".
    size_t eq = rest.find(" = ");
    if (eq != std::string::npos) {
      key_text = rest.substr(0, eq);
      value = rest.substr(eq + 3);
      has_value = true;
    }
    Node* n = &d.root;
    size_t start = 0;
    size_t depth = 0;
    while (start < key_text.size() && n && depth < kMaxDepth) {
      if (key_text[start] == '\\') {
        ++start;
        continue;
      }
      size_t end = key_text.find('\\', start);
      std::string comp = unescape(key_text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      // An empty or overlong name makes n null, which ends the loop and leaves the line's value
      // unused. Missing parents are created on the way, so the lines need no particular order.
      n = comp.empty() || comp.size() > kMaxName ? nullptr : child(n, comp, true);
      ++depth;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (n && has_value) n->value = unescape(value).substr(0, kMaxValue);
  }
}

// Writes a key's line before those of its subkeys, depth first. A key without a value still gets a
// line, otherwise an empty key would be lost at the next load.
void write_node(std::ostringstream& out, const Node& n, const std::string& prefix) {
  for (const auto& c : n.children) {
    std::string path = prefix + "\\" + escape(c->name);
    out << path;
    if (!c->value.empty()) out << " = " << escape(c->value);
    out << "\r\n";
    write_node(out, *c, path);
  }
}

// Writes to d.path, so load_if_changed must have run earlier in the same call to set it.
bool save() {
  Database& d = D();
  std::ostringstream out;
  out << "REGEDIT\r\n";
  write_node(out, d.root, kRootName);
  if (!write_file_atomically(d.path, out.str())) return false;
  struct stat st {};
  // Remembers the new size and time, so the next load_if_changed does not take our own write for
  // an outside change.
  if (stat(d.path.c_str(), &st) == 0) {
    d.size = st.st_size;
    d.mtime = st.st_mtim;
  }
  return true;
}

// The key path a handle stands for; false for a bad handle.
bool handle_path(HKEY key, std::vector<std::string>* path) {
  uintptr_t v = reinterpret_cast<uintptr_t>(key);
  if (key == HKEY_CLASSES_ROOT) {
    path->clear();
    return true;
  }
  auto it = D().open.find(v);
  if (it == D().open.end()) return false;
  *path = it->second;
  return true;
}

// Splits "a\\b\\c" (leading, trailing and doubled separators ignored); false for a bad name.
bool split(LPCSTR sub_key, std::vector<std::string>* out) {
  // No subkey means the key itself: the path already in out is left as it is.
  if (!sub_key) return true;
  std::string s = sub_key;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('\\', start);
    std::string comp = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!comp.empty()) {
      if (comp.size() > kMaxName) return false;
      for (char c : comp) {
        if (static_cast<unsigned char>(c) < 0x20) return false;
      }
      out->push_back(comp);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The names are appended to the handle's path, so the limit covers the whole depth below the
  // root, not just the subkey.
  return out->size() <= kMaxDepth;
}

Node* walk(const std::vector<std::string>& path, bool create) {
  Node* n = &D().root;
  for (const std::string& comp : path) {
    n = child(n, comp, create);
    if (!n) return nullptr;
  }
  return n;
}

// The node of key\sub_key; *err set on failure.
Node* resolve(HKEY key, LPCSTR sub_key, bool create, LONG* err, std::vector<std::string>* full = nullptr) {
  std::vector<std::string> path;
  if (!handle_path(key, &path)) {
    *err = ERROR_BADKEY;
    return nullptr;
  }
  // The handle's own key must exist before anything is created. Without this check, a create
  // through a handle whose key was deleted would bring the key back.
  Node* base = walk(path, false);
  if (!base) {
    *err = ERROR_BADKEY;  // the key was deleted under the handle
    return nullptr;
  }
  if (!split(sub_key, &path)) {
    *err = ERROR_BADKEY;
    return nullptr;
  }
  Node* n = walk(path, create);
  if (!n) {
    *err = ERROR_BADKEY;
    return nullptr;
  }
  if (full) *full = path;
  *err = ERROR_SUCCESS;
  return n;
}

LONG open_key(HKEY key, LPCSTR sub_key, HKEY* result, bool create) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  load_if_changed();
  LONG err;
  std::vector<std::string> full;
  size_t before = 0;
  if (create) {
    // Count the nodes before, to know whether the file must be written.
    std::vector<std::string> probe;
    // Looks without creating first, so that opening an existing key through RegCreateKey does not
    // rewrite the file. The error from this probe is overwritten by the real resolve below.
    Node* existing = resolve(key, sub_key, false, &err, &probe);
    before = existing ? 1 : 0;
  }
  Node* n = resolve(key, sub_key, create, &err, &full);
  if (!n) return err;
  if (create && !before && !save()) return ERROR_CANTWRITE;
  uintptr_t h = kHandleBase + D().next++;
  D().open[h] = full;
  *result = reinterpret_cast<HKEY>(h);
  return ERROR_SUCCESS;
}

}  // namespace

bool query_class_value(const std::string& sub_key, std::string* value) {
  load_if_changed();
  LONG err;
  Node* n = resolve(HKEY_CLASSES_ROOT, sub_key.c_str(), false, &err);
  if (!n) return false;
  *value = n->value;
  return true;
}

}  // namespace platform::shell

using namespace platform::shell;

QV_CAPI LONG RegOpenKey(HKEY key, LPCSTR sub_key, HKEY* result) { return open_key(key, sub_key, result, false); }

QV_CAPI LONG RegCreateKey(HKEY key, LPCSTR sub_key, HKEY* result) { return open_key(key, sub_key, result, true); }

QV_CAPI LONG RegCloseKey(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
  return D().open.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_BADKEY;
}

QV_CAPI LONG RegDeleteKey(HKEY key, LPCSTR sub_key) {
  load_if_changed();
  std::vector<std::string> path;
  if (!handle_path(key, &path)) return ERROR_BADKEY;
  if (!split(sub_key, &path)) return ERROR_BADKEY;
  if (path.empty()) return ERROR_ACCESS_DENIED;  // the root itself stays
  // Needs a non-empty path, which the check above ensures. With a null or empty subkey the last
  // name is that of the handle's own key, so the key deletes itself.
  std::vector<std::string> parent_path(path.begin(), path.end() - 1);
  Node* parent = walk(parent_path, false);
  if (!parent) return ERROR_BADKEY;
  auto& kids = parent->children;
  for (auto it = kids.begin(); it != kids.end(); ++it) {
    if (iequal((*it)->name, path.back())) {
      // Erasing the node frees its whole subtree. The loop must not go on, because the iterator is
      // invalid now.
      kids.erase(it);
      return save() ? ERROR_SUCCESS : ERROR_CANTWRITE;
    }
  }
  return ERROR_BADKEY;
}

QV_CAPI LONG RegSetValue(HKEY key, LPCSTR sub_key, DWORD type, LPCSTR data, DWORD) {
  if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
  // Reads at most one byte past the limit: a length of 65536 is accepted, anything longer comes
  // back as 65537 and is refused. The caller's size argument is ignored.
  size_t len = strnlen(data, kMaxValue + 1);
  if (len > kMaxValue) return ERROR_INVALID_PARAMETER;
  load_if_changed();
  LONG err;
  Node* n = resolve(key, sub_key, true, &err);
  if (!n) return err;
  n->value.assign(data, len);
  return save() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

QV_CAPI LONG RegQueryValue(HKEY key, LPCSTR sub_key, LPSTR value, LONG* size) {
  if (!size) return ERROR_INVALID_PARAMETER;
  load_if_changed();
  LONG err;
  Node* n = resolve(key, sub_key, false, &err);
  if (!n) return err;
  LONG needed = static_cast<LONG>(n->value.size() + 1);
  if (!value) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  if (*size <= 0) return ERROR_INVALID_PARAMETER;
  // Leaves room for the terminator and cuts what does not fit, still reporting success: "txtfile"
  // into 5 bytes gives "txtf" and a size of 5, while 8 bytes hold it whole.
  size_t copy = std::min(n->value.size(), static_cast<size_t>(*size - 1));
  std::memcpy(value, n->value.data(), copy);
  value[copy] = '\0';
  *size = static_cast<LONG>(copy + 1);
  return ERROR_SUCCESS;
}

QV_CAPI LONG RegEnumKey(HKEY key, DWORD index, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return ERROR_INVALID_PARAMETER;
  load_if_changed();
  LONG err;
  Node* n = resolve(key, nullptr, false, &err);
  if (!n) return err;
  // The index is a position in creation order, so deleting a subkey moves the later ones down by
  // one.
  if (index >= n->children.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& name = n->children[index]->name;
  size_t copy = std::min(name.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, name.data(), copy);
  buffer[copy] = '\0';
  return ERROR_SUCCESS;
}
