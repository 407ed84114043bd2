// Bitmap buttons and static splitter windows.
#include <afxext.h>

#include <algorithm>
#include <cstring>

#pragma GCC diagnostic ignored "-Wcast-function-type"

// ======================================================================================
// CBitmapButton
// ======================================================================================
IMPLEMENT_DYNAMIC(CBitmapButton, CButton)

BOOL CBitmapButton::LoadBitmapsIn(HINSTANCE instance, LPCSTR up, LPCSTR down, LPCSTR focus, LPCSTR disabled) {
  // The old bitmaps go before anything is loaded, so a failed reload leaves the button with no
  // images at all.
  m_bitmap.DeleteObject();
  m_bitmapSel.DeleteObject();
  m_bitmapFocus.DeleteObject();
  m_bitmapDisabled.DeleteObject();
  HINSTANCE own = AfxGetModuleOf(this);
  // The module that AfxGetModuleOf gives for this object is tried first, then the general search
  // starting at the caller's module. That search returns a module even when nothing is found, so a
  // missing bitmap shows up as a failure of LoadBitmapIn.
  auto load = [&](CBitmap& into, LPCSTR name) -> BOOL {
    if (!name) return FALSE;
    HINSTANCE where = (own && FindResource(own, name, RT_BITMAP)) ? own : AfxFindResourceHandleIn(instance, name, RT_BITMAP);
    return into.LoadBitmapIn(where, name);
  };
  if (!load(m_bitmap, up)) return FALSE;  // the up bitmap is needed
  // These three results are ignored because DrawItem falls back to the up bitmap for a state that
  // has none.
  load(m_bitmapSel, down);
  load(m_bitmapFocus, focus);
  load(m_bitmapDisabled, disabled);
  return TRUE;
}

BOOL CBitmapButton::AutoLoadIn(HINSTANCE caller_resource, UINT id, CWnd* parent) {
  // A button that already has a window is used as it is, and only one without a window is
  // subclassed from the dialog.
  if (!m_hWnd && !SubclassDlgItem(id, parent)) return FALSE;
  CString name;
  GetWindowText(name);
  if (name.IsEmpty()) return FALSE;
  // The caption names the bitmaps: "NAME" gives NAMEU, NAMED, NAMEF and NAMEX.
  CString up = name + "U", down = name + "D", focus = name + "F", disabled = name + "X";
  if (!LoadBitmapsIn(caller_resource, up, down, focus, disabled)) return FALSE;
  SizeToContent();
  return TRUE;
}

void CBitmapButton::SizeToContent() {
  if (!m_bitmap.m_hObject || !m_hWnd) return;
  BITMAP bm;
  if (!m_bitmap.GetObject(sizeof bm, &bm)) return;
  // SWP_NOMOVE makes the zero position ignored, so only the size changes.
  SetWindowPos(nullptr, 0, 0, bm.bmWidth, bm.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBitmapButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  if (!dis) return;
  CBitmap* bitmap = &m_bitmap;
  UINT state = dis->itemState;
  // Selected goes before focus, and focus before disabled, but a state counts only if its bitmap
  // was loaded. With up and focus bitmaps alone, a pressed button that has the focus fails this
  // test and shows the focus bitmap.
  if ((state & ODS_SELECTED) && m_bitmapSel.m_hObject) bitmap = &m_bitmapSel;
  else if ((state & ODS_FOCUS) && m_bitmapFocus.m_hObject) bitmap = &m_bitmapFocus;
  else if ((state & ODS_DISABLED) && m_bitmapDisabled.m_hObject) bitmap = &m_bitmapDisabled;
  if (!bitmap->m_hObject) return;
  HDC mem = ::CreateCompatibleDC(dis->hDC);
  // The previous bitmap is selected back before the DC is deleted, so the button's own bitmap is
  // not left selected in it.
  HGDIOBJ old = ::SelectObject(mem, bitmap->m_hObject);
  const RECT& r = dis->rcItem;
  ::BitBlt(dis->hDC, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, 0, 0, SRCCOPY);
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
}

// ======================================================================================
// CSplitterWnd (static panes)
// ======================================================================================
IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

BEGIN_MESSAGE_MAP(CSplitterWnd, CWnd)
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_MESSAGE(WM_SIZEPARENT, OnSizeParent)
END_MESSAGE_MAP()

CSplitterWnd::CSplitterWnd() : m_nRows(0), m_nCols(0), m_cxSplitter(6), m_cySplitter(6) {
  std::fill(std::begin(m_rowIdeal), std::end(m_rowIdeal), 0);
  std::fill(std::begin(m_colIdeal), std::end(m_colIdeal), 0);
}

CSplitterWnd::~CSplitterWnd() = default;

BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int cols, DWORD style, UINT id) {
  // The counts are stored before the window exists because a size message during creation can
  // already reach RecalcLayout, which reads them. The later index checks against these counts keep
  // rows and columns below 16.
  if (!parent || rows < 1 || cols < 1 || rows > 16 || cols > 16) return FALSE;
  m_nRows = rows;
  m_nCols = cols;
  AfxRegisterFrameworkClasses();
  return CreateEx(0, AFX_WNDCONTROLBAR_CLASS, nullptr, style | WS_CHILD, 0, 0, 0, 0, parent->m_hWnd,
                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)));
}

BOOL CSplitterWnd::CreateView(int row, int col, CRuntimeClass* view_class, SIZE initial, CCreateContext* context) {
  if (row < 0 || row >= m_nRows || col < 0 || col >= m_nCols || !view_class) return FALSE;
  CObject* o = view_class->CreateObject();
  // The class is checked before the static_cast below, and an object that is not a window is
  // deleted here.
  if (!o || !o->IsKindOf(RUNTIME_CLASS(CWnd))) {
    delete o;
    return FALSE;
  }
  CWnd* view = static_cast<CWnd*>(o);
  // Ideal sizes only grow here, so panes of heights 100 and 140 in one row leave the row at 140.
  // SetRowInfo and SetColumnInfo overwrite the value instead.
  m_rowIdeal[row] = std::max(m_rowIdeal[row], (int)initial.cy);
  m_colIdeal[col] = std::max(m_colIdeal[col], (int)initial.cx);
  if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, initial.cx, initial.cy), this,
                    (UINT)IdFromRowCol(row, col), context)) {
    return FALSE;
  }
  RecalcLayout();
  return TRUE;
}

CWnd* CSplitterWnd::GetPane(int row, int col) const { return GetDlgItem(IdFromRowCol(row, col)); }

// Stores the size without moving any pane; the caller must run RecalcLayout to see the effect. The
// third argument is ignored, and so is a row out of range.
void CSplitterWnd::SetRowInfo(int row, int ideal, int) {
  if (row >= 0 && row < m_nRows) m_rowIdeal[row] = ideal;
}
void CSplitterWnd::SetColumnInfo(int col, int ideal, int) {
  if (col >= 0 && col < m_nCols) m_colIdeal[col] = ideal;
}

// The last row and column take whatever is left, and their ideal sizes are not read. With a client
// width of 300, two columns, an ideal of 100 and a 6 pixel splitter, the panes lie at x 0 with
// width 100 and at x 106 with width 194.
void CSplitterWnd::RecalcLayout() {
  if (!m_hWnd) return;
  CRect client;
  GetClientRect(&client);
  int y = 0;
  for (int r = 0; r < m_nRows; ++r) {
    int h = r == m_nRows - 1 ? client.Height() - y : m_rowIdeal[r];
    int x = 0;
    for (int c = 0; c < m_nCols; ++c) {
      int w = c == m_nCols - 1 ? client.Width() - x : m_colIdeal[c];
      // In a client narrower than the ideal sizes the remainder turns negative, such as 80 - 106 =
      // -26, and is clamped to zero. Cells without a pane still take up their space.
      if (CWnd* pane = GetPane(r, c)) pane->MoveWindow(x, y, std::max(0, w), std::max(0, h), TRUE);
      x += w + m_cxSplitter;
    }
    y += h + m_cySplitter;
  }
}

void CSplitterWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  RecalcLayout();
}

void CSplitterWnd::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  HBRUSH b = ::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
  ::FillRect(dc.m_hDC, &r, b);
  ::DeleteObject(b);
}

// Returns without touching the layout data, so the splitter claims no room when a parent lays out
// its bars.
LRESULT CSplitterWnd::OnSizeParent(WPARAM, LPARAM) { return 0; }
