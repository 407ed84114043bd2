// QVTNSOBJ: the session-name service of the terminal emulators. One desktop-wide table of
// session names, windows and connected words stands behind the in-process "TNSession Object"
// (DllGetClassObject) and behind the interface the emulator hands out (TNSGETSERVICE).
//
// Set registers, renames or (with an empty name) removes the record's window; a name held by
// another window is replaced by the first free one with status 1. Get finds by window, or by
// name when the window is 0. Enumerate gives the first free name ("AA" to "AY") or the first
// active (connected) one. Records of windows that are gone are dropped.
#include "asyncterm.h"
#include "compobj.h"

#include <platform/ascii.h>
#include <platform/module.h>
#include <win/user.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Keeps one table of session names, each tied to a window and a connected word, and offers it
// through two kinds of interface object. The class factory makes counted Objects, while
// TNSGETSERVICE hands out the uncounted g_static; both use the same set, get and enumerate
// functions. Each of these takes g_mutex and runs drop_dead before searching, so the table helpers
// rely on their caller holding the lock. A null record gives -1; otherwise set and get return 0
// and the outcome is in the record's status.
constexpr CompObjGuid kSessionClass = {0xE4839900u, 0x7D00, 0x101C, {0xB8, 0xF9, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD}};

// service_set keeps both window and name unique and stores names in upper case. connected points
// at a word owned elsewhere and may be null.
struct Entry {
  std::string name;
  uint16_t window;
  uint16_t* connected;
};

std::mutex g_mutex;
std::vector<Entry>& entries() {
  // The vector is never deleted, so it stays usable while other static objects are being
  // destroyed.
  static auto* e = new std::vector<Entry>;
  return *e;
}

HWND as_window(uint16_t w) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(w)); }

// Erasing moves the next entry into slot i, so i advances only past an entry that is kept. It also
// invalidates Entry pointers, which is why the service calls run this before any lookup.
void drop_dead() {
  auto& e = entries();
  for (size_t i = 0; i < e.size();)
    if (!IsWindow(as_window(e[i].window)))
      e.erase(e.begin() + static_cast<long>(i));
    else
      ++i;
}

// The pointer refers into the vector and holds only until an entry is added or erased.
Entry* by_window(uint16_t w) {
  for (Entry& x : entries())
    if (x.window == w) return &x;
  return nullptr;
}

Entry* by_name(const std::string& n) {
  for (Entry& x : entries())
    if (platform::ascii::iequals(x.name, n)) return &x;
  return nullptr;
}

// Tries 25 names in order: with "AA" and "AB" held it gives "AC". The result is empty when all are
// taken.
std::string first_free() {
  std::string n = "AA";
  for (char c = 'A'; c <= 'Y'; ++c) {
    n[1] = c;
    if (!by_name(n)) return n;
  }
  return {};
}

// The limit of three characters also bounds what put_name and service_enumerate copy out.
bool valid_name(const std::string& n) {
  if (n.empty() || n.size() > 3) return false;
  for (char c : n)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

void put_name(ATAPINAMERECORD* r, const std::string& n) {
  // Clearing the whole field first leaves no tail of a longer earlier name.
  std::memset(r->name, 0, sizeof r->name);
  std::memcpy(r->name, n.data(), n.size());
}

LONG service_set(ATAPISNAMESERVICE*, ATAPINAMERECORD* r) {
  if (!r) return -1;
  std::lock_guard<std::mutex> g(g_mutex);
  drop_dead();
  // strnlen stops at the field's end, so a name that fills it needs no terminating zero.
  std::string name(r->name, strnlen(r->name, sizeof r->name));
  // Failure is set in advance, so each early return below reports it; this includes removing a
  // window that has no entry.
  r->status = ATAPI_NAME_STATUS_FAILED;
  if (name.empty()) {
    auto& e = entries();
    for (size_t i = 0; i < e.size(); ++i)
      if (e[i].window == r->window) {
        e.erase(e.begin() + static_cast<long>(i));
        r->status = 0;
        break;
      }
    return 0;
  }
  if (!r->window || !IsWindow(as_window(r->window)) || !valid_name(name)) return 0;
  name = platform::ascii::upper(name);
  uint16_t status = 0;
  Entry* holder = by_name(name);
  // A window asking again for its own name keeps it with status 0. If another window holds "AA", a
  // request for "aa" gets the first free name, say "AB", and the changed status.
  if (holder && holder->window != r->window) {
    name = first_free();
    if (name.empty()) return 0;
    status = ATAPI_NAME_STATUS_CHANGED;
  }
  Entry* mine = by_window(r->window);
  if (!mine) {
    entries().push_back({name, r->window, r->connected});
  } else {
    mine->name = name;
    // A null word in a later call keeps the one registered before.
    if (r->connected) mine->connected = r->connected;
  }
  // The caller learns the name actually registered, which may differ from the request in case or
  // altogether.
  put_name(r, name);
  r->status = status;
  return 0;
}

LONG service_get(ATAPISNAMESERVICE*, ATAPINAMERECORD* r) {
  if (!r) return -1;
  std::lock_guard<std::mutex> g(g_mutex);
  drop_dead();
  // A nonzero window decides alone, and the name in the record is then ignored; a search by name
  // disregards case.
  Entry* e = r->window ? by_window(r->window) : by_name(std::string(r->name, strnlen(r->name, sizeof r->name)));
  if (!e) {
    r->status = ATAPI_NAME_STATUS_FAILED;
    return 0;
  }
  put_name(r, e->name);
  r->window = e->window;
  r->connected = e->connected;
  r->status = 0;
  return 0;
}

LONG service_enumerate(ATAPISNAMESERVICE*, ATAPIENUMRECORD* r) {
  if (!r || !r->buffer) return -1;
  std::lock_guard<std::mutex> g(g_mutex);
  drop_dead();
  std::string found;
  if (r->kind == ATAPI_ENUM_FIRSTFREE) {
    found = first_free();
  } else if (r->kind == ATAPI_ENUM_FIRSTACTIVE) {
    // The connected word is read through its pointer at each call, so a change by its owner shows
    // without a new set. Entries are tried in the order they were first registered.
    for (const Entry& e : entries())
      if (e.connected && *e.connected) {
        found = e.name;
        break;
      }
  }
  if (found.empty()) {
    r->status = ATAPI_NAME_STATUS_FAILED;
    return 0;
  }
  // A stored name has at most three characters, so this writes at most four bytes with the zero.
  std::memcpy(r->buffer, found.c_str(), found.size() + 1);
  r->status = ATAPI_ENUM_FOUND;
  return 0;
}

// The in-process object: a counted reference to the shared table.
struct Object {
  // Must stay the first member: object_add and object_release cast the interface pointer straight
  // back to Object.
  ATAPISNAMESERVICE face;
  std::atomic<ULONG> refs;
};

// Counts living Objects for DllCanUnloadNow; g_static and g_factory are not included.
std::atomic<int> g_objects{0};

LONG object_query(ATAPISNAMESERVICE* self, const void* iid, LPVOID* out);
ULONG object_add(ATAPISNAMESERVICE* self) { return ++reinterpret_cast<Object*>(self)->refs; }
ULONG object_release(ATAPISNAMESERVICE* self) {
  auto* o = reinterpret_cast<Object*>(self);
  // The count is kept in a local because o may be deleted before the return.
  ULONG left = --o->refs;
  if (left == 0) {
    delete o;
    --g_objects;
  }
  return left;
}
const ATAPISNAMESERVICETABLE kObjectTable = {&object_query, &object_add, &object_release,
                                             &service_set,  &service_get, &service_enumerate};

LONG object_query(ATAPISNAMESERVICE* self, const void* iid, LPVOID* out) {
  if (!out) return COMPOBJ_E_INVALIDARG;
  *out = nullptr;
  if (!CompObjIsEqualGUID(iid, &kSessionClass) && !CompObjIsEqualGUID(iid, &CompObjIID_IUnknown))
    return COMPOBJ_E_NOINTERFACE;
  object_add(self);
  *out = self;
  return COMPOBJ_S_OK;
}

// The emulator's interface: one object that lives as long as the library.
ULONG static_add(ATAPISNAMESERVICE*) { return 1; }
// The constant counts suit an object that is never freed, and static_query therefore adds no
// reference.
ULONG static_release(ATAPISNAMESERVICE*) { return 1; }
LONG static_query(ATAPISNAMESERVICE* self, const void* iid, LPVOID* out) {
  if (!out) return COMPOBJ_E_INVALIDARG;
  *out = nullptr;
  if (!CompObjIsEqualGUID(iid, &kSessionClass) && !CompObjIsEqualGUID(iid, &CompObjIID_IUnknown))
    return COMPOBJ_E_NOINTERFACE;
  *out = self;
  return COMPOBJ_S_OK;
}
const ATAPISNAMESERVICETABLE kStaticTable = {&static_query, &static_add, &static_release,
                                             &service_set,  &service_get, &service_enumerate};
ATAPISNAMESERVICE g_static = {&kStaticTable};

// The class factory (a single static object).
using Factory = CompObjClassFactory;
LONG factory_query(Factory* self, const CompObjGuid* iid, LPVOID* out) {
  if (!out) return COMPOBJ_E_INVALIDARG;
  *out = nullptr;
  if (!CompObjIsEqualGUID(iid, &CompObjIID_IClassFactory) && !CompObjIsEqualGUID(iid, &CompObjIID_IUnknown))
    return COMPOBJ_E_NOINTERFACE;
  *out = self;
  return COMPOBJ_S_OK;
}
ULONG factory_add(Factory*) { return 1; }
ULONG factory_release(Factory*) { return 1; }
LONG factory_create(Factory*, LPVOID outer, const CompObjGuid* iid, LPVOID* out) {
  if (!out) return COMPOBJ_E_INVALIDARG;
  *out = nullptr;
  if (outer) return static_cast<LONG>(0x80040110L);  // no aggregation
  // The new object starts with one reference held here. When object_query succeeds the count goes
  // to 2 and the release below leaves the caller's 1; when the interface is refused the release
  // brings it to 0 and deletes the object.
  auto* o = new Object{{&kObjectTable}, {1}};
  ++g_objects;
  LONG hr = object_query(&o->face, iid, out);
  object_release(&o->face);
  return hr;
}
LONG factory_lock(Factory*, BOOL) { return COMPOBJ_S_OK; }
const CompObjClassFactoryTable kFactoryTable = {&factory_query, &factory_add, &factory_release, &factory_create, &factory_lock};
Factory g_factory = {&kFactoryTable};

}  // namespace

QV_CAPI LONG DllGetClassObject(const CompObjGuid* clsid, const CompObjGuid* iid, LPVOID* out) {
  if (!out) return COMPOBJ_E_INVALIDARG;
  *out = nullptr;
  if (!CompObjIsEqualGUID(clsid, &kSessionClass)) return static_cast<LONG>(0x80040111L);  // class not available
  return factory_query(&g_factory, iid, out);
}

QV_CAPI LONG DllCanUnloadNow(void) { return g_objects == 0 ? COMPOBJ_S_OK : COMPOBJ_S_FALSE; }

// The emulator's session-name interface (answer to script request 37).
QV_CAPI ATAPISNAMESERVICE* TNSGETSERVICE(void) { return &g_static; }

namespace {
const platform::ExportEntry kExports[] = {
    {0, "DllGetClassObject", reinterpret_cast<void*>(&DllGetClassObject)},
    {0, "DllCanUnloadNow", reinterpret_cast<void*>(&DllCanUnloadNow)},
    {0, "TNSGETSERVICE", reinterpret_cast<void*>(&TNSGETSERVICE)},
};
const platform::ModuleInfo kModule = {"QVTNSOBJ", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                      nullptr, 0, nullptr, 0};
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace
