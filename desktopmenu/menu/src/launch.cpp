// Starting the suite's programs from the program directory (bringing a running copy forward,
// reporting failures), building command lines in which every value is exactly one argument,
// and opening URLs through the URL library, a running Driftglass or a new one.
#include "skv_internal.h"

#include <skv_mailglue.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <strings.h>

namespace {
HINSTANCE g_urlkit = nullptr;
bool g_urlkit_tried = false;
// The URLs posted to a running Driftglass. The browser reads the text after the post arrives,
// so the recent ones are kept (not one string that the next post overwrites).
std::deque<CStr>* g_posted = nullptr;
constexpr size_t kPostedKept = 32;

const SkvProgram kPrograms[] = {
    {"ftp", "QVFTP.EXE", "QVFTP", "QVFTP.CFG"},
    {"terminal", "QVTERM.EXE", "QVTERM", "QVTERM.CFG"},
    {"tn3270", "QV3270.EXE", "QV3270", "QV3270.CFG"},
    {"tn5250", "QV5250.EXE", "QV5250", "QV5250.CFG"},
    {"talk", "QVTALK.EXE", "QVTALK", "QVTALK.CFG"},
    {"gopher", "QVGOPHER.EXE", "QVGOPHER", "QVGOPHER.CFG"},
    {"archie", "QVARCHIE.EXE", "QVARCHIE", "QVARCHIE.CFG"},
    {"ftpserver", "QVFTPD.EXE", "QVFTPD", "QVFTPD.CFG"},
    {"webserver", "QVHTTPD.EXE", "QVHTTPD", "QVHTTPD.CFG"},
    {"dirserver", "QVDS.EXE", "QVDS", "QVDS.CFG"},
    {"modemserver", "QVMODEMD.EXE", "QVMODEMD", "QVMODEMD.CFG"},
    {"nfsserver", "QVNFSD.EXE", "QVNFSD", "QVNFSD.CFG"},
    {"outbox", "OUTBOX.EXE", "OUTBOX", "OUTBOX.CFG"},
    {"browser", "DRIFTGLASS.EXE", "Driftglass", "DRIFTGLASS.CFG"},
    {"news", "LARCHNEWS.EXE", "LARCHNEWS", "QVNEWS.CFG"},
    {"conference", "OSTRELLE.EXE", "OSTRELLE", "VELTRANE.IAB"},
    {"mail", "MAIL.EXE", "MAIL", "MAIL.CFG"},
};
}  // namespace

const SkvProgram& SkvProgramFor(const char* key) {
  for (const SkvProgram& p : kPrograms)
    if (std::strcmp(p.key, key) == 0) return p;
  return kPrograms[0];
}

bool BuildArguments(const std::string& option, const std::string& value, std::string* out, bool always_quote) {
  std::string args = option;
  if (!QuoteArgument(value, &args, always_quote)) {
    std::string text = "The text \"" + value + "\" cannot be passed to a program: it holds a double quote or a control character.";
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 32) c = '?';
    MessageBox(SkvLastHost(), text.c_str(), "Skyvane !", MB_ICONERROR | MB_OK);
    return false;
  }
  *out = args;
  return true;
}

WORD LaunchProgram(LPCSTR program, LPCSTR arguments, WORD, BOOL offer_help) {
  std::string dir = ProgramDirectory();
  std::string cmd;
  std::string prog_path = dir + (program ? program : "");
  // The program part keeps its own arguments ("TAMBREL.EXE 2"); a directory with blanks is
  // quoted so the command line still names the program as one word.
  std::string prog = program ? program : "";
  size_t blank = prog.find(' ');
  std::string file = blank == std::string::npos ? prog : prog.substr(0, blank);
  std::string own = blank == std::string::npos ? "" : prog.substr(blank);
  std::string full = dir + file;
  if (full.find(' ') != std::string::npos) cmd = "\"" + full + "\"";
  else cmd = full;
  cmd += own;
  // The blank between program and arguments only when there are arguments, so the program
  // receives exactly what was meant.
  if (arguments && *arguments) {
    cmd += " ";
    cmd += arguments;
  }
  UINT code = WinExec(cmd.c_str(), SW_SHOW);
  if (code > 32) return 0;
  HWND window = nullptr;
  if (code == 16 && FindProgramWindow(program, &window)) {
    EnableWindow(window, TRUE);
    BringWindowToTop(window);
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    // The library's instance says "brought forward"; as a word it must stay above 32.
    uintptr_t instance = reinterpret_cast<uintptr_t>(SkvInstance()) & 0xFFFF;
    return static_cast<WORD>(instance > 32 ? instance : 33);
  }
  if (code == 2) {
    std::string name = prog;
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".EXE") == 0) name.resize(name.size() - 4);
    std::string format = Res(7) + Res(8) + Res(9);
    std::string message;
    size_t at = format.find("%s");
    message = at == std::string::npos ? format : format.substr(0, at) + name + format.substr(at + 2);
    SkvLastHost();  // forgets a host window that is gone
    if (offer_help) {
      if (ShowMissingProgramDialog(message.c_str(), Res(6).c_str(), "")) {
        CLauncherMenu* tmp = new CLauncherMenu(nullptr, 0, nullptr, 2222, 3333);
        if (tmp) {
          if (CAppItem* browser = NewBrowserItem(tmp, nullptr)) {
            tmp->AddItem(browser);
            browser->RunWithText(Res(1021).c_str());
          }
          delete tmp;
        }
      }
    }
    return 2;
  }
  // Codes 22 to 32 would select other texts of the table; they get a plain text of their own.
  std::string text = code <= 21 ? Res(1028 + code) : std::string("The application could not be started");
  MessageBox(SkvLastHost(), text.c_str(), Res(1050).c_str(), MB_ICONERROR);
  // WinExec's 0 (out of memory) must not read as "started" to the callers.
  return static_cast<WORD>(code == 0 ? 8 : code);
}

// ---- the URL library ----
BOOL LoadUrlLibrary(HINSTANCE* handle) {
  if (!*handle && !g_urlkit_tried) {
    g_urlkit_tried = true;
    HINSTANCE h = LoadLibrary("QVURLKIT.DLL");
    *handle = reinterpret_cast<uintptr_t>(h) > 32 ? h : nullptr;
  }
  return *handle != nullptr;
}

namespace {
FARPROC url_entry(const char* name) {
  if (!LoadUrlLibrary(&g_urlkit)) return nullptr;
  return GetProcAddress(g_urlkit, name);
}
}  // namespace

BOOL UrlOpen(LPCSTR url) {
  typedef WORD (*Fn)(LPCSTR);
  Fn f = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(url_entry("OpenUrl")));
  return f ? f(url) != 0 : FALSE;
}
BOOL UrlIsDefaultBrowser() {
  typedef WORD (*Fn)();
  Fn f = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(url_entry("IsDefaultBrowser")));
  return f ? f() != 0 : FALSE;
}
BOOL UrlIsDefaultBrowserDriftglass() {
  typedef WORD (*Fn)();
  Fn f = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(url_entry("IsDefaultBrowserDriftglass")));
  return f ? f() != 0 : TRUE;
}
void SkvFreeUrlLibrary() {
  if (g_urlkit) FreeLibrary(g_urlkit);
  g_urlkit = nullptr;
  g_urlkit_tried = false;
  delete g_posted;
  g_posted = nullptr;
}

BOOL BrowseUrl(HWND owner, LPCSTR url, BOOL notify) {
  if (!url) return FALSE;
  if (UrlIsDefaultBrowser()) {
    if (UrlOpen(url) || !notify) return TRUE;
    MessageBox(owner, Res(1053).c_str(), Res(2).c_str(), MB_ICONERROR);
    return FALSE;
  }
  HWND frame = FindWindow("DriftglassFrame", nullptr);
  if (!frame) {
    std::string args;
    if (!BuildArguments("-u ", url, &args)) return FALSE;
    WORD r = LaunchProgram("driftglass.exe", args.c_str(), 0, notify);
    return r == 0 || r > 32;
  }
  if (!g_posted) g_posted = new std::deque<CStr>();
  g_posted->emplace_back(url);
  while (g_posted->size() > kPostedKept) g_posted->pop_front();
  PostMessage(frame, RegisterWindowMessage("MOSAICGOTOURL"), 0, reinterpret_cast<LPARAM>(g_posted->back().Text()));
  BringWindowToTop(frame);
  return TRUE;
}

// ---- the missing-program dialog (170) ----
namespace {
struct MissingState {
  LPCSTR message, caption, note;
};
BOOL CALLBACK MissingProgramDlgProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG: {
      MissingState* s = reinterpret_cast<MissingState*>(lparam);
      SetWindowText(dlg, s->caption);
      SetDlgItemText(dlg, 1092, s->message);
      SetDlgItemText(dlg, 1003, s->note);
      RECT r;
      GetWindowRect(dlg, &r);
      SetWindowPos(dlg, nullptr, GetSystemMetrics(SM_CXSCREEN) / 2 - (r.right - r.left) / 2,
                   GetSystemMetrics(SM_CYSCREEN) / 2 - (r.bottom - r.top) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
      SetFocus(GetDlgItem(dlg, 1));
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == 1 || LOWORD(wparam) == 2) {
        EndDialog(dlg, LOWORD(wparam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}
}  // namespace

BOOL ShowMissingProgramDialog(LPCSTR message, LPCSTR caption, LPCSTR note) {
  MissingState s{message, caption, note};
  return DialogBoxParam(SkvInstance(), MAKEINTRESOURCE(170), SkvLastHost(), MissingProgramDlgProc,
                        reinterpret_cast<LPARAM>(&s)) == 1;
}
