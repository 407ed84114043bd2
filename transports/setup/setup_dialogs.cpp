// The setup program's dialogs around the supports: the transport selection at a first
// installation, Add Transport, and the support dialog (registering a new support library, or
// showing a support's name, library and description).
#include "setup_internal.h"

#include <carriermgr.h>
#include <mailinfo.h>
#include <qvcore.h>
#include <qvhelpers.h>

#include <win/user.h>

namespace {

// Gives an empty string when the active mail user cannot be had, so callers need no separate
// failure check.
CString current_mail_user() {
  char user[64] = "";
  if (!QVMGetActiveLoginUser(user, sizeof user)) user[0] = '\0';
  return CString(user);
}

// Mode 1 makes the support dialog show a support instead of registering one. The values are set
// before DoModal because the data exchange copies them into the fields as the dialog opens.
void show_info(CWnd* parent, const CString& name, const CString& dll, const CString& desc) {
  CNewSupportDlg info(parent, 1);
  info.m_strName = name;
  info.m_strDll = dll;
  info.m_strDesc = desc;
  info.DoModal();
}

}  // namespace

// ---- transport selection ----

BOOL CXptSetupDlg::OnInitDialog() {
  for (int i = 0; i < 10; ++i) {
    m_btnInfo[i].SubclassDlgItem(IDC_CC_INFO0 + i, this);
    m_btnInfo[i].LoadBitmapsIn(carrierconf::module_instance(), "HELPU", "HELPD", nullptr, nullptr);
  }
  CDialog::OnInitDialog();
  CenterWindow();
  LPSTR list = GETXPTSUPPORTNAMESLIST();
  int n = 0;
  // Ten rows: supports beyond the tenth are not offered.
  for (const char* p = list; p && *p && n < 10; p += lstrlen(p) + 1, ++n) {
    SetDlgItemText(IDC_CC_CHECK0 + n, p);
    if (lstrcmpi(p, CARRIERMGR_DEFAULT_SUPPORT) == 0) CheckDlgButton(IDC_CC_CHECK0 + n, 1);
    // This support is checked and its box disabled, so the user cannot clear it; OnOK reads
    // disabled boxes too and so chooses it whenever it has a row.
    if (lstrcmpi(p, "Confabula") == 0) {
      CheckDlgButton(IDC_CC_CHECK0 + n, 1);
      GetDlgItem(IDC_CC_CHECK0 + n)->EnableWindow(FALSE);
    }
  }
  if (list) FREEXPTSUPPORTNAMESLIST(list);
  m_nSupports = static_cast<int16_t>(n);
  if (n == 0) SetDlgItemText(IDC_CC_SELECT_TEXT, carrierconf::load_string(IDS_CC_NO_SUPPORT));
  if (n < 10) {
    // Cuts the window off at the top of the first unused row. With three supports, a window top at
    // 100 and the fourth row at 260, in screen coordinates, the new height is 160.
    CRect me;
    GetWindowRect(&me);
    CRect row;
    GetDlgItem(IDC_CC_INFO0 + n)->GetWindowRect(&row);
    SetWindowPos(nullptr, 0, 0, me.Width(), row.top - me.top, SWP_NOMOVE | SWP_NOZORDER);
  }
  // Rows cut from view are disabled as well, so the Tab key cannot reach them.
  for (int i = n; i < 10; ++i) {
    GetDlgItem(IDC_CC_INFO0 + i)->EnableWindow(FALSE);
    GetDlgItem(IDC_CC_CHECK0 + i)->EnableWindow(FALSE);
  }
  return TRUE;
}

// The Info buttons' ids run on from IDC_CC_INFO0, so the id gives the row: 2013 is row 2, whose
// support name is read back from the text of check box 2002.
BOOL CXptSetupDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  int id = LOWORD(wparam);
  if (id >= IDC_CC_INFO0 && id < IDC_CC_INFO0 + 10) {
    int row = id - IDC_CC_INFO0;
    if (row >= m_nSupports) return TRUE;
    char name[32] = "";
    GetDlgItemText(IDC_CC_CHECK0 + row, name, sizeof name);
    char dll[260] = "";
    GETXPTSUPPORTDLL(name, dll, sizeof dll, nullptr);
    char reported[64] = "";
    char desc[256] = "";
    GETXPTDLLNAMEANDDESC(dll, reported, desc);
    show_info(this, reported, dll, desc);
    return TRUE;
  }
  return CDialog::OnCommand(wparam, lparam);
}

// Rebuilds m_chosen in row order from the checked boxes, whose texts are the support names
// OnInitDialog put there. selection_run then asks for one page per name.
void CXptSetupDlg::OnOK() {
  m_chosen.RemoveAll();
  for (int i = 0; i < m_nSupports; ++i) {
    if (SendDlgItemMessage(IDC_CC_CHECK0 + i, BM_GETCHECK, 0, 0) != 1) continue;
    char name[32] = "";
    GetDlgItemText(IDC_CC_CHECK0 + i, name, sizeof name);
    m_chosen.AddTail(name);
  }
  CDialog::OnOK();
}

// ---- Add Transport ----

BOOL CAddXptDlg::OnInitDialog() {
  // Must come first: the base class runs DoDataExchange, which attaches m_list and the two buttons
  // used below.
  CDialog::OnInitDialog();
  CenterWindow();
  LPSTR list = GETXPTSUPPORTNAMESLIST();
  int n = 0;
  for (const char* p = list; p && *p; p += lstrlen(p) + 1, ++n) m_list.AddString(p);
  if (list) FREEXPTSUPPORTNAMESLIST(list);
  m_list.SetCurSel(0);
  m_btnAdd.EnableWindow(n > 0);
  m_btnInfo.EnableWindow(n > 0);
  m_user = current_mail_user();
  // Only the mail user named Postmaster is offered New; this is a convenience of the mail
  // system, not a protection: registering a support needs write access to MAIL.CFG anyway.
  GetDlgItem(IDC_CC_ADD_NEW)->EnableWindow(m_user == carrierconf::load_string(IDS_CC_POSTMASTER));
  return TRUE;
}

BOOL CAddXptDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  int id = LOWORD(wparam);
  int code = HIWORD(lparam);
  if (id == IDC_CC_ADD_ADD || (id == IDC_CC_ADD_LIST && code == LBN_DBLCLK)) {
    on_add();
    return TRUE;
  }
  if (id == IDC_CC_ADD_INFO) {
    on_info();
    return TRUE;
  }
  if (id == IDC_CC_ADD_NEW) {
    on_new();
    return TRUE;
  }
  return CDialog::OnCommand(wparam, lparam);
}

void CAddXptDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_CC_ADD_ADD, m_btnAdd);
  DDX_Control(dx, IDC_CC_ADD_INFO, m_btnInfo);
  DDX_Control(dx, IDC_CC_ADD_LIST, m_list);
}

void CAddXptDlg::on_add() {
  int sel = m_list.GetCurSel();
  if (sel < 0) return;
  // Copied out before EndDialog, since the list box is gone when CNetSetDlg::OnAdd reads
  // m_strSelection.
  m_list.GetText(sel, m_strSelection);
  EndDialog(IDOK);
}

void CAddXptDlg::on_info() {
  int sel = m_list.GetCurSel();
  if (sel < 0) return;
  CString name;
  m_list.GetText(sel, name);
  char dll[260] = "";
  GETXPTSUPPORTDLL(name, dll, sizeof dll, nullptr);
  char reported[64] = "";
  char desc[256] = "";
  if (GETXPTDLLNAMEANDDESC(dll, reported, desc)) {
    show_info(this, reported, dll, desc);
  } else {
    ::MessageBox(m_hWnd, carrierconf::load_string(IDS_CC_INVALID_DLL) + dll, carrierconf::load_string(IDS_CC_SUPPORT_INFO),
                 MB_OK);
  }
}

void CAddXptDlg::on_new() {
  // Asked again although OnInitDialog disabled New for other users, so the command is refused
  // however it arrives.
  if (m_user != carrierconf::load_string(IDS_CC_POSTMASTER)) {
    ::MessageBox(m_hWnd, carrierconf::load_string(IDS_CC_ONLY_POSTMASTER), carrierconf::load_string(IDS_CC_INSTALL_SUPPORT),
                 MB_ICONHAND);
    return;
  }
  CNewSupportDlg dlg(this, 0);
  if (dlg.DoModal() != IDOK) return;
  // Registers m_strValidDll, the path Probe last accepted, rather than the field's text in
  // m_strDll.
  if (INSTALLXPTSUPPORT(dlg.m_strName, dlg.m_strValidDll)) {
    m_list.AddString(dlg.m_strName);
    m_btnInfo.EnableWindow(TRUE);
  } else {
    ::MessageBox(m_hWnd, carrierconf::load_string(IDS_CC_SUPPORT_FAILED),
                 carrierconf::load_string(IDS_CC_SUPPORT_ERROR_CAPTION), MB_ICONHAND);
  }
}

// ---- support dialog ----

void CNewSupportDlg::DoDataExchange(CDataExchange* dx) {
  // Each length check follows its own DDX_Text because it applies to the control exchanged last. A
  // path of 256 characters and its terminator fits the 260-byte buffers used in this dialog.
  DDX_Text(dx, IDC_CC_NAME, m_strName);
  DDV_MaxChars(dx, m_strName, 20);
  DDX_Text(dx, IDC_CC_DLL, m_strDll);
  DDV_MaxChars(dx, m_strDll, 256);
  DDX_Text(dx, IDC_CC_DESC, m_strDesc);
  DDV_MaxChars(dx, m_strDesc, 256);
}

BOOL CNewSupportDlg::OnInitDialog() {
  m_btnBrowse.SubclassDlgItem(IDC_CC_BROWSE, this);
  m_btnBrowse.LoadBitmapsIn(carrierconf::module_instance(), "BROWSEU", "BROWSED", nullptr, nullptr);
  CDialog::OnInitDialog();
  CenterWindow();
  if (m_nMode == 0) {
    GetDlgItem(IDOK)->EnableWindow(FALSE);
    return TRUE;
  }
  GetDlgItem(IDC_CC_BROWSE)->ShowWindow(SW_HIDE);
  GetDlgItem(IDCANCEL)->ShowWindow(SW_HIDE);
  CRect name_rect;
  GetDlgItem(IDC_CC_NAME)->GetWindowRect(&name_rect);
  GetDlgItem(IDC_CC_DLL)->SetWindowPos(nullptr, 0, 0, name_rect.Width(), name_rect.Height(),
                                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
  SetDlgItemText(IDC_CC_DLL, m_strDll);
  SendDlgItemMessage(IDC_CC_DLL, EM_SETREADONLY, TRUE, 0);
  SetWindowText(carrierconf::load_string(IDS_CC_SUPPORT_INFO));
  CRect me;
  GetWindowRect(&me);
  CWnd* ok = GetDlgItem(IDOK);
  CRect ok_rect;
  ok->GetWindowRect(&ok_rect);
  // GetWindowRect gives screen coordinates, but SetWindowPos places a child within its parent's
  // client area. With a dialog 400 wide and a button 80 wide, x becomes 200 - 40 = 160, and the
  // top stays as it was.
  ScreenToClient(&ok_rect);
  ok->SetWindowPos(nullptr, me.Width() / 2 - ok_rect.Width() / 2, ok_rect.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
  ok->SetFocus();
  // FALSE tells the dialog manager that the focus has been set here, on OK.
  return FALSE;
}

// Keeps the two fields, m_strValidDll and the OK button in step. Success fills the fields, stores
// the path and enables OK; an empty path, a missing file or a library that gives no description
// clears them and disables OK.
void CNewSupportDlg::Probe(const CString& path) {
  char file[260];
  lstrcpyn(file, path, sizeof file);
  char name[32] = "";
  char desc[256] = "";
  bool ok = false;
  // The existence check comes first, so a file that is not there is neither handed to the manager
  // nor counted in m_nProbes.
  if (!path.IsEmpty() && QV_FILEEXISTS(file, 1)) {
    ++m_nProbes;
    char reported[64] = "";
    ok = GETXPTDLLNAMEANDDESC(path, reported, desc) != 0;
    lstrcpyn(name, reported, sizeof name);
  }
  if (ok) {
    // The text goes into the controls; DoDataExchange carries it into m_strName and m_strDesc when
    // OK is pressed.
    SetDlgItemText(IDC_CC_DESC, desc);
    SetDlgItemText(IDC_CC_NAME, name);
    m_strValidDll = path;
  } else {
    SetDlgItemText(IDC_CC_DESC, "");
    SetDlgItemText(IDC_CC_NAME, "");
    m_strValidDll.Empty();
  }
  GetDlgItem(IDOK)->EnableWindow(ok);
}

BOOL CNewSupportDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  int id = LOWORD(wparam);
  int code = HIWORD(lparam);
  if (m_nMode == 0 && id == IDC_CC_DLL) {
    // A typed path is probed (its library loaded) only when editing ends, never per key;
    // until then the earlier probe no longer holds.
    if (code == EN_CHANGE) {
      m_strValidDll.Empty();
      GetDlgItem(IDOK)->EnableWindow(FALSE);
      return TRUE;
    }
    if (code == EN_KILLFOCUS) {
      char text[260] = "";
      GetDlgItemText(IDC_CC_DLL, text, sizeof text);
      Probe(text);
      return TRUE;
    }
  }
  if (m_nMode == 0 && id == IDC_CC_BROWSE) {
    char dir[260] = "";
    QVCFGGETPROGRAMDIR(carrierconf::module_instance(), QVCORE_DIR_PROGRAM, dir, sizeof dir);
    char chosen[260] = "";
    if (QVFILEOPENDIALOG(m_hWnd, chosen, sizeof chosen, dir, carrierconf::module_instance(), IDS_CC_BROWSE_TITLE,
                         IDS_CC_BROWSE_EXT, IDS_CC_BROWSE_FILTER)) {
      SetDlgItemText(IDC_CC_DLL, chosen);
      m_strDll = chosen;
      // Probing has to come after the field is set: a change notice from the field empties
      // m_strValidDll and disables OK, which would undo the probe's result.
      Probe(chosen);
    }
    return TRUE;
  }
  // An OK command without an accepted library is swallowed, so in mode 0 the dialog ends with IDOK
  // only when m_strValidDll is filled.
  if (id == IDOK && m_nMode == 0 && m_strValidDll.IsEmpty()) return TRUE;
  return CDialog::OnCommand(wparam, lparam);
}
