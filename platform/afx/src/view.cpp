// CView with the print protocol, CPrintInfo and CScrollView.
#include <afxwin.h>
#include <afxext.h>
#include <afxdlgs.h>

#include <algorithm>
#include <cstdlib>

// ======================================================================================
// CPrintInfo
// ======================================================================================
CPrintInfo::CPrintInfo()
    : m_pPD(new CPrintDialog(FALSE, PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOSELECTION)), m_bPreview(FALSE),
      m_bDirect(FALSE), m_bContinuePrinting(TRUE), m_nCurPage(1), m_nNumPreviewPages(0), m_lpUserData(nullptr),
      m_nMinPage(1), m_nMaxPage(0xFFFF), m_nFromPage(0), m_nToPage(0), m_hPrinterDC(nullptr) {}

CPrintInfo::~CPrintInfo() {
  if (m_hPrinterDC) ::DeleteDC(m_hPrinterDC);
  if (m_pPD && m_pPD->m_pd.hDC && m_pPD->m_pd.hDC != m_hPrinterDC) ::DeleteDC(m_pPD->m_pd.hDC);
  delete m_pPD;
}

// ======================================================================================
// CView
// ======================================================================================
IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
  ON_WM_PAINT()
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_MOUSEACTIVATE()
  ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
END_MESSAGE_MAP()

CView::CView() : m_pDocument(nullptr) {}

CView::~CView() {
  if (m_pDocument) m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass) {
    AfxRegisterFrameworkClasses();
    cs.lpszClass = AFX_WNDFRAMEORVIEW_CLASS;
  }
  return TRUE;
}

int CView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  CCreateContext* context = cs ? static_cast<CCreateContext*>(cs->lpCreateParams) : nullptr;
  if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
  return 0;
}

void CView::OnDestroy() {
  CFrameWnd* frame = GetParentFrame();
  if (frame && frame->GetActiveView() == this) frame->SetActiveView(nullptr, FALSE);
  CWnd::OnDestroy();
}

void CView::PostNcDestroy() { delete this; }

void CView::OnPaint() {
  CPaintDC dc(this);
  OnPrepareDC(&dc);
  OnDraw(&dc);
}

int CView::OnMouseActivate(CWnd* top, UINT hit, UINT message) {
  int result = CWnd::OnMouseActivate(top, hit, message);
  if (result == MA_NOACTIVATE || result == MA_NOACTIVATEANDEAT) return result;
  CFrameWnd* frame = GetParentFrame();
  if (frame && frame->GetActiveView() != this) frame->SetActiveView(this);
  return result;
}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM) {
  OnInitialUpdate();
  return 0;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView* sender, LPARAM, CObject*) {
  if (sender != this) Invalidate(TRUE);
}

void CView::OnPrepareDC(CDC*, CPrintInfo* info) {
  // Without a known length, print one page.
  if (info) info->m_bContinuePrinting = info->GetMaxPage() != 0xFFFF || info->m_nCurPage == 1;
}

void CView::OnActivateView(BOOL activate, CView*, CView*) {
  if (activate && m_hWnd) {
    CWnd* top = GetTopLevelParent();
    if (top && ::GetActiveWindow() == top->m_hWnd) SetFocus();
  }
}

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (m_pDocument && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return FALSE;
}

BOOL CView::OnPreparePrinting(CPrintInfo* info) { return DoPreparePrinting(info); }
void CView::OnBeginPrinting(CDC*, CPrintInfo*) {}
void CView::OnEndPrinting(CDC*, CPrintInfo*) {}
void CView::OnPrint(CDC* dc, CPrintInfo*) { OnDraw(dc); }

BOOL CView::DoPreparePrinting(CPrintInfo* info) {
  if (!info) return FALSE;
  CWinApp* app = AfxGetAppOf(this);
  if (!app) return FALSE;
  if (info->m_bPreview || info->m_bDirect || !info->m_pPD) {
    // No dialog: the chosen printer (or the default one), every page.
    CDC dc;
    if (!app->CreatePrinterDC(dc)) return FALSE;
    info->m_hPrinterDC = dc.Detach();
    info->m_nFromPage = info->m_nMinPage;
    info->m_nToPage = info->m_nMaxPage;
    return TRUE;
  }
  PRINTDLG& pd = info->m_pPD->m_pd;
  pd.nMinPage = (UINT)info->m_nMinPage;
  pd.nMaxPage = (UINT)info->m_nMaxPage;
  pd.nFromPage = info->m_nFromPage ? info->m_nFromPage : info->m_nMinPage;
  pd.nToPage = info->m_nToPage ? info->m_nToPage : info->m_nMaxPage;
  pd.Flags |= PD_RETURNDC;
  if (m_hWnd) pd.hwndOwner = qv_hwnd(GetTopLevelParent());
  if (app->DoPrintDialog(info->m_pPD) != IDOK) return FALSE;
  if (!pd.hDC) {
    CDC dc;
    if (!app->CreatePrinterDC(dc)) return FALSE;
    pd.hDC = dc.Detach();
  }
  info->m_hPrinterDC = pd.hDC;
  pd.hDC = nullptr;
  if (pd.Flags & PD_PAGENUMS) {
    info->m_nFromPage = pd.nFromPage;
    info->m_nToPage = pd.nToPage;
  } else {
    info->m_nFromPage = info->m_nMinPage;
    info->m_nToPage = info->m_nMaxPage;
  }
  return TRUE;
}

void CView::OnFilePrint() {
  CPrintInfo info;
  const MSG* cur = GetCurrentMessage();
  if (cur && cur->message == WM_COMMAND && LOWORD(cur->wParam) == ID_FILE_PRINT_DIRECT) info.m_bDirect = TRUE;
  if (!OnPreparePrinting(&info) || !info.m_hPrinterDC) return;

  CDC dc;
  dc.Attach(info.m_hPrinterDC);
  dc.m_bPrinting = TRUE;
  CString title = m_pDocument ? m_pDocument->GetTitle() : CString();
  if (title.IsEmpty() && m_hWnd) GetTopLevelParent()->GetWindowText(title);
  if (title.GetLength() > 31) title = title.Left(31);
  DOCINFO doc = {sizeof(DOCINFO), title, nullptr};

  OnBeginPrinting(&dc, &info);
  if (dc.StartDoc(&doc) == SP_ERROR) {
    OnEndPrinting(&dc, &info);
    dc.Detach();
    AfxMessageBoxIn(AfxGetAppOf(this), "Could not start print job.", MB_OK, 0);
    return;
  }
  UINT last = info.GetToPage(), first = info.GetFromPage();
  last = std::clamp(last, info.GetMinPage(), info.GetMaxPage());
  first = std::clamp(first, info.GetMinPage(), info.GetMaxPage());
  int step = last >= first ? 1 : -1;
  UINT end = last == 0xFFFF ? 0xFFFF : last + step;
  BOOL error = FALSE;
  for (info.m_nCurPage = first; info.m_nCurPage != end; info.m_nCurPage += step) {
    OnPrepareDC(&dc, &info);
    if (!info.m_bContinuePrinting) break;
    info.m_rectDraw.SetRect(0, 0, dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES));
    dc.DPtoLP(&info.m_rectDraw);
    if (dc.StartPage() < 0) {
      error = TRUE;
      break;
    }
    OnPrint(&dc, &info);
    if (dc.EndPage() < 0) {
      error = TRUE;
      break;
    }
  }
  if (!error) dc.EndDoc();
  else dc.AbortDoc();
  OnEndPrinting(&dc, &info);
  dc.Detach();  // CPrintInfo deletes the DC
}

// ======================================================================================
// CScrollView
// ======================================================================================
IMPLEMENT_DYNAMIC(CScrollView, CView)

BEGIN_MESSAGE_MAP(CScrollView, CView)
  ON_WM_SIZE()
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
END_MESSAGE_MAP()

const SIZE CScrollView::sizeDefault = {0, 0};

CScrollView::CScrollView() : m_nMapMode(0), m_bCenter(FALSE), m_bInsideUpdate(FALSE) {}
CScrollView::~CScrollView() = default;

static CSize to_device(int map_mode, SIZE s) {
  if (map_mode == MM_TEXT || map_mode == 0) return CSize(s);
  HDC screen = ::GetDC(nullptr);
  int saved = ::SaveDC(screen);
  ::SetMapMode(screen, map_mode);
  POINT p[2] = {{0, 0}, {s.cx, s.cy}};
  ::LPtoDP(screen, p, 2);
  ::RestoreDC(screen, saved);
  ::ReleaseDC(nullptr, screen);
  return CSize(std::abs(p[1].x - p[0].x), std::abs(p[1].y - p[0].y));
}

void CScrollView::SetScrollSizes(int map_mode, SIZE total, const SIZE& page, const SIZE& line) {
  if (map_mode <= 0 || map_mode == MM_ISOTROPIC || map_mode == MM_ANISOTROPIC) map_mode = MM_TEXT;
  if (total.cx < 0) total.cx = 0;
  if (total.cy < 0) total.cy = 0;
  m_nMapMode = map_mode;
  m_totalLog = total;
  m_totalDev = to_device(map_mode, total);
  m_pageDev = to_device(map_mode, page);
  m_lineDev = to_device(map_mode, line);
  if (m_pageDev.cx == 0) m_pageDev.cx = m_totalDev.cx / 10;
  if (m_pageDev.cy == 0) m_pageDev.cy = m_totalDev.cy / 10;
  if (m_lineDev.cx == 0) m_lineDev.cx = m_pageDev.cx / 10;
  if (m_lineDev.cy == 0) m_lineDev.cy = m_pageDev.cy / 10;
  if (m_hWnd) {
    UpdateBars();
    Invalidate(TRUE);
  }
}

void CScrollView::GetDeviceScrollSizes(int& map_mode, SIZE& total, SIZE& page, SIZE& line) const {
  map_mode = m_nMapMode;
  total = m_totalDev;
  page = m_pageDev;
  line = m_lineDev;
}

void CScrollView::SetScaleToFitSize(SIZE total) { SetScrollSizes(MM_TEXT, total); }

CPoint CScrollView::GetDeviceScrollPosition() const {
  CPoint p(GetScrollPos(SB_HORZ), GetScrollPos(SB_VERT));
  return p;
}

CPoint CScrollView::GetScrollPosition() const {
  CPoint p = GetDeviceScrollPosition();
  if (m_nMapMode != MM_TEXT && m_hWnd) {
    CWindowDC dc(nullptr);
    dc.SetMapMode(m_nMapMode);
    dc.DPtoLP(&p);
  }
  return p;
}

void CScrollView::ScrollToPosition(POINT position) {
  CPoint p(position);
  if (m_nMapMode != MM_TEXT) {
    CWindowDC dc(nullptr);
    dc.SetMapMode(m_nMapMode);
    dc.LPtoDP(&p);
  }
  ScrollToDevicePosition(p);
}

BOOL CScrollView::GetTrueClientSize(CSize& size, CSize& bar_size) {
  CRect r;
  GetClientRect(&r);
  size = r.Size();
  bar_size = CSize(GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CYHSCROLL));
  // The client area as it would be without the bars the view shows now.
  DWORD style = GetStyle();
  if (style & WS_VSCROLL) size.cx += bar_size.cx;
  if (style & WS_HSCROLL) size.cy += bar_size.cy;
  return size.cx > bar_size.cx && size.cy > bar_size.cy;
}

void CScrollView::UpdateBars() {
  if (m_bInsideUpdate || !m_hWnd) return;
  m_bInsideUpdate = TRUE;
  CSize client, bars;
  GetTrueClientSize(client, bars);
  // Which bars are needed: one bar's thickness can make the other needed.
  bool need_h = m_totalDev.cx > client.cx;
  bool need_v = m_totalDev.cy > client.cy;
  if (need_h && !need_v && m_totalDev.cy > client.cy - bars.cy) need_v = true;
  if (need_v && !need_h && m_totalDev.cx > client.cx - bars.cx) need_h = true;
  CSize view(client.cx - (need_v ? bars.cx : 0), client.cy - (need_h ? bars.cy : 0));
  CPoint old = GetDeviceScrollPosition();
  int max_x = need_h ? std::max(0, m_totalDev.cx - view.cx) : 0;
  int max_y = need_v ? std::max(0, m_totalDev.cy - view.cy) : 0;
  CPoint pos(std::clamp((int)old.x, 0, max_x), std::clamp((int)old.y, 0, max_y));
  ShowScrollBar(SB_HORZ, need_h);
  ShowScrollBar(SB_VERT, need_v);
  if (need_h) {
    SetScrollRange(SB_HORZ, 0, max_x, FALSE);
    SetScrollPos(SB_HORZ, pos.x, TRUE);
  }
  if (need_v) {
    SetScrollRange(SB_VERT, 0, max_y, FALSE);
    SetScrollPos(SB_VERT, pos.y, TRUE);
  }
  if (pos != old) ScrollWindow(old.x - pos.x, old.y - pos.y);
  m_bInsideUpdate = FALSE;
}

void CScrollView::ScrollToDevicePosition(POINT position) {
  CPoint old = GetDeviceScrollPosition();
  int min_x, max_x, min_y, max_y;
  GetScrollRange(SB_HORZ, &min_x, &max_x);
  GetScrollRange(SB_VERT, &min_y, &max_y);
  if (!(GetStyle() & WS_HSCROLL)) min_x = max_x = 0;
  if (!(GetStyle() & WS_VSCROLL)) min_y = max_y = 0;
  CPoint p(std::clamp((int)position.x, std::min(min_x, max_x), std::max(min_x, max_x)),
           std::clamp((int)position.y, std::min(min_y, max_y), std::max(min_y, max_y)));
  SetScrollPos(SB_HORZ, p.x);
  SetScrollPos(SB_VERT, p.y);
  if (p != old) ScrollWindow(old.x - p.x, old.y - p.y);
}

void CScrollView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  if (dc) {
    dc->SetMapMode(m_nMapMode ? m_nMapMode : MM_TEXT);
    if (!dc->IsPrinting()) {
      CPoint origin = -GetDeviceScrollPosition();
      if (m_bCenter) {
        CRect r;
        GetClientRect(&r);
        if (m_totalDev.cx < r.Width()) origin.x = (r.Width() - m_totalDev.cx) / 2;
        if (m_totalDev.cy < r.Height()) origin.y = (r.Height() - m_totalDev.cy) / 2;
      }
      dc->SetViewportOrg(origin);
    }
  }
  CView::OnPrepareDC(dc, info);
}

BOOL CScrollView::OnScroll(UINT scroll_code, UINT pos, BOOL do_scroll) {
  int x = GetScrollPos(SB_HORZ), y = GetScrollPos(SB_VERT);
  int ox = x, oy = y;
  auto step = [&](BYTE code, int& v, int line, int page, int bar) {
    int mn, mx;
    GetScrollRange(bar, &mn, &mx);
    switch (code) {
      case SB_TOP: v = 0; break;
      case SB_BOTTOM: v = mx; break;
      case SB_LINEUP: v -= line; break;
      case SB_LINEDOWN: v += line; break;
      case SB_PAGEUP: v -= page; break;
      case SB_PAGEDOWN: v += page; break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: v = (int)pos; break;
      default: break;
    }
  };
  step(LOBYTE(scroll_code), x, m_lineDev.cx, m_pageDev.cx, SB_HORZ);
  step(HIBYTE(scroll_code), y, m_lineDev.cy, m_pageDev.cy, SB_VERT);
  return OnScrollBy(CSize(x - ox, y - oy), do_scroll);
}

BOOL CScrollView::OnScrollBy(CSize size, BOOL do_scroll) {
  int x = GetScrollPos(SB_HORZ), y = GetScrollPos(SB_VERT);
  int ox = x, oy = y;
  DWORD style = GetStyle();
  int mn, mx;
  if (!(style & WS_VSCROLL)) size.cy = 0;
  if (!(style & WS_HSCROLL)) size.cx = 0;
  GetScrollRange(SB_HORZ, &mn, &mx);
  x = std::clamp(x + size.cx, std::min(mn, mx), std::max(mn, mx));
  GetScrollRange(SB_VERT, &mn, &mx);
  y = std::clamp(y + size.cy, std::min(mn, mx), std::max(mn, mx));
  if (x == ox && y == oy) return FALSE;
  if (do_scroll) {
    ScrollWindow(ox - x, oy - y);
    if (x != ox) SetScrollPos(SB_HORZ, x);
    if (y != oy) SetScrollPos(SB_VERT, y);
  }
  return TRUE;
}

void CScrollView::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
  if (bar && bar->m_hWnd && ::GetParent(bar->m_hWnd) == m_hWnd) return;  // a child control's own bar
  OnScroll(MAKEWORD(code, 0xFF), pos);
}

void CScrollView::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
  if (bar && bar->m_hWnd && ::GetParent(bar->m_hWnd) == m_hWnd) return;
  OnScroll(MAKEWORD(0xFF, code), pos);
}

void CScrollView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  UpdateBars();
}

void CScrollView::FillOutsideRect(CDC* dc, CBrush* brush) {
  if (!dc || !brush) return;
  CRect client;
  GetClientRect(&client);
  CRect total(CPoint(0, 0), m_totalDev);
  total.OffsetRect(-GetDeviceScrollPosition());
  CRect right(total.right, client.top, client.right, client.bottom);
  CRect below(client.left, total.bottom, total.right, client.bottom);
  // In device coordinates: undo the scroll origin for this fill.
  CPoint org = dc->SetViewportOrg(0, 0);
  int mode = dc->SetMapMode(MM_TEXT);
  if (!right.IsRectEmpty()) dc->FillRect(&right, brush);
  if (!below.IsRectEmpty()) dc->FillRect(&below, brush);
  dc->SetMapMode(mode);
  dc->SetViewportOrg(org);
}

void CScrollView::ResizeParentToFit(BOOL shrink_only) {
  CFrameWnd* frame = GetParentFrame();
  if (!frame) return;
  CRect client;
  GetClientRect(&client);
  CRect frame_rect;
  frame->GetWindowRect(&frame_rect);
  int dx = m_totalDev.cx - client.Width();
  int dy = m_totalDev.cy - client.Height();
  if (shrink_only) {
    dx = std::min(dx, 0);
    dy = std::min(dy, 0);
  }
  frame->SetWindowPos(nullptr, 0, 0, frame_rect.Width() + dx, frame_rect.Height() + dy,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
