// The two proxy dialogs: "Proxy Settings" (208) with the server, port and on switch, and
// "Proxy Exclude" (210) with the hosts and domains fetched without the proxy.
#pragma once

#include <afxwin.h>

#include <set>
#include <string>

class CFrameBase;

class CProxySettingsDlg : public CDialog {
 public:
  explicit CProxySettingsDlg(CWnd* parent);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnUseProxy();
  void OnExclude();

  CString m_strHost;
  UINT m_nPort = 0;
  int m_nUseProxy = 0;
  std::set<std::string> m_hosts, m_domains;
  DECLARE_MESSAGE_MAP()
};

class CProxyExcludeDlg : public CDialog {
 public:
  explicit CProxyExcludeDlg(CWnd* parent);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnAdd();
  void OnDelete();
  void OnSelChange();

  std::set<std::string> m_hosts, m_domains;
  DECLARE_MESSAGE_MAP()
};

// Command 62000 of a frame: re-reads the settings, runs dialog 208 with the task's windows
// disabled and saves what OK gives.
void RunProxySettingsDialog(CFrameBase* frame);
