// CIMAPSetPage: the settings page of one IMAP account (server, login, password and, for a new
// account, the transport name), with the advanced dialog for cache, folder, port, start and
// delete options and other users' shared mailboxes. The account is an IMAPSETNODE of
// QVIMAPCARRIER kept in its own account file.
#pragma once

#include <distproppage.h>
#include <qvimapcarrier.h>

#define IDC_IMAP_SERVER 1028
#define IDC_IMAP_USER 1035
#define IDC_IMAP_PASSWORD 1036
#define IDC_IMAP_NAME 1033
#define IDC_IMAP_NAME_LABEL 1034
#define IDC_IMAP_ADVANCED 1053
#define IDD_IMAP_ADVANCED 135
#define IDC_ADV_KEEPCACHE 1037
#define IDC_ADV_LIST 1040
#define IDC_ADV_ADD 1042
#define IDC_ADV_REMOVE 1043
#define IDC_ADV_MODIFY 1044
#define IDC_ADV_SERVER 1046
#define IDC_ADV_USER 1047
#define IDC_ADV_BROWSE 1050
#define IDC_ADV_CACHE 1051
#define IDC_ADV_CONNECT 1052
#define IDC_ADV_PORT 1054
#define IDC_ADV_FOLDER 1055
#define IDC_ADV_TRASH 1056
#define IDC_ADV_SHARED 1029
#define IDC_ADV_HELP 5

#define IDS_IMAP_HELPFILE 40
#define IDS_IMAP_CORRECT 6902
#define IDS_IMAP_TITLE 6903
#define IDS_IMAP_BAD_NAME 6909
#define IDS_IMAP_NAME_IN_USE 6910
#define IDS_IMAP_SERVER_FIRST 6911
#define IDS_IMAP_USER_FIRST 6912
#define IDS_IMAP_NO_SERVER 6913
#define IDS_IMAP_NO_USER 6914
#define IDS_IMAP_KEEP_SHARED 6915

class QV_EXPORT CIMAPSetPage : public CDistPropPage {
  DECLARE_DYNCREATE(CIMAPSetPage)
 public:
  CIMAPSetPage();
  ~CIMAPSetPage() override;

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnKillActive() override;
  void SetTransportName(const CString& name) override;
  BOOL ChangeSettings() override;
  BOOL InstallTransport() override;
  BOOL InstallFromFile(LPCSTR ini_file) override;
  BOOL CanRemove() override;
  void ShowHelp() override;

  // Reads the page into the node; the validation's string id, 0 when valid.
  void ReadPage();
  UINT Validate();

  CEdit m_editServer;
  CEdit m_editUser;
  CEdit m_editPassword;
  CEdit m_editName;
  CStatic m_labelName;
  CString m_strServer;
  CString m_strUser;
  CString m_strPassword;
  CString m_strName;
  IMAPSETNODE* m_pNode;
  TRAITMNGRINI m_Store;
  TRAITCONTEXT m_Context;
  POSITION m_posName;
  int16_t m_bInitialised;
  int16_t m_bNameProposed = 0;

 protected:
  void OnAdvanced();
  void record_name(const CString& name);
  DECLARE_MESSAGE_MAP()
};

class QV_EXPORT CIMAPAdvancedDlg : public CDialog {
 public:
  CIMAPAdvancedDlg(const CString& server, const CString& user, IMAPSETNODE* node, CWnd* parent);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;

  CString m_strUser;
  CString m_strServer;
  CString m_strCacheDir;
  CString m_strFolder;
  int m_bKeepCache = 0;
  int m_bConnect = 0;
  int m_bTrash = 0;
  int16_t m_bModified = 0;
  int m_nPort = 0;
  IMAPSETNODE* m_pNode;
  CListBox m_list;
  CEdit m_editShared;
  CEdit m_editCache;

 private:
  void on_add();
};

namespace qvimapui {
HINSTANCE module_instance();
CString load_string(UINT id);
CString help_file();
// The library's name list (names the pages chose or were given).
CStringList& name_list();
void free_name_list();
// A new account file path "<user dir>\IMAP<n>.CFG" (n up to 999), "" when there is none.
CString new_cfg_path();
}  // namespace qvimapui
