// The view window: a scrolling framework view of class QVW3VIEW that lays its document out for
// the client width, paints the visible part and its background, and scrolls over the whole
// laid-out extent (32-bit sizes, so a long page scrolls to its very end).
#include "view_internal.h"
#include "w3view_impl.h"

#include <htmlview/layout.h>

IMPLEMENT_DYNCREATE(CHTMLView, CScrollView)

BEGIN_MESSAGE_MAP(CHTMLView, CScrollView)
  ON_WM_CREATE()
  ON_WM_MOUSEACTIVATE()
  ON_WM_ERASEBKGND()
  ON_WM_SIZE()
END_MESSAGE_MAP()

// The framework document is a member, not a heap object: it must not delete itself when its
// last view goes.
CHTMLView::CHTMLView() { m_frameworkDoc.m_bAutoDelete = FALSE; }

CHTMLView::~CHTMLView() {
  // The framework document goes first: it forgets this view, so the scrolling view's own
  // destructor finds no document to detach from.
  m_frameworkDoc.RemoveView(this);
}

int CHTMLView::OnCreate(LPCREATESTRUCT cs) {
  if (CScrollView::OnCreate(cs) == -1) return -1;
  m_frameworkDoc.AddView(this);
  OnInitialUpdate();
  return 0;
}

void CHTMLView::OnInitialUpdate() { CScrollView::OnInitialUpdate(); }

void CHTMLView::OnUpdate(CView*, LPARAM, CObject*) { Relayout(FALSE); }

int CHTMLView::OnMouseActivate(CWnd*, UINT hit, UINT message) {
  return static_cast<int>(::DefWindowProc(m_hWnd, WM_MOUSEACTIVATE, 0, MAKELPARAM(hit, message)));
}

void CHTMLView::PostNcDestroy() {
  // The view object keeps no pointer to a window that is gone.
  if (m_pW3View) m_pW3View->OnWindowDestroyed(this);
  m_pW3View = nullptr;
  CScrollView::PostNcDestroy();
}

void CHTMLView::Relayout(BOOL full) {
  CRect client;
  GetClientRect(&client);
  const SIZE page{client.Width() - 10, client.Height() - 20};
  const SIZE line{10, 20};
  int32_t width = 1, height = 1;
  if (m_pHtmlDoc) {
    CClientDC dc(this);
    OnPrepareDC(&dc);
    CRect area = client;
    dc.DPtoLP(&area);
    if (m_pHtmlDoc->Layout(dc.GetSafeHdc(), &area, full, TRUE)) InvalidateRect(nullptr, TRUE);
    width = m_pHtmlDoc->GetLayoutWidth();
    height = m_pHtmlDoc->GetLayoutHeight();
  }
  // A short page still gets a vertical range a little taller than the window, so the scroll
  // bar stays and the window does not change width when a longer page follows.
  if (height <= client.Height()) height = client.Height() + 20;
  if (width < 1) width = 1;
  SetScrollSizes(MM_TEXT, SIZE{width, height}, page, line);
}

void CHTMLView::OnDraw(CDC* dc) {
  if (!m_pHtmlDoc) return;
  HDC hdc = dc->GetSafeHdc();
  HPALETTE old = nullptr;
  if (!dc->IsPrinting() && GetDeviceCaps(hdc, TECHNOLOGY) != DT_RASPRINTER) {
    old = SelectPalette(hdc, qvhtmlview::GetSharedPalette(), FALSE);
    RealizePalette(hdc);
  }
  RECT box;
  dc->GetClipBox(&box);
  m_pHtmlDoc->Paint(hdc, &box);
  if (old) SelectPalette(hdc, old, FALSE);
}

BOOL CHTMLView::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  if (m_pHtmlDoc) {
    OnPrepareDC(dc);
    CPoint at = GetDeviceScrollPosition();
    if (PaintBackground(m_pHtmlDoc, dc->GetSafeHdc(), at.x, at.y, SIZE{client.Width(), client.Height()})) return TRUE;
    dc->SetViewportOrg(0, 0);
  }
  HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  FillRect(dc->GetSafeHdc(), &client, brush);
  DeleteObject(brush);
  return TRUE;
}

void CHTMLView::OnSize(UINT type, int cx, int cy) {
  CScrollView::OnSize(type, cx, cy);
  CRect window;
  GetWindowRect(&window);
  if (window.Width() != m_nLastWidth) {
    m_nLastWidth = static_cast<int16_t>(window.Width());
    Relayout(TRUE);
  }
}
