// CWinApp, the framework's start-up for programs and libraries, message boxes, the module
// of an object, the wait cursor, and the framework's own module and strings.
#include <afxwin.h>
#include <afxdlgs.h>
#include <platform/module.h>
#include <platform/sched.h>

#include "afx_internal.h"
#include "task_state.h"

#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <string>

// ======================================================================================
// The framework's own module (its strings are the last place string lookups try)
// ======================================================================================
namespace {

// Texts may hold %1 and %2, which format_string replaces with its arguments, so a changed text
// must keep the placeholders its callers fill.
const platform::StringEntry kAfxStrings[] = {
    {AFX_IDS_UNTITLED, "Untitled"},
    {AFX_IDS_IDLEMESSAGE, "Ready"},
    {AFX_IDS_HELPMODEMESSAGE, "Select an object on which to get Help"},
    {AFX_IDP_INVALID_FILENAME, "Invalid filename."},
    {AFX_IDP_FAILED_TO_OPEN_DOC, "Failed to open document."},
    {AFX_IDP_FAILED_TO_SAVE_DOC, "Failed to save document."},
    {AFX_IDP_ASK_TO_SAVE, "Save changes to %1?"},
    {AFX_IDP_FAILED_TO_CREATE_DOC, "Failed to create empty document."},
    {AFX_IDP_FILE_TOO_LARGE, "The file is too large to open."},
    {AFX_IDP_FAILED_TO_START_PRINT, "Could not start print job."},
    {AFX_IDP_FAILED_TO_LAUNCH_HELP, "Failed to launch help."},
    {AFX_IDP_INTERNAL_FAILURE, "Internal application error."},
    {AFX_IDP_COMMAND_FAILURE, "Command failed."},
    {AFX_IDP_FAILED_MEMORY_ALLOC, "Insufficient memory to perform operation."},
    {AFX_IDP_PARSE_INT, "Please enter an integer."},
    {AFX_IDP_PARSE_REAL, "Please enter a number."},
    {AFX_IDP_PARSE_INT_RANGE, "Please enter an integer between %1 and %2."},
    {AFX_IDP_PARSE_REAL_RANGE, "Please enter a number between %1 and %2."},
    {AFX_IDP_PARSE_STRING_SIZE, "Please enter no more than %1 characters."},
    {AFX_IDP_PARSE_RADIO_BUTTON, "Please select a button."},
    {AFX_IDP_PARSE_BYTE, "Please enter an integer between 0 and 255."},
    {AFX_IDP_PARSE_UINT, "Please enter a positive integer."},
    {AFX_IDS_PROPSHT_CAPTION, "Properties for %1"},
};

// The initializer is positional: apart from the name, this module supplies just a string table and
// its length, and the other slots stay null or zero.
const platform::ModuleInfo kAfxModule = {
    "AFX", nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, kAfxStrings, QV_ARRAY_LEN(kAfxStrings),
};

platform::ModuleRegistrar kAfxRegistrar(&kAfxModule);

}  // namespace

namespace qv_afx {
HINSTANCE afx_instance() { return kAfxRegistrar.instance(); }
}  // namespace qv_afx

// ======================================================================================
// Modules of objects
// ======================================================================================
namespace {

// readlink does not write a terminating zero, so the string is built from the returned length. A
// failed call gives an empty string.
std::string exe_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Whether a looked-up address lies in the program's own file. The program is known by where
// it is loaded (the mapping that holds its program headers), not by its file name: the loader
// names the program by the argv[0] it was started with, which may be relative or another
// name than the file's.
bool in_program(const Dl_info& info) {
  // Worked out once, on the first call. AT_PHDR is the address of the program's own headers in
  // memory, and dladdr turns it into the load base that any address in the same file also reports.
  // It stays null when either step fails.
  static const void* const program_base = [] {
    Dl_info own{};
    const void* headers = reinterpret_cast<const void*>(getauxval(AT_PHDR));
    return headers && dladdr(headers, &own) ? own.dli_fbase : nullptr;
  }();
  if (program_base) return info.dli_fbase == program_base;
  // Without a known load base the decision falls back to names: a missing or empty file name
  // counts as the program, otherwise the name must equal the resolved executable path.
  return !info.dli_fname || !*info.dli_fname || info.dli_fname == exe_path();
}

// The module handle of the file that holds an address.
HINSTANCE module_of_address(const void* address) {
  Dl_info info;
  if (!address || !dladdr(address, &info) || !info.dli_fname) return nullptr;
  // Cached by file and mapping, checked again before use (a library may unload and reload).
  static std::map<std::pair<const void*, std::string>, HINSTANCE> cache;
  std::string file = info.dli_fname;
  // Both the load base and the path make up the key, so a different library later mapped at the
  // same base does not match the old entry.
  auto key = std::make_pair(static_cast<const void*>(info.dli_fbase), file);
  auto it = cache.find(key);
  // A null entry is not trusted as an answer, so a file whose module was not registered at the
  // first lookup is looked up again next time.
  if (it != cache.end() && it->second && qv_afx::is_module_handle(it->second)) return it->second;
  HINSTANCE found = nullptr;
  if (in_program(info)) {
    found = GetModuleHandle(nullptr);
  } else {
    // The module name is derived from the file name: "/opt/app/libtools.so.2" becomes
    // "libtools.so.2", then "tools.so.2", then "tools". Without a slash find_last_of gives npos,
    // and adding 1 wraps to 0, which keeps the whole string.
    std::string base = file.substr(file.find_last_of('/') + 1);
    if (base.rfind("lib", 0) == 0) base = base.substr(3);
    size_t dot = base.find(".so");
    if (dot != std::string::npos) base = base.substr(0, dot);
    found = GetModuleHandle(base.c_str());
  }
  cache[key] = found;
  return found;
}

}  // namespace

namespace qv_afx {
bool is_module_handle(HINSTANCE h) { return platform::is_module(h); }
}  // namespace qv_afx

// Reads the vtable pointer from the first word of the object. The object itself usually lives on
// the heap and says nothing about its origin, while the vtable lies in the file that holds its
// class. The object must therefore be fully constructed and still alive.
HINSTANCE AfxGetModuleOf(const CObject* object) {
  if (!object) return nullptr;
  const void* vtable = *reinterpret_cast<const void* const*>(object);
  return module_of_address(vtable);
}

// Finds the application object whose module slot lies in the same loaded file as the object's
// vtable. The list is searched oldest first, and the running task's application is the answer when
// the object is null or no slot matches.
CWinApp* AfxGetAppOf(const CObject* object) {
  if (object) {
    Dl_info mine;
    const void* vtable = *reinterpret_cast<const void* const*>(object);
    if (dladdr(vtable, &mine)) {
      for (const qv_afx::AppRecord& r : qv_afx::all_apps()) {
        Dl_info theirs;
        if (dladdr(r.slot, &theirs) && theirs.dli_fbase == mine.dli_fbase) return r.app;
      }
    }
  }
  return AfxGetTaskApp();
}

// ======================================================================================
// CWinApp
// ======================================================================================
IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
  ON_COMMAND(ID_FILE_NEW, OnFileNew)
  ON_COMMAND(ID_FILE_OPEN, OnFileOpen)
  ON_COMMAND(ID_FILE_PRINT_SETUP, OnFilePrintSetup)
  ON_COMMAND(ID_APP_EXIT, OnAppExit)
  ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

namespace {
// The copy is made with new[], so its owner must release it with delete[]. Null stays null, which
// lets StartModule tell a missing name from an empty one.
char* dup_text(LPCSTR text) {
  if (!text) return nullptr;
  size_t n = strlen(text);
  char* out = new char[n + 1];
  memcpy(out, text, n + 1);
  return out;
}

// A slot whose address cannot be resolved counts as the program's, so the application is then not
// marked as a library's.
bool slot_is_in_program(AFX_MODULE_SLOT* slot) {
  Dl_info info;
  if (!dladdr(slot, &info)) return true;
  return in_program(info);
}
}  // namespace

// Application objects are typically globals, so this can run before any framework start-up: it
// just records the object and links it to its slot. StartModule later fills in the instance, the
// missing names and the started state.
CWinApp::CWinApp(LPCSTR app_name, AFX_MODULE_SLOT* slot)
    : m_pszAppName(nullptr), m_hInstance(nullptr), m_hPrevInstance(nullptr), m_lpCmdLine(nullptr),
      m_nCmdShow(SW_SHOWNORMAL), m_pMainWnd(nullptr), m_pActiveWnd(nullptr), m_pszHelpFilePath(nullptr),
      m_pszProfileName(nullptr), m_pszExeName(nullptr), m_hDevMode(nullptr), m_hDevNames(nullptr),
      m_dwPromptContext(0), m_nWaitCursorCount(0), m_hcurWaitCursorRestore(nullptr), m_bHelpMode(FALSE), m_msgCur(),
      m_pModuleSlot(slot), m_bStarted(FALSE), m_bEnded(FALSE), m_bIsDll(FALSE), m_strProfileName(nullptr),
      m_strAppName(dup_text(app_name)) {
  // m_pszAppName is the name in use and m_strAppName the copy that is owned. Only the latter is
  // freed, so code may point m_pszAppName elsewhere.
  m_pszAppName = m_strAppName;
  m_bIsDll = slot ? !slot_is_in_program(slot) : FALSE;
  // AfxDllStartup reaches the application through this link, so the constructor must have run
  // before a library is started.
  if (slot) slot->app = this;
  qv_afx::all_apps().push_back({this, slot, m_bIsDll != FALSE});
}

CWinApp::~CWinApp() {
  auto& apps = qv_afx::all_apps();
  apps.erase(std::remove_if(apps.begin(), apps.end(), [this](const qv_afx::AppRecord& r) { return r.app == this; }),
             apps.end());
  // The slot is cleared only while it still points here, so destroying this object does not detach
  // another application that took over the slot.
  if (m_pModuleSlot && m_pModuleSlot->app == this) {
    m_pModuleSlot->app = nullptr;
    m_pModuleSlot->started = FALSE;
  }
  if (qv_afx::task_app() == this) qv_afx::set_task_app(nullptr);
  // Document templates belong to the application.
  while (!m_templateList.IsEmpty()) delete static_cast<CDocTemplate*>(m_templateList.RemoveHead());
  if (m_hDevMode) GlobalFree(m_hDevMode);
  if (m_hDevNames) GlobalFree(m_hDevNames);
  // These are the owned copies made by dup_text; the m_psz pointers may alias them and must not be
  // freed as well.
  delete[] m_strProfileName;
  delete[] m_strAppName;
}

// Brings the application up once: instance, names and window classes first, then InitApplication
// and InitInstance. A repeated call while started returns TRUE without running them again. On
// failure the module is already ended when FALSE comes back, so the caller has nothing to undo.
BOOL CWinApp::StartModule(HINSTANCE instance, BOOL is_dll) {
  if (m_bStarted) return TRUE;
  m_hInstance = instance;
  m_bIsDll = is_dll;
  if (m_pModuleSlot) m_pModuleSlot->instance = instance;
  // The title is chosen in order: the constructor's name, the module's AFX_IDS_APP_TITLE string,
  // the module name, and last "Application".
  if (!m_pszAppName) {
    char title[256];
    if (LoadString(instance, AFX_IDS_APP_TITLE, title, sizeof title) > 0) {
      m_strAppName = dup_text(title);
    } else {
      const char* name = platform::module_name(instance);
      m_strAppName = dup_text(name && *name ? name : "Application");
    }
    m_pszAppName = m_strAppName;
  }
  if (!m_pszExeName) m_pszExeName = platform::module_name(instance);
  if (!m_pszProfileName) {
    // A module named "EDITOR" gets "EDITOR.INI". With no module name the application name is used,
    // which is why the title must be settled first. A profile name set earlier is kept.
    std::string ini = (m_pszExeName && *m_pszExeName) ? m_pszExeName : m_pszAppName;
    ini += ".INI";
    m_strProfileName = dup_text(ini.c_str());
    m_pszProfileName = m_strProfileName;
  }
  // Set before InitInstance so that code called from there already finds this object as the task's
  // application. A library must not replace the program's.
  if (!is_dll) qv_afx::set_task_app(this);
  AfxRegisterFrameworkClasses();
  // Marked as started before the overridable calls: EndModule does nothing unless this flag is
  // set, so a failing InitInstance could otherwise not be followed by ExitInstance.
  m_bStarted = TRUE;
  m_bEnded = FALSE;
  if (m_pModuleSlot) m_pModuleSlot->started = TRUE;
  BOOL ok = FALSE;
  try {
    // InitInstance is skipped when InitApplication fails.
    ok = InitApplication() && InitInstance();
  } catch (CException* e) {
    // Framework exceptions are thrown as pointers, and the handler that ends their journey must
    // call Delete to release them.
    e->Delete();
    ok = FALSE;
  } catch (...) {
    ok = FALSE;
  }
  if (!ok) EndModule();
  return ok;
}

// Runs ExitInstance at most once for each start. It returns 0 when the module is not running or
// when ExitInstance throws.
int CWinApp::EndModule() {
  if (!m_bStarted || m_bEnded) return 0;
  // Set before ExitInstance, so a nested call from there returns at once instead of running it
  // again.
  m_bEnded = TRUE;
  int code = 0;
  try {
    code = ExitInstance();
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  // Clearing the flag allows the module to be started again; StartModule then resets m_bEnded.
  m_bStarted = FALSE;
  if (m_pModuleSlot) m_pModuleSlot->started = FALSE;
  return code;
}

BOOL CWinApp::InitApplication() { return TRUE; }
BOOL CWinApp::InitInstance() { return TRUE; }
// After the message loop m_msgCur holds WM_QUIT, whose wParam is the code given to
// PostQuitMessage. With no message fetched it is still the zero set by the constructor.
int CWinApp::ExitInstance() { return (int)m_msgCur.wParam; }

// Waits for one message and handles it. FALSE means WM_QUIT arrived, which ends Run. A message
// that PreTranslateMessage reports as handled is neither translated nor dispatched.
BOOL CWinApp::PumpMessage() {
  if (!::GetMessage(&m_msgCur, nullptr, 0, 0)) return FALSE;
  if (!PreTranslateMessage(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    ::DispatchMessage(&m_msgCur);
  }
  return TRUE;
}

BOOL CWinApp::IsIdleMessage(MSG* msg) {
  return msg->message != WM_MOUSEMOVE && msg->message != WM_PAINT && msg->message != 0x0118 /* WM_SYSTIMER */;
}

// Alternates idle work with draining the queue. With an empty queue the base OnIdle runs for
// counts 0 and 1, returns FALSE on the second, and PumpMessage then blocks until something
// arrives. The count restarts at 0 after each drain, so command states are refreshed after every
// burst of messages.
int CWinApp::Run() {
  for (;;) {
    LONG idle = 0;
    MSG peek;
    // PM_NOREMOVE leaves the message in the queue for PumpMessage, and a message that arrives
    // between two idle steps stops the idle work.
    while (!::PeekMessage(&peek, nullptr, 0, 0, PM_NOREMOVE) && OnIdle(idle++)) {
    }
    do {
      if (!PumpMessage()) return ExitInstance();
    } while (::PeekMessage(&peek, nullptr, 0, 0, PM_NOREMOVE));
  }
}

// Idle work is split by count: 0 refreshes the command state of the main window and its
// descendants, 1 drops the temporary object maps. The result is TRUE only below 1, which asks Run
// for exactly that second step.
BOOL CWinApp::OnIdle(LONG count) {
  if (count <= 0) {
    CWnd* main = m_pMainWnd;
    if (main && main->m_hWnd && ::IsWindow(main->m_hWnd)) {
      main->SendMessage(WM_IDLEUPDATECMDUI, TRUE);
      main->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
    }
  } else if (count == 1) {
    // Temporary wrappers go away here, so a pointer to one must not be kept across idle time.
    AfxDeleteTempMaps();
  }
  return count < 1;
}

// Offers the message to each window from the target up through its parents, until one handles it.
// The main window is asked once: either on the way up, where the search then ends, or at the end
// when the target is not below it.
BOOL CWinApp::PreTranslateMessage(MSG* msg) {
  if (!msg) return FALSE;
  CWnd* main = m_pMainWnd;
  for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
    // Only handles with a lasting window object are asked; for others no temporary object is
    // created.
    CWnd* w = CWnd::FromHandlePermanent(h);
    if (w) {
      if (w->PreTranslateMessage(msg)) return TRUE;
      if (w == main) return FALSE;
    }
  }
  if (main && main->m_hWnd && main->PreTranslateMessage(msg)) return TRUE;
  return FALSE;
}

LRESULT CWinApp::ProcessWndProcException(CException* e, const MSG* msg) {
  // A CUserException is kept silent, by convention because the user has already been told. The
  // exception is not deleted here.
  if (e && !e->IsKindOf(RUNTIME_CLASS(CUserException))) {
    char text[256];
    if (!e->GetErrorMessage(text, sizeof text)) lstrcpyn(text, "Command failed.", sizeof text);
    DoMessageBox(text, MB_ICONSTOP | MB_OK, 0);
  }
  // For WM_CREATE, -1 makes the window creation fail rather than leave a half-built window.
  if (msg && msg->message == WM_CREATE) return -1;
  // An unpainted region would make the system send WM_PAINT again at once, and the failure and its
  // message box would repeat.
  if (msg && msg->message == WM_PAINT) ::ValidateRect(msg->hwnd, nullptr);
  return 0;
}

int CWinApp::DoMessageBox(LPCSTR prompt, UINT type, UINT) {
  // An icon is added only if the caller chose none: a question mark for yes/no boxes, an
  // exclamation mark for OK and OK/Cancel. Other button sets stay without one.
  if ((type & MB_ICONMASK) == 0) {
    switch (type & MB_TYPEMASK) {
      case MB_OK:
      case MB_OKCANCEL: type |= MB_ICONEXCLAMATION; break;
      case MB_YESNO:
      case MB_YESNOCANCEL: type |= MB_ICONQUESTION; break;
      default: break;
    }
  }
  HWND owner = nullptr;
  if (m_pMainWnd && m_pMainWnd->m_hWnd && ::IsWindow(m_pMainWnd->m_hWnd)) owner = m_pMainWnd->m_hWnd;
  // The active window is preferred to the main window as owner, so that a box raised from a dialog
  // blocks that dialog.
  HWND active = ::GetActiveWindow();
  if (active) owner = active;
  return ::MessageBox(owner, prompt, m_pszAppName ? m_pszAppName : "", type);
}

// Counts nested requests: 1 begins, -1 ends, and 0 sets the wait cursor again if it is still
// wanted. For 1, 1, -1, -1 the count goes 1, 2, 1, 0, and the earlier cursor comes back only at
// the last step. Surplus ends are clamped to 0.
void CWinApp::DoWaitCursor(int code) {
  m_nWaitCursorCount += code;
  if (m_nWaitCursorCount < 0) m_nWaitCursorCount = 0;
  if (m_nWaitCursorCount > 0) {
    HCURSOR old = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    // Saved on the first request only; on a nested one the previous cursor would be the wait
    // cursor itself.
    if (code > 0 && m_nWaitCursorCount == 1) m_hcurWaitCursorRestore = old;
  } else {
    ::SetCursor(m_hcurWaitCursorRestore ? m_hcurWaitCursorRestore : ::LoadCursor(nullptr, IDC_ARROW));
  }
}

// Stops at the first template that reports FALSE, so later templates are not asked. An empty list
// gives TRUE.
BOOL CWinApp::SaveAllModified() {
  for (POSITION p = m_templateList.GetHeadPosition(); p;) {
    CDocTemplate* t = static_cast<CDocTemplate*>(m_templateList.GetNext(p));
    if (!t->SaveAllModified()) return FALSE;
  }
  return TRUE;
}

void CWinApp::WinHelp(DWORD data, UINT command) {
  HWND owner = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
  if (!::WinHelp(owner, m_pszHelpFilePath, command, data)) AfxMessageBoxIn(this, "Failed to launch help.", MB_OK, 0);
}

BOOL CWinApp::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  return CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

HCURSOR CWinApp::LoadCursor(LPCSTR name) const {
  // Named cursors are stored as groups, hence RT_GROUP_CURSOR for the search. If loading from the
  // module found fails, the application's own module is tried.
  HINSTANCE inst = AfxFindResourceHandleIn(m_hInstance, name, RT_GROUP_CURSOR);
  HCURSOR c = ::LoadCursor(inst, name);
  return c ? c : ::LoadCursor(m_hInstance, name);
}

HICON CWinApp::LoadIcon(LPCSTR name) const {
  HINSTANCE inst = AfxFindResourceHandleIn(m_hInstance, name, RT_GROUP_ICON);
  HICON i = ::LoadIcon(inst, name);
  return i ? i : ::LoadIcon(m_hInstance, name);
}

UINT CWinApp::GetProfileInt(LPCSTR section, LPCSTR entry, int default_value) {
  if (!section || !entry) return (UINT)default_value;
  return ::GetPrivateProfileInt(section, entry, default_value, m_pszProfileName);
}

BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int value) {
  if (!section) return FALSE;
  // The longest int, "-2147483648", needs 11 characters and the terminator, so 16 is enough.
  char buf[16];
  snprintf(buf, sizeof buf, "%d", value);
  return ::WritePrivateProfileString(section, entry, buf, m_pszProfileName);
}

CString CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR default_value) {
  if (!section || !entry) return CString(default_value ? default_value : "");
  // A longer value is cut to what fits here, 4095 characters and the terminator.
  char buf[4096];
  ::GetPrivateProfileString(section, entry, default_value ? default_value : "", buf, sizeof buf, m_pszProfileName);
  return CString(static_cast<LPCSTR>(buf));
}

BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) {
  if (!section) return FALSE;
  // Null entry and value are passed on on purpose: in the profile API a null value removes the
  // entry, and a null entry removes the whole section.
  return ::WritePrivateProfileString(section, entry, value, m_pszProfileName);
}

void CWinApp::SetDialogBkColor(COLORREF, COLORREF) {}

// The application takes ownership; its destructor deletes the template, so pass one created with
// new and do not delete it elsewhere.
void CWinApp::AddDocTemplate(CDocTemplate* doc_template) {
  if (doc_template) m_templateList.AddTail(doc_template);
}

POSITION CWinApp::GetFirstDocTemplatePosition() const { return m_templateList.GetHeadPosition(); }

// Moves the position on to the next template, and to null after the last. The position passed in
// must not be null.
CDocTemplate* CWinApp::GetNextDocTemplate(POSITION& position) const {
  return static_cast<CDocTemplate*>(m_templateList.GetNext(position));
}

CDocument* CWinApp::OpenDocumentFile(LPCSTR file_name) {
  CDocTemplate* best = nullptr;
  CDocument* open_doc = nullptr;
  CDocTemplate::Confidence best_match = CDocTemplate::noAttempt;
  for (POSITION p = m_templateList.GetHeadPosition(); p;) {
    CDocTemplate* t = static_cast<CDocTemplate*>(m_templateList.GetNext(p));
    CDocument* doc = nullptr;
    CDocTemplate::Confidence c = t->MatchDocType(file_name, doc);
    // The strict comparison lets the earliest added template win a tie, and a template that
    // answers noAttempt is never chosen.
    if (c > best_match) {
      best_match = c;
      best = t;
      if (c == CDocTemplate::yesAlreadyOpen) open_doc = doc;
    }
  }
  // A document that is already open is returned as it is, without loading the file a second time.
  if (open_doc) return open_doc;
  if (!best) {
    AfxMessageBoxIn(this, "Failed to open document.", MB_OK, 0);
    return nullptr;
  }
  return best->OpenDocumentFile(file_name);
}

void CWinApp::CloseAllDocuments(BOOL ending_session) {
  for (POSITION p = m_templateList.GetHeadPosition(); p;) {
    CDocTemplate* t = static_cast<CDocTemplate*>(m_templateList.GetNext(p));
    t->CloseAllDocuments(ending_session);
  }
}

void CWinApp::OnFileNew() {
  // Only the first template is used, even when there are several; the null file name asks it for a
  // new document.
  if (m_templateList.IsEmpty()) return;
  CDocTemplate* t = static_cast<CDocTemplate*>(m_templateList.GetHead());
  t->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen() {
  CFileDialog dlg(TRUE);
  if (dlg.DoModal() != IDOK) return;
  OpenDocumentFile(dlg.GetPathName());
}

void CWinApp::OnAppExit() {
  // WM_CLOSE goes through the main window's normal closing path, so the window can still ask about
  // unsaved work or refuse.
  if (m_pMainWnd && m_pMainWnd->m_hWnd) m_pMainWnd->SendMessage(WM_CLOSE);
}

void CWinApp::OnHelp() { WinHelp(0, HELP_INDEX); }

// ---- printers ----
namespace {

// The default printer from WIN.INI's [windows] device=name,driver,port.
void default_printer(std::string& device, std::string& driver, std::string& port) {
  char buf[256];
  ::GetProfileString("windows", "device", "", buf, sizeof buf);
  std::string s = buf;
  device = driver = port = "";
  size_t a = s.find(',');
  // For "Laser,PSCRIPT,LPT1:" the commas are at 5 and 13, giving "Laser", then 7 characters from
  // 6, then "LPT1:". Without a comma the whole text is the device, and each part left empty gets a
  // default below.
  device = s.substr(0, a);
  if (a != std::string::npos) {
    size_t b = s.find(',', a + 1);
    driver = s.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b != std::string::npos) port = s.substr(b + 1);
  }
  if (device.empty()) device = "Default Printer";
  if (driver.empty()) driver = "PDF";
  if (port.empty()) port = "FILE:";
}

}  // namespace

BOOL CWinApp::GetPrinterDeviceDefaults(PRINTDLG* pd) {
  UpdatePrinterSelection(m_hDevNames == nullptr);
  if (!m_hDevNames) return FALSE;
  if (pd) {
    // The handles are lent, not copied: the application still owns them, and the caller must not
    // free them.
    pd->hDevNames = m_hDevNames;
    pd->hDevMode = m_hDevMode;
  }
  return TRUE;
}

void CWinApp::UpdatePrinterSelection(BOOL force_defaults) {
  // An existing choice is kept unless the caller forces the default.
  if (!force_defaults && m_hDevNames) return;
  PRINTDLG pd;
  memset(&pd, 0, sizeof pd);
  pd.lStructSize = sizeof pd;
  // With PD_RETURNDEFAULT the call fills in the default printer's handles without showing a
  // dialog.
  pd.Flags = PD_RETURNDEFAULT;
  if (::PrintDlg(&pd) && pd.hDevNames) {
    SelectPrinter(pd.hDevNames, pd.hDevMode, TRUE);
    return;
  }
  // No printer from the common dialogs: make the device names of WIN.INI's default printer.
  std::string device, driver, port;
  default_printer(device, driver, port);
  // Four WORD offsets come first, then three terminated strings, the 3 being their terminators.
  // With the defaults "PDF", "Default Printer" and "FILE:" that is 8 + 3 + 15 + 5 + 3 = 34 bytes,
  // with the strings at 8, 12 and 28. CreatePrinterDC relies on this order of driver, device and
  // port.
  size_t total = sizeof(WORD) * 4 + driver.size() + device.size() + port.size() + 3;
  HGLOBAL names = GlobalAlloc(GHND, (DWORD)total);
  if (!names) return;
  BYTE* p = static_cast<BYTE*>(GlobalLock(names));
  WORD* offsets = reinterpret_cast<WORD*>(p);
  WORD at = sizeof(WORD) * 4;
  offsets[0] = at;
  memcpy(p + at, driver.c_str(), driver.size() + 1);
  at = (WORD)(at + driver.size() + 1);
  offsets[1] = at;
  memcpy(p + at, device.c_str(), device.size() + 1);
  at = (WORD)(at + device.size() + 1);
  offsets[2] = at;
  memcpy(p + at, port.c_str(), port.size() + 1);
  offsets[3] = 1;  // the default printer
  GlobalUnlock(names);
  SelectPrinter(names, nullptr, TRUE);
}

// Takes ownership of both new handles. With free_old the previous ones are freed, except a handle
// that is being selected again, which must survive. Without it the caller answers for the old
// handles.
void CWinApp::SelectPrinter(HGLOBAL dev_names, HGLOBAL dev_mode, BOOL free_old) {
  if (free_old) {
    if (m_hDevNames && m_hDevNames != dev_names) GlobalFree(m_hDevNames);
    if (m_hDevMode && m_hDevMode != dev_mode) GlobalFree(m_hDevMode);
  }
  m_hDevNames = dev_names;
  m_hDevMode = dev_mode;
}

BOOL CWinApp::CreatePrinterDC(CDC& dc) {
  if (!m_hDevNames) UpdatePrinterSelection(TRUE);
  if (!m_hDevNames) return FALSE;
  const BYTE* p = static_cast<const BYTE*>(GlobalLock(m_hDevNames));
  if (!p) return FALSE;
  const WORD* offsets = reinterpret_cast<const WORD*>(p);
  DWORD size = GlobalSize(m_hDevNames);
  // Offsets come from the block itself, so each read is held within its size: an offset past the
  // end gives an empty string, and strnlen stops at the end if no terminator is found. The strings
  // are copies and stay valid after the unlock.
  auto text = [&](WORD off) -> std::string {
    if (off >= size) return std::string();
    return std::string(reinterpret_cast<const char*>(p + off), strnlen(reinterpret_cast<const char*>(p + off), size - off));
  };
  std::string driver = text(offsets[0]), device = text(offsets[1]), port = text(offsets[2]);
  GlobalUnlock(m_hDevNames);
  const void* mode = m_hDevMode ? GlobalLock(m_hDevMode) : nullptr;
  BOOL ok = dc.Attach(::CreateDC(driver.c_str(), device.c_str(), port.c_str(), mode));
  if (m_hDevMode) GlobalUnlock(m_hDevMode);
  return ok;
}

int CWinApp::DoPrintDialog(CPrintDialog* dialog) {
  if (!dialog) return IDCANCEL;
  UpdatePrinterSelection(FALSE);
  dialog->m_pd.hDevMode = m_hDevMode;
  dialog->m_pd.hDevNames = m_hDevNames;
  int r = dialog->DoModal();
  // Compared whatever button closed the dialog. SelectPrinter then frees only a handle that
  // differs from its replacement.
  if (dialog->m_pd.hDevNames != m_hDevNames || dialog->m_pd.hDevMode != m_hDevMode)
    SelectPrinter(dialog->m_pd.hDevNames, dialog->m_pd.hDevMode, TRUE);
  return r;
}

void CWinApp::OnFilePrintSetup() {
  CPrintDialog dlg(TRUE);
  DoPrintDialog(&dlg);
}

// ======================================================================================
// Start-up of programs and libraries
// ======================================================================================
BOOL AfxWinInit(HINSTANCE instance, HINSTANCE previous, LPSTR cmd_line, int show) {
  // The application object must already exist; without one, start-up fails here. A null instance
  // is replaced by the program's own module.
  CWinApp* app = AfxGetTaskApp();
  if (!app) return FALSE;
  app->m_hPrevInstance = previous;
  app->m_lpCmdLine = cmd_line;
  app->m_nCmdShow = show;
  app->m_hInstance = instance ? instance : GetModuleHandle(nullptr);
  if (app->m_pModuleSlot) app->m_pModuleSlot->instance = app->m_hInstance;
  qv_afx::set_task_app(app);
  return TRUE;
}

void AfxWinTerm() {
  AfxDeleteTempMaps();
}

// Runs a program from start-up to exit code. The result is -1 without an application object, when
// StartModule fails, or when an exception leaves Run; in the failed start ExitInstance has already
// run through EndModule.
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR cmd_line, int show) {
  CWinApp* app = AfxGetTaskApp();
  if (!app || !AfxWinInit(instance, previous, cmd_line, show)) return -1;
  int code = -1;
  if (app->StartModule(app->m_hInstance, FALSE)) {
    try {
      code = app->Run();
    } catch (CException* e) {
      e->Delete();
    } catch (...) {
    }
    // Both flags are set by hand so that a later EndModule does not run ExitInstance a second
    // time.
    app->m_bEnded = TRUE;  // Run called ExitInstance
    app->m_bStarted = FALSE;
  }
  AfxWinTerm();
  return code;
}

BOOL AfxDllStartup(AFX_MODULE_SLOT* slot, HINSTANCE instance) {
  if (!slot) return FALSE;
  slot->instance = instance;
  if (!slot->app) return TRUE;  // a library without an application object of its own
  return slot->app->StartModule(instance, TRUE);
}

// Returns 1 on every path and drops ExitInstance's code. Calling it twice is harmless, since
// EndModule ignores a module that is not running.
int AfxDllShutdown(AFX_MODULE_SLOT* slot) {
  if (!slot) return 1;
  if (slot->app) slot->app->EndModule();
  slot->started = FALSE;
  return 1;
}

// ======================================================================================
// Message boxes and string formatting
// ======================================================================================
int AfxMessageBoxIn(CWinApp* app, LPCSTR text, UINT type, UINT help_id) {
  if (!text) text = "";
  // Going through the application adds its name as title and a default icon; without one the box
  // has an empty title and the type is used unchanged.
  if (app) return app->DoMessageBox(text, type, help_id);
  return ::MessageBox(::GetActiveWindow(), text, "", type);
}

static void format_string(CString& out, UINT id, LPCSTR const* args, int count) {
  char fmt[1024];
  // A missing string leaves the result empty instead of keeping the old text in out.
  if (AfxLoadStringIn(AfxGetTaskResourceHandle(), id, fmt, sizeof fmt) <= 0) {
    out.Empty();
    return;
  }
  std::string result;
  for (const char* p = fmt; *p; ++p) {
    // "Save changes to %1?" with "A.TXT" gives "Save changes to A.TXT?". Only one digit is read,
    // so %10 is the first argument followed by 0. A placeholder without an argument disappears,
    // any other % is copied, and inserted text is not scanned again.
    if (*p == '%' && p[1] >= '1' && p[1] <= '9') {
      int n = p[1] - '1';
      if (n < count && args[n]) result += args[n];
      ++p;
    } else {
      result += *p;
    }
  }
  out = result.c_str();
}

void AfxFormatString1(CString& out, UINT id, LPCSTR s1) {
  LPCSTR args[1] = {s1};
  format_string(out, id, args, 1);
}

void AfxFormatString2(CString& out, UINT id, LPCSTR s1, LPCSTR s2) {
  LPCSTR args[2] = {s1, s2};
  format_string(out, id, args, 2);
}

// ======================================================================================
// CWaitCursor
// ======================================================================================
CWaitCursor::CWaitCursor() : m_old(::SetCursor(::LoadCursor(nullptr, IDC_WAIT))) {}
// Each object restores the cursor it found, so nested ones unwind correctly when destroyed in
// reverse order. This is independent of the count kept by DoWaitCursor.
CWaitCursor::~CWaitCursor() { ::SetCursor(m_old ? m_old : ::LoadCursor(nullptr, IDC_ARROW)); }
// Shows the wait cursor again after something else, such as a message box, changed it; m_old stays
// as it was for the destructor.
void CWaitCursor::Restore() { ::SetCursor(::LoadCursor(nullptr, IDC_WAIT)); }

// ======================================================================================
// Exceptions shown to the user
// ======================================================================================
int CException::ReportError(UINT type, UINT message_id) {
  char text[512];
  // The exception's own text comes first, then the string message_id names, and last a fixed
  // sentence, so the box is not left blank for want of a description.
  if (!GetErrorMessage(text, sizeof text)) {
    if (!message_id || AfxLoadStringIn(AfxGetTaskResourceHandle(), message_id, text, sizeof text) <= 0)
      lstrcpyn(text, "No error message is available.", sizeof text);
  }
  return AfxMessageBoxIn(AfxGetTaskApp(), text, type, 0);
}
