// The support sub-menu any host window can attach: "Support &Wizard" and the support web
// pages configured in support.sup, in the host's Help menu or in a pop-up of its system menu;
// commands are carried out by the support library, loaded on first use.
#include "skv_internal.h"

#include <qvcommon.h>
#include <qvhelpers.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// Extends a host window's menu with support commands and later runs the chosen one. SupportStart
// must come first, since it sets the settings file path that the other steps read. QVSUPPATTACH
// creates a record, adds the menu entries and returns the record's handle; the host passes that
// handle to QVSUPPONCOMMANDRANGE with each command and finally to QVSUPPDETACH, after which it is
// no longer valid. The record carries the loaded library and the session window from one call to
// the next.
HINSTANCE g_support_instance = nullptr;
// A plain array: the library's start runs while the library's own objects are being made.
char g_support_sup_path[300] = "";
// Holds no data and needs no constructor, so the path can be read and set before the library's own
// objects are initialised.
struct SupPath {
  const char* c_str() const { return g_support_sup_path; }
} g_support_sup;

// Lives in a zeroed global block: library and session stay null until a command fills them, and
// the record owns the library reference.
struct AttachRecord {
  char app_name[261];
  WORD first_id;
  WORD last_id;
  DWORD flags;
  HWND session;
  HWND host;
  WORD host_data;
  HINSTANCE library;
};

bool has_value(LPCSTR section, UINT key) {
  char buf[512] = "";
  GetPrivateProfileString(section, Res(key).c_str(), "", buf, sizeof buf, g_support_sup.c_str());
  return buf[0] != 0;
}

// Support is on if the global switch is non-zero or the application's section has at least one
// key. The small buffer is enough because only its first character is tested.
bool support_enabled(LPCSTR app) {
  if (GetPrivateProfileInt(Res(55).c_str(), Res(1015).c_str(), 0, g_support_sup.c_str()) != 0) return true;
  char keys[64] = "";
  GetPrivateProfileString(app, nullptr, "", keys, sizeof keys, g_support_sup.c_str());
  return keys[0] != 0;
}

// The offsets from first_id used here must match the dispatch in QVSUPPONCOMMANDRANGE: 0 wizard, 2
// about, 3 register or order, 4 technical support, 5 FAQ, 6 documentation.
void build_entries(AttachRecord* rec, HMENU sysmenu_or_bar) {
  char path[sizeof g_support_sup_path];
  std::memcpy(path, g_support_sup_path, sizeof path);
  if (!QV_FILEEXISTS(path, 0)) return;
  HMENU pop = nullptr;
  if (rec->flags & QVSUPP_SYSMENU) {
    pop = CreatePopupMenu();
    if (!pop) return;
    AppendMenu(sysmenu_or_bar, MF_SEPARATOR, 0, nullptr);
    if (!AppendMenu(sysmenu_or_bar, MF_POPUP, reinterpret_cast<UINT_PTR>(pop), Res(94).c_str())) return;
  } else {
    // The last item of the menu bar is taken as the Help menu; if it has no sub-menu, nothing is
    // added.
    int n = GetMenuItemCount(sysmenu_or_bar);
    pop = n > 0 ? GetSubMenu(sysmenu_or_bar, n - 1) : nullptr;
  }
  if (!pop || !IsMenu(pop)) return;
  std::string global = Res(55);
  bool about = has_value(global.c_str(), 1014), tech = has_value(global.c_str(), 1013),
       reg = has_value(global.c_str(), 1012), faq = has_value(rec->app_name, 1011),
       doc = has_value(rec->app_name, 1010);
  CLauncherSettings* s = SkvSettings();
  bool web = (s && s->SuiteBrowserInstalled()) || UrlIsDefaultBrowser();
  WORD first = rec->first_id;
  WORD last = 0;
  auto note = [&](WORD id) { last = std::max(last, id); };
  if (web && about) {
    AppendMenu(pop, MF_STRING, first + 2, Res(1008).c_str());
    note(first + 2);
  }
  // Inserts share position p, above the last two items, so each new entry pushes the earlier ones
  // down and the block reads in reverse order of these calls. With four items p is 2. A new pop-up
  // has at most one item here, so p is negative and entries are appended in call order.
  int p = GetMenuItemCount(pop) - 2;
  auto insert = [&](UINT flags, UINT_PTR id, LPCSTR text) {
    if (p < 0) return AppendMenu(pop, flags, id, text);
    return InsertMenu(pop, static_cast<UINT>(p), MF_BYPOSITION | flags, id, text);
  };
  if (web && reg) {
    insert(MF_STRING, first + 3, Res((rec->flags & QVSUPP_ORDER) ? 1019 : 1007).c_str());
    note(first + 3);
  }
  insert(MF_SEPARATOR, 0, nullptr);
  insert(MF_STRING, first, Res(95).c_str());
  note(first);
  if (web && (tech || faq || doc)) {
    insert(MF_SEPARATOR, 0, nullptr);
    if (doc) {
      insert(MF_STRING, first + 6, Res(1004).c_str());
      note(first + 6);
    }
    if (tech || faq) {
      HMENU site = CreatePopupMenu();
      if (!site || !insert(MF_POPUP, reinterpret_cast<UINT_PTR>(site), Res(1006).c_str())) {
        rec->last_id = last;
        return;
      }
      if (tech) {
        AppendMenu(site, MF_STRING, first + 4, Res(48).c_str());
        note(first + 4);
      }
      if (faq) {
        AppendMenu(site, MF_STRING, first + 5, Res(1005).c_str());
        note(first + 5);
      }
    }
  }
  // This last insert lands on top of the block and divides it from the host's items, unless a
  // separator is already there.
  if (p > 0) {
    UINT st = GetMenuState(pop, static_cast<UINT>(p - 1), MF_BYPOSITION);
    if (st != static_cast<UINT>(-1) && !(st & MF_SEPARATOR)) insert(MF_SEPARATOR, 0, nullptr);
  }
  rec->last_id = last;
}
}  // namespace

BOOL SupportStart(HINSTANCE instance) {
  g_support_instance = instance;
  // The two parts are joined as they are, so one of them must supply the backslash between them.
  std::snprintf(g_support_sup_path, sizeof g_support_sup_path, "%s%s", ProgramDirectory().c_str(), Res(1017).c_str());
  return TRUE;
}

// Returns 0 on failure. A non-zero handle does not prove that entries were added, since
// build_entries can stop early without reporting it.
QV_CAPI ULONG_PTR QVSUPPATTACH(HWND host, WORD first_id, LPCSTR app_name, DWORD flags, WORD host_data) {
  if (!app_name) app_name = "";
  if (!support_enabled(app_name) || !IsWindow(host)) return 0;
  if ((flags & QVSUPP_HELPMENU) && (flags & QVSUPP_SYSMENU)) return 0;
  HMENU menu = (flags & QVSUPP_SYSMENU) ? GetSystemMenu(host, FALSE) : GetMenu(host);
  if (!menu) return 0;
  // The block is movable, so the returned value is a handle, not a pointer, and must be locked
  // before each use.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(AttachRecord));
  if (!h) return 0;
  AttachRecord* rec = static_cast<AttachRecord*>(GlobalLock(h));
  if (!rec) {
    GlobalFree(h);
    return 0;
  }
  std::snprintf(rec->app_name, 255, "%s", app_name);
  rec->first_id = first_id;
  rec->flags = flags;
  rec->host = host;
  rec->host_data = host_data;
  build_entries(rec, menu);
  GlobalUnlock(h);
  return reinterpret_cast<ULONG_PTR>(h);
}

QV_CAPI ULONG_PTR QVSUPPSKVANEATTACH(HWND host, WORD first_id, LPCSTR app_name, DWORD flags, WORD host_data) {
  return QVSUPPATTACH(host, first_id, app_name, flags, host_data);
}

QV_CAPI void QVSUPPDETACH(ULONG_PTR handle) {
  if (!handle) return;
  HGLOBAL h = reinterpret_cast<HGLOBAL>(handle);
  AttachRecord* rec = static_cast<AttachRecord*>(GlobalLock(h));
  if (!rec) return;
  if (rec->library) {
    typedef WORD (*Unreg)(HWND);
    // The session is unregistered before FreeLibrary because the function called lives in that
    // library.
    if (Unreg f = reinterpret_cast<Unreg>(reinterpret_cast<void (*)()>(GetProcAddress(rec->library, "QVSuppUnRegister")))) f(rec->session);
    FreeLibrary(rec->library);
  }
  GlobalUnlock(h);
  GlobalFree(h);
}

QV_CAPI void QVSUPPSKVANEDETACH(ULONG_PTR handle) { QVSUPPDETACH(handle); }

// Returns 4 without a usable record and 0 for an ID outside the range. With first_id 500, command
// 503 is offset 3.
QV_CAPI DWORD QVSUPPONCOMMANDRANGE(ULONG_PTR handle, WORD command_id, LPCSTR text) {
  HGLOBAL h = reinterpret_cast<HGLOBAL>(handle);
  AttachRecord* rec = handle ? static_cast<AttachRecord*>(GlobalLock(h)) : nullptr;
  if (!rec) return 4;
  DWORD result = 0;
  int offset = static_cast<int>(command_id) - rec->first_id;
  if (offset >= 0 && offset <= 6) {
    if (!rec->library) {
      WORD err = 0;
      HINSTANCE lib = QVLOADSUITELIBRARY(QVCOMMON_LIB_SUPPORT, 0, 1, &err);
      if (!lib) {
        char self[260] = "", dir[260] = "";
        GetModuleFileName(g_support_instance, self, sizeof self);
        QV_GETFILEPATH(self, dir);
        std::string file = std::string(dir) + "\\qvsupp.dll";
        lib = LoadLibrary(file.c_str());
      }
      // Values below 32 are old-style load error codes, not handles. Storing null for them makes
      // the next command try the load again.
      rec->library = reinterpret_cast<uintptr_t>(lib) < 32 ? nullptr : lib;
    }
    if (!rec->library) {
      MessageBox(rec->host, "Can't load QVSupp.DLL", nullptr, MB_OK);
    } else if (offset <= 1) {
      typedef HWND (*Begin)(WORD, HWND, LPCSTR, LPCSTR, WORD, DWORD, DWORD*);
      if (Begin f = reinterpret_cast<Begin>(reinterpret_cast<void (*)()>(GetProcAddress(rec->library, "QVSuppHLBegin")))) {
        DWORD r = 0;
        // The window is kept so that QVSUPPDETACH can unregister it.
        rec->session = f(rec->host_data, rec->host, rec->app_name, text, rec->first_id, rec->flags, &r);
        result = static_cast<DWORD>(reinterpret_cast<uintptr_t>(rec->session) != 0);
      }
    } else if (offset == 3 && (rec->flags & QVSUPP_ORDER)) {
      result = BROWSEURLWITHDEFAULTBROWSERORDRIFTGLASS(rec->host, Res(1020).c_str());
    } else {
      typedef DWORD (*NoArg)();
      typedef DWORD (*AppArg)(LPCSTR);
      // Indexed by offset; 0 and 1 are empty because the wizard branch has already taken them.
      // Offsets 5 and 6 are pages of one application, so only those calls receive its name.
      static const char* const names[7] = {nullptr, nullptr, "QVSuppWebAboutVELT", "QVSuppWebRegister",
                                           "QVSuppWebTechSupp", "QVSuppWebAppFAQ", "QVSuppWebOnLineDoc"};
      FARPROC f = GetProcAddress(rec->library, names[offset]);
      if (f) result = offset >= 5 ? reinterpret_cast<AppArg>(reinterpret_cast<void (*)()>(f))(rec->app_name) : reinterpret_cast<NoArg>(reinterpret_cast<void (*)()>(f))();
    }
  }
  GlobalUnlock(h);
  return result;
}

QV_CAPI WORD GET_QVSUPP_PRIVATE_VERSION(void) { return 100; }
QV_CAPI int QVSUPH_WEP(WORD) { return 1; }
