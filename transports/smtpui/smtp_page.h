// CSMSetPage: the settings page of the Internet mail support (SMTP gateway and POP3 server),
// editing the one transport "Internet" whose settings live in section "SETTINGS" of the
// user's own configuration file.
#pragma once

#include <distproppage.h>

// Control ids of "SMUI_PAGE_DIALOG" and of the password dialog 134.
#define IDC_SMUI_FROM 1024
#define IDC_SMUI_GATEWAY 1025
#define IDC_SMUI_DELETE 1026
#define IDC_SMUI_HOST 1027
#define IDC_SMUI_USER 1028
#define IDC_SMUI_PASSWORD 1029
#define IDC_SMUI_MAILDIR 1030
#define IDD_SMUI_PASSWORD 134
#define IDC_SMUI_PROMPT 1033
#define IDC_SMUI_PASSWORD_LABEL 1034
#define IDC_SMUI_PASSWORD_EDIT 1036

// String table of the library.
#define IDS_SMUI_CAPTION 3
#define IDS_SMUI_HELPFILE 40
#define IDS_SMUI_DELETE_RETRIEVED 500
#define IDS_SMUI_FOLDER 501
#define IDS_SMUI_GATEWAY 502
#define IDS_SMUI_PASSWORD 503
#define IDS_SMUI_USER_NAME 504
#define IDS_SMUI_HOST_NAME 505
#define IDS_SMUI_SETTINGS 506
#define IDS_SMUI_FROM_FIELD 507
#define IDS_SMUI_NOT_VALID 508
#define IDS_SMUI_PASSWORD_PROMPT 510
#define IDS_SMUI_FROM_ADDRESS 511
#define IDS_SMUI_CORRECT_IT 512

#define SMUI_HELP_CONTEXT 10817
#define SMUI_NOTFOUND "SORRY,NOTFOUND"

class QV_EXPORT CSMSetPage : public CDistPropPage {
  DECLARE_DYNCREATE(CSMSetPage)
 public:
  CSMSetPage();
  ~CSMSetPage() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnKillActive() override;
  BOOL ChangeSettings() override;
  BOOL InstallTransport() override;
  BOOL InstallFromFile(LPCSTR ini_file) override;
  BOOL CanRemove() override;
  void ShowHelp() override;

  CEdit m_editUser;
  CEdit m_editPassword;
  CEdit m_editMailDir;
  CComboBox m_comboHost;
  CComboBox m_comboGateway;
  CComboBox m_comboFrom;
  CButton m_checkDelete;
  int m_nDelete;
  CString m_strFrom;
  CString m_strGateway;
  CString m_strHost;
  CString m_strMailDir;
  CString m_strPassword;
  CString m_strUser;
  CString m_strLocalHost;
  int16_t m_bFromEdited;
  int16_t m_bLoaded;

  // The From suggestions for user name user (see the .cpp); exposed for the page's tests.
  void Suggest(const CString& user, BOOL reset, BOOL from_controls);
  // True when the From text is empty or parses as an address list without an error.
  BOOL FromIsValid(const CString& from) const;

 protected:
  BOOL Load();
  void Defaults(BOOL first_time);
  BOOL PrepareCfgPath();
  BOOL Save();
  BOOL InstallFromIni(LPCSTR ini_file);
  CString Setting(UINT key_id, LPCSTR def, int size) const;
  void WriteSetting(UINT key_id, LPCSTR value) const;
  void WriteMarkerAndFlush() const;

  void OnHostSelChange();
  void OnHostEditChange();
  void OnUserChange();
  void OnFromChange();
  DECLARE_MESSAGE_MAP()

 private:
  bool m_bInited = false;
};

namespace qvsmtpui {
HINSTANCE module_instance();
CString load_string(UINT id);
}  // namespace qvsmtpui
