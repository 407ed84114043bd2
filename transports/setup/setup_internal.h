// What the files of the setup program CARRIERCONF share: its command line, its application
// object, the network settings sheet and the three dialogs around the supports.
#pragma once

#include "command_line.h"
#include "distproppage.h"

#include <string>

// String table.
#define IDS_CC_NETWORK_SETTINGS 1
#define IDS_CC_SUPPORT_ERROR 4
#define IDS_CC_BROWSE_TITLE 5
#define IDS_CC_BROWSE_EXT 6
#define IDS_CC_BROWSE_FILTER 7
#define IDS_CC_REMOVE_QUESTION 9
#define IDS_CC_ONLY_POSTMASTER 10
#define IDS_CC_POSTMASTER 11
#define IDS_CC_SUPPORT_FAILED 17
#define IDS_CC_NO_SUPPORT 18
#define IDS_CC_SUPPORT_INFO 19
#define IDS_CC_NO_MORE 21
#define IDS_CC_NOT_ALL_INSTALLED 22
#define IDS_CC_INSTALL_PROBLEM 23
#define IDS_CC_INSTALL_ERROR 24
#define IDS_CC_SYSTEM_ERROR 25
#define IDS_CC_REMOVING 26
#define IDS_CC_ADDING 27
#define IDS_CC_INSTALL_SUPPORT 28
#define IDS_CC_SUPPORT_ERROR_CAPTION 29
#define IDS_CC_LAST_TRANSPORT 30
#define IDS_CC_REMOVAL 31
#define IDS_CC_CANNOT_REMOVE 32
#define IDS_CC_INVALID_DLL 33
#define IDS_CC_PAGE_FAILED 34

// Dialogs and controls.
#define IDD_CC_SELECT 103
#define IDD_CC_SUPPORT 104
#define IDD_CC_ADD 200
#define IDC_CC_CHECK0 2000
#define IDC_CC_INFO0 2011
#define IDC_CC_SELECT_TEXT 2025
#define IDC_CC_ADD_ADD 3001
#define IDC_CC_ADD_NEW 3002
#define IDC_CC_ADD_INFO 3003
#define IDC_CC_ADD_LIST 3006
#define IDC_CC_NAME 1010
#define IDC_CC_DLL 1011
#define IDC_CC_BROWSE 1012
#define IDC_CC_DESC 1014
#define IDC_CC_SHEET_ADD 5000
#define IDC_CC_SHEET_REMOVE 5001
#define IDC_CC_SHEET_HELP 5002

namespace carrierconf {

QV_EXPORT HINSTANCE module_instance();
QV_EXPORT CString load_string(UINT id);



// The file run: each transport of section "Transports" of the INI file installed from it.
void install_from_file(const CString& user, const CString& ini);
// The settings sheet over the user's transports in the application's order.
void settings_run(CWnd* parent, const CString& application);
// The selection dialog, then the install sheet over the supports chosen in it.
void selection_run(CWnd* parent);

}  // namespace carrierconf

class QV_EXPORT CSetupApp : public CWinApp {
 public:
  CSetupApp() : CWinApp("CARRIERCONF") {}
  BOOL InitInstance() override;
  int ExitInstance() override;

  CString m_strApplication;
  HWND m_hNotifyWnd = nullptr;
  UINT m_nDoneMessage = 0;
  // The start check passed (a refused start leaves the running setup's status alone).
  bool m_bAccepted = false;
};

class QV_EXPORT CNetSetDlg : public CPropertySheet {
  DECLARE_DYNAMIC(CNetSetDlg)
 public:
  explicit CNetSetDlg(CWnd* parent);
  ~CNetSetDlg() override;

  int16_t m_nMode = 0;
  CPtrArray m_libraries;
  CButton m_btnAdd;
  CButton m_btnRemove;
  CButton m_btnHelp;
  CStringList m_pendingRemovals;
  // Every page the run made (those removed from the sheet are destroyed at once).
  CPtrArray m_pages;

  void UninstallPending(HWND owner);
  void Apply();

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  LRESULT OnSheetBuilt(WPARAM, LPARAM);
  void OnSysColorChange();
  void OnAdd();
  void OnRemove();
  void OnHelpButton();
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  DECLARE_MESSAGE_MAP()

 private:
  BOOL add_buttons();
  void place_buttons();
  int m_nButtonWidth = 0;
  int m_nButtonHeight = 0;
  int m_nWidenedWidth = 0;
};

class QV_EXPORT CXptSetupDlg : public CDialog {
 public:
  explicit CXptSetupDlg(CWnd* parent) : CDialog(IDD_CC_SELECT, parent) {}
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;

  CBitmapButton m_btnInfo[10];
  int16_t m_nSupports = 0;
  CStringList m_chosen;
};

class QV_EXPORT CAddXptDlg : public CDialog {
 public:
  explicit CAddXptDlg(CWnd* parent) : CDialog(IDD_CC_ADD, parent) {}
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;

  CButton m_btnAdd;
  CButton m_btnInfo;
  CListBox m_list;
  CString m_strSelection;

 private:
  void on_add();
  void on_info();
  void on_new();
  CString m_user;
};

class QV_EXPORT CNewSupportDlg : public CDialog {
 public:
  CNewSupportDlg(CWnd* parent, int mode) : CDialog(IDD_CC_SUPPORT, parent), m_nMode(static_cast<int16_t>(mode)) {}
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;

  int16_t m_nMode;
  CString m_strName;
  CString m_strDll;
  CString m_strDesc;
  CString m_strValidDll;
  CBitmapButton m_btnBrowse;

  // Probes a library path: a transport library fills name and description and enables OK.
  void Probe(const CString& path);
  // Times a library was loaded to be probed (a test sees that typing loads nothing).
  int m_nProbes = 0;
};
