// Atom tables: the desktop's global table and one local table per task.
#include <platform/ascii.h>
#include <win/kernel.h>
#include <platform/sched.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr unsigned kFirstStringAtom = 0xC000;
constexpr unsigned kStringAtomCount = 0x10000 - kFirstStringAtom;

std::string fold(const char* s) { return platform::ascii::upper(s); }

// An integer atom given as MAKEINTATOM(n) or "#n": n, or 0 when the name is not one.
// *is_int is set when the name has integer form (even an invalid one).
unsigned integer_atom(const char* name, bool* is_int) {
  *is_int = false;
  if (IS_INTRESOURCE(name)) {
    *is_int = true;
    unsigned n = static_cast<unsigned>(reinterpret_cast<uintptr_t>(name));
    return (n > 0 && n < MAXINTATOM) ? n : 0;
  }
  if (name[0] != '#') return 0;
  *is_int = true;
  if (!name[1]) return 0;
  unsigned long n = 0;
  for (const char* p = name + 1; *p; ++p) {
    if (!isdigit(static_cast<unsigned char>(*p))) {
      *is_int = false;  // "#abc" is an ordinary string atom
      return 0;
    }
    n = n * 10 + static_cast<unsigned>(*p - '0');
    if (n >= MAXINTATOM) return 0;
  }
  return n > 0 ? static_cast<unsigned>(n) : 0;
}

class AtomTable {
 public:
  ATOM add(const char* name) {
    if (!name) return 0;
    bool is_int;
    unsigned n = integer_atom(name, &is_int);
    if (is_int) return static_cast<ATOM>(n);
    size_t len = strlen(name);
    if (len == 0 || len > MAX_ATOM_NAME) return 0;
    std::lock_guard<std::mutex> g(m_);
    std::string key = fold(name);
    auto it = index_.find(key);
    if (it != index_.end()) {
      Entry& e = entries_[it->second];
      if (e.refs < 0xFFFF) ++e.refs;
      return static_cast<ATOM>(kFirstStringAtom + it->second);
    }
    unsigned slot;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      if (entries_.size() >= kStringAtomCount) return 0;  // table full
      entries_.emplace_back();
      slot = static_cast<unsigned>(entries_.size() - 1);
    }
    entries_[slot] = Entry{name, 1, true};
    index_[key] = slot;
    return static_cast<ATOM>(kFirstStringAtom + slot);
  }

  ATOM find(const char* name) {
    if (!name) return 0;
    bool is_int;
    unsigned n = integer_atom(name, &is_int);
    if (is_int) return static_cast<ATOM>(n);
    std::lock_guard<std::mutex> g(m_);
    auto it = index_.find(fold(name));
    return it == index_.end() ? 0 : static_cast<ATOM>(kFirstStringAtom + it->second);
  }

  ATOM remove(ATOM atom) {
    if (atom == 0) return atom;
    if (atom < kFirstStringAtom) return 0;  // integer atoms have nothing to delete
    std::lock_guard<std::mutex> g(m_);
    unsigned slot = atom - kFirstStringAtom;
    if (slot >= entries_.size() || !entries_[slot].live) return atom;
    Entry& e = entries_[slot];
    if (--e.refs == 0) {
      index_.erase(fold(e.name.c_str()));
      e = Entry{};
      free_.push_back(slot);
    }
    return 0;
  }

  UINT name(ATOM atom, LPSTR buffer, int size) {
    if (!buffer || size <= 0 || atom == 0) return 0;
    std::string text;
    if (atom < kFirstStringAtom) {
      text = std::to_string(atom);
      text.insert(text.begin(), '#');
    } else {
      std::lock_guard<std::mutex> g(m_);
      unsigned slot = atom - kFirstStringAtom;
      if (slot >= entries_.size() || !entries_[slot].live) {
        buffer[0] = '\0';
        return 0;
      }
      text = entries_[slot].name;
    }
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
  }

 private:
  struct Entry {
    std::string name;
    unsigned refs = 0;
    bool live = false;
  };
  std::mutex m_;
  std::vector<Entry> entries_;
  std::vector<unsigned> free_;
  std::unordered_map<std::string, unsigned> index_;
};

AtomTable& global_table() {
  static AtomTable* t = new AtomTable;  // lives as long as the process
  return *t;
}

void destroy_table(void* p) { delete static_cast<AtomTable*>(p); }

// The running task's local table (a thread that calls in becomes a task of the desktop).
AtomTable& local_table() {
  static std::mutex m;
  static int slot = -1;
  platform::Task* t = platform::current_task();
  {
    std::lock_guard<std::mutex> g(m);
    if (slot < 0) slot = platform::register_task_slot(&destroy_table);
  }
  auto* table = static_cast<AtomTable*>(platform::task_slot(t, slot));
  if (!table) {
    table = new AtomTable;
    platform::set_task_slot(t, slot, table);
  }
  return *table;
}

}  // namespace

QV_CAPI ATOM GlobalAddAtom(LPCSTR name) { return global_table().add(name); }
QV_CAPI ATOM GlobalFindAtom(LPCSTR name) { return global_table().find(name); }
QV_CAPI ATOM GlobalDeleteAtom(ATOM atom) { return global_table().remove(atom); }
QV_CAPI UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int size) {
  return global_table().name(atom, buffer, size);
}

QV_CAPI BOOL InitAtomTable(int size) {
  if (size <= 0) return FALSE;
  local_table();
  return TRUE;
}
QV_CAPI ATOM AddAtom(LPCSTR name) { return local_table().add(name); }
QV_CAPI ATOM FindAtom(LPCSTR name) { return local_table().find(name); }
QV_CAPI ATOM DeleteAtom(ATOM atom) { return local_table().remove(atom); }
QV_CAPI UINT GetAtomName(ATOM atom, LPSTR buffer, int size) {
  return local_table().name(atom, buffer, size);
}
