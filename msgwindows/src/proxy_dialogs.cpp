// The proxy dialogs and the frame's Proxy Settings command.
#include "msgwindows/proxy_dialogs.h"

#include "msgcontent/msgcontent.h"
#include "msgwindows/frames.h"

namespace {
enum : UINT {
  IDC_PROXY_HOST = 213,
  IDC_PROXY_PORT = 214,
  IDC_PROXY_USE = 220,
  IDC_PROXY_EXCLUDE = 229,
  IDC_PROXY_SERVER_LABEL = 230,
  IDC_PROXY_PORT_LABEL = 231,
  IDC_EXCLUDE_HOSTS = 236,
  IDC_EXCLUDE_DOMAINS = 237,
  IDC_EXCLUDE_DELETE = 239,
  IDC_EXCLUDE_ADD = 240,
};

void fill_box(CWnd* dialog, UINT id, const std::set<std::string>& items) {
  HWND box = ::GetDlgItem(dialog->m_hWnd, id);
  for (const std::string& item : items) ::SendMessage(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

void take_box(CWnd* dialog, UINT id, std::set<std::string>& out) {
  HWND box = ::GetDlgItem(dialog->m_hWnd, id);
  int n = static_cast<int>(::SendMessage(box, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    int len = static_cast<int>(::SendMessage(box, CB_GETLBTEXTLEN, i, 0));
    if (len < 0) continue;
    std::string text(static_cast<size_t>(len) + 1, '\0');
    ::SendMessage(box, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(len));
    out.insert(text);
  }
}

}  // namespace

// ---- Proxy Settings ----

BEGIN_MESSAGE_MAP(CProxySettingsDlg, CDialog)
  ON_BN_CLICKED(IDC_PROXY_USE, OnUseProxy)
  ON_BN_CLICKED(IDC_PROXY_EXCLUDE, OnExclude)
END_MESSAGE_MAP()

CProxySettingsDlg::CProxySettingsDlg(CWnd* parent) : CDialog(208, parent) {}

void CProxySettingsDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_PROXY_HOST, m_strHost);
  DDX_Text(dx, IDC_PROXY_PORT, m_nPort);
  DDV_MinMaxUInt(dx, m_nPort, 0, 65535);
  DDX_Check(dx, IDC_PROXY_USE, m_nUseProxy);
}

BOOL CProxySettingsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SendDlgItemMessage(IDC_PROXY_PORT, EM_LIMITTEXT, 5, 0);
  OnUseProxy();
  return TRUE;
}

void CProxySettingsDlg::OnUseProxy() {
  m_nUseProxy = IsDlgButtonChecked(IDC_PROXY_USE) ? 1 : 0;
  for (UINT id : {IDC_PROXY_SERVER_LABEL, IDC_PROXY_PORT_LABEL, IDC_PROXY_HOST, IDC_PROXY_PORT, IDC_PROXY_EXCLUDE})
    ::EnableWindow(::GetDlgItem(m_hWnd, id), m_nUseProxy != 0);
}

void CProxySettingsDlg::OnExclude() {
  CProxyExcludeDlg exclude(nullptr);
  exclude.m_hosts = m_hosts;
  exclude.m_domains = m_domains;
  if (exclude.DoModal() == IDOK) {
    m_hosts = exclude.m_hosts;
    m_domains = exclude.m_domains;
  }
}

// ---- Proxy Exclude ----

BEGIN_MESSAGE_MAP(CProxyExcludeDlg, CDialog)
  ON_BN_CLICKED(IDC_EXCLUDE_ADD, OnAdd)
  ON_BN_CLICKED(IDC_EXCLUDE_DELETE, OnDelete)
  ON_CBN_SELCHANGE(IDC_EXCLUDE_HOSTS, OnSelChange)
  ON_CBN_SELCHANGE(IDC_EXCLUDE_DOMAINS, OnSelChange)
END_MESSAGE_MAP()

CProxyExcludeDlg::CProxyExcludeDlg(CWnd* parent) : CDialog(210, parent) {}

BOOL CProxyExcludeDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  fill_box(this, IDC_EXCLUDE_HOSTS, m_hosts);
  fill_box(this, IDC_EXCLUDE_DOMAINS, m_domains);
  return TRUE;
}

void CProxyExcludeDlg::OnAdd() {
  for (UINT id : {IDC_EXCLUDE_HOSTS, IDC_EXCLUDE_DOMAINS}) {
    HWND box = ::GetDlgItem(m_hWnd, id);
    char text[256] = "";
    ::GetWindowText(box, text, sizeof text);
    if (!text[0]) continue;
    ::SendMessage(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    ::SetWindowText(box, "");
    ::SetFocus(box);
  }
}

void CProxyExcludeDlg::OnDelete() {
  for (UINT id : {IDC_EXCLUDE_HOSTS, IDC_EXCLUDE_DOMAINS}) {
    HWND box = ::GetDlgItem(m_hWnd, id);
    int sel = static_cast<int>(::SendMessage(box, CB_GETCURSEL, 0, 0));
    if (sel == CB_ERR) continue;
    ::SendMessage(box, CB_DELETESTRING, sel, 0);
    ::SetFocus(box);
  }
  OnSelChange();
}

void CProxyExcludeDlg::OnSelChange() {
  bool any = false;
  for (UINT id : {IDC_EXCLUDE_HOSTS, IDC_EXCLUDE_DOMAINS})
    if (::SendMessage(::GetDlgItem(m_hWnd, id), CB_GETCURSEL, 0, 0) != CB_ERR) any = true;
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_EXCLUDE_DELETE), any);
}

void CProxyExcludeDlg::OnOK() {
  m_hosts.clear();
  m_domains.clear();
  take_box(this, IDC_EXCLUDE_HOSTS, m_hosts);
  take_box(this, IDC_EXCLUDE_DOMAINS, m_domains);
  CDialog::OnOK();
}

// ---- the frame's command ----

void RunProxySettingsDialog(CFrameBase* frame) {
  if (!frame) return;
  ProxySettings& settings = frame->GetProxySettings();
  settings.Load();
  CProxySettingsDlg dialog(frame);
  dialog.m_nUseProxy = settings.use_proxy;
  dialog.m_strHost = settings.host.c_str();
  dialog.m_nPort = settings.port;
  dialog.m_hosts = settings.excluded_hosts;
  dialog.m_domains = settings.excluded_domains;
  DisableTaskWindows();
  if (dialog.DoModal() == IDOK) {
    settings.use_proxy = static_cast<WORD>(dialog.m_nUseProxy);
    settings.host = static_cast<LPCSTR>(dialog.m_strHost);
    settings.port = static_cast<WORD>(dialog.m_nPort);
    settings.excluded_hosts = dialog.m_hosts;
    settings.excluded_domains = dialog.m_domains;
    settings.Save();
  }
  EnableTaskWindows();
}
