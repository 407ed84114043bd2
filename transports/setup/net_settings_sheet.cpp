// CNetSetDlg: the network settings sheet. In settings mode it holds one page per installed
// transport with Add, Remove and Help buttons beside the pages; in install mode one page per
// chosen support. Nothing is written before OK; then removals, changes and installations are
// applied in that order.
#include "setup_internal.h"

#include <carriermgr.h>

#include <win/ctl3d.h>
#include <win/user.h>

#include <cstdio>

namespace {

// Posted at creation: the sheet's buttons exist once the framework built it.
constexpr UINT WM_SHEET_BUILT = WM_USER + 0x321;

}  // namespace

// Two holders share the pages: the framework's sheet has those on show, while m_pages owns them
// and m_libraries records the libraries their code lives in. settings_run and selection_run fill
// all three, show the sheet modally, call Apply only when DoModal gives IDOK, and take the pages
// out of the sheet before the destructor frees them.
IMPLEMENT_DYNAMIC(CNetSetDlg, CPropertySheet)

BEGIN_MESSAGE_MAP(CNetSetDlg, CPropertySheet)
ON_WM_CREATE()
ON_WM_SYSCOLORCHANGE()
ON_MESSAGE(WM_SHEET_BUILT, OnSheetBuilt)
END_MESSAGE_MAP()

CNetSetDlg::CNetSetDlg(CWnd* parent) : CPropertySheet(carrierconf::load_string(IDS_CC_NETWORK_SETTINGS), parent, 0) {}

CNetSetDlg::~CNetSetDlg() { carrierconf::free_pages_then_libraries(m_pages, m_libraries); }

int CNetSetDlg::OnCreate(LPCREATESTRUCT cs) {
  if (CPropertySheet::OnCreate(cs) == -1) return -1;
  PostMessage(WM_SHEET_BUILT, 0, 0);
  return 0;
}

LRESULT CNetSetDlg::OnSheetBuilt(WPARAM, LPARAM) {
  // Changes are written by CNetSetDlg::Apply once the sheet has closed with OK, so the framework's
  // own Apply button has no part to play.
  if (CWnd* apply = GetDlgItem(ID_APPLY_NOW)) apply->ShowWindow(SW_HIDE);
  if (CWnd* help = GetDlgItem(ID_HELP)) help->ShowWindow(SW_HIDE);
  Ctl3dSubclassDlgEx(m_hWnd, 0xFFFF);
  if (m_nMode == 1) {
    // Ending with IDCANCEL makes settings_run skip Apply, so a sheet whose buttons could not be
    // made changes nothing.
    if (!add_buttons()) {
      EndDialog(IDCANCEL);
      return 0;
    }
    if (GetPageCount() == 0) m_btnRemove.EnableWindow(FALSE);
  }
  if (CWnd* help = GetDlgItem(ID_HELP)) help->EnableWindow(TRUE);
  CenterWindow();
  return 0;
}

// Takes the size of the new buttons from the sheet's OK button, 15 pixels narrower: an OK of 75 by
// 23 gives buttons of 60 by 23. FALSE means that OK was not found or a button could not be
// created.
BOOL CNetSetDlg::add_buttons() {
  CWnd* ok = GetDlgItem(IDOK);
  if (!ok) return FALSE;
  CRect ok_rect;
  ok->GetWindowRect(&ok_rect);
  m_nButtonWidth = ok_rect.Width() - 15;
  m_nButtonHeight = ok_rect.Height();
  struct {
    CButton* button;
    const char* text;
    UINT id;
  } buttons[] = {{&m_btnAdd, "A&dd...", IDC_CC_SHEET_ADD},
                 {&m_btnRemove, "&Remove", IDC_CC_SHEET_REMOVE},
                 {&m_btnHelp, "&Help", IDC_CC_SHEET_HELP}};
  for (auto& b : buttons) {
    // Created at the corner with only the size right; place_buttons positions them once all three
    // exist.
    CRect r(0, 0, m_nButtonWidth, m_nButtonHeight);
    if (!b.button->Create(b.text, WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON, r, this, b.id))
      return FALSE;
    b.button->SetFont(GetFont(), FALSE);
  }
  place_buttons();
  return TRUE;
}

// Widens the sheet by the buttons' width and 5 and stacks them at its right edge; again after
// the framework laid the sheet out anew (a page added or removed), which drops the widening.
void CNetSetDlg::place_buttons() {
  // Only settings mode creates the buttons; without them there is nothing to make room for.
  if (!m_btnAdd.m_hWnd) return;
  int w = m_nButtonWidth;
  int h = m_nButtonHeight;
  CRect sheet;
  GetWindowRect(&sheet);
  // m_nWidenedWidth remembers the width set here last, so a sheet that still has it is left alone.
  // With 60-pixel buttons a 400-pixel sheet grows to 465; a second call sees 465 and leaves it,
  // but once the framework has put it back to 400 it grows to 465 again.
  if (sheet.Width() != m_nWidenedWidth) {
    m_nWidenedWidth = sheet.Width() + w + 5;
    SetWindowPos(nullptr, 0, 0, m_nWidenedWidth, sheet.Height(), SWP_NOMOVE | SWP_NOZORDER);
  }
  CRect client;
  GetClientRect(&client);
  // With buttons 23 high the tops fall at 10, 43 and 76.
  int y = 10;
  for (CButton* b : {&m_btnAdd, &m_btnRemove, &m_btnHelp}) {
    b->MoveWindow(client.right - w - 5, y, w, h, TRUE);
    y += h + 10;
  }
}

void CNetSetDlg::OnSysColorChange() {
  Ctl3dColorChange();
  Default();
}

BOOL CNetSetDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  switch (LOWORD(wparam)) {
    case IDC_CC_SHEET_ADD: OnAdd(); return TRUE;
    case IDC_CC_SHEET_REMOVE: OnRemove(); return TRUE;
    case IDC_CC_SHEET_HELP: OnHelpButton(); return TRUE;
    default: return CPropertySheet::OnCommand(wparam, lparam);
  }
}

void CNetSetDlg::OnAdd() {
  CAddXptDlg dlg(this);
  if (dlg.DoModal() != IDOK) return;
  CDistPropPage* page = nullptr;
  CPtrArray in_sheet;
  for (int i = 0; i < GetPageCount(); ++i) in_sheet.Add(GetPage(i));
  int got = carrierconf::get_page(dlg.m_strSelection, 0, in_sheet, m_libraries, &page);
  if (got == carrierconf::kPageRefused) {
    char text[512];
    std::snprintf(text, sizeof text, carrierconf::load_string(IDS_CC_NO_MORE), (LPCSTR)dlg.m_strSelection);
    ::MessageBox(m_hWnd, text, carrierconf::load_string(IDS_CC_ADDING), MB_ICONINFORMATION);
    return;
  }
  if (got != carrierconf::kPageMade) return;
  // The caption has to be set before AddPage, which takes the tab's title from it. m_pages gets
  // the page too, as the framework's sheet does not delete it.
  page->m_strCaption = dlg.m_strSelection;
  m_pages.Add(page);
  AddPage(page);
  place_buttons();
  SetActivePage(GetPageCount() - 1);
  m_btnRemove.EnableWindow(TRUE);
}

// Each name leaves the list before its uninstall is tried, so a failed one is not tried again and
// a second call finds nothing to do. The user's entry is removed only when the first call reports
// success.
void CNetSetDlg::UninstallPending(HWND owner) {
  while (!m_pendingRemovals.IsEmpty()) {
    CString name = m_pendingRemovals.RemoveHead();
    if (CALL_XPTUNINSTALLFORCURRUSER(name, owner)) UNINSTALLXPTFORUSER(nullptr, name);
  }
}

// An installed transport is only queued in m_pendingRemovals, after the user's consent and the
// page's CanRemove; a page for a new transport is dropped without questions, since nothing has
// been written for it.
void CNetSetDlg::OnRemove() {
  auto* page = static_cast<CDistPropPage*>(GetActivePage());
  if (!page) return;
  bool last = false;
  if (page->m_bInstalled) {
    if (::MessageBox(m_hWnd, carrierconf::load_string(IDS_CC_REMOVE_QUESTION), carrierconf::load_string(IDS_CC_REMOVING),
                     MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    if (!page->CanRemove()) {
      ::MessageBox(m_hWnd, carrierconf::load_string(IDS_CC_CANNOT_REMOVE), carrierconf::load_string(IDS_CC_REMOVAL),
                   MB_ICONHAND);
      return;
    }
    if (GetPageCount() == 1) {
      if (::MessageBox(m_hWnd, carrierconf::load_string(IDS_CC_LAST_TRANSPORT), carrierconf::load_string(IDS_CC_REMOVING),
                       MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
      last = true;
    }
    page->SetRemoved(TRUE);
    m_pendingRemovals.AddTail(page->m_strTransport);
  }
  if (last) {
    // The last installed transport is uninstalled at once, with the sheet as owner window. Its
    // page stays in the sheet and IDOK still leads to Apply, which finds the queue empty and
    // passes over a page marked m_bRemoved.
    UninstallPending(m_hWnd);
    EndDialog(IDOK);
    return;
  }
  // The sheet and m_pages must both let go of the page before it is deleted, or the destructor
  // would free it a second time. Its library stays loaded, as the delete runs code from it.
  RemovePage(page);
  for (int i = 0; i < m_pages.GetSize(); ++i)
    if (m_pages.GetAt(i) == page) m_pages.RemoveAt(i);
  delete page;
  place_buttons();
  if (GetPageCount() == 0) {
    m_btnRemove.EnableWindow(FALSE);
    EndDialog(0);
  }
}

void CNetSetDlg::OnHelpButton() {
  if (GetPageCount() == 0) return;
  if (auto* page = static_cast<CDistPropPage*>(GetActivePage())) page->ShowHelp();
}

// Runs after DoModal has returned, when the sheet window no longer exists, so the message boxes
// have no owner. A failure on one page is reported and the loop goes on to the next.
void CNetSetDlg::Apply() {
  UninstallPending(nullptr);
  for (int i = 0; i < GetPageCount(); ++i) {
    auto* page = static_cast<CDistPropPage*>(GetPage(i));
    if (page->m_bInstalled) {
      if (page->m_bRemoved) continue;
      if (!page->ChangeSettings()) {
        // A page that could not write its settings is named, not passed over in silence.
        CString text;
        text.Format(carrierconf::load_string(IDS_CC_PAGE_FAILED), (LPCSTR)page->m_strTransport);
        ::MessageBox(nullptr, text, carrierconf::load_string(IDS_CC_SYSTEM_ERROR), MB_ICONEXCLAMATION);
      }
      continue;
    }
    if (page->InstallTransport()) {
      if (!INSTALLXPTFORUSER(nullptr, page->m_strSupport, page->m_strTransport, page->m_strCfgPath))
        ::MessageBox(nullptr, carrierconf::load_string(IDS_CC_INSTALL_ERROR), carrierconf::load_string(IDS_CC_SYSTEM_ERROR),
                     MB_ICONEXCLAMATION);
    } else {
      ::MessageBox(nullptr, carrierconf::load_string(IDS_CC_NOT_ALL_INSTALLED),
                   carrierconf::load_string(IDS_CC_INSTALL_PROBLEM), MB_ICONEXCLAMATION);
    }
  }
}

namespace carrierconf {

void settings_run(CWnd* parent, const CString& application) {
  CNetSetDlg sheet(parent);
  sheet.m_nMode = 1;
  LPSTR list = GETUSERORDEREDTRANSPORTLIST(nullptr, application.IsEmpty() ? nullptr : (LPCSTR)application, 1);
  CStringList names;
  // The list is a run of strings closed by an empty one, so Internet and news, each with its zero
  // byte, and one more zero byte yield two names. They are copied, so the list can be freed before
  // they are used.
  for (const char* p = list; p && *p; p += lstrlen(p) + 1) names.AddTail(p);
  if (list) FREEUSERXPTNAMESLIST(list);
  for (POSITION pos = names.GetHeadPosition(); pos;) {
    CString name = names.GetNext(pos);
    char support[32] = "";
    // A transport whose support cannot be found, or whose page cannot be made, gets no page and is
    // left as it is.
    if (!GETXTPSUPPORTNAMEFORUSER(nullptr, name, support, sizeof support) || !support[0]) continue;
    CDistPropPage* page = nullptr;
    if (get_page(support, 1, sheet.m_pages, sheet.m_libraries, &page) != kPageMade) continue;
    // Recorded before the configuration path is looked up, so that the failure branch below frees
    // this page with the others.
    sheet.m_pages.Add(page);
    page->m_strCaption = name;
    page->SetTransportName(name);
    char cfg[260] = "";
    if (!GETXPTCFGPATHFORUSER(nullptr, name, cfg, sizeof cfg)) {
      while (sheet.GetPageCount() > 0) sheet.RemovePage(0);
      free_pages_then_libraries(sheet.m_pages, sheet.m_libraries);
      AfxMessageBox(load_string(IDS_CC_SUPPORT_ERROR), MB_ICONHAND);
      return;
    }
    page->m_strCfgPath = cfg;
    sheet.AddPage(page);
  }
  if (sheet.GetPageCount() == 0) return;
  if (sheet.DoModal() == IDOK) sheet.Apply();
  while (sheet.GetPageCount() > 0) sheet.RemovePage(0);
}

void selection_run(CWnd* parent) {
  CXptSetupDlg select(parent);
  select.DoModal();
  // DoModal's result is not needed: CXptSetupDlg fills m_chosen only in OnOK, so a cancelled
  // dialog leaves it empty.
  if (select.m_chosen.IsEmpty()) return;
  CNetSetDlg sheet(parent);
  sheet.m_nMode = 0;
  for (POSITION pos = select.m_chosen.GetHeadPosition(); pos;) {
    CString support = select.m_chosen.GetNext(pos);
    CDistPropPage* page = nullptr;
    if (get_page(support, 0, sheet.m_pages, sheet.m_libraries, &page) != kPageMade) continue;
    sheet.m_pages.Add(page);
    page->m_strCaption = support;
    sheet.AddPage(page);
  }
  if (sheet.GetPageCount() == 0) return;
  if (sheet.DoModal() == IDOK) sheet.Apply();
  while (sheet.GetPageCount() > 0) sheet.RemovePage(0);
}

}  // namespace carrierconf
