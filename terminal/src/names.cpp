// Session names through the session-name service: the interface of an emulator window
// (script request 37) or of the in-process "TNSession Object", the name and enumeration
// records, and the connected word of each session.
#include "asyncterm.h"
#include "blocks.h"
#include "library_state.h"

#include "compobj.h"
#include "qvcommon.h"

#include <win/kernel.h>
#include <win/shellapi.h>
#include <win/user.h>

#include <cstring>
#include <string>

namespace {

constexpr CompObjGuid kSessionClass = {0xE4839900u, 0x7D00, 0x101C, {0xB8, 0xF9, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD}};
constexpr size_t kMaxName = 3;

ATAPISNAMESERVICE* window_service(HWND window) {
  if (!window) return nullptr;
  return reinterpret_cast<ATAPISNAMESERVICE*>(
      SendMessage(window, ATAPI_MSG_SCRIPT, ATAPI_SCR_NAMEINTERFACE, 0));
}

// The session object's interface, with OLE initialised for it: release it with
// release_object. Null (and OLE left as it was) on any failure.
ATAPISNAMESERVICE* object_service() {
  if (HIWORD(CoBuildVersion()) != COMPOBJ_BUILD_MAJOR) return nullptr;
  if (CoInitialize(nullptr) < 0) return nullptr;
  const std::string key = std::string("CLSID\\") + ATAPI_SESSION_CLSID_TEXT;
  HKEY k = nullptr;
  if (RegCreateKey(HKEY_CLASSES_ROOT, key.c_str(), &k) == ERROR_SUCCESS) {
    RegSetValue(k, nullptr, REG_SZ, ATAPI_SESSION_CLASS_NAME, sizeof ATAPI_SESSION_CLASS_NAME - 1);
    RegCloseKey(k);
  }
  char server[32] = {};
  QVSUITELIBRARYNAME(QVCOMMON_LIB_SESSIONSERVER, 0, server, sizeof server);
  const std::string inproc = key + "\\InprocServer";
  if (RegCreateKey(HKEY_CLASSES_ROOT, inproc.c_str(), &k) == ERROR_SUCCESS) {
    RegSetValue(k, nullptr, REG_SZ, server, static_cast<DWORD>(std::strlen(server)));
    RegCloseKey(k);
  }
  LPVOID object = nullptr;
  if (CoCreateInstance(&kSessionClass, nullptr, COMPOBJ_CLSCTX_INPROC_SERVER, &kSessionClass, &object) < 0 || !object) {
    CoUninitialize();
    return nullptr;
  }
  return static_cast<ATAPISNAMESERVICE*>(object);
}

void release_object(ATAPISNAMESERVICE* service) {
  service->table->Release(service);
  CoUninitialize();
}

ATAPINAMERECORD name_record(HWND window, const char* name) {
  ATAPINAMERECORD r;
  std::memset(&r, 0, sizeof r);
  r.three = 3;
  if (name) std::strncpy(r.name, name, sizeof r.name - 1);
  r.window = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(window));
  return r;
}

// The record's name in the 4-byte result buffer; null for a name that does not fit.
LPSTR name_result(const ATAPINAMERECORD& r) {
  const size_t n = strnlen(r.name, sizeof r.name);
  if (n > kMaxName || n == sizeof r.name) return nullptr;
  char* out = asyncterm::state().name_result;
  std::memcpy(out, r.name, n);
  out[n] = 0;
  return out;
}

// A get by window through the window's interface; false when there is none or the service
// reports failure.
bool get_by_window(ATAPISNAMESERVICE* s, HWND window, ATAPINAMERECORD* r) {
  if (!s) return false;
  *r = name_record(window, "");
  s->table->Get(s, r);
  return r->status != ATAPI_NAME_STATUS_FAILED;
}
bool get_by_window(HWND window, ATAPINAMERECORD* r) { return get_by_window(window_service(window), window, r); }

bool set_connected(HWND window, uint16_t value) {
  ATAPINAMERECORD r;
  if (!get_by_window(window, &r) || !r.connected) return false;
  *r.connected = value;
  return true;
}

LPSTR enumerate(LPSTR buffer, uint16_t kind) {
  if (!buffer) return nullptr;
  ATAPISNAMESERVICE* s = object_service();
  if (!s) return nullptr;
  ATAPIENUMRECORD e;
  std::memset(&e, 0, sizeof e);
  e.three = 3;
  e.kind = kind;
  e.buffer = buffer;
  // A service that keeps answering "call again" is given up on after a while.
  for (int tries = 0; tries < 1000; ++tries) {
    e.status = 0;
    s->table->Enumerate(s, &e);
    if (e.status != ATAPI_ENUM_AGAIN) break;
  }
  release_object(s);
  return e.status == ATAPI_ENUM_FOUND ? buffer : nullptr;
}

}  // namespace

QV_CAPI LPSTR ATAPISNAMEREGISTER(HWND window, LPCSTR name) {
  ATAPISNAMESERVICE* s = window_service(window);
  if (!s) return nullptr;
  const bool given = name && *name;
  if (given && std::strlen(name) >= sizeof(ATAPINAMERECORD::name)) return nullptr;
  HGLOBAL word = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT | GMEM_SHARE, sizeof(uint16_t));
  if (!word) return nullptr;
  ATAPINAMERECORD r = name_record(window, given ? name : "AA");
  r.connected = static_cast<uint16_t*>(GlobalLock(word));
  s->table->Set(s, &r);
  LPSTR result = nullptr;
  if (r.status != ATAPI_NAME_STATUS_FAILED && !(given && r.status == ATAPI_NAME_STATUS_CHANGED)) result = name_result(r);
  if (!result) {
    // The service did not keep the session (or gave a name that cannot be handed back): it
    // must not keep a pointer to the word either.
    if (r.status != ATAPI_NAME_STATUS_FAILED) {
      ATAPINAMERECORD drop = name_record(window, "");
      s->table->Set(s, &drop);
    }
    GlobalUnlock(word);
    GlobalFree(word);
  }
  return result;
}

// The session leaves the service (a set with an empty name) before its connected word is
// freed, so the service never holds a pointer to freed memory.
QV_CAPI BOOL ATAPISNAMEUNREGISTER(HWND window) {
  ATAPISNAMESERVICE* s = window_service(window);
  ATAPINAMERECORD r;
  if (!get_by_window(s, window, &r)) return FALSE;
  ATAPINAMERECORD drop = name_record(window, "");
  s->table->Set(s, &drop);
  if (r.connected) {
    HGLOBAL word = GlobalHandle(r.connected);
    if (word) {
      GlobalUnlock(word);
      GlobalFree(word);
    }
  }
  return TRUE;
}

QV_CAPI LPSTR ATAPISNAMEGETNAME(HWND window) {
  ATAPINAMERECORD r;
  if (!get_by_window(window, &r)) return nullptr;
  return name_result(r);
}

QV_CAPI BOOL ATAPISNAMECONNECT(HWND window) { return set_connected(window, 1) ? TRUE : FALSE; }

QV_CAPI BOOL ATAPISNAMEDISCONNECT(HWND window) { return set_connected(window, 0) ? TRUE : FALSE; }

QV_CAPI LONG ATAPISNAMESETNAME(HWND window, LPCSTR name) {
  if (!name || std::strlen(name) > kMaxName) return ATAPI_ERR_BADNAME;
  ATAPISNAMESERVICE* s = window_service(window);
  if (!s) return ATAPI_ERR_BADNAME;
  ATAPINAMERECORD current;
  if (get_by_window(s, window, &current) && current.connected && *current.connected) return ATAPI_ERR_CONNECTED;
  ATAPINAMERECORD r = name_record(window, name);
  s->table->Set(s, &r);
  return r.status == ATAPI_NAME_STATUS_FAILED ? ATAPI_ERR_BADNAME : 0;
}

QV_CAPI HWND ATAPISNAMEGETWINDOW(LPCSTR name) {
  if (!name) return nullptr;
  ATAPISNAMESERVICE* s = object_service();
  if (!s) return nullptr;
  ATAPINAMERECORD r = name_record(nullptr, name);
  s->table->Get(s, &r);
  release_object(s);
  if (r.status == ATAPI_NAME_STATUS_FAILED) return nullptr;
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(r.window));
}

QV_CAPI LPSTR ATAPISNAMEGETFIRSTFREESNAME(LPSTR buffer) { return enumerate(buffer, ATAPI_ENUM_FIRSTFREE); }

QV_CAPI LPSTR ATAPISNAMEGETFIRSTACTIVESNAME(LPSTR buffer) { return enumerate(buffer, ATAPI_ENUM_FIRSTACTIVE); }
