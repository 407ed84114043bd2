// The QVCONTACTS module: start-up (the address-check hook, the dialog class), exit, the
// current user and ENHANCEDADDRVALIDATION, which runs one address through the site hook.
#include "dialog_state.h"

#include <mailinfo.h>
#include <qvcore.h>

#include <platform/module.h>
#include <platform/paths.h>
#include <win/dialogs.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/paint.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// At load time the registrar hands the system a table of exports, dialogs and strings, and the
// start-up binds the site's address check and registers the dialog class. The check is a function
// in a separate library named in the mail configuration; its pointer is shared by the whole
// module. ENHANCEDADDRVALIDATION passes an address to it in a global memory block and returns that
// block. If binding fails, loading still goes on and validation answers null. The exit routine
// frees the hook library and unregisters the class.
BOOL contacts_lib_main(HINSTANCE instance, WORD, WORD, LPSTR);
int contacts_wep(int);

// The export name is the stringised argument, so this works only for functions spelled without a
// qualifier. Functions inside a namespace need the second macro or a hand-written entry, or the
// name would carry the namespace with it.
#define QV_ENTRY(fn) {0, #fn, reinterpret_cast<void*>(&fn)}
#define QV_DLG_ENTRY(fn) {0, #fn, reinterpret_cast<void*>(&qvcontacts::dlg::fn)}
const platform::ExportEntry kExports[] = {
    QV_ENTRY(WEP),
    QV_ENTRY(SETLOGINUSER),
    QV_ENTRY(ENHANCEDADDRVALIDATION),
    QV_ENTRY(GETADDRBOOKLIST),
    QV_ENTRY(GETNAMEBYBOOK),
    QV_ENTRY(GETGROUPBYBOOK),
    QV_ENTRY(GETNAMEBYGROUPANDBOOK),
    QV_ENTRY(MERGEADDRBOOK),
    QV_ENTRY(SAVEADDRESS),
    QV_ENTRY(ABSENDADDNAME),
    QV_ENTRY(ADDRBOOKDLG),
    QV_ENTRY(TOLISTDLG),
    {0, "RECPDLGPROC", reinterpret_cast<void*>(&qvcontacts::RECPDLGPROC)},
    {0, "SAVEADDRESSDLGPROC", reinterpret_cast<void*>(&qvcontacts::SAVEADDRESSDLGPROC)},
    {18, "TOLISTDLGEX", reinterpret_cast<void*>(&TOLISTDLGEX)},
    {19, "TOLISTEXDLGPROC", reinterpret_cast<void*>(&TOLISTEXDLGPROC)},
    {25, "OUTLOGPROC", reinterpret_cast<void*>(&OUTLOGPROC)},
    QV_DLG_ENTRY(MEMBERDLGPROC),
    QV_DLG_ENTRY(ACCESS_DLGPROC),
    QV_DLG_ENTRY(RENAMEDLGPROC),
    QV_DLG_ENTRY(COPYTODLGPROC),
    QV_DLG_ENTRY(ADDADDRESSBOOKDLGPROC),
    QV_DLG_ENTRY(ADDNEWADDRBOOKDLGPROC),
    QV_DLG_ENTRY(ADDLOCALADDRBOOKDLGPROC),
    QV_DLG_ENTRY(ADDREMOTEADDRBOOKDLGPROC),
    QV_DLG_ENTRY(ADDPROFSADDRBOOKDLGPROC),
    QV_DLG_ENTRY(ORVIASETUPDLGPROC),
    QV_DLG_ENTRY(ORVIAADDDLGPROC),
};
#undef QV_DLG_ENTRY
#undef QV_ENTRY

// Some of these texts are setting names, not messages: the AddressCheck and AddressBook entries
// are passed to the profile calls, so rewording one changes which setting is read. Where a text
// holds two "%s", their order must match the argument order of format_string, as in "Cannot save",
// where the name comes before the book.
const platform::StringEntry kStrings[] = {
    {IDS_CLASSNAME, "ADDRBOOKClass"},
    {IDS_CAPTION, "Address Book"},
    {291, "&Add Name"},
    {293, "&Rename..."},
    {5311, "Another window has the address book open.  Close that address book and reopen from this window."},
    {5317, "Address Books: %d"},
    {5318, "Names: %d"},
    {193, "To:"},
    {194, "Cc:"},
    {195, "Bcc:"},
    {5182, "Fax:"},
    {IDS_SECTION_ADDRESSBOOK, "AddressBook"},
    {IDS_KEY_DEBUG, "debug"},
    {IDS_SECTION_ADDRESSCHECK, "AddressCheck"},
    {IDS_KEY_CHECKDLL, "AddressCheckDll"},
    {IDS_KEY_CHECKFUNC, "AddressCheckFunc"},
    {IDS_KEY_VOSSIKDEBUG, "VossikDebug"},
    {IDS_CANNOT_SAVE, "Cannot save \"%s\" to address book \"%s\"!"},
    {IDS_INVALID_ADDRESS, "Invalid address format: %s"},
    {IDS_DELETE_FILE, "Do you want to delete file \"%s\"?"},
    {IDS_DELETE_FAILED, "File delete failed!"},
    {107, "Mail"},
    {156, "Cannot add anymore addresses!"},
    {189, "Error"},
    {450, "Rename"},
    {451, "Rename to:"},
    {5303, "Please enter a name for the address book!"},
    {5304, "Please select a file for the address book!"},
    {5305, "Address name \"%s\" already exists, please use a different name!"},
    {5306, "File \"%s\" is already used by another address book, please select a different file!"},
    {5307, "File \"%s\" does not exist, do you want to create this file?"},
    {5308, ".orv"},
    {5314, "Cannot copy address to itself!"},
    {5319, "Cannot add \"%s\" to address book \"%s\"!"},
    {5320, "Cannot create file \"%s\"; verify all directories exist."},
    {5321, "Please select one or more names first to copy!"},
    {5322, "Cannot rename from \"%s\" to \"%s\"!"},
    {5323, "Do you want to delete address book \"%s\"?"},
    {5324, "Delete selected recipients?"},
    {5325, "Do you want to delete selected names ?"},
    {5326, "Do you want to delete \"%s\" from selected groups ?"},
    {5327, "Please enter name in name field!"},
    {5330, "Please enter email address!"},
    {5331, "Add name \"%s\" to orvia address book failed!"},
    {5332, "Modify \"%s\" in orvia address book failed!"},
    {5333, "No names are selected for sending!"},
    {5335, "Please enter host name!"},
    {5336, "Directory server on host \"%s\" not responding; verify address book properties: host, protocol, and port."},
    {5345, "Corvell remote execution failed!"},
    {5346, "No match found for string %s!"},
    {5347, "Illegal path \"%s\"!"},
    {5348, "If you want to create a orvia file, you must start ORVIA first and create the file within ORVIA!"},
    {5349, "Can't delete!\r\nYou must have at least one address book!"},
    {5350, "Due to system limitations, only partial names are displayed!\r\n We suggest go to Property dialog, change \"Download all Address\" to \"Search for Address\"!"},
    {5351, "Too many matches, try being more specific."},
    {5352, "ODS server error: %s"},
    {5353, "An unexpected server error occurred!"},
    {5402, "A book name cannot hold a comma: \"%s\"!"},
    {5403, "A host name cannot hold a comma or a colon: \"%s\"!"},
    {5404, "The address is too long for the recipients list: %s"},
    {5405, "The recipients list cannot take more addresses!"},
};

// The module record keeps bare pointers into the resource vector and the static tables, so they
// must stay in place and unchanged in size for as long as the module is registered.
platform::ModuleInfo make_module() {
  const auto& res = qvcontacts::contact_resources();
  return {"QVCONTACTS", &contacts_lib_main, &contacts_wep, nullptr, kExports, QV_ARRAY_LEN(kExports),
          res.data(), res.size(), kStrings, QV_ARRAY_LEN(kStrings)};
}

// Must stay above the registrar: objects in one source file are constructed in order of
// definition, and the registrar's constructor already uses this record.
const platform::ModuleInfo kModule = make_module();

platform::ModuleRegistrar g_registrar(&kModule);

// Library-wide data, one copy for every task.
char g_user[64] = "";
// The instance, kept by the start-up (which runs before the registrar has kept it).
HINSTANCE g_instance = nullptr;
// Stays null until a library has really been loaded; it can be set while g_hook is null, when the
// library loads but lacks the named function.
HINSTANCE g_hook_library = nullptr;
// The hook receives the block's handle, not a text pointer, and returns nothing; its result is
// whatever it leaves in the block.
typedef void (*CheckAddrProc)(HWND, HGLOBAL);
CheckAddrProc g_hook = nullptr;
// Plain data: the start-up runs while the registrar above is being constructed.
char g_class_name[48] = "";

BOOL contacts_lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  // Has to come first: bind_hook and load_string both reach the string table through
  // module_handle(), which needs this value during start-up.
  g_instance = instance;
  qvcontacts::bind_hook();
  // Copied into a static buffer because contacts_wep needs the same name again to unregister the
  // class; the name is cut to 47 characters and a terminator.
  lstrcpyn(g_class_name, qvcontacts::load_string(IDS_CLASSNAME).c_str(), sizeof g_class_name);
  WNDCLASS wc{};
  wc.style = 0;
  // The class is meant for dialog templates, so the dialog manager's own procedure serves it and
  // the extra bytes must begin with DLGWINDOWEXTRA.
  wc.lpfnWndProc = &DefDlgProc;
  wc.cbClsExtra = 0;
  // The last extra slot holds the handle of the dialog's state block (pointer-sized here).
  wc.cbWndExtra = DLGWINDOWEXTRA + static_cast<int>(sizeof(LONG_PTR));
  wc.hInstance = instance;  // the registrar has not kept it yet while this runs
  wc.hIcon = LoadIcon(instance, "ADDRBOOKICON");
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // A system colour used as a class brush is given as its index plus one, so that index 0 is not
  // taken for a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = g_class_name;
  return RegisterClass(&wc) != 0;
}

int contacts_wep(int) {
  qvcontacts::unbind_hook();
  UnregisterClass(g_class_name, g_registrar.instance());
  return 1;
}

// The folder holding this library: the installation's own library folder.
std::string own_folder() {
  // Looks up which loaded file contains this very function, which gives the library's path rather
  // than the program's. An empty result makes hook_file refuse bare names.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&own_folder), &info) == 0 || !info.dli_fname) return {};
  return std::filesystem::path(info.dli_fname).parent_path().string();
}

// Accepts "C:\dir" and "\\server" but not "C:gate.dll" or "\dir", which depend on a current
// directory or drive. The cast keeps isalpha defined for bytes above 127.
bool is_absolute_dos(const std::string& s) {
  return (s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' &&
          (s[2] == '\\' || s[2] == '/')) ||
         (s.size() >= 2 && s[0] == '\\' && s[1] == '\\');
}

// The host file the hook name stands for: an absolute path (DOS or host) as it is, a bare
// name only from the library's own folder. Anything else (a relative path, a name that would
// be searched along QV_MODULE_PATH or the current directory) binds nothing.
std::string hook_file(const std::string& name) {
  if (name.empty()) return {};
  if (name[0] == '/') return name;
  if (is_absolute_dos(name)) return platform::dos_to_host(name.c_str());
  // Runs after the absolute forms have been taken, so a separator or colon left here means a
  // relative path such as "sub\gate.dll" or "C:gate.dll".
  if (name.find_first_of("\\/:") != std::string::npos) return {};
  std::string stem = name;
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // "ADDRGATE.DLL" is lowered to "addrgate.dll", cut from 12 to 8 characters, and ends as
  // "libaddrgate.so" in the library's folder. A name that is only ".dll" is not cut, so the stem
  // never becomes empty.
  if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".dll") == 0) stem.resize(stem.size() - 4);
  std::string folder = own_folder();
  if (folder.empty()) return {};
  return folder + "/lib" + stem + ".so";
}

}  // namespace

namespace qvcontacts {

// The registrar's instance is only the fallback, since it is not yet set while the start-up runs.
HINSTANCE module_handle() { return g_instance ? g_instance : g_registrar.instance(); }

// An unknown id yields an empty string, which bind_hook tests for; texts are limited to 511
// characters.
std::string load_string(UINT id) {
  char text[512] = "";
  LoadString(module_handle(), id, text, sizeof text);
  return text;
}

// The first "%s" takes `a` and every later one takes `b`. Inserted text is not scanned again, so a
// "%s" inside an address stays as typed, and other sequences such as "%d" are copied unchanged.
std::string format_string(UINT id, const std::string& a, const std::string& b) {
  std::string f = load_string(id);
  std::string out;
  int n = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 's') {
      out += n++ == 0 ? a : b;
      ++i;
    } else {
      out += f[i];
    }
  }
  return out;
}

std::string mail_settings_file() {
  char buf[260] = "";
  GetProfileString("tcpip", "Mail", "", buf, sizeof buf);
  return buf;
}

// Gives 0 when the setting is absent. Any other value turns on the messages of bind_hook, while
// only 2 makes validation trace the addresses themselves.
int vossik_debug() {
  std::string file = mail_settings_file();
  return GetPrivateProfileInt(load_string(IDS_SECTION_ADDRESSBOOK).c_str(),
                              load_string(IDS_KEY_VOSSIKDEBUG).c_str(), 0, file.c_str());
}

void trace(const std::string& text) { OutputDebugString(text.c_str()); }

std::string mail_cfg_file() {
  char path[260] = "";
  QVCfgGetName("mail.exe", "MAIL", "MAIL.CFG", path, sizeof path);
  return path;
}

// Each failure returns with g_hook still null, which validation reports as no result. The debug
// level comes from the mail settings file, but the library and function names come from MAIL.CFG.
void bind_hook() {
  int debug = vossik_debug();
  std::string cfg = mail_cfg_file();
  std::string section = load_string(IDS_SECTION_ADDRESSCHECK);
  std::string key_dll = load_string(IDS_KEY_CHECKDLL);
  std::string key_func = load_string(IDS_KEY_CHECKFUNC);
  if (section.empty() || key_dll.empty() || key_func.empty()) {
    if (debug) trace("LoadString Failed!\n");
    return;
  }
  char dll[260] = "";
  char func[256] = "";
  // The defaults apply when the entries are missing, so a site can supply a hook just by placing
  // the default library in this library's folder.
  GetPrivateProfileString(section.c_str(), key_dll.c_str(), "addrgate.dll", dll, sizeof dll, cfg.c_str());
  GetPrivateProfileString(section.c_str(), key_func.c_str(), "CheckAddr", func, sizeof func, cfg.c_str());
  std::string file = hook_file(dll);
  // Keeps a missing library from raising a system message box during start-up; the former mode is
  // put back right after the load.
  UINT old_mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  // A refused name or absent file is turned into the loader's own "not found" code, so the single
  // test below covers it together with real load failures.
  HINSTANCE lib = file.empty() || !std::filesystem::exists(file) ? reinterpret_cast<HINSTANCE>(LOADLIB_FILE_NOT_FOUND)
                                                                 : LoadLibrary(file.c_str());
  SetErrorMode(old_mode);
  // LoadLibrary reports failure as a value from 0 to 32, so comparing with null alone would miss
  // errors.
  if (reinterpret_cast<uintptr_t>(lib) <= 32) {
    if (debug) {
      trace(std::string("LoadLibrary-\"") + dll + "\" Failed!\n");
      trace("Error Code=" + std::to_string(reinterpret_cast<uintptr_t>(lib)) + "\n");
    }
    return;
  }
  // Stored before the function lookup, so that unbind_hook can free the library even when the
  // function is not found.
  g_hook_library = lib;
  FARPROC proc = GetProcAddress(lib, func);
  if (!proc) {
    if (debug) trace(std::string("GetProcAddress-\"") + func + "\" Failed!\n");
    return;
  }
  // The cast checks nothing: the function named in the configuration must really have the
  // CheckAddrProc signature.
  g_hook = reinterpret_cast<CheckAddrProc>(reinterpret_cast<void*>(proc));
  if (debug) trace(std::string("Address check hook bound from \"") + dll + "\"\n");
}

// The pointer is cleared before the library is freed, so it never refers to unloaded code. Both
// values end as null, which makes a second call harmless.
void unbind_hook() {
  g_hook = nullptr;
  if (reinterpret_cast<uintptr_t>(g_hook_library) > 32) FreeLibrary(g_hook_library);
  g_hook_library = nullptr;
}

bool hook_bound() { return g_hook != nullptr; }

std::string current_user() { return g_user; }

void set_current_user(const std::string& user) {
  // strncpy adds no terminator when the name has 63 characters or more, hence the explicit one
  // below; longer names are cut.
  std::strncpy(g_user, user.c_str(), 63);
  g_user[63] = '\0';
}

// An empty result stands both for no user and for a failed lookup, where the call returns
// something other than 0.
std::string user_config_file(const std::string& user) {
  if (user.empty()) return {};
  char buf[260] = "";
  if (QVMGETUSERCFGFILE(user.c_str(), buf, sizeof buf) != 0) return {};
  return buf;
}

namespace testing {
void rebind_hook() {
  unbind_hook();
  bind_hook();
}
}  // namespace testing

}  // namespace qvcontacts

// The exit work (the hook library freed, the class unregistered) runs as the module's exit
// routine at the last free; the exported entry only answers, as both libraries export one.
QV_CAPI int WEP(int) { return 1; }

QV_CAPI void SETLOGINUSER(LPCSTR user) {
  // A null name leaves the current user as it was, while an empty one clears it.
  if (user) qvcontacts::set_current_user(user);
}

// Works on a copy, so the caller's text is not changed. On success the block is handed over
// unlocked and is not freed here. Null means there was nothing to check, no hook is bound, or a
// memory step failed; it does not mean the address was rejected.
QV_CAPI HGLOBAL ENHANCEDADDRVALIDATION(HWND hwnd, LPCSTR address, WORD length) {
  using qvcontacts::trace;
  bool detail = qvcontacts::vossik_debug() == 2;
  if (!address || length < 1) return nullptr;
  if (!g_hook) {
    trace("Invalid function pointer for Vossik address validation\n");
    return nullptr;
  }
  DWORD size = static_cast<DWORD>(length) + 1;
  // Sized from `length`, not from the text, and zero-filled: "joe" with length 80 gives 81 bytes,
  // 3 copied and 78 zero, which leaves the hook room to write a longer address.
  HGLOBAL block = GlobalAlloc(GHND, size);
  if (!block) {
    trace("GlobalAlloc(GHND, " + std::to_string(size) + ") Failed\n");
    return nullptr;
  }
  char* text = static_cast<char*>(GlobalLock(block));
  if (!text) {
    trace("GlobalLock Failed\n");
    GlobalFree(block);
    return nullptr;
  }
  // `length` is an upper limit: the copy stops at an earlier terminator, and an address without
  // one is not read past `length` bytes.
  size_t n = strnlen(address, length);
  std::memcpy(text, address, n);
  text[n] = '\0';
  // The hook is given only the handle, so this lock is released before the call, and `text` must
  // not be used afterwards.
  GlobalUnlock(block);
  if (detail) trace(std::string("Address before validation-\"") + std::string(address, n) + "\"\n");
  g_hook(hwnd, block);
  if (detail) {
    char* after = static_cast<char*>(GlobalLock(block));
    if (!after) {
      trace("Invalid handle after address validation\n");
      return nullptr;
    }
    trace(std::string("Address after validation-\"") + after + "\"\n");
    GlobalUnlock(block);
  }
  return block;
}
