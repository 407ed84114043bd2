// The mail glue shared by the launcher and the URL library: library bindings by file name,
// the mail-information and header wrappers, the message block for the mail program, and the
// search for the mail program's main window.
#include <skv_mailglue.h>

#include <qvcommon.h>
#include <qvhelpers.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <strings.h>

namespace {
// Calls into two libraries through entries looked up by name at each call, and finds another
// program's window, starting the mail program if it has to. A wrapper given no binding, an
// unloaded library or a library without the entry returns zero, FALSE or null. The instance and
// the starter are shared by all callers and are set beforehand; without a starter, FindMailWindow
// can only find a window that is already open. The mail program's start-up is followed through its
// window and two global atoms, with messages pumped meanwhile.
HINSTANCE g_instance = nullptr;
MailGlueProgramStarter g_starter = nullptr;

bool mail_window_exists() { return FindWindow("MAILClass", nullptr) != nullptr; }
}  // namespace

void SetMailGlueInstance(HINSTANCE instance) { g_instance = instance; }
void SetMailGlueProgramStarter(MailGlueProgramStarter starter) { g_starter = starter; }

CLibraryBinding::CLibraryBinding(LPCSTR file_name) {
  WORD status = 0;
  handle_ = QVLOADLIBRARY(file_name, 1, &status);
}
CLibraryBinding::~CLibraryBinding() {
  if (handle_) FreeLibrary(handle_);
}
// The returned pointer is good only while the library stays loaded, so callers must not keep it
// beyond the life of the binding.
FARPROC CLibraryBinding::GetEntry(LPCSTR name) const { return handle_ ? GetProcAddress(handle_, name) : nullptr; }

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, so no library is loaded then.
void* CMailInfoBinding::operator new(size_t size) noexcept { return QV_MALLOC(static_cast<LONG>(size)); }
void CMailInfoBinding::operator delete(void* p) noexcept { QV_FREE(p); }

WORD QVMGetActiveLoginUser(LPSTR buffer, WORD size, CMailInfoBinding* b) {
  typedef WORD (*Fn)(LPSTR, WORD);
  Fn f = b ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(b->GetEntry("QVMGetActiveLoginUser"))) : nullptr;
  return f ? f(buffer, size) : 0;
}

WORD QVMGetLoginUser(LPSTR buffer, WORD size, WORD mode, CMailInfoBinding* b) {
  typedef WORD (*Fn)(HWND, HINSTANCE, WORD, LPCSTR, LPSTR, WORD);
  Fn f = b ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(b->GetEntry("QVMGetLoginUser"))) : nullptr;
  return f ? f(nullptr, g_instance, mode, nullptr, buffer, size) : 0;
}

BOOL QVMGetUserFromField(LPCSTR user, LPSTR buffer, WORD size, CMailInfoBinding* b) {
  typedef WORD (*Fn)(LPCSTR, LPSTR, WORD);
  Fn f = b ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(b->GetEntry("QVMGetUserFromField"))) : nullptr;
  // The library answers 0 for success, which is turned into TRUE here; a missing entry gives FALSE
  // and so cannot pass for that 0.
  return f ? f(user, buffer, size) == 0 : FALSE;
}

void* NewMessageForMail(LPCSTR to, LPCSTR from, LPCSTR third, LPCSTR subject, LPCSTR body, LPCSTR login_user,
                        CHeadersBinding* b) {
  typedef void* (*NewFn)(const char*, const char*, const char*, const char*, const char*, const char*);
  typedef BOOL (*IdFn)(void*, const char*, const char*);
  NewFn make = b ? reinterpret_cast<NewFn>(reinterpret_cast<void (*)()>(b->GetEntry("QVNewMessage"))) : nullptr;
  IdFn add_id = b ? reinterpret_cast<IdFn>(reinterpret_cast<void (*)()>(b->GetEntry("QVAddMessageId"))) : nullptr;
  // Both entries are checked before anything is built, so a library lacking the second one leaves
  // no half-made message behind.
  if (!make || !add_id) return nullptr;
  void* msg = make(to, from, third, subject, body, nullptr);
  if (!msg) return nullptr;
  add_id(msg, "Skyvane", login_user);
  return msg;
}

void PumpOneMessage() {
  MSG m;
  if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

namespace {
// Waits, pumping, until ready() holds or the bound passes; a timer wakes the wait so that a
// manual clock moves it on too.
template <typename Ready>
bool wait_pumping(Ready ready) {
  DWORD start = GetTickCount();
  UINT timer = SetTimer(nullptr, 0, 100, nullptr);
  bool ok = true;
  while (!ready()) {
    // The unsigned difference stays right when the tick count wraps: a start of 0xFFFFFF00 and a
    // present value of 0x00000100 give 0x200, or 512 ms.
    if (GetTickCount() - start >= MAILGLUE_WAIT_MS) {
      ok = false;
      break;
    }
    MSG m;
    if (!GetMessage(&m, nullptr, 0, 0)) {
      // GetMessage has already taken the quit message off the queue, so it is posted again for the
      // outer loop to see, with its exit code kept.
      PostQuitMessage(static_cast<int>(m.wParam));
      ok = false;
      break;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  if (timer) KillTimer(nullptr, timer);
  return ok && ready();
}
}  // namespace

HWND FindMailWindow() {
  if (!mail_window_exists()) {
    // Without a window, a ready atom is left from an earlier run and would end the later wait for
    // readiness at once. Global atoms are reference counted and each delete drops one count, hence
    // the loop. The window is tested again each time because the program may come up meanwhile.
    while (GlobalFindAtom("Parhelion Mail is ready") && !mail_window_exists()) {
      ATOM a = GlobalFindAtom("Parhelion Mail is ready");
      if (a && !mail_window_exists()) GlobalDeleteAtom(a);
    }
  }
  if (!mail_window_exists()) {
    if (!g_starter || g_starter("MAIL.EXE", "") != 0) return nullptr;
    if (!wait_pumping(mail_window_exists)) return nullptr;
    // The window can exist before the program is ready, and this atom marks that stage. The second
    // wait starts a time bound of its own.
    if (GlobalFindAtom("Parhelion Mail initializing")) {
      if (!wait_pumping([] { return GlobalFindAtom("Parhelion Mail is ready") != 0; })) return nullptr;
    }
  }
  return FindWindow("MAILClass", nullptr);
}

// Separators are tried in turn: C:\APPS\MAIL.EXE loses its extension, then everything up to the
// last backslash, giving MAIL. The colon counts only without a backslash, as in C:MAIL.EXE. The
// caller's buffer must have room for the whole path and its terminator.
BOOL ProgramBaseName(char* out, LPCSTR path) {
  if (!path || !*path) {
    if (out) out[0] = 0;
    return FALSE;
  }
  std::string p = path;
  size_t dot = p.rfind('.');
  if (dot != std::string::npos) p = p.substr(0, dot);
  size_t cut = p.rfind('\\');
  if (cut == std::string::npos) cut = p.rfind(':');
  if (cut == std::string::npos) cut = p.rfind('/');
  if (cut != std::string::npos) p = p.substr(cut + 1);
  std::strcpy(out, p.c_str());
  return TRUE;
}

BOOL FindProgramWindow(LPCSTR program, HWND* window) {
  char base[260];
  *window = nullptr;
  if (!program || std::strlen(program) >= sizeof base || !ProgramBaseName(base, program)) return FALSE;
  for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    // The instance is pointer-sized here, so it is read as a long, not as the old word.
    HINSTANCE inst = reinterpret_cast<HINSTANCE>(GetWindowLongPtr(w, GWL_HINSTANCE));
    if (!inst) continue;
    char file[256] = "";
    GetModuleFileName(inst, file, sizeof file);
    char name[260];
    if (!ProgramBaseName(name, file)) continue;
    if (strcasecmp(name, base) == 0) {
      *window = w;
      // A match is recorded at once, but the search stops early only at an unowned top-level
      // window with a menu. If there is none, the last match in window order remains the answer.
      if (!GetParent(w) && !GetWindow(w, GW_OWNER) && GetMenu(w)) break;
    }
  }
  return *window != nullptr;
}
