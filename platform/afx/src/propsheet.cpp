// Property sheets as the 16-bit framework drew them itself: a dialog with a row of tabs, the
// active page below them, and OK, Cancel, Apply Now and Help buttons.
#include <afxdlgs.h>
#include <platform/dialog_template.h>

#include "afx_internal.h"
#include "task_state.h"

#include <algorithm>
#include <cstring>

#pragma GCC diagnostic ignored "-Wcast-function-type"

namespace qv_afx {
// Runs a property sheet as a dialog built from a template in memory, with tabs that the sheet
// paints and hit-tests itself and pages that are child dialogs. DoModal and Create put the sheet
// in the task's wnd_init around window creation, and CreatePage does the same for a page.
// build_sheet creates the pages, sizes everything in layout and shows the first page through
// activate, which also handles later page changes. OK and Apply Now validate the active page
// before any page's OnOK runs.
BOOL CALLBACK framework_dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
}

namespace {
constexpr int kMargin = 6;         // pixels around the tabs, the page and the buttons
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
constexpr int kTabPadding = 10;    // each side of a tab's text
}  // namespace

// ======================================================================================
// CPropertyPage
// ======================================================================================
IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)

CPropertyPage::CPropertyPage(UINT template_id, UINT caption_id)
    : CDialog(template_id), m_bChanged(FALSE), m_pSheet(nullptr), m_bFirstSetActive(TRUE) {
  load_caption(caption_id);
}

CPropertyPage::CPropertyPage(LPCSTR template_name, UINT caption_id)
    : CDialog(template_name), m_bChanged(FALSE), m_pSheet(nullptr), m_bFirstSetActive(TRUE) {
  load_caption(caption_id);
}

// A sheet that goes first clears m_pSheet in its pages, so a page that outlives its sheet skips
// this step.
CPropertyPage::~CPropertyPage() {
  if (m_pSheet) {
    // A page deleted while still in its sheet leaves it first.
    CPropertySheet* sheet = m_pSheet;
    m_pSheet = nullptr;
    int i = sheet->GetPageIndex(this);
    if (i >= 0) sheet->m_pages.RemoveAt(i);
  }
}

void CPropertyPage::load_caption(UINT caption_id) {
  // Without an id the caption stays empty, and CreatePage later takes the title from the page's
  // dialog template.
  if (!caption_id) return;
  char buf[256];
  if (AfxLoadStringIn(AfxGetTaskResourceHandle(), caption_id, buf, sizeof buf) > 0) m_strCaption = buf;
}

BOOL CPropertyPage::CreatePage(CPropertySheet* sheet) {
  // An existing window counts as success, so build_sheet, AddPage and activate can all call this
  // freely.
  if (m_hWnd) return TRUE;
  if (!sheet || !sheet->m_hWnd) return FALSE;
  m_pSheet = sheet;
  m_pParentWnd = sheet;
  auto& ts = qv_afx::task_state();
  // The former value is kept because page creation can run inside the creation of another window.
  // It is put back only if this page is still the one set; a value changed during creation is left
  // alone.
  CWnd* saved = ts.wnd_init;
  ts.wnd_init = this;
  m_bModal = FALSE;
  HWND h = ::CreateDialogParam(template_module(), m_lpDialogTemplate, sheet->m_hWnd, &qv_afx::framework_dialog_proc,
                               reinterpret_cast<LPARAM>(this));
  if (ts.wnd_init == this) ts.wnd_init = saved;
  if (!h) return FALSE;
  // Needed only when creation did not already tie the window to this object.
  if (!m_hWnd) SubclassWindow(h);
  // A page is a child of the sheet, whatever its template said.
  DWORD style = (DWORD)::GetWindowLong(h, GWL_STYLE);
  // WS_VISIBLE is removed so that a page stays hidden until activate shows it. WS_CHILD has to be
  // set before SetParent makes the sheet its parent.
  style = (style & ~(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_VISIBLE | WS_DISABLED)) | WS_CHILD;
  ::SetWindowLong(h, GWL_STYLE, (LONG)style);
  ::SetParent(h, sheet->m_hWnd);
  // A caption loaded from a string resource takes precedence over the dialog's own title.
  if (m_strCaption.IsEmpty()) GetWindowText(m_strCaption);
  return TRUE;
}

BOOL CPropertyPage::OnInitDialog() { return CDialog::OnInitDialog(); }

BOOL CPropertyPage::OnSetActive() {
  // The first time, OnInitDialog has just filled the controls from the members, so the transfer is
  // skipped. Later activations refresh the controls.
  if (m_bFirstSetActive) m_bFirstSetActive = FALSE;
  else UpdateData(FALSE);
  return TRUE;
}

// Moves the controls into the members and validates them. FALSE keeps the page active and also
// stops OK and Apply Now.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

// Empty on purpose: the CDialog versions would end the page's own dialog. The sheet calls these
// hooks, and closing is left to the sheet.
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

// For changes that can no longer be undone: OK turns into Close and Cancel is disabled. Does
// nothing before the sheet has a window.
void CPropertyPage::CancelToClose() {
  if (!m_pSheet || !m_pSheet->m_hWnd) return;
  ::SetDlgItemText(m_pSheet->m_hWnd, IDOK, "Close");
  if (HWND cancel = ::GetDlgItem(m_pSheet->m_hWnd, IDCANCEL)) ::EnableWindow(cancel, FALSE);
}

void CPropertyPage::SetModified(BOOL changed) {
  m_bChanged = changed;
  // The sheet looks at all its pages again, so clearing one page's flag does not disable Apply Now
  // while another page is still changed.
  if (m_pSheet) m_pSheet->apply_changed_state();
}

BOOL CPropertyPage::PreTranslateMessage(MSG* msg) {
  // The sheet's dialog manager handles the keys of its pages.
  return m_pSheet ? m_pSheet->PreTranslateMessage(msg) : CDialog::PreTranslateMessage(msg);
}

BOOL CPropertyPage::OnCommand(WPARAM wparam, LPARAM lparam) {
  UINT id = LOWORD(wparam);
  // These three act on the whole sheet even when they come from a control or key in a page. Other
  // commands, ID_HELP among them, take the page's usual route.
  if (m_pSheet && (id == IDOK || id == IDCANCEL || id == ID_APPLY_NOW)) return m_pSheet->OnCommand(wparam, lparam);
  return CDialog::OnCommand(wparam, lparam);
}

// ======================================================================================
// CPropertySheet
// ======================================================================================
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_CLOSE()
  ON_WM_SETFOCUS()
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet()
    : m_pParentWnd(nullptr), m_nCurPage(0), m_bModeless(FALSE), m_nModalResult(-1), m_bEnded(FALSE), m_hWndTop(nullptr),
      m_cyTab(0), m_hFont(nullptr), m_template(nullptr) {}

CPropertySheet::CPropertySheet(UINT caption_id, CWnd* parent, UINT select_page) : CPropertySheet() {
  char buf[256];
  if (AfxLoadStringIn(AfxGetTaskResourceHandle(), caption_id, buf, sizeof buf) > 0) m_strCaption = buf;
  m_pParentWnd = parent;
  // The index is not checked here because pages are added later; build_sheet sets it to 0 if it is
  // out of range.
  m_nCurPage = (int)select_page;
}

CPropertySheet::CPropertySheet(LPCSTR caption, CWnd* parent, UINT select_page) : CPropertySheet() {
  m_strCaption = caption;
  m_pParentWnd = parent;
  m_nCurPage = (int)select_page;
}

// The pages belong to the caller and are not deleted. Their windows are destroyed and their back
// pointers cleared, so that no page refers to a sheet that is gone.
CPropertySheet::~CPropertySheet() {
  for (int i = 0; i < m_pages.GetSize(); ++i) {
    CPropertyPage* p = static_cast<CPropertyPage*>(m_pages[i]);
    if (p->m_hWnd) p->DestroyWindow();
    p->m_pSheet = nullptr;
  }
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  if (m_hFont) ::DeleteObject(m_hFont);
  delete m_template;
}

// Null and a page already in the sheet are ignored. Before the window exists the page is only
// recorded, and build_sheet creates it later.
void CPropertySheet::AddPage(CPropertyPage* page) {
  if (!page || GetPageIndex(page) >= 0) return;
  m_pages.Add(page);
  page->m_pSheet = this;
  if (m_hWnd) {
    page->CreatePage(this);
    layout();
    // A sheet that had no pages shows nothing yet, so its first page is activated at once.
    if (m_pages.GetSize() == 1) activate(0, FALSE);
    Invalidate();
  }
}

void CPropertySheet::RemovePage(CPropertyPage* page) { RemovePage(GetPageIndex(page)); }

void CPropertySheet::RemovePage(int index) {
  if (index < 0 || index >= m_pages.GetSize()) return;
  CPropertyPage* page = static_cast<CPropertyPage*>(m_pages[index]);
  BOOL was_active = index == m_nCurPage;
  if (page->m_hWnd) page->DestroyWindow();
  page->m_pSheet = nullptr;
  // If the page is added again it gets a new window, whose first activation must again skip the
  // data transfer.
  page->m_bFirstSetActive = TRUE;
  m_pages.RemoveAt(index);
  // Keeps the index on the same page, or on a neighbour if the active page went. With three pages
  // and page 2 active, removing page 0 gives 1, which is the same page; removing page 2 also gives
  // 1, the page before it.
  if (m_nCurPage > index || m_nCurPage >= m_pages.GetSize()) m_nCurPage = std::max(0, m_nCurPage - 1);
  if (m_hWnd) {
    // The old page is already gone, so there is nobody to ask.
    if (was_active && m_pages.GetSize() > 0) activate(m_nCurPage, FALSE);
    Invalidate();
  }
}

// Null for an index out of range is relied on by activate, which is called with m_nCurPage at -1
// when the sheet is first built.
CPropertyPage* CPropertySheet::GetPage(int index) const {
  if (index < 0 || index >= m_pages.GetSize()) return nullptr;
  return static_cast<CPropertyPage*>(m_pages.GetAt(index));
}

int CPropertySheet::GetPageIndex(CPropertyPage* page) const {
  for (int i = 0; i < m_pages.GetSize(); ++i)
    if (m_pages.GetAt(i) == page) return i;
  return -1;
}

void CPropertySheet::SetTitle(LPCSTR title) {
  m_strCaption = title;
  if (m_hWnd) SetWindowText(title);
}

BOOL CPropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= m_pages.GetSize()) return FALSE;
  // Before the window exists the choice is only stored, and build_sheet activates it.
  if (!m_hWnd) {
    m_nCurPage = index;
    return TRUE;
  }
  return activate(index, TRUE);
}

// Swaps the visible page in an order that lets either side refuse: the old page validates, the new
// one is created and placed, and only after its OnSetActive agrees is the old one hidden. With ask
// FALSE the old page is not consulted.
BOOL CPropertySheet::activate(int index, BOOL ask) {
  CPropertyPage* next = GetPage(index);
  if (!next) return FALSE;
  CPropertyPage* cur = GetPage(m_nCurPage);
  if (cur == next && next->m_hWnd && next->IsWindowVisible()) return TRUE;
  // Only a page that is on screen is asked, since a hidden one was validated when the user left
  // it.
  if (ask && cur && cur != next && cur->m_hWnd && cur->IsWindowVisible() && !cur->OnKillActive()) return FALSE;
  if (!next->m_hWnd && !next->CreatePage(this)) return FALSE;
  next->MoveWindow(m_rectPage.left, m_rectPage.top, m_rectPage.Width(), m_rectPage.Height(), FALSE);
  // A refusal here leaves m_nCurPage and the old page's visibility as they were.
  if (!next->OnSetActive()) {
    return FALSE;
  }
  if (cur && cur != next && cur->m_hWnd) cur->ShowWindow(SW_HIDE);
  m_nCurPage = index;
  next->ShowWindow(SW_SHOW);
  // The first control of the page that takes the focus gets it.
  HWND first = ::GetNextDlgTabItem(next->m_hWnd, nullptr, FALSE);
  if (first) ::SetFocus(first);
  Invalidate();
  return TRUE;
}

// Tabs have no stored positions; each call measures the captions from the left. With captions 40
// and 60 pixels wide and 10 pixels of padding on each side, the first tab runs from x 6 to 66 and
// the second from 66 to 146. An invalid index or a missing window gives an empty rectangle.
CRect CPropertySheet::GetTabRect(int index) const {
  if (index < 0 || index >= m_pages.GetSize() || !m_hWnd) return CRect();
  HDC dc = ::GetDC(m_hWnd);
  // Must be the font that OnPaint draws with, or the tabs would not fit their text and clicks
  // would miss them.
  HGDIOBJ old = m_hFont ? ::SelectObject(dc, m_hFont) : nullptr;
  int x = kMargin;
  CRect r;
  for (int i = 0; i <= index; ++i) {
    const CString& caption = GetPage(i)->m_strCaption;
    SIZE s;
    ::GetTextExtentPoint(dc, caption, caption.GetLength(), &s);
    int w = s.cx + 2 * kTabPadding;
    r.SetRect(x, kMargin, x + w, kMargin + m_cyTab);
    x += w;
  }
  if (old) ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  return r;
}

void CPropertySheet::layout() {
  if (!m_hWnd) return;
  // The page area fits the largest page.
  int page_w = 0, page_h = 0;
  for (int i = 0; i < m_pages.GetSize(); ++i) {
    CPropertyPage* p = GetPage(i);
    // Pages without a window have no size to measure and are left out.
    if (!p->m_hWnd) continue;
    CRect r;
    p->GetWindowRect(&r);
    page_w = std::max(page_w, (int)r.Width());
    page_h = std::max(page_h, (int)r.Height());
  }
  int tabs_w = kMargin;
  if (m_pages.GetSize() > 0) tabs_w = GetTabRect(m_pages.GetSize() - 1).right;
  int buttons_w = 4 * kButtonWidth + 3 * kButtonGap;
  // The widest of page, tabs and button row decides. The buttons take 4 * 75 + 3 * 6 = 318, so a
  // page 300 wide needs 314, the button row 330, and the client becomes 330 wide if the tabs need
  // less.
  int client_w = std::max({page_w + 2 * kMargin + 2, tabs_w + kMargin, buttons_w + 2 * kMargin});
  int page_top = kMargin + m_cyTab;
  int client_h = page_top + page_h + 2 + kMargin + kButtonHeight + kMargin;
  // The page lies one pixel inside its frame. In a client 330 wide it runs from x 7 to 323, so a
  // page 300 wide is stretched to 316.
  m_rectPage.SetRect(kMargin + 1, page_top + 1, client_w - kMargin - 1, page_top + 1 + page_h);
  CRect want(0, 0, client_w, client_h);
  // The sizes so far are for the client area; this adds the caption and borders that SetWindowPos
  // expects.
  CalcWindowRect(&want);
  SetWindowPos(nullptr, 0, 0, want.Width(), want.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const int ids[] = {IDOK, IDCANCEL, ID_APPLY_NOW, ID_HELP};
  // The buttons are aligned to the right margin. In a client 330 wide they start at x 6, 87, 168
  // and 249, and the last ends at 324.
  int x = client_w - kMargin - buttons_w;
  int y = client_h - kMargin - kButtonHeight;
  for (int id : ids) {
    if (HWND b = ::GetDlgItem(m_hWnd, id)) ::MoveWindow(b, x, y, kButtonWidth, kButtonHeight, TRUE);
    // The position moves on even when a button is missing, so the others keep their places.
    x += kButtonWidth + kButtonGap;
  }
  for (int i = 0; i < m_pages.GetSize(); ++i) {
    CPropertyPage* p = GetPage(i);
    if (p->m_hWnd) p->MoveWindow(m_rectPage.left, m_rectPage.top, m_rectPage.Width(), m_rectPage.Height(), FALSE);
  }
}

// Apply Now is enabled while at least one page has its changed flag set. OnOK and OnApplyNow clear
// the flags.
void CPropertySheet::apply_changed_state() {
  if (!m_hWnd) return;
  BOOL any = FALSE;
  for (int i = 0; i < m_pages.GetSize(); ++i) any |= GetPage(i)->m_bChanged;
  if (HWND apply = ::GetDlgItem(m_hWnd, ID_APPLY_NOW)) ::EnableWindow(apply, any);
}

BOOL CPropertySheet::build_sheet() {
  if (!m_hWnd) return FALSE;
  HDC dc = ::GetDC(m_hWnd);
  if (!m_hFont) {
    // Converts 8 points to pixels, with 36 to round to the nearest: at 96 dots per inch (768 + 36)
    // / 72 gives 11. The minus sign asks for character height instead of cell height.
    int height = -(8 * ::GetDeviceCaps(dc, LOGPIXELSY) + 36) / 72;
    m_hFont = ::CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
  }
  HGDIOBJ old = ::SelectObject(dc, m_hFont);
  TEXTMETRIC tm;
  ::GetTextMetrics(dc, &tm);
  ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  // The tab height follows the font, with 8 pixels to spare for the edges. It has to be known
  // before layout runs.
  m_cyTab = tm.tmHeight + 8;
  SetWindowText(m_strCaption);
  for (int i = 0; i < m_pages.GetSize(); ++i) {
    if (!GetPage(i)->CreatePage(this)) return FALSE;
  }
  // The pages must exist by now because layout measures their windows, and activate below needs
  // the page rectangle that layout sets.
  layout();
  apply_changed_state();
  if (m_nCurPage < 0 || m_nCurPage >= m_pages.GetSize()) m_nCurPage = 0;
  int first = m_nCurPage;
  // With no current page, activate asks nobody and hides nothing. The index is put back if it
  // fails.
  m_nCurPage = -1;
  if (!activate(first, FALSE)) {
    m_nCurPage = first;
    return FALSE;
  }
  CenterWindow();
  return TRUE;
}

namespace qv_afx {
// The WM_INITDIALOG of a sheet's dialog window.
BOOL init_property_sheet(CWnd* wnd) {
  CPropertySheet* sheet = static_cast<CPropertySheet*>(wnd);
  if (!sheet->InitSheet()) {
    // Ends the dialog, so a modal sheet whose pages cannot be built makes DoModal return -1.
    sheet->EndDialog(-1);
    return FALSE;
  }
  return TRUE;
}
}  // namespace qv_afx

// Builds the dialog template that both kinds of sheet use. The sizes and button positions are
// provisional, since layout sets the real ones in pixels once the pages are known. Apply Now
// starts disabled because no page has changed yet.
static std::vector<uint8_t> sheet_template(const CString& caption, DWORD style) {
  namespace dt = platform::dialog_template;
  dt::Dialog d;
  d.style = style | DS_MODALFRAME | DS_SETFONT;
  d.x = 0;
  d.y = 0;
  d.cx = 220;
  d.cy = 140;
  d.caption = (LPCSTR)caption;
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  d.items.push_back(dt::control(dt::kButton, "OK", IDOK, 0, 0, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON));
  d.items.push_back(dt::control(dt::kButton, "Cancel", IDCANCEL, 0, 0, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON));
  d.items.push_back(dt::control(dt::kButton, "&Apply Now", ID_APPLY_NOW, 0, 0, 50, 14,
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON));
  d.items.push_back(dt::control(dt::kButton, "Help", ID_HELP, 0, 0, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON));
  return dt::build(d);
}

int CPropertySheet::DoModal() {
  // A sheet already on screen or without pages gives -1, the same value as a failed creation.
  if (m_hWnd || m_pages.GetSize() == 0) return -1;
  std::vector<uint8_t> bytes = sheet_template(m_strCaption, WS_POPUP | WS_CAPTION | WS_SYSMENU);
  if (bytes.empty()) return -1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (DWORD)bytes.size());
  if (!block) return -1;
  memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  // The given parent comes first, then the application's main window. The loop below climbs from a
  // child window to its top-level ancestor, because a child window cannot own a dialog.
  HWND owner = m_pParentWnd ? qv_hwnd(m_pParentWnd) : nullptr;
  if (!owner) {
    CWinApp* app = AfxGetAppOf(this);
    if (app && app->m_pMainWnd) owner = qv_hwnd(app->m_pMainWnd);
  }
  while (owner && (::GetWindowLong(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
  auto& ts = qv_afx::task_state();
  CWnd* saved = ts.wnd_init;
  ts.wnd_init = this;
  m_bModeless = FALSE;
  m_bEnded = FALSE;
  // Members may hold the outcome of an earlier run, so they are reset before the modal loop
  // starts.
  m_nModalResult = -1;
  HINSTANCE inst = AfxGetModuleOf(this);
  int result = ::DialogBoxIndirectParam(inst ? inst : AfxGetTaskResourceHandle(), block, owner,
                                        &qv_afx::framework_dialog_proc, reinterpret_cast<LPARAM>(this));
  if (ts.wnd_init == this) ts.wnd_init = saved;
  // The template block is needed only until the call returns, which for a modal dialog is after it
  // has closed.
  GlobalFree(block);
  // The pages' windows went with the sheet's; the pages stay the caller's.
  for (int i = 0; i < m_pages.GetSize(); ++i) {
    CPropertyPage* p = GetPage(i);
    // Drops a handle that died with the sheet, so CreatePage makes a new window next time instead
    // of taking the old handle for a live one.
    if (p->m_hWnd && !::IsWindow(p->m_hWnd)) p->Detach();
    p->m_bFirstSetActive = TRUE;
  }
  // A stale handle here would make the next DoModal return -1 at its first test.
  if (m_hWnd && !::IsWindow(m_hWnd)) Detach();
  return result;
}

BOOL CPropertySheet::Create(CWnd* parent, DWORD style, DWORD) {
  if (m_hWnd) return FALSE;
  if (parent) m_pParentWnd = parent;
  // The template is kept in a member and freed by the destructor or by the next Create.
  delete m_template;
  // The sheet is created hidden whatever the caller asked for, and shown at the end once its pages
  // are in place.
  m_template = new std::vector<uint8_t>(sheet_template(m_strCaption, style & ~WS_VISIBLE));
  if (m_template->empty()) return FALSE;
  auto& ts = qv_afx::task_state();
  CWnd* saved = ts.wnd_init;
  ts.wnd_init = this;
  m_bModeless = TRUE;
  m_bEnded = FALSE;
  HINSTANCE inst = AfxGetModuleOf(this);
  HWND h = ::CreateDialogIndirectParam(inst ? inst : AfxGetTaskResourceHandle(), m_template->data(),
                                       m_pParentWnd ? qv_hwnd(m_pParentWnd) : nullptr,
                                       &qv_afx::framework_dialog_proc, reinterpret_cast<LPARAM>(this));
  if (ts.wnd_init == this) ts.wnd_init = saved;
  if (!h) return FALSE;
  // Creation did not tie the window to this object, so that is done here and the pages are built
  // directly.
  if (!m_hWnd) {
    SubclassWindow(h);
    if (!build_sheet()) return FALSE;
  }
  if (style & WS_VISIBLE) ShowWindow(SW_SHOW);
  return TRUE;
}

int CPropertySheet::OnCreate(LPCREATESTRUCT cs) { return CWnd::OnCreate(cs); }

// The result is recorded before the window goes. A modal sheet ends its dialog loop, while a
// modeless one has no loop and is simply destroyed.
void CPropertySheet::EndDialog(int result) {
  m_nModalResult = result;
  m_bEnded = TRUE;
  if (!m_hWnd) return;
  if (m_bModeless) DestroyWindow();
  else ::EndDialog(m_hWnd, result);
}

// Only the active page is validated, because leaving any other page through a tab already required
// its OnKillActive to agree.
void CPropertySheet::OnOK() {
  CPropertyPage* page = GetActivePage();
  if (page && page->m_hWnd && !page->OnKillActive()) return;  // the page's field keeps the focus
  for (int i = 0; i < m_pages.GetSize(); ++i) {
    CPropertyPage* p = GetPage(i);
    // Pages that never got a window are not told, though their changed flags are cleared all the
    // same.
    if (p->m_hWnd) p->OnOK();
    p->m_bChanged = FALSE;
  }
  EndDialog(IDOK);
}

// No page is validated here, so bad input in a field cannot keep the user from leaving.
void CPropertySheet::OnCancel() {
  for (int i = 0; i < m_pages.GetSize(); ++i) {
    CPropertyPage* p = GetPage(i);
    if (p->m_hWnd) p->OnCancel();
  }
  EndDialog(IDCANCEL);
}

// Works like OnOK but leaves the sheet open. If the active page refuses, no page is applied and
// the changed flags stay.
void CPropertySheet::OnApplyNow() {
  CPropertyPage* page = GetActivePage();
  if (page && page->m_hWnd && !page->OnKillActive()) return;
  for (int i = 0; i < m_pages.GetSize(); ++i) {
    CPropertyPage* p = GetPage(i);
    if (p->m_hWnd) p->OnOK();
    p->m_bChanged = FALSE;
  }
  apply_changed_state();
  // The page that was validated shows the applied values again.
  if (page && page->m_hWnd) page->UpdateData(FALSE);
}

// The page may handle the help command itself. If it does not, the application's help opens with
// the page's control id as context, or 0 without a page.
void CPropertySheet::OnHelp() {
  CPropertyPage* page = GetActivePage();
  if (page && page->m_hWnd && page->OnCmdMsg(ID_HELP, CN_COMMAND, nullptr, nullptr)) return;
  if (CWinApp* app = AfxGetAppOf(this)) app->WinHelp(page ? page->GetDlgCtrlID() : 0, HELP_CONTEXT);
}

// Closing from the caption counts as Cancel, so the pages' OnCancel hooks run here as well.
void CPropertySheet::OnClose() { OnCancel(); }

// The sheet passes the focus on to the active page's first tab stop, so that typing reaches a
// control. Without one the default handling applies.
void CPropertySheet::OnSetFocus(CWnd* old) {
  CPropertyPage* page = GetActivePage();
  if (page && page->m_hWnd) {
    HWND first = ::GetNextDlgTabItem(page->m_hWnd, nullptr, FALSE);
    if (first) {
      ::SetFocus(first);
      return;
    }
  }
  CWnd::OnSetFocus(old);
}

// Commands from the sheet's buttons and those forwarded by CPropertyPage::OnCommand meet here.
BOOL CPropertySheet::OnCommand(WPARAM wparam, LPARAM lparam) {
  UINT id = LOWORD(wparam);
  switch (id) {
    case IDOK: OnOK(); return TRUE;
    case IDCANCEL: OnCancel(); return TRUE;
    case ID_APPLY_NOW: OnApplyNow(); return TRUE;
    case ID_HELP: OnHelp(); return TRUE;
    default: break;
  }
  return CWnd::OnCommand(wparam, lparam);
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
  // A modal sheet is left out because its dialog loop handles these keys itself.
  if (!msg || !m_hWnd || !m_bModeless) return FALSE;
  if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
  // Keys for windows outside the sheet must pass, or the sheet would take Tab and Enter from the
  // rest of the application.
  if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) return FALSE;
  return ::IsDialogMessage(m_hWnd, msg);
}

LRESULT CPropertySheet::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // A subclassed window passes messages on to its former procedure; otherwise the standard dialog
  // procedure is the default.
  if (m_pfnSuper) return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wparam, lparam);
  return ::DefDlgProc(m_hWnd, message, wparam, lparam);
}

void CPropertySheet::OnLButtonDown(UINT flags, CPoint point) {
  for (int i = 0; i < m_pages.GetSize(); ++i) {
    if (GetTabRect(i).PtInRect(point)) {
      // Goes through SetActivePage so that the current page is validated and can refuse the
      // change. A click on the active tab does nothing.
      if (i != m_nCurPage) SetActivePage(i);
      return;
    }
  }
  CWnd::OnLButtonDown(flags, point);
}

void CPropertySheet::OnPaint() {
  CPaintDC dc(this);
  COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW), light = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  COLORREF frame = ::GetSysColor(COLOR_WINDOWFRAME);
  // Draws a horizontal or vertical line as a filled rectangle that includes both ends: from x 5 to
  // 10 it covers 6 pixels. The ends may come in either order.
  auto line = [&](int x0, int y0, int x1, int y1, COLORREF c) {
    HBRUSH b = ::CreateSolidBrush(c);
    RECT r = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
    ::FillRect(dc.m_hDC, &r, b);
    ::DeleteObject(b);
  };
  // The page's frame, open under the active tab.
  CRect page = m_rectPage;
  // Growing the page rectangle by one pixel gives the frame that layout left room for.
  page.InflateRect(1, 1);
  CRect active = GetTabRect(m_nCurPage);
  // The top edge is drawn in two parts, to the left and right of the active tab, so the tab seems
  // to open into the page.
  line(page.left, page.top, active.left, page.top, light);
  line(active.right, page.top, page.right - 1, page.top, light);
  line(page.left, page.top, page.left, page.bottom - 1, light);
  line(page.right - 1, page.top, page.right - 1, page.bottom - 1, frame);
  line(page.left, page.bottom - 1, page.right - 1, page.bottom - 1, frame);
  line(page.right - 2, page.top + 1, page.right - 2, page.bottom - 2, shadow);
  line(page.left + 1, page.bottom - 2, page.right - 2, page.bottom - 2, shadow);
  HGDIOBJ old = m_hFont ? ::SelectObject(dc.m_hDC, m_hFont) : nullptr;
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  for (int i = 0; i < m_pages.GetSize(); ++i) {
    CRect t = GetTabRect(i);
    BOOL is_active = i == m_nCurPage;
    // Inactive tabs start 2 pixels lower, which makes the active one stand out.
    if (!is_active) t.top += 2;
    line(t.left, t.top + 2, t.left, t.bottom - 1, light);
    // The top edge stops short of both sides and single pixels fill the gaps, which gives the tab
    // bevelled corners.
    line(t.left + 2, t.top, t.right - 3, t.top, light);
    line(t.left + 1, t.top + 1, t.left + 1, t.top + 1, light);
    line(t.right - 1, t.top + 2, t.right - 1, t.bottom - 1, frame);
    line(t.right - 2, t.top + 1, t.right - 2, t.bottom - 1, shadow);
    CRect text = t;
    dc.DrawText(GetPage(i)->m_strCaption, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  // The sheet's font is taken out of the DC before painting ends, since the font lives on in
  // m_hFont.
  if (old) ::SelectObject(dc.m_hDC, old);
}
