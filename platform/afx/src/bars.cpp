// Control bars: the common layout and idle update, the tool bar (buttons from one bitmap,
// pressed, checked and disabled looks, clicks sent as commands), the status bar (panes with
// texts and widths) and the dialog bar.
#include <afxext.h>

#include "task_state.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#pragma GCC diagnostic ignored "-Wcast-function-type"

namespace {

constexpr DWORD kBarStyles = 0x0000FFFFL;  // the CBRS_* bits kept by the bar itself

// The right and bottom edges are excluded, as FillRect does; hline and vline inherit this. A line
// from x 0 to 10 covers pixels 0 to 9.
void fill(CDC* dc, const CRect& r, COLORREF c) {
  HBRUSH b = ::CreateSolidBrush(c);
  ::FillRect(dc->m_hDC, &r, b);
  ::DeleteObject(b);
}

void hline(CDC* dc, int x0, int x1, int y, COLORREF c) { fill(dc, CRect(x0, y, x1, y + 1), c); }
void vline(CDC* dc, int x, int y0, int y1, COLORREF c) { fill(dc, CRect(x, y0, x + 1, y1), c); }

}  // namespace

// ======================================================================================
// CControlBar
// ======================================================================================
IMPLEMENT_DYNAMIC(CControlBar, CWnd)

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
  ON_WM_CREATE()
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_DESTROY()
  ON_MESSAGE(WM_SIZEPARENT, OnSizeParent)
  ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CControlBar::CControlBar()
    : m_cxLeftBorder(6), m_cxRightBorder(0), m_cyTopBorder(2), m_cyBottomBorder(2), m_cxDefaultGap(6), m_nCount(0),
      m_pData(nullptr), m_dwStyle(0), m_bAutoDelete(FALSE), m_pDockSite(nullptr) {}

// The derived destructors make the same test first, so that the window goes while their own data
// still exists. This one then finds work only if they left a window behind.
CControlBar::~CControlBar() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

// The window starts with no size; its place comes later, when WM_SIZEPARENT reaches OnSizeParent.
BOOL CControlBar::create_bar(CWnd* parent, DWORD style, UINT id) {
  if (!parent || !parent->m_hWnd) return FALSE;
  AfxRegisterFrameworkClasses();
  // The style and the dock site are set before CreateEx, because the window already receives
  // messages during creation. The low half stays here as bar style; the rest, WS_VISIBLE among it,
  // goes to the window.
  m_dwStyle = style & kBarStyles;
  m_pDockSite = parent->IsKindOf(RUNTIME_CLASS(CFrameWnd)) ? static_cast<CFrameWnd*>(parent) : parent->GetParentFrame();
  DWORD window_style = (style & ~kBarStyles) | WS_CHILD;
  if (!CreateEx(0, AFX_WNDCONTROLBAR_CLASS, nullptr, window_style, 0, 0, 0, 0, parent->m_hWnd,
                reinterpret_cast<HMENU>(static_cast<uintptr_t>(id))))
    return FALSE;
  return TRUE;
}

int CControlBar::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  if (CFrameWnd* frame = GetParentFrame()) {
    // The Find test keeps the bar from being listed twice, since CDialogBar::CreateIn registers in
    // the same list.
    if (!frame->m_listControlBars.Find(this)) frame->m_listControlBars.AddTail(this);
  }
  return 0;
}

// The frame's list holds plain pointers, so the bar has to leave it before its window is gone.
void CControlBar::OnDestroy() {
  if (CFrameWnd* frame = GetParentFrame()) {
    POSITION p = frame->m_listControlBars.Find(this);
    if (p) frame->m_listControlBars.RemoveAt(p);
  }
  CWnd::OnDestroy();
}

// With m_bAutoDelete set, the bar must have been created with new, and nothing may use it once its
// window is destroyed. The constructor leaves the flag off.
void CControlBar::PostNcDestroy() {
  if (m_bAutoDelete) delete this;
}

// 32767 serves as "as long as possible"; OnSizeParent cuts it to the room that is left.
CSize CControlBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  CSize size;
  size.cx = (stretch && horizontal) ? 32767 : 0;
  size.cy = (stretch && !horizontal) ? 32767 : 0;
  return size;
}

// Each visible bar takes a strip from one side of the shared rectangle and shrinks it for the bars
// asked later, so their order decides who lies outermost. In a 600 by 400 area a top bar 26 high
// gets rows 0 to 25 and leaves the rest starting at 26.
LRESULT CControlBar::OnSizeParent(WPARAM, LPARAM lparam) {
  auto* layout = reinterpret_cast<AFX_SIZEPARENTPARAMS*>(lparam);
  if (!layout || !(GetStyle() & WS_VISIBLE)) return 0;
  BOOL horizontal = (m_dwStyle & (CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM)) != 0;
  CSize size = CalcFixedLayout(layout->bStretch, horizontal);
  CRect r = layout->rect;
  int avail_w = r.Width(), avail_h = r.Height();
  if (m_dwStyle & CBRS_ALIGN_TOP) {
    // Limiting the height to what is left keeps the shared rectangle from turning inside out in a
    // very small window.
    size.cy = std::min((int)size.cy, avail_h);
    r.bottom = r.top + size.cy;
    layout->rect.top += size.cy;
  } else if (m_dwStyle & CBRS_ALIGN_BOTTOM) {
    size.cy = std::min((int)size.cy, avail_h);
    r.top = r.bottom - size.cy;
    layout->rect.bottom -= size.cy;
  } else if (m_dwStyle & CBRS_ALIGN_LEFT) {
    size.cx = std::min((int)size.cx, avail_w);
    r.right = r.left + size.cx;
    layout->rect.left += size.cx;
  } else if (m_dwStyle & CBRS_ALIGN_RIGHT) {
    size.cx = std::min((int)size.cx, avail_w);
    r.left = r.right - size.cx;
    layout->rect.right -= size.cx;
  } else {
    // Without an alignment bit the bar takes no room and is not moved.
    return 0;
  }
  // The strip's long side is settled here: in a 600 wide area a stretched bar of 32767 ends at
  // 600, an unstretched one of 200 at 200.
  if (horizontal) r.right = std::min<int>(r.left + size.cx, layout->rect.right);
  else r.bottom = std::min<int>(r.top + size.cy, layout->rect.bottom);
  MoveWindow(r.left, r.top, r.Width(), r.Height(), TRUE);
  return 0;
}

// Finds the frame whose handlers are asked: an owner window that is a frame comes first, then the
// dock site, then the parent frame. Hidden bars skip the work.
LRESULT CControlBar::OnIdleUpdateCmdUI(WPARAM wparam, LPARAM) {
  if (!(GetStyle() & WS_VISIBLE)) return 0;
  CFrameWnd* target = m_pDockSite ? m_pDockSite : GetParentFrame();
  if (CWnd* owner = m_hWndOwner ? CWnd::FromHandlePermanent(m_hWndOwner) : nullptr)
    if (owner->IsKindOf(RUNTIME_CLASS(CFrameWnd))) target = static_cast<CFrameWnd*>(owner);
  if (target) OnUpdateCmdUI(target, (BOOL)wparam);
  return 0;
}

BOOL CControlBar::OnEraseBkgnd(CDC* dc) {
  CRect r;
  GetClientRect(&r);
  // This fill is the background for everything drawn later; the status bar's text, for one, is
  // drawn transparently over it. Returning TRUE tells Windows that the erasing is done.
  fill(dc, r, ::GetSysColor(COLOR_BTNFACE));
  return TRUE;
}

// Derived bars change their look through DoPaint, not here. CPaintDC must be created even if
// nothing is drawn, because it validates the window; otherwise WM_PAINT would keep coming.
void CControlBar::OnPaint() {
  CPaintDC dc(this);
  DoPaint(&dc);
}

void CControlBar::DoPaint(CDC* dc) {
  CRect r;
  GetClientRect(&r);
  COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW), light = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  // The top border uses two rows, a dark one above a light one; the other sides use a single line.
  if (m_dwStyle & CBRS_BORDER_TOP) {
    hline(dc, r.left, r.right, r.top, shadow);
    hline(dc, r.left, r.right, r.top + 1, light);
  }
  if (m_dwStyle & CBRS_BORDER_BOTTOM) hline(dc, r.left, r.right, r.bottom - 1, shadow);
  if (m_dwStyle & CBRS_BORDER_LEFT) vline(dc, r.left, r.top, r.bottom, light);
  if (m_dwStyle & CBRS_BORDER_RIGHT) vline(dc, r.right - 1, r.top, r.bottom, shadow);
}

BOOL CControlBar::PreTranslateMessage(MSG* msg) { return CWnd::PreTranslateMessage(msg); }

// ======================================================================================
// CToolBar
// ======================================================================================
IMPLEMENT_DYNAMIC(CToolBar, CControlBar)

BEGIN_MESSAGE_MAP(CToolBar, CControlBar)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_CANCELMODE()
  ON_WM_SYSCOLORCHANGE()
END_MESSAGE_MAP()

namespace {

// What an update handler sets on a tool-bar button.
class CToolCmdUI : public CCmdUI {
 public:
  // m_bEnableChanged records that a handler has decided the state, so that the default disabling
  // does not apply. The style is set only if it differs, which spares a repaint on every idle
  // pass.
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    CToolBar* bar = static_cast<CToolBar*>(m_pOther);
    UINT old = bar->GetButtonStyle((int)m_nIndex);
    UINT style = old & ~TBBS_DISABLED;
    if (!on) style |= TBBS_DISABLED;
    if (style != old) bar->SetButtonStyle((int)m_nIndex, style);
  }
  // Takes 0 for off, 1 for checked and 2 for indeterminate. The first real change also adds
  // TBBS_CHECKBOX, which makes OnLButtonUp toggle the button from then on. A plain button told 0
  // is unchanged and stays plain.
  void SetCheck(int check) override {
    CToolBar* bar = static_cast<CToolBar*>(m_pOther);
    UINT old = bar->GetButtonStyle((int)m_nIndex);
    UINT style = old & ~(TBBS_CHECKED | TBBS_INDETERMINATE);
    if (check == 1) style |= TBBS_CHECKED;
    else if (check == 2) style |= TBBS_INDETERMINATE;
    if (style != old) bar->SetButtonStyle((int)m_nIndex, style | TBBS_CHECKBOX);
  }
  // The buttons show only images, so a text from a handler has nowhere to go.
  void SetText(LPCSTR) override {}
};

}  // namespace

// The default sizes already meet the rule in SetSizes: a 16 by 15 image needs at least 23 by 21. A
// capture index of -1 means that no button is held down.
CToolBar::CToolBar()
    : m_sizeButton(24, 22), m_sizeImage(16, 15), m_hbmImageWell(nullptr), m_bDelayedButtonLayout(FALSE),
      m_iButtonCapture(-1) {}

// The window must go first, since messages sent while it is destroyed may still read the button
// array. The bitmap is owned by the bar and is deleted here.
CToolBar::~CToolBar() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  delete[] buttons();
  m_pData = nullptr;
  if (m_hbmImageWell) ::DeleteObject(m_hbmImageWell);
}

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) { return create_bar(parent, style, id); }

// Each side is raised on its own: a 24 by 22 button with a 24 by 24 image becomes 31 by 30.
void CToolBar::SetSizes(SIZE button, SIZE image) {
  if (button.cx < image.cx + 7 || button.cy < image.cy + 6) {
    // The framework needs room for the button's frame around the image.
    button.cx = std::max(button.cx, image.cx + 7);
    button.cy = std::max(button.cy, image.cy + 6);
  }
  m_sizeButton = button;
  m_sizeImage = image;
  if (m_hWnd) Invalidate();
}

// Centres the buttons by splitting the spare height: 40 with 22 high buttons gives borders of 9.
// An odd remainder loses one pixel, and a height below the button's gives 0. Nothing is moved or
// redrawn here, so the frame has to lay out again.
void CToolBar::SetHeight(int height) {
  m_cyTopBorder = m_cyBottomBorder = std::max(0, (height - (int)m_sizeButton.cy) / 2);
}

BOOL CToolBar::LoadBitmapIn(HINSTANCE instance, LPCSTR name) {
  HBITMAP bitmap = ::LoadBitmap(instance, name);
  if (!bitmap) return FALSE;
  return SetBitmap(bitmap);
}

// The bar takes over the bitmap, so the caller must not delete it afterwards. The handle test lets
// the current bitmap be set again without destroying it.
BOOL CToolBar::SetBitmap(HBITMAP bitmap) {
  if (!bitmap) return FALSE;
  if (m_hbmImageWell && m_hbmImageWell != bitmap) ::DeleteObject(m_hbmImageWell);
  m_hbmImageWell = bitmap;
  if (m_hWnd) Invalidate();
  return TRUE;
}

// Without an ID array every entry becomes a separator, which a caller can fill in later through
// SetButtonInfo.
BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  if (count < 0) return FALSE;
  // The new array is made before the old one is freed, so a failed allocation leaves the present
  // buttons in place.
  AFX_TBBUTTON* made = new (std::nothrow) AFX_TBBUTTON[static_cast<size_t>(count ? count : 1)];
  if (!made) return FALSE;
  int image = 0;
  for (int i = 0; i < count; ++i) {
    UINT id = ids ? ids[i] : ID_SEPARATOR;
    made[i].nID = id;
    if (id == ID_SEPARATOR) {
      made[i].nStyle = TBBS_SEPARATOR;
      // For a separator, iImage holds its width in pixels and not an image number; GetItemRect and
      // CalcFixedLayout rely on this. Separators use up no image, so button, separator, button
      // gives 0, 6 and 1 with the default gap.
      made[i].iImage = m_cxDefaultGap;
    } else {
      made[i].nStyle = TBBS_BUTTON;
      made[i].iImage = image++;
    }
  }
  delete[] buttons();
  m_pData = made;
  m_nCount = count;
  if (m_hWnd) {
    Invalidate();
    // The new set may need another width, so the frame is asked to lay out its bars again.
    if (CFrameWnd* f = GetParentFrame()) f->DelayRecalcLayout();
  }
  return TRUE;
}

// Returns the first match, so asking for ID_SEPARATOR finds only the leftmost separator.
int CToolBar::CommandToIndex(UINT id) const {
  for (int i = 0; i < m_nCount; ++i)
    if (buttons()[i].nID == id) return i;
  return -1;
}

UINT CToolBar::GetItemID(int index) const {
  if (index < 0 || index >= m_nCount) return 0;
  return buttons()[index].nID;
}

// Adds up the widths of the entries before the index. With default sizes and button, separator,
// button, the last one starts at 6 + 24 + 6 = 36 and its rectangle is (36, 2, 60, 24). An index
// out of range leaves the rectangle empty.
void CToolBar::GetItemRect(int index, LPRECT rect) const {
  if (!rect) return;
  SetRectEmpty(rect);
  if (index < 0 || index >= m_nCount) return;
  int x = m_cxLeftBorder;
  for (int i = 0; i < index; ++i)
    x += (buttons()[i].nStyle & TBBS_SEPARATOR) ? buttons()[i].iImage : m_sizeButton.cx;
  int w = (buttons()[index].nStyle & TBBS_SEPARATOR) ? buttons()[index].iImage : m_sizeButton.cx;
  ::SetRect(rect, x, m_cyTopBorder, x + w, m_cyTopBorder + m_sizeButton.cy);
}

UINT CToolBar::GetButtonStyle(int index) const {
  if (index < 0 || index >= m_nCount) return 0;
  return buttons()[index].nStyle;
}

void CToolBar::SetButtonStyle(int index, UINT style) {
  if (index < 0 || index >= m_nCount) return;
  if (buttons()[index].nStyle == style) return;
  // A change of the separator flag alters the entry's width and shifts all entries behind it, so
  // then the whole bar is redrawn rather than the one button.
  BOOL width_changed = ((buttons()[index].nStyle ^ style) & TBBS_SEPARATOR) != 0;
  buttons()[index].nStyle = style;
  if (width_changed) Invalidate();
  else invalidate_button(index);
}

void CToolBar::GetButtonInfo(int index, UINT& id, UINT& style, int& image) const {
  if (index < 0 || index >= m_nCount) {
    id = style = 0;
    image = 0;
    return;
  }
  id = buttons()[index].nID;
  style = buttons()[index].nStyle;
  image = buttons()[index].iImage;
}

// For a separator the image argument is its width. Later entries can therefore move, which is why
// the whole bar is redrawn.
void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
  if (index < 0 || index >= m_nCount) return;
  buttons()[index].nID = id;
  buttons()[index].nStyle = style;
  buttons()[index].iImage = image;
  if (m_hWnd) Invalidate();
}

// The height is that of one button plus the borders, 22 + 2 + 2 = 26 by default. The unstretched
// width follows the same sum as GetItemRect: button, separator, button gives 6 + 24 + 6 + 24 = 60.
CSize CToolBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  int width = m_cxLeftBorder + m_cxRightBorder;
  for (int i = 0; i < m_nCount; ++i)
    width += (buttons()[i].nStyle & TBBS_SEPARATOR) ? buttons()[i].iImage : m_sizeButton.cx;
  int height = m_sizeButton.cy + m_cyTopBorder + m_cyBottomBorder;
  if (!horizontal) return CSize(m_sizeButton.cx + 2 * m_cyTopBorder, stretch ? 32767 : height);
  return CSize(stretch ? 32767 : width, height);
}

void CToolBar::invalidate_button(int index) {
  if (!m_hWnd) return;
  CRect r;
  GetItemRect(index, &r);
  InvalidateRect(&r, TRUE);
}

// Returns -1 over separators, borders and empty space. PtInRect leaves out the right and bottom
// edges, so a point between two touching buttons belongs to only one of them.
int CToolBar::HitTest(CPoint point) {
  for (int i = 0; i < m_nCount; ++i) {
    if (buttons()[i].nStyle & TBBS_SEPARATOR) continue;
    CRect r;
    GetItemRect(i, &r);
    if (r.PtInRect(point)) return i;
  }
  return -1;
}

void CToolBar::draw_button(CDC* dc, int index, const CRect& r) {
  const AFX_TBBUTTON& b = buttons()[index];
  if (b.nStyle & TBBS_SEPARATOR) return;
  COLORREF face = ::GetSysColor(COLOR_BTNFACE), shadow = ::GetSysColor(COLOR_BTNSHADOW);
  COLORREF light = ::GetSysColor(COLOR_BTNHIGHLIGHT), frame = ::GetSysColor(COLOR_WINDOWFRAME);
  // A checked button keeps the sunken look after the mouse is released.
  BOOL pushed = (b.nStyle & (TBBS_PRESSED | TBBS_CHECKED)) != 0;
  fill(dc, r, face);
  // The outline with its corners left out, then the raised or pushed bevel.
  hline(dc, r.left + 1, r.right - 1, r.top, frame);
  hline(dc, r.left + 1, r.right - 1, r.bottom - 1, frame);
  vline(dc, r.left, r.top + 1, r.bottom - 1, frame);
  vline(dc, r.right - 1, r.top + 1, r.bottom - 1, frame);
  if (pushed) {
    hline(dc, r.left + 1, r.right - 1, r.top + 1, shadow);
    vline(dc, r.left + 1, r.top + 1, r.bottom - 1, shadow);
    // The start column shifts by one on every other row and x moves in steps of two, which gives
    // the chequered pattern.
    if (b.nStyle & TBBS_CHECKED) {
      // A checked button shows a lighter, dotted face.
      for (int y = r.top + 2; y < r.bottom - 1; ++y)
        for (int x = r.left + 2 + ((y + r.left) & 1); x < r.right - 1; x += 2) ::SetPixel(dc->m_hDC, x, y, light);
    }
  } else {
    // The raised look has a light line at the top and left and a shadow two pixels thick at the
    // bottom and right. The shadow comes second, so it wins where the lines meet.
    hline(dc, r.left + 1, r.right - 2, r.top + 1, light);
    vline(dc, r.left + 1, r.top + 1, r.bottom - 2, light);
    hline(dc, r.left + 1, r.right - 1, r.bottom - 2, shadow);
    vline(dc, r.right - 2, r.top + 1, r.bottom - 1, shadow);
    hline(dc, r.left + 2, r.right - 2, r.bottom - 3, shadow);
    vline(dc, r.right - 3, r.top + 2, r.bottom - 2, shadow);
  }
  if (!m_hbmImageWell) return;
  // Centres the image: a 16 by 15 image in a 24 by 22 button sits 4 pixels in and 3 down. A pushed
  // button moves it one pixel right and down, to 5 and 4.
  int x = r.left + (r.Width() - m_sizeImage.cx) / 2 + (pushed ? 1 : 0);
  int y = r.top + (r.Height() - m_sizeImage.cy) / 2 + (pushed ? 1 : 0);
  HDC mem = ::CreateCompatibleDC(dc->m_hDC);
  HGDIOBJ old = ::SelectObject(mem, m_hbmImageWell);
  // The images lie side by side in one bitmap, so with 16 pixel images number 3 starts at column
  // 48.
  int sx = b.iImage * m_sizeImage.cx;
  if (!(b.nStyle & TBBS_DISABLED)) {
    ::BitBlt(dc->m_hDC, x, y, m_sizeImage.cx, m_sizeImage.cy, mem, sx, 0, SRCCOPY);
  } else {
    // Disabled: the image's dark pixels embossed, white one pixel down and right, then in the
    // shadow colour; the face and white pixels stay background.
    std::vector<bool> ink(static_cast<size_t>(m_sizeImage.cx * m_sizeImage.cy));
    for (int j = 0; j < m_sizeImage.cy; ++j)
      for (int i = 0; i < m_sizeImage.cx; ++i) {
        COLORREF c = ::GetPixel(mem, sx + i, j);
        // The weights add up to 100, hence the limit of 160 * 100. A grey of 128 gives 12800 and
        // counts as ink; a grey of 192 gives 19200 and does not.
        int lum = GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11;
        ink[static_cast<size_t>(j * m_sizeImage.cx + i)] = c != CLR_INVALID && c != face && lum < 160 * 100;
      }
    // The light copy has to come first, so that the shadow copy covers it where both fall on the
    // same pixel.
    for (int pass = 0; pass < 2; ++pass) {
      COLORREF c = pass == 0 ? light : shadow;
      int d = pass == 0 ? 1 : 0;
      for (int j = 0; j < m_sizeImage.cy; ++j)
        for (int i = 0; i < m_sizeImage.cx; ++i)
          if (ink[static_cast<size_t>(j * m_sizeImage.cx + i)]) ::SetPixel(dc->m_hDC, x + i + d, y + j + d, c);
    }
  }
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
}

void CToolBar::DoPaint(CDC* dc) {
  CControlBar::DoPaint(dc);
  CRect clip;
  dc->GetClipBox(&clip);
  for (int i = 0; i < m_nCount; ++i) {
    CRect r, inter;
    GetItemRect(i, &r);
    // Buttons outside the clip box are skipped, so redrawing one button after invalidate_button
    // does not draw them all.
    if (inter.IntersectRect(&r, &clip)) draw_button(dc, i, r);
  }
}

// Handlers found by DoUpdate call back into CToolCmdUI, which reaches the button through m_pOther
// and m_nIndex; both must be set before the call. The count is read once, so a handler must not
// shrink the button array during the loop.
void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) {
  CToolCmdUI state;
  state.m_pOther = this;
  state.m_nIndexMax = (UINT)m_nCount;
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    const AFX_TBBUTTON& b = buttons()[state.m_nIndex];
    if (b.nStyle & TBBS_SEPARATOR) continue;
    state.m_nID = b.nID;
    state.DoUpdate(target, disable_if_no_handler);
  }
}

void CToolBar::OnLButtonDown(UINT flags, CPoint point) {
  int hit = HitTest(point);
  if (hit < 0 || (buttons()[hit].nStyle & TBBS_DISABLED)) {
    CControlBar::OnLButtonDown(flags, point);
    return;
  }
  // Nothing is sent yet: the command waits for OnLButtonUp. This index marks the button that the
  // following mouse messages refer to.
  m_iButtonCapture = hit;
  SetButtonStyle(hit, buttons()[hit].nStyle | TBBS_PRESSED);
  // With the capture, moves and the release still reach the bar when the mouse has left it.
  SetCapture();
  // The frame gets the command's ID so that it can show the matching message; OnLButtonUp sends
  // the idle message afterwards.
  if (CFrameWnd* f = GetParentFrame()) f->SendMessage(WM_SETMESSAGESTRING, buttons()[hit].nID);
  UpdateWindow();
}

void CToolBar::OnMouseMove(UINT flags, CPoint point) {
  if (m_iButtonCapture < 0) {
    CControlBar::OnMouseMove(flags, point);
    return;
  }
  UINT style = buttons()[m_iButtonCapture].nStyle;
  // The pressed look goes away while the mouse is off the held button and returns with it. Other
  // buttons do not react during the drag.
  UINT next = HitTest(point) == m_iButtonCapture ? (style | TBBS_PRESSED) : (style & ~TBBS_PRESSED);
  if (next != style) {
    SetButtonStyle(m_iButtonCapture, next);
    UpdateWindow();
  }
}

void CToolBar::OnLButtonUp(UINT flags, CPoint point) {
  if (m_iButtonCapture < 0) {
    CControlBar::OnLButtonUp(flags, point);
    return;
  }
  int index = m_iButtonCapture;
  // Cleared before the capture is released and the command is sent, so messages handled meanwhile
  // find no button held.
  m_iButtonCapture = -1;
  ::ReleaseCapture();
  UINT style = buttons()[index].nStyle;
  // The command is sent only if the release falls on the button that was pressed; dragging away
  // first cancels the click.
  BOOL fire = (style & TBBS_PRESSED) && HitTest(point) == index;
  style &= ~TBBS_PRESSED;
  // The check flips before the command goes out, so a handler that asks for the style sees the new
  // state.
  if (fire && (style & TBBS_CHECKBOX)) style ^= TBBS_CHECKED;
  SetButtonStyle(index, style);
  UpdateWindow();
  CFrameWnd* frame = GetParentFrame();
  if (frame) frame->SendMessage(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE);
  if (fire) {
    UINT id = buttons()[index].nID;
    CWnd* owner = m_hWndOwner ? CWnd::FromHandle(m_hWndOwner) : frame;
    if (owner && owner->m_hWnd) owner->SendMessage(WM_COMMAND, id, 0);
    // The command may have closed the bar's window or the frame, so both handles are tested again.
    // Updating at once shows the handlers' view of the new state without waiting for idle time.
    if (m_hWnd && frame && frame->m_hWnd) OnUpdateCmdUI(frame, TRUE);
  }
}

// Windows sends this when, for example, a dialog box appears during a press. The button comes back
// up and no command is sent.
void CToolBar::OnCancelMode() {
  if (m_iButtonCapture >= 0) {
    int index = m_iButtonCapture;
    m_iButtonCapture = -1;
    ::ReleaseCapture();
    SetButtonStyle(index, buttons()[index].nStyle & ~TBBS_PRESSED);
  }
  CControlBar::OnCancelMode();
}

// The colours are fetched at every drawing and not kept, so a repaint is enough.
void CToolBar::OnSysColorChange() { Invalidate(); }

// ======================================================================================
// CStatusBar
// ======================================================================================
IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)

BEGIN_MESSAGE_MAP(CStatusBar, CControlBar)
  ON_WM_SIZE()
  ON_MESSAGE(WM_SETTEXT, OnSetText)
  ON_MESSAGE(WM_GETTEXT, OnGetText)
  ON_MESSAGE(WM_GETTEXTLENGTH, OnGetTextLength)
  ON_MESSAGE(WM_SETFONT, OnSetFont)
END_MESSAGE_MAP()

namespace {

class CStatusCmdUI : public CCmdUI {
 public:
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    CStatusBar* bar = static_cast<CStatusBar*>(m_pOther);
    UINT old = bar->GetPaneStyle((int)m_nIndex);
    UINT style = old & ~SBPS_DISABLED;
    if (!on) style |= SBPS_DISABLED;
    if (style != old) bar->SetPaneStyle((int)m_nIndex, style);
  }
  // A pane has no check mark, so any value other than 0 shows as a raised border.
  void SetCheck(int check) override {
    CStatusBar* bar = static_cast<CStatusBar*>(m_pOther);
    UINT old = bar->GetPaneStyle((int)m_nIndex);
    UINT style = old & ~SBPS_POPOUT;
    if (check) style |= SBPS_POPOUT;
    if (style != old) bar->SetPaneStyle((int)m_nIndex, style);
  }
  void SetText(LPCSTR text) override { static_cast<CStatusBar*>(m_pOther)->SetPaneText((int)m_nIndex, text); }
};

constexpr int kPanePadding = 4;  // text inset inside a pane, each side
constexpr int kPaneGap = 2;

}  // namespace

CStatusBar::CStatusBar() : m_hFont(nullptr), m_cxSizeBox(0), m_bHideSizeBox(TRUE) {
  m_cyTopBorder = 3;
  m_cyBottomBorder = 2;
  m_cxLeftBorder = 2;
  m_cxRightBorder = 2;
}

// The window goes first, because its messages may still read the panes or the font.
CStatusBar::~CStatusBar() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  free_panes();
  if (m_hFont) ::DeleteObject(m_hFont);
}

// Each pane owns its text separately, so the texts are deleted before the array. Clearing the
// count as well makes later index tests fail instead of reaching freed panes.
void CStatusBar::free_panes() {
  AFX_STATUSPANE* p = panes();
  if (p) {
    for (int i = 0; i < m_nCount; ++i) delete p[i].pText;
    delete[] p;
  }
  m_pData = nullptr;
  m_nCount = 0;
}

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  if (!m_hFont) {
    HDC screen = ::GetDC(nullptr);
    // Converts 8 points to pixels, the added 36 being half of 72 for rounding: at 96 dots per inch
    // -(768 + 36) / 72 gives -11. A negative height asks Windows for that character height.
    int height = -(8 * ::GetDeviceCaps(screen, LOGPIXELSY) + 36) / 72;
    ::ReleaseDC(nullptr, screen);
    m_hFont = ::CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
  }
  return create_bar(parent, style, id);
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  if (count < 0 || (count > 0 && !ids)) return FALSE;
  // The old panes go before the new array is allocated, so a failure leaves the bar without panes,
  // unlike CToolBar::SetButtons.
  free_panes();
  AFX_STATUSPANE* made = new (std::nothrow) AFX_STATUSPANE[static_cast<size_t>(count ? count : 1)];
  if (!made) return FALSE;
  m_pData = made;
  m_nCount = count;
  // Before the window exists the handle is null and this is the screen's DC, so the panes can be
  // measured early.
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = m_hFont ? ::SelectObject(dc, m_hFont) : nullptr;
  // A missing string makes the result FALSE, yet all panes are set up and usable.
  BOOL ok = TRUE;
  HINSTANCE module = AfxGetModuleOf(m_pDockSite ? static_cast<CObject*>(m_pDockSite) : static_cast<CObject*>(this));
  for (int i = 0; i < count; ++i) {
    made[i].nID = ids[i];
    made[i].nStyle = SBPS_NORMAL;
    made[i].cxText = 0;
    made[i].pText = new CString;
    if (ids[i] != ID_SEPARATOR) {
      char buf[256];
      if (AfxLoadStringIn(module ? module : AfxGetTaskResourceHandle(), ids[i], buf, sizeof buf) > 0) {
        *made[i].pText = buf;
        SIZE s;
        ::GetTextExtentPoint(dc, buf, (int)strlen(buf), &s);
        made[i].cxText = s.cx;
      } else {
        ok = FALSE;  // an indicator without its string: the pane stays empty
      }
    }
  }
  // The first pane becomes the message area, which takes the spare width and has no border.
  if (count > 0) made[0].nStyle |= SBPS_STRETCH | SBPS_NOBORDERS;
  if (old) ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  if (m_hWnd) Invalidate();
  return ok;
}

int CStatusBar::CommandToIndex(UINT id) const {
  for (int i = 0; i < m_nCount; ++i)
    if (panes()[i].nID == id) return i;
  return -1;
}

UINT CStatusBar::GetItemID(int index) const {
  if (index < 0 || index >= m_nCount) return 0;
  return panes()[index].nID;
}

// Both arrays need room for m_nCount entries. In a 400 wide window with borders of 2 and text
// widths 0, 30 and 30, the panes need 8 + 38 + 38 and two gaps, 88 of 396. The first pane takes
// the spare 308 and becomes 316 wide; the panes start at 2, 320 and 360.
void CStatusBar::layout_panes(int* lefts, int* widths) const {
  CRect client;
  ::GetClientRect(m_hWnd, &client);
  int total = client.Width() - m_cxLeftBorder - m_cxRightBorder;
  int fixed = 0, stretch = -1;
  for (int i = 0; i < m_nCount; ++i) {
    widths[i] = panes()[i].cxText + 2 * kPanePadding;
    if (panes()[i].nStyle & SBPS_STRETCH) {
      // Only the first stretching pane gets the spare width; others keep their text width.
      if (stretch < 0) stretch = i;
    }
    fixed += widths[i] + (i ? kPaneGap : 0);
  }
  // In a window too narrow nothing is shrunk, so the last panes run off the right edge.
  if (stretch >= 0) widths[stretch] += std::max(0, total - fixed);
  int x = m_cxLeftBorder;
  for (int i = 0; i < m_nCount; ++i) {
    lefts[i] = x;
    x += widths[i] + kPaneGap;
  }
}

// Needs a window, since the positions depend on the client width; without one the rectangle stays
// empty. The whole layout is worked out on each call, so a change of text width or window size
// needs no stored positions to be renewed.
void CStatusBar::GetItemRect(int index, LPRECT rect) const {
  if (!rect) return;
  SetRectEmpty(rect);
  if (index < 0 || index >= m_nCount || !m_hWnd) return;
  std::vector<int> lefts(static_cast<size_t>(m_nCount)), widths(static_cast<size_t>(m_nCount));
  layout_panes(lefts.data(), widths.data());
  CRect client;
  ::GetClientRect(m_hWnd, &client);
  ::SetRect(rect, lefts[index], m_cyTopBorder, lefts[index] + widths[index], client.bottom - m_cyBottomBorder);
}

void CStatusBar::GetPaneText(int index, CString& text) const {
  if (index < 0 || index >= m_nCount) {
    text.Empty();
    return;
  }
  text = *panes()[index].pText;
}

CString CStatusBar::GetPaneText(int index) const {
  CString s;
  GetPaneText(index, s);
  return s;
}

BOOL CStatusBar::SetPaneText(int index, LPCSTR text, BOOL update) {
  if (index < 0 || index >= m_nCount) return FALSE;
  CString& now = *panes()[index].pText;
  // An unchanged text counts as success but causes no repaint, so handlers may set it on every
  // idle pass. A null text means an empty one.
  if (now == (text ? text : "")) return TRUE;
  now = text ? text : "";
  // With update off the new text shows only when the pane is next painted. The pane's width does
  // not follow its text; that takes SetPaneInfo.
  if (update && m_hWnd) {
    CRect r;
    GetItemRect(index, &r);
    InvalidateRect(&r, TRUE);
  }
  return TRUE;
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
  if (index < 0 || index >= m_nCount) {
    id = style = 0;
    width = 0;
    return;
  }
  id = panes()[index].nID;
  style = panes()[index].nStyle;
  width = panes()[index].cxText;
}

// The width is that of the text alone, since layout_panes adds the padding. Other panes may move
// with it, so the whole bar is redrawn.
void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
  if (index < 0 || index >= m_nCount) return;
  panes()[index].nID = id;
  panes()[index].nStyle = style;
  panes()[index].cxText = std::max(0, width);
  if (m_hWnd) Invalidate();
}

UINT CStatusBar::GetPaneStyle(int index) const {
  if (index < 0 || index >= m_nCount) return 0;
  return panes()[index].nStyle;
}

void CStatusBar::SetPaneStyle(int index, UINT style) {
  if (index < 0 || index >= m_nCount || panes()[index].nStyle == style) return;
  panes()[index].nStyle = style;
  if (m_hWnd) {
    CRect r;
    GetItemRect(index, &r);
    InvalidateRect(&r, TRUE);
  }
}

CSize CStatusBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = m_hFont ? ::SelectObject(dc, m_hFont) : nullptr;
  TEXTMETRIC tm;
  ::GetTextMetrics(dc, &tm);
  if (old) ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  // A font 13 pixels high gives 13 + 4 + 3 + 2 = 22 with the constructor's borders.
  int height = tm.tmHeight + 4 + m_cyTopBorder + m_cyBottomBorder;
  (void)horizontal;
  return CSize(stretch ? 32767 : 0, height);
}

void CStatusBar::DrawStatusText(CDC* dc, const CRect& rect, LPCSTR text, UINT style) {
  COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW), light = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  if (!(style & SBPS_NOBORDERS)) {
    // Dark at the top and left with light at the bottom and right makes a pane look sunken;
    // SBPS_POPOUT swaps the two, so it looks raised.
    COLORREF tl = (style & SBPS_POPOUT) ? light : shadow;
    COLORREF br = (style & SBPS_POPOUT) ? shadow : light;
    hline(dc, rect.left, rect.right, rect.top, tl);
    vline(dc, rect.left, rect.top, rect.bottom, tl);
    hline(dc, rect.left, rect.right, rect.bottom - 1, br);
    vline(dc, rect.right - 1, rect.top, rect.bottom, br);
  }
  // A disabled pane keeps its border but shows no text, which is how an indicator appears switched
  // off.
  if ((style & SBPS_DISABLED) || !text || !*text) return;
  CRect r = rect;
  r.DeflateRect(kPanePadding, 1);
  HGDIOBJ old = m_hFont ? ::SelectObject(dc->m_hDC, m_hFont) : nullptr;
  int mode = dc->SetBkMode(TRANSPARENT);
  COLORREF color = dc->SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  // DT_NOPREFIX keeps an ampersand in the text from being taken as an underline mark.
  dc->DrawText(text, -1, &r, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  // DoPaint uses one DC for all panes, so the colour, mode and font go back to what they were.
  dc->SetTextColor(color);
  dc->SetBkMode(mode);
  if (old) ::SelectObject(dc->m_hDC, old);
}

void CStatusBar::DoPaint(CDC* dc) {
  CControlBar::DoPaint(dc);
  CRect clip;
  dc->GetClipBox(&clip);
  for (int i = 0; i < m_nCount; ++i) {
    CRect r, inter;
    GetItemRect(i, &r);
    if (inter.IntersectRect(&r, &clip)) DrawStatusText(dc, r, *panes()[i].pText, panes()[i].nStyle);
  }
}

void CStatusBar::OnSize(UINT type, int cx, int cy) {
  CControlBar::OnSize(type, cx, cy);
  // The stretching pane changes with the window and moves those behind it, so redrawing the newly
  // uncovered part would not be enough.
  Invalidate();
}

// The window's text is that of the first pane with ID_SEPARATOR, so setting the window text writes
// to the message area. Without such a pane the result is FALSE.
LRESULT CStatusBar::OnSetText(WPARAM, LPARAM lparam) {
  int index = CommandToIndex(ID_SEPARATOR);
  if (index < 0) return FALSE;
  SetPaneText(index, reinterpret_cast<LPCSTR>(lparam));
  return TRUE;
}

LRESULT CStatusBar::OnGetText(WPARAM wparam, LPARAM lparam) {
  int index = CommandToIndex(ID_SEPARATOR);
  char* out = reinterpret_cast<char*>(lparam);
  if (!out || wparam == 0) return 0;
  if (index < 0) {
    *out = '\0';
    return 0;
  }
  // The size counts the ending zero, so a buffer of 5 receives at most 4 characters.
  lstrcpyn(out, *panes()[index].pText, (int)wparam);
  return lstrlen(out);
}

LRESULT CStatusBar::OnGetTextLength(WPARAM, LPARAM) {
  int index = CommandToIndex(ID_SEPARATOR);
  return index < 0 ? 0 : panes()[index].pText->GetLength();
}

LRESULT CStatusBar::OnSetFont(WPARAM wparam, LPARAM lparam) {
  if (m_hFont) ::DeleteObject(m_hFont);
  // The bar keeps its own copy of the font.
  LOGFONT lf;
  // GetObject yields only a description, from which a new font is made, so the sender keeps its
  // own handle. For a null font m_hFont stays null and the text uses the DC's default font.
  m_hFont = (wparam && ::GetObject((HGDIOBJ)wparam, sizeof lf, &lf)) ? ::CreateFontIndirect(&lf) : nullptr;
  if (LOWORD(lparam)) Invalidate();
  return 0;
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL) {
  CStatusCmdUI state;
  state.m_pOther = this;
  state.m_nIndexMax = (UINT)m_nCount;
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    state.m_nID = panes()[state.m_nIndex].nID;
    if (state.m_nID == ID_SEPARATOR) continue;
    // FALSE is passed whatever the caller asked for, so a pane without a handler is not disabled
    // and keeps its text visible.
    state.DoUpdate(target, FALSE);
  }
}

// ======================================================================================
// CDialogBar
// ======================================================================================
IMPLEMENT_DYNAMIC(CDialogBar, CControlBar)

namespace qv_afx {
BOOL CALLBACK framework_dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
}

CDialogBar::CDialogBar() { m_cxLeftBorder = m_cxRightBorder = m_cyTopBorder = m_cyBottomBorder = 0; }

CDialogBar::~CDialogBar() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

BOOL CALLBACK CDialogBar::bar_dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return qv_afx::framework_dialog_proc(hwnd, message, wparam, lparam);
}

// Fails if the bar already has a window. The dialog from the template is turned into a child
// window, so that it can be laid out like the other bars.
BOOL CDialogBar::CreateIn(HINSTANCE instance, CWnd* parent, LPCSTR template_name, UINT style, UINT id) {
  if (!parent || !parent->m_hWnd || m_hWnd) return FALSE;
  m_dwStyle = style & kBarStyles;
  m_pDockSite = parent->IsKindOf(RUNTIME_CLASS(CFrameWnd)) ? static_cast<CFrameWnd*>(parent) : parent->GetParentFrame();
  auto& ts = qv_afx::task_state();
  CWnd* saved = ts.wnd_init;
  ts.wnd_init = this;
  HWND h = ::CreateDialogParam(instance, template_name, parent->m_hWnd, &CDialogBar::bar_dialog_proc,
                               reinterpret_cast<LPARAM>(this));
  // The earlier value returns only if this bar is still entered, so a value stored during creation
  // is not overwritten.
  if (ts.wnd_init == this) ts.wnd_init = saved;
  if (!h) return FALSE;
  // Attaches the dialog only if its creation has not already done so.
  if (!m_hWnd) SubclassWindow(h);
  ::SetWindowLong(h, GWL_STYLE, (::GetWindowLong(h, GWL_STYLE) & ~(WS_POPUP | WS_CAPTION)) | WS_CHILD);
  SetDlgCtrlID((int)id);
  CRect r;
  GetWindowRect(&r);
  // The size given by the template is kept, because CalcFixedLayout reports it for as long as the
  // bar lives, whatever size the window has later.
  m_sizeDefault = r.Size();
  if (CFrameWnd* frame = GetParentFrame())
    if (!frame->m_listControlBars.Find(this)) frame->m_listControlBars.AddTail(this);
  // SW_SHOWNA shows the bar without taking the activation from the present window.
  ShowWindow((style & WS_VISIBLE) ? SW_SHOWNA : SW_HIDE);
  return TRUE;
}

CSize CDialogBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  // Only the long side is stretched; the other keeps the template's size, so a dialog 200 by 30 at
  // the top asks for 32767 by 30.
  if (stretch) return horizontal ? CSize(32767, m_sizeDefault.cy) : CSize(m_sizeDefault.cx, 32767);
  return m_sizeDefault;
}

BOOL CDialogBar::OnCommand(WPARAM wparam, LPARAM lparam) {
  // The bar's controls work for the frame: their commands go there.
  CWnd* owner = m_hWndOwner ? CWnd::FromHandle(m_hWndOwner) : GetParentFrame();
  if (owner && owner->m_hWnd) {
    owner->SendMessage(WM_COMMAND, wparam, lparam);
    // The command counts as handled once an owner got it, whatever SendMessage returned, so the
    // bar's own handling runs only without an owner.
    return TRUE;
  }
  return CControlBar::OnCommand(wparam, lparam);
}

// Goes through the child windows themselves, as there is no array of items. Since m_pOther is the
// control, a plain CCmdUI can act on it and needs no derived class as the other bars do.
void CDialogBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) {
  CCmdUI state;
  for (HWND c = ::GetTopWindow(m_hWnd); c; c = ::GetNextWindow(c, GW_HWNDNEXT)) {
    UINT id = (UINT)::GetDlgCtrlID(c);
    // IDC_STATIC is -1 and may come back as 32 or 16 bits, hence the two tests. Such labels share
    // one ID and have no command to ask about.
    if (id == 0 || id == (UINT)IDC_STATIC || id == 0xFFFF) continue;
    state.m_pOther = CWnd::FromHandle(c);
    state.m_nID = id;
    // Only push buttons get disabled for want of a handler.
    BOOL is_push = (::SendMessage(c, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
    state.DoUpdate(target, disable_if_no_handler && is_push);
  }
}
