// Support sessions: opening one with its work directory, hidden session window and report
// file list, the resume of an unfinished earlier session, the file-list exports, the atoms
// that carry texts to the owner, and ending a session.
#include "supp_internal.h"

#include <platform/ascii.h>
#include <qvhelpers.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>

namespace qvsupp {

namespace {
const char kSessionClass[] = "QVSuppSession";
// Links each session window to its session, which lets the exported functions take a window handle
// and check it. The table is created on first use.
std::map<HWND, Session*>& sessions() {
  static std::map<HWND, Session*> table;
  return table;
}

// Code 3 finishes the session inside this handler; a session unregistered meanwhile is
// released once the handler has returned.
LRESULT CALLBACK session_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // If OwnerMessage() is 0, a message numbered 0 would match it, so in that case everything goes
  // to DefWindowProc.
  if (msg != OwnerMessage() || !OwnerMessage()) return DefWindowProc(hwnd, msg, wp, lp);
  Session* s = FindSession(hwnd);
  // handling also blocks a second finish that arrives while the first is still running.
  if (!s || s->handling) return QVSUPP_NOSESSION;
  if (wp != QVSUPP_CODE_FINISH) return QVSUPP_WINDOWFAIL;
  s->handling = true;
  DWORD result = QVSUPPHLEND(hwnd);
  s->handling = false;
  // A missing entry means discard() ran during the call. It saw handling set and left the window
  // and the object alone, because both were still in use here.
  if (!sessions().count(hwnd)) {
    DestroyWindow(hwnd);
    delete s;
  }
  return static_cast<LRESULT>(result);
}

bool ensure_class() {
  WNDCLASS wc;
  // Registering an existing class name again would fail, so a class left from an earlier session
  // is simply reused.
  if (GetClassInfo(Instance(), kSessionClass, &wc)) return true;
  wc = WNDCLASS{};
  wc.lpfnWndProc = session_proc;
  wc.hInstance = Instance();
  wc.lpszClassName = kSessionClass;
  return RegisterClass(&wc) != 0;
}

std::string directory_of(std::string path) {
  size_t p = path.find_last_of("\\/");
  // Keeps the separator: "C:\QV\QV.EXE" gives "C:\QV\". A bare name gives an empty string.
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string current_directory() {
  char buf[261] = "";
  if (!_getcwd(buf, sizeof buf)) return std::string();
  std::string d = buf;
  // A root such as "C:\" already ends in a backslash while other directories do not, so it is
  // added where missing.
  if (!d.empty() && d.back() != '\\') d += '\\';
  return d;
}

// Letters of the removable and fixed drives whose root holds config.sys; "C" when none does.
std::string boot_drives() {
  HCURSOR old_cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  // Keeps an empty diskette drive from bringing up a system error box during the search. The old
  // mode and cursor are put back below.
  UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS);
  std::string letters;
  for (int d = 0; d < 26; ++d) {
    // The drive is passed as a number, 0 for A, so 2 stands for C in the type test and the path
    // alike.
    UINT type = GetDriveType(d);
    if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED) continue;
    char name[32];
    std::snprintf(name, sizeof name, "%c:\\config.sys", 'A' + d);
    if (QV_FILEEXISTS(name, 0)) letters += static_cast<char>('A' + d);
  }
  SetErrorMode(old_mode);
  SetCursor(old_cursor);
  return letters.empty() ? std::string("C") : letters;
}

void list_directory_files(Session* s) {
  find_t rec;
  std::string pattern = s->work_dir + "*.*";
  for (unsigned rc = _dos_findfirst(pattern.c_str(), _A_NORMAL | _A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_ARCH, &rec);
       rc == 0; rc = _dos_findnext(&rec)) {
    // Hidden, system and read-only files are wanted, but directories and volume labels cannot be
    // sent as files.
    if (rec.attrib & (_A_SUBDIR | _A_VOLID)) continue;
    SendMessage(s->list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>((s->work_dir + rec.name).c_str()));
  }
  // An index of -1 applies the selection to all items of the list.
  SendMessage(s->list, LB_SETSEL, TRUE, static_cast<LPARAM>(-1));
}

// Takes up LastDir of an unfinished session. Only one of our own work directories is ever
// offered or deleted: LastDir lives in a file the user can edit, so any other value is just
// cleared.
bool resume_check(Session* s) {
  std::string last = ReadProfile(s->cfg_path, "History", "LastDir");
  if (last.empty()) return false;
  // Cleared before anything can fail or be declined, so the same session is not offered a second
  // time.
  WritePrivateProfileString("History", "LastDir", "", s->cfg_path.c_str());
  if (!IsOwnWorkDirectory(last, UserDirectory())) return false;
  if (last.back() != '\\') last += '\\';
  // A directory without problem.dat holds no written report, so there is nothing to resume.
  if (!FileExists(last + "problem.dat")) return false;
  int answer = MessageBox(s->owner,
                          "The system detects that you have a previous uncomplited session\n"
                          "Press  Yes to resume that session \n  No to start new one.",
                          kWizardCaption, MB_YESNO | MB_ICONQUESTION);
  if (answer != IDYES) {
    DeleteWorkDirectory(last);
    return false;
  }
  // The new session already has a fresh directory. It is deleted while work_dir still names it,
  // and then the old one takes its place. The list must exist by now, as the old files go into it.
  DeleteWorkDirectory(s->work_dir);
  s->work_dir = last;
  list_directory_files(s);
  return true;
}

// Removes what a session has made so far (windows, work directory) and frees it.
void discard(Session* s) {
  // Taken out of the table first, so that FindSession no longer returns the session while it is
  // being removed.
  if (s->window) sessions().erase(s->window);
  if (!s->work_dir.empty()) DeleteWorkDirectory(s->work_dir);
  // Called from within session_proc: that function destroys the window and frees the session when
  // its call returns. Freeing here would leave it with a dead pointer.
  if (s->handling) return;
  if (s->window) DestroyWindow(s->window);
  delete s;
}
}  // namespace

HMENU owner_last_submenu(Session* s) {
  HMENU bar = (s->flags & QVSUPP_FLAG_SYSMENU) ? GetSystemMenu(s->owner, FALSE) : GetMenu(s->owner);
  // A missing menu or an error value of -1 gives no submenu, and so does a last item that opens
  // none.
  int count = bar ? GetMenuItemCount(bar) : 0;
  return count > 0 ? GetSubMenu(bar, count - 1) : nullptr;
}

void DisableOwnerMenuItem(Session* s, WORD id) {
  HMENU sub = owner_last_submenu(s);
  if (!sub || !id) return;
  EnableMenuItem(sub, id, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED);
  // Remembered so that QVSUPPUNREGISTER can enable the item again.
  s->disabled_item = id;
}

Session* FindSession(HWND window) {
  if (!window) return nullptr;
  auto it = sessions().find(window);
  // The session window is a child of the owner and dies with it, which can leave an entry in the
  // table. The IsWindow test turns such an entry into "no session".
  if (it == sessions().end() || !IsWindow(window)) return nullptr;
  return it->second;
}

}  // namespace qvsupp

using qvsupp::Session;

QV_CAPI HWND QVSUPPREGISTER(HINSTANCE caller, HWND owner, LPCSTR application, LPCSTR files, DWORD flags,
                            DWORD* result) {
  DWORD dummy = 0;
  // Lets the caller pass no result pointer: every path can then set code without a test.
  DWORD& code = result ? *result : dummy;
  Session* s = new (std::nothrow) Session;
  if (!s) {
    code = QVSUPP_NOMEMORY;
    return nullptr;
  }
  try {
    s->start_dir = qvsupp::current_directory();
    s->caller = caller;
    if (caller) {
      char module[261] = "";
      if (GetModuleFileName(caller, module, sizeof module) > 0) s->module_dir = qvsupp::directory_of(module);
    }
    s->application = application ? application : "";
    s->section = s->application;
    s->caller_files = files ? files : "";
    s->flags = flags;
    if (!owner || !IsWindow(owner)) {
      code = QVSUPP_NOSESSION;
      // Up to the making of the work directory a plain delete is enough. Later failures go through
      // discard(), which also removes the windows and the directory.
      delete s;
      return nullptr;
    }
    s->owner = owner;
    qvsupp::InstallShippedFiles();
    s->sup_path = qvsupp::SupFilePath();
    s->section = qvsupp::SectionInUse(s->sup_path, s->application);
    if (s->section.empty()) {
      std::string text = "Bad or missing .SUP file:\n" + s->sup_path;
      MessageBox(owner, text.c_str(), qvsupp::kWizardCaption, MB_OK | MB_ICONSTOP);
      code = QVSUPP_BADSUP;
      delete s;
      return nullptr;
    }
    s->work_dir = qvsupp::MakeWorkDirectory(qvsupp::UserDirectory());
    if (s->work_dir.empty()) {
      code = QVSUPP_DIRFAIL;
      delete s;
      return nullptr;
    }
    s->cfg_path = qvsupp::LocateConfig();
    if (qvsupp::ensure_class())
      s->window = CreateWindow(qvsupp::kSessionClass, QVSUPP_SESSION_TITLE, WS_CHILD | WS_DISABLED, 0, 0, 0, 0,
                               owner, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(0)), qvsupp::Instance(), nullptr);
    if (s->window) {
      // Entered before the list is created, so a failure there is undone by discard() along with
      // the window.
      qvsupp::sessions()[s->window] = s;
      s->list = CreateWindow("LISTBOX", "", WS_CHILD | LBS_SORT | LBS_MULTIPLESEL | LBS_HASSTRINGS, 0, 0, 0, 0,
                             s->window, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(QVSUPP_LIST_ID)),
                             qvsupp::Instance(), nullptr);
    }
    if (!s->window || !s->list) {
      code = QVSUPP_WINDOWFAIL;
      qvsupp::discard(s);
      return nullptr;
    }
    s->boot_drives = qvsupp::boot_drives();
    bool resumed = !s->cfg_path.empty() && qvsupp::resume_check(s);
    // Copied because the owner may unregister the session while handling the messages below, which
    // frees s. From here on s is not used.
    HWND window = s->window;
    if (flags & QVSUPP_FLAG_NOTIFY) {
      SendMessage(owner, qvsupp::OwnerMessage(), QVSUPP_CODE_OPENING, reinterpret_cast<LPARAM>(qvsupp::Instance()));
      SendMessage(owner, qvsupp::OwnerMessage(), QVSUPP_CODE_OPEN, reinterpret_cast<LPARAM>(window));
    }
    code = resumed ? QVSUPP_RESUMED : QVSUPP_OK;
    return window;
  } catch (const std::bad_alloc&) {
    code = QVSUPP_NOMEMORY;
    qvsupp::discard(s);
    return nullptr;
  }
}

QV_CAPI WORD QVSUPPUNREGISTER(HWND session) {
  Session* s = qvsupp::FindSession(session);
  if (!s) return 0;
  if (s->disabled_item) {
    if (HMENU sub = qvsupp::owner_last_submenu(s)) EnableMenuItem(sub, s->disabled_item, MF_BYCOMMAND | MF_ENABLED);
  }
  // The diagnostic window goes before the session is freed.
  if (s->diagnostic && IsWindow(s->diagnostic)) DestroyWindow(s->diagnostic);
  qvsupp::discard(s);
  return 1;
}

QV_CAPI DWORD QVSUPPADDFILE(HWND session, LPCSTR file) {
  Session* s = qvsupp::FindSession(session);
  if (!s) return QVSUPP_NOSESSION;
  if (!file || !*file) return QVSUPP_NOFILE;
  if (!qvsupp::FileExists(file)) return QVSUPP_NOFILE;
  // The list holds the path and not a copy of the file. A path added twice appears twice.
  LRESULT r = SendMessage(s->list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(file));
  return (r == LB_ERR || r == LB_ERRSPACE) ? QVSUPP_WINDOWFAIL : QVSUPP_OK;
}

QV_CAPI DWORD QVSUPPDELFILE(HWND session, LPCSTR file) {
  Session* s = qvsupp::FindSession(session);
  if (!s) return QVSUPP_NOSESSION;
  if (!file) return QVSUPP_NOFILE;
  // Starting at -1 searches the whole list, ignoring case. One call removes one match, so a
  // duplicate stays.
  LRESULT i = SendMessage(s->list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(file));
  if (i == LB_ERR) return QVSUPP_NOFILE;
  SendMessage(s->list, LB_DELETESTRING, static_cast<WPARAM>(i), 0);
  return QVSUPP_OK;
}

QV_CAPI DWORD QVSUPPGETFILELIST(HWND session) {
  Session* s = qvsupp::FindSession(session);
  if (!s) return QVSUPP_NOSESSION;
  LRESULT count = SendMessage(s->list, LB_GETCOUNT, 0, 0);
  std::string all;
  for (LRESULT i = 0; i < count; ++i) {
    std::string entry;
    if (!qvsupp::ListItemText(s->list, i, &entry)) continue;
    all += entry + "\n";
  }
  // An atom name holds at most 255 characters, so a longer list gives 0. Two paths of 127
  // characters are already too long: with their line ends they make 256.
  if (all.empty() || all.size() > 255) return 0;
  return GlobalAddAtom(all.c_str());
}

QV_CAPI DWORD QVSUPPADDCOMMENT(HWND, LPCSTR) { return 0; }

QV_CAPI int QVSUPPSTRFROMPTR(DWORD atom, LPSTR buffer, int size) {
  ATOM a = static_cast<ATOM>(LOWORD(atom));
  char text[256] = "";
  UINT n = a ? GlobalGetAtomName(a, text, sizeof text) : 0;
  // The atom is deleted even when the buffer is missing or too small, so the text can be fetched
  // just once for each reference added.
  if (a) GlobalDeleteAtom(a);
  if (!buffer || size <= 0) return 0;
  // Leaves room for the terminator: a text of 20 characters and a size of 10 give 9 characters and
  // return 9.
  int copied = static_cast<int>(n) < size ? static_cast<int>(n) : size - 1;
  memcpy(buffer, text, static_cast<size_t>(copied));
  buffer[copied] = '\0';
  return copied;
}

QV_CAPI DWORD QVSUPPSTRTOPTR(LPCSTR text) {
  if (!text || std::strlen(text) > 255) return 0;
  // The receiver releases this atom by reading it with QVSUPPSTRFROMPTR.
  return GlobalAddAtom(text);
}

QV_CAPI DWORD QVSUPPLOGCLOSED(HWND session, DWORD) {
  Session* s = qvsupp::FindSession(session);
  if (!s) return QVSUPP_NOSESSION;
  // Without a diagnostic window there is nothing to tell, and the call still returns 0.
  if (s->diagnostic) qvsupp::LogClosed(s->diagnostic);
  return 0;
}
