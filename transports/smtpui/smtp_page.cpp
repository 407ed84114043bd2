// The SMTP settings page: loading and saving the "Internet" transport's settings, the From
// address suggestions built from the computer's and the user's names, and the unattended
// install from an INI file with its password question.
#include "smtp_page.h"

#include <carriermgr.h>
#include <mailinfo.h>
#include <qvcore.h>
#include <qvheaders.h>
#include <qvhelpers.h>
#include <winsock.h>

#include <platform/owner_file.h>
#include <win/hooks.h>
#include <win/kernel.h>

#include <cstdio>
#include <cstring>

namespace {

// Returns an empty string when nobody is logged in, which callers treat as having no user. The
// size is passed on as the limit for the name and must not exceed the 256-byte buffer.
CString current_user(WORD size = 64) {
  char user[256] = "";
  if (!QVMGetActiveLoginUser(user, size) || !user[0]) return CString();
  return CString(user);
}

// The Insert Password dialog (template 134): the prompt, and the password typed.
class CPasswordDlg : public CDialog {
 public:
  CPasswordDlg(const CString& prompt, CWnd* parent) : CDialog(IDD_SMUI_PASSWORD, parent), m_strPrompt(prompt) {}
  // Returns FALSE because the focus was set here; TRUE would let the dialog manager move it to the
  // default control. The limit of 64 characters fits the 65-byte buffer in OnOK.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_SMUI_PROMPT, m_strPrompt);
    SendDlgItemMessage(IDC_SMUI_PASSWORD_EDIT, EM_LIMITTEXT, 64, 0);
    GetDlgItem(IDC_SMUI_PASSWORD_EDIT)->SetFocus();
    return FALSE;
  }
  // Copies the text while the control still exists, so the caller can read it after DoModal. On
  // Cancel m_strPassword stays empty.
  void OnOK() override {
    char text[65] = "";
    GetDlgItemText(IDC_SMUI_PASSWORD_EDIT, text, sizeof text);
    m_strPassword = text;
    CDialog::OnOK();
  }
  CString m_strPrompt;
  CString m_strPassword;
};

// Scrambles first and then encodes the result into characters fit for an INI value; clear_form
// undoes the two steps in reverse order. A failed encoding gives an empty string.
CString stored_form(const CString& clear) {
  char stored[QVCORE_STORED_PASSWORD_MAX + 1] = "";
  LPSTR scrambled = QVSCRAMBLE(0, clear);
  if (!QVENCODECHARS(scrambled, stored, QVCORE_PASSWORD_FROM, QVCORE_PASSWORD_TO)) stored[0] = '\0';
  return CString(stored);
}

// The two character sets are passed in the opposite order to stored_form, as the mapping runs
// backwards. Text that cannot be decoded gives an empty password.
CString clear_form(const CString& stored) {
  char decoded[QVCORE_STORED_PASSWORD_MAX + 1] = "";
  if (!QVDECODECHARS(stored, decoded, QVCORE_PASSWORD_TO, QVCORE_PASSWORD_FROM)) return CString();
  return CString(QVSCRAMBLE(1, decoded));
}

// A control has no window until DoDataExchange has attached it; until then its text counts as
// empty.
CString control_text(CWnd& control) {
  CString text;
  if (control.m_hWnd) control.GetWindowText(text);
  return text;
}

}  // namespace

IMPLEMENT_DYNCREATE(CSMSetPage, CDistPropPage)

BEGIN_MESSAGE_MAP(CSMSetPage, CDistPropPage)
ON_CBN_SELCHANGE(IDC_SMUI_HOST, OnHostSelChange)
ON_CBN_EDITCHANGE(IDC_SMUI_HOST, OnHostEditChange)
ON_EN_CHANGE(IDC_SMUI_USER, OnUserChange)
ON_CBN_SELCHANGE(IDC_SMUI_FROM, OnFromChange)
ON_CBN_EDITCHANGE(IDC_SMUI_FROM, OnFromChange)
END_MESSAGE_MAP()

CSMSetPage::CSMSetPage() : CDistPropPage("SMUI_PAGE_DIALOG", 0), m_nDelete(0), m_bFromEdited(0), m_bLoaded(0) {
  // Winsock 1.1 is started just long enough to read the computer's name. If that fails,
  // m_strLocalHost stays empty and no suggestion can be built from the computer's domain.
  WSADATA data;
  if (WSAStartup(0x0101, &data) == 0) {
    char host[256] = "";
    if (gethostname(host, sizeof host) == 0) m_strLocalHost = host;
    WSACleanup();
  }
}

CSMSetPage::~CSMSetPage() = default;

// Runs in both directions: it attaches the controls on the first call and then moves values to or
// from them. Each length check must directly follow the transfer of its own field, because it
// applies to the control handled last.
void CSMSetPage::DoDataExchange(CDataExchange* dx) {
  CDistPropPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_SMUI_USER, m_editUser);
  DDX_Control(dx, IDC_SMUI_PASSWORD, m_editPassword);
  DDX_Control(dx, IDC_SMUI_MAILDIR, m_editMailDir);
  DDX_Control(dx, IDC_SMUI_HOST, m_comboHost);
  DDX_Control(dx, IDC_SMUI_GATEWAY, m_comboGateway);
  DDX_Control(dx, IDC_SMUI_FROM, m_comboFrom);
  DDX_Control(dx, IDC_SMUI_DELETE, m_checkDelete);
  DDX_CBString(dx, IDC_SMUI_FROM, m_strFrom);
  DDV_MaxChars(dx, m_strFrom, 256);
  DDX_CBString(dx, IDC_SMUI_GATEWAY, m_strGateway);
  DDV_MaxChars(dx, m_strGateway, 256);
  DDX_CBString(dx, IDC_SMUI_HOST, m_strHost);
  DDV_MaxChars(dx, m_strHost, 256);
  DDX_Text(dx, IDC_SMUI_MAILDIR, m_strMailDir);
  DDV_MaxChars(dx, m_strMailDir, 256);
  DDX_Text(dx, IDC_SMUI_PASSWORD, m_strPassword);
  DDV_MaxChars(dx, m_strPassword, 64);
  DDX_Text(dx, IDC_SMUI_USER, m_strUser);
  DDV_MaxChars(dx, m_strUser, 64);
  DDX_Check(dx, IDC_SMUI_DELETE, m_nDelete);
}

// An installed transport is loaded from its file. Otherwise settings already in the user's file
// are taken over, and only when there are none do the first-time defaults apply.
BOOL CSMSetPage::OnInitDialog() {
  CDistPropPage::OnInitDialog();
  if (m_bInstalled) {
    Load();
  } else {
    CString user = current_user(64);
    char path[260] = "";
    bool loaded = false;
    if (!user.IsEmpty() && QVMGETUSERCFGFILE(user, path, sizeof path) == 0 && path[0]) {
      char host[257] = "";
      GetPrivateProfileString(qvsmtpui::load_string(IDS_SMUI_SETTINGS), qvsmtpui::load_string(IDS_SMUI_HOST_NAME), "",
                              host, sizeof host, path);
      // A host name in the file is the sign that it already holds settings for this page. The path
      // must be set before Load, because Setting reads from m_strCfgPath.
      if (host[0]) {
        m_strCfgPath = path;
        Load();
        loaded = true;
      }
    }
    if (!loaded) Defaults(TRUE);
  }
  m_bFromEdited = 0;
  // Set last, so that change notifications arriving while the controls are being filled are not
  // taken for the user's edits.
  m_bInited = true;
  return TRUE;
}

// The extra byte holds the terminator, so a value may have up to size characters. A key that does
// not exist gives def.
CString CSMSetPage::Setting(UINT key_id, LPCSTR def, int size) const {
  CString value;
  char* buf = value.GetBuffer(size + 1);
  buf[0] = '\0';
  GetPrivateProfileString(qvsmtpui::load_string(IDS_SMUI_SETTINGS), qvsmtpui::load_string(key_id), def, buf, size + 1,
                          m_strCfgPath);
  value.ReleaseBuffer();
  return value;
}

void CSMSetPage::WriteSetting(UINT key_id, LPCSTR value) const {
  WritePrivateProfileString(qvsmtpui::load_string(IDS_SMUI_SETTINGS), qvsmtpui::load_string(key_id), value,
                            m_strCfgPath);
}

// The marker follows the settings, and the call with four nulls makes Windows write its cached INI
// data to disk.
void CSMSetPage::WriteMarkerAndFlush() const {
  WritePrivateProfileString("XPT INSTALL", "SET SAVED HERE", "1", m_strCfgPath);
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
}

// Works with or without a window: the members are filled in any case, the controls only once they
// exist. Setting m_bLoaded is what lets ChangeSettings save later.
BOOL CSMSetPage::Load() {
  m_bLoaded = 1;
  m_strUser = Setting(IDS_SMUI_USER_NAME, "", 64);
  m_strMailDir = Setting(IDS_SMUI_FOLDER, "", 256);
  m_strPassword = clear_form(Setting(IDS_SMUI_PASSWORD, "", QVCORE_STORED_PASSWORD_MAX));
  m_strHost = Setting(IDS_SMUI_HOST_NAME, "", 256);
  m_strGateway = Setting(IDS_SMUI_GATEWAY, "", 256);
  m_strFrom = Setting(IDS_SMUI_FROM_FIELD, "", 256);
  // Only "Yes", in any letter case, turns the option on; an absent or different value turns it
  // off.
  m_nDelete = Setting(IDS_SMUI_DELETE_RETRIEVED, "", 16).CompareNoCase("Yes") == 0 ? 1 : 0;
  if (m_hWnd) {
    m_editUser.SetWindowText(m_strUser);
    m_editMailDir.SetWindowText(m_strMailDir);
    m_editPassword.SetWindowText(m_strPassword);
    struct {
      CComboBox* combo;
      const CString* value;
    } combos[] = {{&m_comboHost, &m_strHost}, {&m_comboGateway, &m_strGateway}, {&m_comboFrom, &m_strFrom}};
    for (auto& c : combos) {
      // The stored value becomes a list entry and is selected by the index returned, since a
      // sorted list may place it anywhere.
      int at = c.combo->AddString(*c.value);
      if (at < 0) return 0;
      c.combo->SetCurSel(at);
    }
    m_checkDelete.SetCheck(m_nDelete);
  }
  // Adds the known hosts and suggested addresses to the lists but leaves the loaded values
  // selected.
  Defaults(FALSE);
  return 1;
}

// With first_time set it also chooses the first host and gateway and turns on deletion of
// retrieved mail. Otherwise it merely extends the lists.
void CSMSetPage::Defaults(BOOL first_time) {
  if (m_hWnd) {
    QVHOSTBEGIN(0);
    while (LPQVHOSTRECORD record = QVHOSTNEXT()) {
      if (!record->lpszHostName) continue;
      m_comboHost.AddString(record->lpszHostName);
      m_comboGateway.AddString(record->lpszHostName);
    }
    QVHOSTEND();
    if (first_time) {
      m_comboHost.SetCurSel(0);
      m_comboGateway.SetCurSel(0);
      m_checkDelete.SetCheck(1);
    }
  }
  CString user = current_user(64);
  // The user name must be in its control before Suggest runs, since Suggest reads the login from
  // there.
  if (first_time && m_hWnd) m_editUser.SetWindowText(user);
  Suggest(user, first_time, m_hWnd != nullptr);
}

void CSMSetPage::Suggest(const CString& user, BOOL reset, BOOL from_controls) {
  char personal[129] = "";
  CString prefix;
  CString suffix;
  if (!user.IsEmpty() && QVMGETUSERFULLNAME(user, personal, sizeof personal) == 0 && personal[0]) {
    prefix = CString(personal) + " <";
    suffix = ">";
  }
  // A name typed on the page takes precedence over the logged-in user. With neither there is
  // nothing to suggest.
  CString login = from_controls ? control_text(m_editUser) : m_strUser;
  if (login.IsEmpty()) login = user;
  if (login.IsEmpty()) return;
  CString domain;
  // The domain is everything after the first dot. A computer name without a dot gives none, and
  // the first address is then not offered in the list.
  int dot = m_strLocalHost.Find('.');
  if (dot >= 0) domain = m_strLocalHost.Mid(dot + 1);
  CString host = from_controls ? control_text(m_comboHost) : m_strHost;
  CString a = prefix + login + "@" + domain + suffix;
  CString b = prefix + login + "@" + host + suffix;
  // The unattended install has no controls, so it takes the computer's domain address straight
  // into m_strFrom.
  if (!from_controls) {
    m_strFrom = a;
    return;
  }
  if (reset) m_comboFrom.ResetContent();
  int added = 0;
  if (!domain.IsEmpty()) {
    m_comboFrom.AddString(a);
    ++added;
  }
  if (!host.IsEmpty()) {
    m_comboFrom.AddString(b);
    ++added;
  }
  // A selection is made only on a reset, so that loaded settings keep the address they had.
  if (reset && added) m_comboFrom.SetCurSel(0);
}

// This notification arrives before the edit field shows the new choice. The chosen text is copied
// there first, or Suggest would still read the old host.
void CSMSetPage::OnHostSelChange() {
  int sel = m_comboHost.GetCurSel();
  if (sel >= 0) {
    CString text;
    m_comboHost.GetLBText(sel, text);
    m_comboHost.SetWindowText(text);
  }
  OnHostEditChange();
}

// Suggestions follow the host and user fields only during a new installation, and only until the
// user changes the From address.
void CSMSetPage::OnHostEditChange() {
  if (!m_bInited || m_bInstalled || m_bFromEdited) return;
  Suggest(current_user(64), TRUE, TRUE);
}

void CSMSetPage::OnUserChange() { OnHostEditChange(); }

// Selecting an entry from code sends no such notification, so the page's own suggestions do not
// count as edits.
void CSMSetPage::OnFromChange() {
  if (m_bInited) m_bFromEdited = 1;
}

// An empty address passes here; InstallTransport and Save refuse it themselves. The parsed list is
// freed even when it carries an error.
BOOL CSMSetPage::FromIsValid(const CString& from) const {
  if (from.IsEmpty()) return TRUE;
  AddressNode* list = QVParseAddressList(nullptr, from, m_strLocalHost.IsEmpty() ? nullptr : (LPCSTR)m_strLocalHost, 0);
  BOOL ok = list && !list->error;
  if (list) QVFreeAddress(list);
  return ok;
}

// TRUE lets the user leave the page. A removed page is not checked, and for a bad address Yes
// stays to correct it while No leaves it as it is.
BOOL CSMSetPage::OnKillActive() {
  if (m_bRemoved) return TRUE;
  if (!UpdateData(TRUE)) return FALSE;
  if (FromIsValid(m_strFrom)) return TRUE;
  CString field = "\"" + qvsmtpui::load_string(IDS_SMUI_FROM_ADDRESS) + "\"";
  CString text;
  text.Format(qvsmtpui::load_string(IDS_SMUI_NOT_VALID), (LPCSTR)field, (LPCSTR)field);
  text += "\r\nYour Name <yourname@company.com>\r\n";
  text += qvsmtpui::load_string(IDS_SMUI_CORRECT_IT);
  int answer = ::MessageBox(m_hWnd, text, qvsmtpui::load_string(IDS_SMUI_CAPTION), MB_YESNO | MB_ICONEXCLAMATION);
  return answer == IDYES ? FALSE : TRUE;
}

// Uses the settings file recorded for the user or, if there is none, makes up a path in the
// mailbox directory and records it. m_strCfgPath changes only on success.
BOOL CSMSetPage::PrepareCfgPath() {
  CString user = current_user(64);
  if (user.IsEmpty()) return FALSE;
  char path[260] = "";
  if (QVMGETUSERCFGFILE(user, path, sizeof path) != 0 || !path[0]) {
    char dir[260] = "";
    if (QVMGetUserMailbox(user, dir, sizeof dir) != 0 || !dir[0]) return FALSE;
    // The file name takes at most eight characters of the user name: "alexander" gives
    // "alexande.CFG".
    CString made = CString(dir) + "\\" + user.Left(8) + ".CFG";
    if (made.GetLength() >= static_cast<int>(sizeof path)) return FALSE;
    lstrcpyn(path, made, sizeof path);
    char mail_cfg[260] = "";
    if (QVMGETMAILCFGPATH(mail_cfg, sizeof mail_cfg) != 0) return FALSE;
    WritePrivateProfileString(CARRIERMGR_MAILFILE_SECTION, user, path, mail_cfg);
  }
  // The file holds the POP3 password: it is made readable by its owner only from the start.
  platform::create_owner_only_file(path, false);
  m_strCfgPath = path;
  return TRUE;
}

// The result depends on the From address alone. All other settings and the marker are written even
// when that address is empty or cannot be parsed, in which case the old one stays.
BOOL CSMSetPage::Save() {
  WriteSetting(IDS_SMUI_USER_NAME, m_strUser);
  WriteSetting(IDS_SMUI_FOLDER, m_strMailDir);
  WriteSetting(IDS_SMUI_PASSWORD, stored_form(m_strPassword));
  WriteSetting(IDS_SMUI_HOST_NAME, m_strHost);
  WriteSetting(IDS_SMUI_GATEWAY, m_strGateway);
  BOOL result = FALSE;
  if (!m_strFrom.IsEmpty()) {
    AddressNode* list = QVParseAddressList(nullptr, m_strFrom, nullptr, 0);
    if (list && !list->error) {
      WriteSetting(IDS_SMUI_FROM_FIELD, m_strFrom);
      result = TRUE;
    }
    if (list) QVFreeAddress(list);
  }
  WriteSetting(IDS_SMUI_DELETE_RETRIEVED, m_nDelete ? "Yes" : "No");
  WriteMarkerAndFlush();
  return result;
}

// A page that was never loaded has nothing to save and counts as success. A loaded page of a
// transport not yet installed returns 0, as InstallTransport does the saving there.
BOOL CSMSetPage::ChangeSettings() {
  if (!m_bLoaded) return 1;
  return m_bInstalled ? Save() : 0;
}

// The address is checked before PrepareCfgPath, so a refusal at that point leaves no file or entry
// behind. The transport gets its name only after Save has succeeded.
BOOL CSMSetPage::InstallTransport() {
  if (m_bInstalled) return 0;
  if (m_strFrom.IsEmpty() || !FromIsValid(m_strFrom)) return 0;
  if (!PrepareCfgPath()) return 0;
  if (!Save()) return 0;
  SetTransportName(CARRIERMGR_DEFAULT_TRANSPORT);
  return 1;
}

BOOL CSMSetPage::InstallFromFile(LPCSTR ini_file) {
  if (!PrepareCfgPath()) return 0;
  InstallFromIni(ini_file);
  return 1;
}

// Reads the section named after the transport. The user name is always written, host and gateway
// only when given, while the From address and the delete option fill in only what the user's file
// lacks.
BOOL CSMSetPage::InstallFromIni(LPCSTR ini) {
  auto ini_value = [&](LPCSTR key, LPCSTR def, int size) {
    CString value;
    char* buf = value.GetBuffer(size + 1);
    GetPrivateProfileString(m_strTransport, key, def, buf, size + 1, ini);
    value.ReleaseBuffer();
    return value;
  };
  // A key that is present but empty counts as missing too.
  auto missing = [&](UINT key_id) {
    CString v = Setting(key_id, SMUI_NOTFOUND, 128);
    return v == SMUI_NOTFOUND || v.IsEmpty();
  };
  CString user = current_user(64);
  m_strUser = ini_value("User", "", 64);
  if (m_strUser.IsEmpty()) m_strUser = user;
  WriteSetting(IDS_SMUI_USER_NAME, m_strUser);
  m_strHost = ini_value("Host", "", 128);
  if (!m_strHost.IsEmpty()) WriteSetting(IDS_SMUI_HOST_NAME, m_strHost);
  m_strGateway = ini_value("Gateway", "", 128);
  if (!m_strGateway.IsEmpty()) WriteSetting(IDS_SMUI_GATEWAY, m_strGateway);
  m_strFrom = ini_value("From Field", "", 128);
  // Suggest takes the login from m_strUser, so that has to be settled first.
  if (m_strFrom.IsEmpty()) Suggest(user, FALSE, FALSE);
  if (missing(IDS_SMUI_FROM_FIELD)) WriteSetting(IDS_SMUI_FROM_FIELD, m_strFrom);
  CString password = ini_value("Password", SMUI_NOTFOUND, 64);
  // The marker value tells an absent key from an empty one: "Password=" stores an empty password
  // without asking, while no key at all leads to the question, unless a password is already
  // stored.
  if (password != SMUI_NOTFOUND) {
    WriteSetting(IDS_SMUI_PASSWORD, stored_form(password));
  } else if (missing(IDS_SMUI_PASSWORD)) {
    // The prompt is formatted bounded and cut to what its static shows.
    char prompt[81];
    std::snprintf(prompt, sizeof prompt, qvsmtpui::load_string(IDS_SMUI_PASSWORD_PROMPT), (LPCSTR)m_strUser,
                  (LPCSTR)m_strHost);
    CPasswordDlg dlg(prompt, nullptr);
    CString typed;
    // Cancel leaves typed empty, and the empty password is stored like any other.
    if (dlg.DoModal() == IDOK) typed = dlg.m_strPassword;
    WriteSetting(IDS_SMUI_PASSWORD, stored_form(typed));
  }
  if (missing(IDS_SMUI_DELETE_RETRIEVED)) WriteSetting(IDS_SMUI_DELETE_RETRIEVED, ini_value("DeleteRetrieved", "", 128));
  WriteMarkerAndFlush();
  return 1;
}

BOOL CSMSetPage::CanRemove() { return 1; }

// Joins the program directory and the help file's name from the string table, then opens the
// page's topic by its context number.
void CSMSetPage::ShowHelp() {
  char dir[260] = "";
  QVCFGGETPROGRAMDIR(qvsmtpui::module_instance(), QVCORE_DIR_PROGRAM, dir, sizeof dir);
  CString file = CString(dir) + qvsmtpui::load_string(IDS_SMUI_HELPFILE);
  ::WinHelp(m_hWnd, file, HELP_CONTEXT, SMUI_HELP_CONTEXT);
}
