// The IMAP settings page and its advanced dialog.
#include "imap_page.h"

#include <carriermgr.h>
#include <mailinfo.h>
#include <qvcommon.h>
#include <qvcore.h>
#include <qvhelpers.h>

#include <platform/owner_file.h>
#include <win/hooks.h>
#include <win/kernel.h>

#include <cstdio>
#include <cstring>

namespace {

// Moves the settings of one IMAP account between edit controls, a node and an account file.
// UpdateData fills the page's strings, ReadPage copies them into the node, and ChangeSettings
// writes the node through m_Context and m_Store. A new account first needs a free name and an
// unused CFG path, while an installed one is loaded from its file in OnInitDialog. The advanced
// dialog edits the same node in place, so its node changes reach the disk with the page's next
// save. Pages share one name list, so a name recorded by one is not proposed by another.
CString current_user(WORD size) {
  char user[256] = "";
  if (!QVMGetActiveLoginUser(user, size) || !user[0]) return CString();
  return CString(user);
}

CString control_text(CWnd& control) {
  CString text;
  control.GetWindowText(text);
  return text;
}

// lstrcpyn writes at most size - 1 characters and a terminator, so longer text is cut instead of
// overrunning the node's array. Pass the size of the array itself, not of a pointer.
void copy_field(char* out, size_t size, const CString& text) { lstrcpyn(out, text, static_cast<int>(size)); }

// Fixed ASCII ranges make the result independent of the locale: spaces, dots and accented letters
// fail. The hyphen must stay accepted because OnSetActive proposes names such as IMAP-1.
bool valid_name(const CString& name) {
  if (name.IsEmpty()) return false;  // an empty name would stand for "Internet"
  for (int i = 0; i < name.GetLength(); ++i) {
    char c = name[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

namespace qvimapui {

// No separator is added between the two parts, so the directory has to bring its own. If dir stays
// empty, the result is the bare file name.
CString help_file() {
  char dir[260] = "";
  QVCFGGETPROGRAMDIR(module_instance(), QVCORE_DIR_PROGRAM, dir, sizeof dir);
  return CString(dir) + load_string(IDS_IMAP_HELPFILE);
}

namespace {
// Lives from the first page until the library's exit routine (never a static object, which
// the process could destroy before the exit routine runs).
CStringList* g_names = nullptr;
}  // namespace

// Created on first use; the 10 is the block size by which the list grows, not a limit on names.
CStringList& name_list() {
  if (!g_names) g_names = new CStringList(10);
  return *g_names;
}

// Invalidates the POSITION that pages keep in m_posName, so it must run after the last page is
// done. Clearing the pointer lets a later name_list call start a fresh list.
void free_name_list() {
  delete g_names;
  g_names = nullptr;
}

// Takes the lowest free number, so gaps are reused: with IMAP0.CFG and IMAP2.CFG present it
// returns IMAP1.CFG. It does not reserve the path, which is why both install methods create the
// file right after the call.
CString new_cfg_path() {
  CString user = current_user(64);
  if (user.IsEmpty()) return CString();
  char dir[260] = "";
  if (QVMGetUserMailbox(user, dir, sizeof dir) != 0 || !dir[0]) return CString();
  for (int n = 0; n <= 999; ++n) {
    // The longest case fits: 259 characters of directory plus 12 for "\IMAP999.CFG" and the
    // terminator make 272 bytes.
    char path[300];
    std::snprintf(path, sizeof path, "%s\\IMAP%d.CFG", dir, n);
    if (!QV_FILEEXISTS(path, 0)) return CString(path);
  }
  return CString();
}

}  // namespace qvimapui

IMPLEMENT_DYNCREATE(CIMAPSetPage, CDistPropPage)

BEGIN_MESSAGE_MAP(CIMAPSetPage, CDistPropPage)
ON_BN_CLICKED(IDC_IMAP_ADVANCED, OnAdvanced)
END_MESSAGE_MAP()

CIMAPSetPage::CIMAPSetPage()
    : CDistPropPage("IMAP_PAGE_DIALOG", 0),
      m_pNode(nullptr),
      m_Store(TRAITMNGRINI::FLAG_WRITETHROUGH, nullptr),
      m_posName(nullptr),
      m_bInitialised(0) {
  // Loads and saves go through the context, so it is bound to the store once here. The file and
  // path are set just before each LOAD or SAVE.
  m_Context.SETMNGR(&m_Store);
  // The page holds this node until its destructor releases it, and the advanced dialog borrows the
  // pointer. It can be null, so users of the node test it first.
  m_pNode = CREATEIMAPSETNODE();
}

CIMAPSetPage::~CIMAPSetPage() {
  if (m_pNode) m_pNode->RELEASE();
}

// Works in both directions, depending on dx. The first pass, made by the base OnInitDialog, also
// attaches the control members, which cannot be used before that.
void CIMAPSetPage::DoDataExchange(CDataExchange* dx) {
  CDistPropPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_IMAP_SERVER, m_editServer);
  DDX_Control(dx, IDC_IMAP_USER, m_editUser);
  DDX_Control(dx, IDC_IMAP_PASSWORD, m_editPassword);
  DDX_Control(dx, IDC_IMAP_NAME, m_editName);
  DDX_Control(dx, IDC_IMAP_NAME_LABEL, m_labelName);
  DDX_Text(dx, IDC_IMAP_SERVER, m_strServer);
  DDV_MaxChars(dx, m_strServer, 49);
  DDX_Text(dx, IDC_IMAP_USER, m_strUser);
  DDV_MaxChars(dx, m_strUser, 49);
  DDX_Text(dx, IDC_IMAP_PASSWORD, m_strPassword);
  DDV_MaxChars(dx, m_strPassword, 49);
  DDX_Text(dx, IDC_IMAP_NAME, m_strName);
  DDV_MaxChars(dx, m_strName, 10);
}

// Keeps one entry per page while the user edits the name: the first call appends it and remembers
// the position, later calls overwrite it there. Without this, abandoned names would go on counting
// as taken.
void CIMAPSetPage::record_name(const CString& name) {
  CStringList& names = qvimapui::name_list();
  if (m_posName)
    names.SetAt(m_posName, name);
  else
    m_posName = names.AddTail(name);
}

void CIMAPSetPage::SetTransportName(const CString& name) {
  CDistPropPage::SetTransportName(name);
  m_posName = qvimapui::name_list().AddTail(name);
}

BOOL CIMAPSetPage::OnSetActive() {
  // The name is proposed when the page is first shown, so a page shown after another was left
  // sees the names chosen so far.
  if (!m_bInstalled && !m_bNameProposed && m_hWnd) {
    m_bNameProposed = 1;
    CStringList& names = qvimapui::name_list();
    auto taken = [&](const CString& n) {
      for (POSITION p = names.GetHeadPosition(); p;)
        if (names.GetNext(p) == n) return true;
      return false;
    };
    if (taken("IMAP")) {
      CString name;
      // Ends at the first free suffix: if IMAP and IMAP-1 are in the list, the page gets IMAP-2.
      // Recording it at once keeps the next page from proposing the same name.
      for (long i = 1;; ++i) {
        name.Format("IMAP-%ld", i);
        if (!taken(name)) break;
      }
      m_editName.SetWindowText(name);
      record_name(name);
    } else {
      m_editName.SetWindowText("IMAP");
    }
    // SetWindowText changes the control alone, so the string is brought into line here before the
    // base class runs.
    m_strName = control_text(m_editName);
  }
  return CDistPropPage::OnSetActive();
}

BOOL CIMAPSetPage::OnInitDialog() {
  CDistPropPage::OnInitDialog();
  m_editName.LimitText(10);
  if (m_bInstalled) {
    m_Store.SETFILE(STRPP((LPCSTR)m_strCfgPath));
    m_Context.SETPATH(QVIMAP_ACCOUNT_ROOT);
    // The file and path must be set before LOAD, which reads through the context. The controls are
    // then filled from the node, and the strings follow at the next UpdateData(TRUE).
    if (m_pNode) m_pNode->LOAD(&m_Context);
    if (m_pNode) {
      m_editServer.SetWindowText(m_pNode->m_szHostName);
      m_editUser.SetWindowText(m_pNode->m_szUserName);
      m_editPassword.SetWindowText(m_pNode->m_szPassword);
    }
    m_labelName.ShowWindow(SW_HIDE);
    m_editName.ShowWindow(SW_HIDE);
  } else {
    CString user = current_user(256);
    char host[256] = "";
    if (!user.IsEmpty() && QVMGETUSERGATEWAY(user, host, sizeof host) == 0) m_editServer.SetWindowText(host);
    m_editUser.SetWindowText("anonymous");
    m_editPassword.SetWindowText("your.name@your.domain");
  }
  // Until this is set, ChangeSettings reports success without writing, so a page that was never
  // opened leaves its account file alone.
  m_bInitialised = 1;
  return TRUE;
}

// Must run before Validate, which looks at the strings and not at the controls. An installed
// account keeps m_strTransport as its name, since its name field is hidden.
void CIMAPSetPage::ReadPage() {
  UpdateData(TRUE);
  if (!m_pNode) return;
  if (m_bInstalled) {
    copy_field(m_pNode->m_szTranName, sizeof m_pNode->m_szTranName, m_strTransport);
  } else {
    copy_field(m_pNode->m_szTranName, sizeof m_pNode->m_szTranName, m_strName);
    record_name(m_strName);
  }
  // Compare before the copies below overwrite the old values. Any change of server, login or
  // password resets the stored id to 0, because it belonged to the previous login.
  if (m_strServer != m_pNode->m_szHostName || m_strUser != m_pNode->m_szUserName ||
      m_strPassword != m_pNode->m_szPassword)
    m_pNode->m_lLastUniqId = 0;
  copy_field(m_pNode->m_szHostName, sizeof m_pNode->m_szHostName, m_strServer);
  copy_field(m_pNode->m_szUserName, sizeof m_pNode->m_szUserName, m_strUser);
  copy_field(m_pNode->m_szPassword, sizeof m_pNode->m_szPassword, m_strPassword);
}

// Returns the first problem found. An installed account is checked for login and then server; a
// new one is checked by its name.
UINT CIMAPSetPage::Validate() {
  if (m_bInstalled) {
    if (m_strUser.IsEmpty()) return IDS_IMAP_NO_USER;
    if (m_strServer.IsEmpty()) return IDS_IMAP_NO_SERVER;
    return 0;
  }
  if (ISSENDTRANSPORTINSTALLED(m_strName)) return IDS_IMAP_NAME_IN_USE;
  if (!valid_name(m_strName)) return IDS_IMAP_BAD_NAME;
  return 0;
}

// FALSE keeps the user on the page. Answering No lets them leave although validation failed, and
// the node already holds the values just read.
BOOL CIMAPSetPage::OnKillActive() {
  if (m_bRemoved) return TRUE;
  ReadPage();
  UINT error = Validate();
  if (!error) return TRUE;
  CString text = qvimapui::load_string(error) + qvimapui::load_string(IDS_IMAP_CORRECT);
  int answer = ::MessageBox(m_hWnd, text, qvimapui::load_string(IDS_IMAP_TITLE), MB_YESNO | MB_ICONEXCLAMATION);
  return answer == IDYES ? FALSE : TRUE;
}

BOOL CIMAPSetPage::ChangeSettings() {
  if (!m_bInitialised) return 1;
  // No account file, no save: an empty file name would put the account into WIN.INI.
  if (m_strCfgPath.IsEmpty() || !m_pNode) return 0;
  m_Store.SETFILE(STRPP((LPCSTR)m_strCfgPath));
  m_Context.SETPATH(QVIMAP_ACCOUNT_ROOT);
  m_pNode->SAVE(&m_Context);
  return 1;
}

BOOL CIMAPSetPage::InstallTransport() {
  // Validate is repeated here because OnKillActive lets the user leave with an error uncorrected.
  if (m_bInstalled || Validate() != 0) return 0;
  SetTransportName(m_strName);
  m_strCfgPath = qvimapui::new_cfg_path();
  if (m_strCfgPath.IsEmpty()) return 0;
  // The account file holds the password: owner-only from its first byte.
  if (!platform::create_owner_only_file(m_strCfgPath, true)) return 0;
  return ChangeSettings();
}

// Reads the account from the section of ini_file named by m_strTransport, then saves it to a new
// account file. ChangeSettings points the store and context at that file, so LOAD has to come
// first.
BOOL CIMAPSetPage::InstallFromFile(LPCSTR ini_file) {
  m_strName = m_strTransport;
  m_Store.SETFILE(STRPP(ini_file));
  m_Context.SETPATH(m_strTransport);
  if (!m_pNode || !m_pNode->LOAD(&m_Context)) return 0;
  copy_field(m_pNode->m_szTranName, sizeof m_pNode->m_szTranName, m_strTransport);
  // No dialog was shown, so the flag is set by hand; otherwise ChangeSettings would return early
  // and leave the new file empty.
  m_bInitialised = 1;
  m_strCfgPath = qvimapui::new_cfg_path();
  if (m_strCfgPath.IsEmpty() || !platform::create_owner_only_file(m_strCfgPath, true)) return 0;
  ChangeSettings();
  return 1;
}

BOOL CIMAPSetPage::CanRemove() { return 1; }

void CIMAPSetPage::ShowHelp() { ::WinHelp(m_hWnd, qvimapui::help_file(), HELP_CONTEXT, 10833); }

void CIMAPSetPage::OnAdvanced() {
  // Fetches what is typed now, as the strings may be older than the controls.
  UpdateData(TRUE);
  UINT error = 0;
  int focus = 0;
  if (m_strServer.IsEmpty()) {
    error = IDS_IMAP_SERVER_FIRST;
    focus = IDC_IMAP_SERVER;
  } else if (m_strUser.IsEmpty()) {
    error = IDS_IMAP_USER_FIRST;
    focus = IDC_IMAP_USER;
  }
  if (error) {
    ::MessageBox(m_hWnd, qvimapui::load_string(error), qvimapui::load_string(IDS_IMAP_TITLE), MB_OK | MB_ICONEXCLAMATION);
    GetDlgItem(focus)->SetFocus();
    return;
  }
  CIMAPAdvancedDlg dlg(m_strServer, m_strUser, m_pNode, this);
  dlg.DoModal();
}

// ---- advanced dialog ----

CIMAPAdvancedDlg::CIMAPAdvancedDlg(const CString& server, const CString& user, IMAPSETNODE* node, CWnd* parent)
    : CDialog(IDD_IMAP_ADVANCED, parent), m_strUser(user), m_strServer(server), m_pNode(node) {
  // The user's mailbox directory is the default cache location; OnInitDialog replaces it if the
  // user's configuration names another.
  CString me = current_user(50);
  char dir[125] = "";
  if (!me.IsEmpty() && QVMGetUserMailbox(me, dir, sizeof dir) == 0) m_strCacheDir = dir;
}

void CIMAPAdvancedDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_ADV_USER, m_strUser);
  DDX_Text(dx, IDC_ADV_SERVER, m_strServer);
  DDX_Text(dx, IDC_ADV_CACHE, m_strCacheDir);
  DDX_Text(dx, IDC_ADV_FOLDER, m_strFolder);
  DDV_MaxChars(dx, m_strFolder, 79);
  DDX_Check(dx, IDC_ADV_KEEPCACHE, m_bKeepCache);
  DDX_Check(dx, IDC_ADV_CONNECT, m_bConnect);
  DDX_Check(dx, IDC_ADV_TRASH, m_bTrash);
  DDX_Text(dx, IDC_ADV_PORT, m_nPort);
  // This range makes the later cast to uint16_t in OnOK lossless.
  DDV_MinMaxInt(dx, m_nPort, 1, 65535);
  DDX_Control(dx, IDC_ADV_LIST, m_list);
  DDX_Control(dx, IDC_ADV_SHARED, m_editShared);
  DDX_Control(dx, IDC_ADV_CACHE, m_editCache);
}

BOOL CIMAPAdvancedDlg::OnInitDialog() {
  if (m_pNode) {
    m_bKeepCache = m_pNode->m_bKeepCache;
    m_bConnect = m_pNode->m_bConnectOnStart;
    m_nPort = m_pNode->m_nPort;
    // The check box is the inverse of the node's flag: direct delete off shows as trash on. OnOK
    // inverts it back.
    m_bTrash = m_pNode->m_bDirectDelete ? 0 : 1;
    m_strFolder = m_pNode->m_szFolderLocation;
  }
  CString user = current_user(80);
  char cfg[126] = "";
  if (!user.IsEmpty() && QVMGETUSERCFGFILE(user, cfg, sizeof cfg) == 0) {
    char dir[260] = "";
    GetPrivateProfileString("SETTINGS", "IMAP_CachePath", m_strCacheDir, dir, sizeof dir, cfg);
    if (dir[0]) m_strCacheDir = dir;
  }
  // The base call copies the members into the controls and attaches m_list, so the members are set
  // above it and the list is filled below it.
  CDialog::OnInitDialog();
  GetDlgItem(IDC_ADV_MODIFY)->EnableWindow(FALSE);
  if (m_pNode)
    for (QV_POSITION p = m_pNode->m_SharedMailBoxes.GETHEADPOSITION(); p;)
      m_list.AddString(static_cast<const char*>(m_pNode->m_SharedMailBoxes.GETNEXT(p)));
  m_bModified = 0;
  return TRUE;
}

// Empty text and names already listed are ignored. FindStringExact disregards case, so "Sales" is
// not added beside "sales".
void CIMAPAdvancedDlg::on_add() {
  CString text;
  m_editShared.GetWindowText(text);
  if (text.IsEmpty() || m_list.FindStringExact(-1, text) >= 0) return;
  int at = m_list.AddString(text);
  m_list.SetCurSel(at);
  m_bModified = 0;
}

BOOL CIMAPAdvancedDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  int id = LOWORD(wparam);
  int code = HIWORD(lparam);
  switch (id) {
    case IDC_ADV_LIST:
      if (code == LBN_SELCHANGE) {
        GetDlgItem(IDC_ADV_MODIFY)->EnableWindow(TRUE);
        int sel = m_list.GetCurSel();
        if (sel >= 0) {
          CString text;
          m_list.GetText(sel, text);
          m_editShared.SetWindowText(text);
        }
        m_bModified = 0;
      }
      return TRUE;
    case IDC_ADV_SHARED:
      if (code == EN_CHANGE) m_bModified = 1;
      return TRUE;
    case IDC_ADV_ADD: on_add(); return TRUE;
    case IDC_ADV_MODIFY: {
      CString text;
      m_editShared.GetWindowText(text);
      int sel = m_list.GetCurSel();
      if (!text.IsEmpty() && sel >= 0) {
        // Inserting first pushes the old entry down by one: with sel 2 the new text takes index 2
        // and the old one, now at 3, is deleted.
        m_list.InsertString(sel, text);
        m_list.DeleteString(sel + 1);
        m_bModified = 0;
      }
      return TRUE;
    }
    case IDC_ADV_REMOVE: {
      int sel = m_list.GetCurSel();
      if (sel >= 0) m_list.DeleteString(sel);
      m_editShared.SetWindowText("");
      m_bModified = 0;
      GetDlgItem(IDC_ADV_MODIFY)->EnableWindow(FALSE);
      return TRUE;
    }
    case IDC_ADV_BROWSE: {
      char dir[260] = "";
      if (QVCHOOSEDIRECTORY(m_hWnd, m_strCacheDir, dir, sizeof dir, QVCOMMON_DIR_ALLOWCREATE)) {
        m_strCacheDir = dir;
        // The edit control must change too, or the UpdateData in OnOK would bring back the old
        // path.
        m_editCache.SetWindowText(dir);
      }
      return TRUE;
    }
    case IDC_ADV_HELP: ::WinHelp(m_hWnd, qvimapui::help_file(), HELP_CONTEXT, 9110840); return TRUE;
    default: return CDialog::OnCommand(wparam, lparam);
  }
}

void CIMAPAdvancedDlg::OnOK() {
  if (m_bModified &&
      ::MessageBox(m_hWnd, qvimapui::load_string(IDS_IMAP_KEEP_SHARED), nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES)
    on_add();
  // A failed check, such as port 0, keeps the dialog open before anything is written to the node
  // or the configuration.
  if (!UpdateData(TRUE)) return;
  if (m_pNode) {
    m_pNode->m_nPort = static_cast<uint16_t>(m_nPort);
    m_pNode->m_bKeepCache = static_cast<int16_t>(m_bKeepCache);
    m_pNode->m_bConnectOnStart = static_cast<int16_t>(m_bConnect);
    m_pNode->m_bDirectDelete = static_cast<int16_t>(m_bTrash ? 0 : 1);
  }
  CString user = current_user(80);
  char cfg[126] = "";
  if (!user.IsEmpty() && QVMGETUSERCFGFILE(user, cfg, sizeof cfg) == 0)
    WritePrivateProfileString("SETTINGS", "IMAP_CachePath", m_strCacheDir, cfg);
  if (m_pNode) {
    copy_field(m_pNode->m_szFolderLocation, sizeof m_pNode->m_szFolderLocation, m_strFolder);
    // The node's list is emptied and rebuilt from the list box, so removed and modified entries do
    // not survive.
    m_pNode->FREEOTHERUSERS();
    for (int i = m_list.GetCount() - 1; i >= 0; --i) {
      CString text;
      m_list.GetText(i, text);
      // Each block is handed over to the node's list and must not be deleted here. Names are cut
      // to 49 characters plus the terminator.
      char* block = new char[50];
      lstrcpyn(block, text, 50);
      m_pNode->m_SharedMailBoxes.ADDTAIL(block);
    }
  }
  CDialog::OnOK();
}
