// The library tracker (libraries loaded by file name for one caller, each loaded at most once,
// a failed load remembered) and the calls of a support's XPT entries for the current user.
//
// Libraries load through QVCOMMON's confined loader, which resolves the file name in the
// installation's library folders, so the current directory and drive are never changed.
#include "manager_internal.h"

#include <qvcommon.h>
#include <qvhelpers.h>

#include <win/kernel.h>
#include <win/module.h>
#include <win/sysinfo.h>

#include <filesystem>
#include <list>
#include <new>

namespace carriermgr {

namespace {

// Only library is owned and freed here. module comes from GetModuleHandle, which adds no
// reference, so it must not be freed.
struct TrackedLibrary {
  std::string name;
  HINSTANCE library = nullptr;
  HMODULE module = nullptr;
  ~TrackedLibrary() {
    if (library) FreeLibrary(library);
  }
};

// A list keeps its elements in place. find_or_load hands out pointers to them, and a growing
// vector would copy the entries and run their destructors, freeing libraries still in use.
struct Tracker {
  std::list<TrackedLibrary> entries;
};

TrackedLibrary* find_or_load(Tracker* t, const char* name) {
  for (TrackedLibrary& e : t->entries)
    if (e.name == name) return &e;
  // The entry is added before the load is tried, so a failure stays on record with a null library
  // and later requests for that name don't try again. Names are compared exactly, so another
  // spelling gets an entry of its own.
  TrackedLibrary& e = t->entries.emplace_back();
  e.name = name;
  WORD error = 0;
  HINSTANCE h = QVLOADLIBRARY(name, QVCOMMON_LOAD_QUIET, &error);
  // Both signs of failure are checked, and a failed load is stored as null so the destructor has
  // nothing to free.
  e.library = error == 0 && reinterpret_cast<uintptr_t>(h) > 32 ? h : nullptr;
  char file[kPathSize] = "";
  QV_GETFILENAME(name, file);
  e.module = file[0] ? GetModuleHandle(file) : nullptr;
  return &e;
}

// One tracker for the length of a call.
class ScopedTracker {
 public:
  // Ending the tracker unloads its libraries, so a function obtained from entry() may be called
  // only while this object exists. The callers below return the result of such a call directly,
  // which runs it before the destructor.
  ScopedTracker() : t_(TRKDLL_STARTTRACKDLL()) {}
  ~ScopedTracker() { TRKDLL_ENDTRACKDLL(t_); }
  ScopedTracker(const ScopedTracker&) = delete;
  ScopedTracker& operator=(const ScopedTracker&) = delete;
  template <typename Fn>
  Fn entry(const std::string& library, const char* name) {
    // If no tracker could be allocated, the lookup gives null, and callers treat that like a
    // missing entry.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(TRKDLL_GETPROCADDRESS(t_, library.c_str(), name)));
  }
  HINSTANCE library(const std::string& name) {
    if (!t_) return nullptr;
    return find_or_load(static_cast<Tracker*>(t_), name.c_str())->library;
  }

 private:
  LPVOID t_;
};

std::string support_library(LPCSTR support) {
  char path[kPathSize] = "";
  if (!GETXPTSUPPORTDLL(support, path, sizeof path, nullptr)) return {};
  return path;
}

// Resolving links and relative parts makes two spellings of one file compare equal. If the path
// can't be resolved, it is compared as given.
std::string canonical_host(const std::string& host) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(host, ec);
  return ec ? host : p.string();
}

}  // namespace

}  // namespace carriermgr

using namespace carriermgr;

// Running out of memory yields null instead of an exception crossing the C interface; the other
// tracker calls accept null.
QV_CAPI LPVOID TRKDLL_STARTTRACKDLL(void) { return new (std::nothrow) Tracker; }

QV_CAPI FARPROC TRKDLL_GETPROCADDRESS(LPVOID tracker, LPCSTR library, LPCSTR entry) {
  if (!tracker || !library || !entry) return nullptr;
  TrackedLibrary* e = find_or_load(static_cast<Tracker*>(tracker), library);
  if (!e->library) return nullptr;
  FARPROC p = GetProcAddress(e->library, entry);
  // The second try uses the module registered under the bare file name, in case the loaded handle
  // doesn't offer the entry.
  if (!p && e->module) p = GetProcAddress(e->module, entry);
  return p;
}

// Removing the entry frees the library and also forgets a failed load, so the next lookup loads it
// afresh.
QV_CAPI void TRKDLL_FREELIBRARY(LPVOID tracker, LPCSTR library) {
  if (!tracker || !library) return;
  static_cast<Tracker*>(tracker)->entries.remove_if([library](const TrackedLibrary& e) { return e.name == library; });
}

QV_CAPI void TRKDLL_ENDTRACKDLL(LPVOID tracker) { delete static_cast<Tracker*>(tracker); }

QV_CAPI int CALL_XPTINSTALLFORCURRUSER(LPCSTR support, DWORD param, HWND owner) {
  std::string name = support ? support : "";
  std::string path = support_library(support);
  if (path.empty()) {
    error_box(owner, "No DLL specified for the support " + name + ".");
    return 0;
  }
  ScopedTracker t;
  auto install = t.entry<XPTINSTALLFORCURRUSER_PROC>(path, "XPTInstallForCurrUser");
  if (!install) {
    error_box(owner, "Invalid or missing transport DLL - " + path + ".");
    return 0;
  }
  LPSTR list = GETUSERXPTNAMESLIST(nullptr);
  if (!list) return 0;
  // This tells the library whether the user already has a transport of this support: 1 if at least
  // one is found, otherwise 0.
  int used = 0;
  for (const std::string& transport : split_list(list)) {
    char s[kSupportNameSize] = "";
    if (GETXTPSUPPORTNAMEFORUSER(nullptr, transport.c_str(), s, sizeof s) && iequal(s, name.c_str())) used = 1;
  }
  return install(used, param, owner);
}

QV_CAPI int CALL_XPTCHANGESETTINGSFORCURRUSER(LPCSTR transport, HWND owner) {
  std::string name = transport ? transport : "";
  char path[kPathSize] = "";
  // The library is found through the user's record of the transport, so the transport must still
  // be registered when this is called.
  if (!GETXPTDLLFORUSER(nullptr, transport, path, sizeof path)) {
    error_box(owner, "No DLL specified for the transport " + name);
    return 0;
  }
  ScopedTracker t;
  auto change = t.entry<XPTCHANGESETTINGSFORCURRUSER_PROC>(path, "XPTChangeSettingsForCurrUser");
  if (!change) {
    error_box(owner, "Invalid or missing transport DLL - " + name + ".");
    return 0;
  }
  return change(transport, owner);
}

QV_CAPI int CALL_XPTUNINSTALLFORCURRUSER(LPCSTR transport, HWND owner) {
  std::string name = transport ? transport : "";
  char path[kPathSize] = "";
  if (!GETXPTDLLFORUSER(nullptr, transport, path, sizeof path)) {
    error_box(owner, "No DLL specified for the transport " + name + ".");
    return 0;
  }
  ScopedTracker t;
  auto uninstall = t.entry<XPTUNINSTALLFORCURRUSER_PROC>(path, "XPTUninstallForCurrUser");
  if (!uninstall) {
    error_box(owner, "Invalid or missing transport DLL - " + std::string(path) + ".");
    return 0;
  }
  return uninstall(transport, owner);
}

QV_CAPI WORD CALL_XPTUNINSTALLALLXPORTSFORCURRUSER(HWND owner) {
  LPSTR list = GETUSERXPTNAMESLIST(nullptr);
  if (!list) return 0;
  // The walk changes the user file: work on a copy of the names.
  for (const std::string& transport : split_list(list)) {
    // The library's own uninstall goes first because it is found through the record that
    // UNINSTALLXPTFORUSER removes. If it returns 0, the transport stays registered and the walk
    // goes on, so a final 1 does not prove that all are gone.
    if (CALL_XPTUNINSTALLFORCURRUSER(transport.c_str(), owner)) {
      if (!UNINSTALLXPTFORUSER(nullptr, transport.c_str())) return 0;
    }
  }
  return 1;
}

QV_CAPI WORD CALL_GETXPTUIDLLNAME(LPCSTR support, LPSTR buffer, WORD size) {
  if (!buffer || size == 0) return 0;
  std::string name = support ? support : "";
  SupportInfoCache cache(name);
  std::string known;
  // A cached name spares loading the support's library. Lookup treats an empty value as absent, so
  // in that case the library is asked.
  if (cache.Lookup("UI_DLLNAME", known)) {
    copy_cut(buffer, size, known);
    return 1;
  }
  std::string path = support_library(support);
  if (path.empty()) {
    error_box(nullptr, "No DLL specified for the support " + name + ".");
    return 0;
  }
  int result = 0;
  {
    // The inner block unloads the library before the cache is written; the answer is already in
    // the caller's buffer by then.
    ScopedTracker t;
    auto get = t.entry<XPTGETUIDLLNAME_PROC>(path, "XPTGetUIDllName");
    if (!get) {
      error_box(nullptr, "Invalid or missing transport DLL - " + path + ".");
      return 0;
    }
    result = get(buffer, size);
  }
  if (result) {
    // The buffer was filled by the support's library, so it is terminated here before being read
    // as a string for the cache.
    buffer[size - 1] = '\0';
    cache.Set("UI_DLLNAME", buffer);
    cache.Save();
  }
  return result ? 1 : 0;
}

QV_CAPI WORD GETXPTDLLNAMEANDDESC(LPCSTR library, LPSTR name, LPSTR description) {
  if (!library || !*library || !name || !description) return 0;
  ScopedTracker t;
  auto get = t.entry<XPTGETDLLNAMEANDDESC_PROC>(library, "XPTGetDllNameAndDesc");
  if (!get) return 0;
  char loaded[kPathSize] = "";
  // The library is already tracked under this name, so this finds the same entry and loads
  // nothing.
  GetModuleFileName(t.library(library), loaded, sizeof loaded);
  // The texts are filled in before the path check, so a caller may use them only when the result
  // is 1.
  int result = get(name, description);
  // The system hands out an already loaded module of the same name even when it came from
  // another file: then the support's description would be the other file's.
  std::string resolved = qvcommon::library_file(library);
  // The comparison is left out when the confined loader can't name a file for the library.
  if (!resolved.empty() && canonical_host(loaded) != canonical_host(resolved)) {
    MessageBox(nullptr, load_string(IDS_CARRIERMGR_DLL_OTHER_PATH).c_str(),
               load_string(IDS_CARRIERMGR_DLL_ERROR_CAPTION).c_str(), MB_TASKMODAL | MB_ICONEXCLAMATION);
    return 0;
  }
  return result ? 1 : 0;
}
