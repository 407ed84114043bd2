// CSetupApp: the setup program's start-up. It does all its work in InitInstance (which then
// reports failure, so no message loop runs): the start check against the status the starter
// set, the file run or the interactive run, and at exit the done message to the starter.
#include "setup_internal.h"

#include <carriermgr.h>
#include <qvhelpers.h>

#include <win/ctl3d.h>
#include <win/kernel.h>
#include <win/user.h>

namespace {

// Global atoms are counted by use, so one delete may only lower the count; the loop repeats until
// the name is no longer found. A nonzero result means the delete failed, and the loop stops rather
// than spin forever.
void delete_synchronizer_atoms() {
  while (ATOM atom = GlobalFindAtom(CARRIERCONF_ATOM_SYNCHRONIZER)) {
    if (GlobalDeleteAtom(atom) != 0) break;
  }
}

}  // namespace

BOOL CSetupApp::InitInstance() {
  const char* cmd = m_lpCmdLine ? m_lpCmdLine : "";
  bool empty = true;
  for (const char* p = cmd; *p; ++p)
    if (*p != ' ' && *p != '\t') empty = false;
  // A start with switches is accepted only while the status says that the program is being loaded;
  // a blank command line skips this check.
  if (!empty && GETCARRIERCONFSTATUS() != CARRIERCONF_STATUS_LOADING) return FALSE;
  m_bAccepted = true;
  SETCARRIERCONFSTATUS(CARRIERCONF_STATUS_RUNNING);
  Ctl3dRegister(m_hInstance);
  Ctl3dAutoSubclass(m_hInstance);
  CWnd* parent = nullptr;
  carrierconf::CommandLine line;
  if (!empty) {
    if (!carrierconf::parse_command_line(cmd, line)) {
      // A value longer than its buffer: nothing is done, and the starter's wait ends.
      delete_synchronizer_atoms();
      SETCARRIERCONFSTATUS(CARRIERCONF_STATUS_NONE);
      return FALSE;
    }
    HWND handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(line.parent));
    // A handle whose window is gone gives no parent, and the dialogs then open without one.
    if (handle && IsWindow(handle)) parent = CWnd::FromHandle(handle);
    m_strApplication = line.application.c_str();
    if (line.has_file) {
      if (!line.file.empty()) carrierconf::install_from_file(line.user.c_str(), line.file.c_str());
      // The file run ends before m_hNotifyWnd is set, so ExitInstance posts no done message; the
      // removed atoms and the cleared status are the signs of its end.
      delete_synchronizer_atoms();
      SETCARRIERCONFSTATUS(CARRIERCONF_STATUS_NONE);
      return FALSE;
    }
  }
  LPSTR list = GETUSERXPTNAMESLIST(nullptr);
  // A null list means the names could not be read, and then neither dialog run starts. An empty
  // list begins with two zero bytes and leads to the selection, as does the install switch.
  bool readable = list != nullptr;
  bool none = !list || (list[0] == '\0' && list[1] == '\0');
  if (list) FREEUSERXPTNAMESLIST(list);
  if (readable) {
    if (!line.install && !none) {
      carrierconf::settings_run(parent, m_strApplication);
      // When no transport is left after the sheet, the selection opens so that the user can choose
      // new ones.
      if (ENUMERATEINSTALLEDUSERXPTS(nullptr) == 0) carrierconf::selection_run(parent);
    } else {
      carrierconf::selection_run(parent);
    }
  }
  m_nDoneMessage = RegisterWindowMessage(MSG_CARRIERCONF_DONE_NAME);
  m_hNotifyWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(line.parent));
  SETCARRIERCONFSTATUS(CARRIERCONF_STATUS_NONE);
  return FALSE;
}

int CSetupApp::ExitInstance() {
  if (!m_bAccepted) return CWinApp::ExitInstance();
  if (m_hNotifyWnd) PostMessage(m_hNotifyWnd, m_nDoneMessage, 0, 0);
  Ctl3dUnregister(m_hInstance);
  SETCARRIERCONFSTATUS(CARRIERCONF_STATUS_NONE);
  return CWinApp::ExitInstance();
}

namespace carrierconf {

void install_from_file(const CString& user_name, const CString& ini) {
  LPCSTR user = user_name.IsEmpty() ? nullptr : (LPCSTR)user_name;
  // Two bytes longer than the size passed, and zeroed, so the walk below finds its closing empty
  // string.
  char keys[514] = {};
  GetPrivateProfileString("Transports", nullptr, "", keys, 512, ini);
  for (const char* name = keys; *name; name += lstrlen(name) + 1) {
    char support[32] = "";
    if (!GETXTPSUPPORTNAMEFORUSER(user, name, support, sizeof support) || !support[0]) continue;
    CString file = find_page_library(support);
    if (file.IsEmpty()) continue;
    HINSTANCE lib = load_page_library(file);
    if (!lib) continue;
    auto get = reinterpret_cast<GETPAGE_PROC>(reinterpret_cast<void*>(GetProcAddress(lib, "GetPage")));
    CDistPropPage* page = get ? get(0) : nullptr;
    if (page) {
      page->SetTransportName(name);
      page->m_bInstalled = 0;
      page->m_strSupport = support;
      page->InstallFromFile(ini);
      if (UNINSTALLXPTFORUSER(user, name)) INSTALLXPTFORUSER(user, support, name, page->m_strCfgPath);
      // The page goes before its library is freed, because its destructor runs code from there.
      delete page;
    }
    FreeLibrary(lib);
  }
}

}  // namespace carrierconf
