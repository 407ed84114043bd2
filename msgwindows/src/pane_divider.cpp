// The pane divider: placing the bar and both panes for the parent's size, dragging the bar, its
// painting and the saved "Pane Divider" value.
#include "msgwindows/pane_divider.h"

#include <win/kernel.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

const CRect kOutOfSight(-1, -1, 0, 0);

int16_t clamp16(long v) { return static_cast<int16_t>(std::clamp<long>(v, -32768, 32767)); }

void move_pane(CWnd* pane, CRect r, BOOL repaint) {
  if (!pane || !pane->m_hWnd) return;
  if (r != kOutOfSight && (pane->GetStyle() & WS_BORDER)) r.InflateRect(1, 1);
  pane->MoveWindow(r.left, r.top, r.Width(), r.Height(), repaint);
}

}  // namespace

BEGIN_MESSAGE_MAP(CPaneDivider, CWnd)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_WM_PAINT()
END_MESSAGE_MAP()

CPaneDivider::CPaneDivider() = default;
CPaneDivider::~CPaneDivider() {
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow();
}

CWnd* CPaneDivider::parent() const { return m_hWnd ? GetParent() : nullptr; }

BOOL CPaneDivider::Create(CWnd* parent_window, CWnd* first, CWnd* second, DWORD style) {
  if (!parent_window) return FALSE;
  m_pFirst = first;
  m_pSecond = second;
  m_bVertical = (style & 0x1) ? 1 : 0;
  if (style & 0x4) {
    m_bFramed = 1;
    m_nFrameInset = static_cast<int16_t>(GetSystemMetrics(SM_CXFRAME));
  }
  return CWnd::Create(nullptr, "", WS_CHILD | WS_VISIBLE | WS_BORDER, m_rectBar, parent_window, 0);
}

void CPaneDivider::ClampBar(int cx, int cy) {
  int m = m_bFramed ? m_nFrameInset : 0;
  int p = std::max(GetPosition(), m);
  int t = GetThickness();
  if (t < 5 || t > 24) t = 5;
  if (m_bVertical) {
    int left = std::min(p, cx - m - t);
    m_rectBar.SetRect(left, m, left + t, cy - m);
  } else {
    int top = std::min(p, cy - m - t);
    m_rectBar.SetRect(m, top, cx - m, top + t);
  }
}

void CPaneDivider::Layout(int cx, int cy, BOOL invalidate_all) {
  CWnd* owner = parent();
  if (cx < 1 || cy < 1 || !owner) return;
  int inset = m_bFramed ? m_nFrameInset + 1 : 0;
  ClampBar(cx, cy);
  int p = GetPosition(), t = GetThickness();
  int from = std::min(p, static_cast<int>(m_nDragAnchor)) - 1, to = std::max(static_cast<int>(m_nDragAnchor), p) + t + 1;
  CRect strip, bars, first, second;
  if (m_bVertical) {
    strip.SetRect(from, 0, to, cy);
    first = m_bFirstHidden ? kOutOfSight : CRect(inset, inset, m_bSecondHidden ? cx - inset : p, cy - inset);
    second = m_bSecondHidden ? kOutOfSight : CRect(m_bFirstHidden ? inset : p + t, inset, cx - inset, cy - inset);
    if (HasScrollBar(m_pFirst, 1)) strip.left -= GetSystemMetrics(SM_CXVSCROLL);
    int start = -1, end = 0;
    if (HasScrollBar(m_pFirst, 0)) start = 0, end = p;
    if (HasScrollBar(m_pSecond, 0)) {
      end = cx - inset + 1;
      if (start == -1) start = p;
    }
    bars.SetRect(start, cy - inset - GetSystemMetrics(SM_CYHSCROLL), end, cy - inset);
  } else {
    strip.SetRect(0, from, cx, to);
    first = m_bFirstHidden ? kOutOfSight : CRect(inset, inset, cx - inset, m_bSecondHidden ? cy - inset : p);
    second = m_bSecondHidden ? kOutOfSight : CRect(inset, m_bFirstHidden ? inset : p + t, cx - inset, cy - inset);
    if (HasScrollBar(m_pFirst, 0)) strip.top -= GetSystemMetrics(SM_CYHSCROLL);
    int start = -1, end = 0;
    if (HasScrollBar(m_pFirst, 1)) start = 0, end = p;
    if (HasScrollBar(m_pSecond, 1)) {
      end = cy - inset + 1;
      if (start == -1) start = p;
    }
    bars.SetRect(cx - inset - GetSystemMetrics(SM_CXVSCROLL), start, cx - inset, end);
  }
  move_pane(m_pFirst, first, FALSE);
  if (m_bFirstHidden || m_bSecondHidden)
    MoveWindow(-1, -1, 0, 0, TRUE);
  else
    MoveWindow(m_rectBar.left, m_rectBar.top, m_rectBar.Width(), m_rectBar.Height(), FALSE);
  move_pane(m_pSecond, second, TRUE);
  if (invalidate_all) {
    owner->InvalidateRect(nullptr, TRUE);
  } else {
    owner->InvalidateRect(&strip, TRUE);
    owner->InvalidateRect(&bars, FALSE);
  }
}

void CPaneDivider::SetVertical(BOOL vertical) {
  WORD v = vertical ? 1 : 0;
  if (v == m_bVertical) return;
  int t = GetThickness();
  m_bVertical = v;
  CRect client(0, 0, 0, 0);
  if (CWnd* owner = parent()) owner->GetClientRect(&client);
  if (m_bVertical)
    m_rectBar.SetRect(client.Width() / 2, m_rectBar.top, client.Width() / 2 + t, m_rectBar.bottom);
  else
    m_rectBar.SetRect(m_rectBar.left, client.Height() / 2, m_rectBar.right, client.Height() / 2 + t);
  Layout(client.Width(), client.Height(), TRUE);
}

void CPaneDivider::SetBarPosition(int position, int thickness) {
  if (thickness <= 0) thickness = GetThickness();
  if (m_bVertical)
    m_rectBar.SetRect(position, m_rectBar.top, position + thickness, m_rectBar.bottom);
  else
    m_rectBar.SetRect(m_rectBar.left, position, m_rectBar.right, position + thickness);
  CRect client(0, 0, 0, 0);
  if (CWnd* owner = parent()) owner->GetClientRect(&client);
  Layout(client.Width(), client.Height(), TRUE);
}

void CPaneDivider::SetFramed(BOOL framed) {
  WORD f = framed ? 1 : 0;
  if (f == m_bFramed) return;
  m_bFramed = f;
  if (CWnd* owner = parent()) {
    CRect client;
    owner->GetClientRect(&client);
    Layout(client.Width(), client.Height(), FALSE);
  }
}

void CPaneDivider::SetPaneHidden(int which, BOOL hidden) {
  WORD& slot = which == 0 ? m_bFirstHidden : m_bSecondHidden;
  WORD h = hidden ? 1 : 0;
  if (slot == h) return;
  slot = h;
  if (CWnd* owner = parent()) {
    CRect client;
    owner->GetClientRect(&client);
    Layout(client.Width(), client.Height(), FALSE);
  }
}

CWnd* CPaneDivider::SetPane(int which, CWnd* pane) {
  CWnd*& slot = which == 0 ? m_pFirst : m_pSecond;
  CWnd* previous = slot;
  slot = pane;
  if (previous && previous->m_hWnd) previous->MoveWindow(-1, -1, 0, 0, TRUE);
  if (CWnd* owner = parent()) {
    CRect client;
    owner->GetClientRect(&client);
    Layout(client.Width(), client.Height(), FALSE);
  }
  return previous;
}

BOOL CPaneDivider::SaveSettings(LPCSTR file, LPCSTR section) {
  if (!file || !section) return FALSE;
  char value[128];
  snprintf(value, sizeof value, "%d,%d,%d,%d,%d,%d,%d,%d", m_rectBar.left, m_rectBar.top, m_rectBar.right,
           m_rectBar.bottom, m_bVertical, m_bFramed, m_bFirstHidden, m_bSecondHidden);
  return WritePrivateProfileString(section, "Pane Divider", value, file);
}

int CPaneDivider::ParseSettings(LPCSTR text, int out[8]) {
  if (!text || !*text) return 0;
  const char* p = text;
  int n = 0;
  for (;;) {
    char* end = nullptr;
    out[n++] = clamp16(std::strtol(p, &end, 10));
    // A further field is read only when a comma follows this one.
    if (n == 8 || *end != ',') break;
    p = end + 1;
  }
  return n;
}

BOOL CPaneDivider::LoadSettings(LPCSTR file, LPCSTR section) {
  if (!file || !section) return FALSE;
  char value[128] = "";
  GetPrivateProfileString(section, "Pane Divider", "", value, sizeof value, file);
  if (!value[0]) return FALSE;
  int f[8] = {};
  int n = ParseSettings(value, f);
  if (n >= 1) m_rectBar.left = f[0];
  if (n >= 2) m_rectBar.top = f[1];
  if (n >= 3) m_rectBar.right = f[2];
  if (n >= 4) m_rectBar.bottom = f[3];
  if (n >= 5) SetVertical(f[4]);
  if (n >= 6) SetFramed(f[5]);
  if (n >= 7) SetPaneHidden(0, f[6]);
  if (n >= 8) SetPaneHidden(1, f[7]);
  return TRUE;
}

BOOL CPaneDivider::HasScrollBar(CWnd* window, int which) {
  if (!window || !window->m_hWnd || (which != 0 && which != 1)) return FALSE;
  CRect client, outer;
  window->GetClientRect(&client);
  window->ClientToScreen(&client);
  window->GetWindowRect(&outer);
  int half = GetSystemMetrics(SM_CXVSCROLL) / 2;
  return which == 1 ? client.right < outer.right - half : client.bottom < outer.bottom - half;
}

void CPaneDivider::invert_bar(CDC* dc) { dc->InvertRect(&m_rectBar); }

void CPaneDivider::OnLButtonDown(UINT flags, CPoint point) {
  if (CWnd* owner = parent()) {
    CClientDC dc(owner);
    invert_bar(&dc);
    ::SetCursor(::LoadCursor(nullptr, m_bVertical ? IDC_SIZEWE : IDC_SIZENS));
    SetCapture();
    CPoint origin(0, 0);
    ClientToScreen(&origin);
    owner->ScreenToClient(&origin);
    m_nDragAnchor = static_cast<int16_t>(m_bVertical ? origin.x : origin.y);
  }
  CWnd::OnLButtonDown(flags, point);
}

void CPaneDivider::OnMouseMove(UINT flags, CPoint point) {
  CWnd* owner = parent();
  if (!owner) return;
  ClientToScreen(&point);
  owner->ScreenToClient(&point);
  CRect client;
  owner->GetClientRect(&client);
  if (!client.PtInRect(point)) {
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    return;
  }
  int coordinate = m_bVertical ? point.x : point.y;
  if ((flags & MK_LBUTTON) && GetCapture() == this && coordinate != GetPosition()) {
    CClientDC dc(owner);
    invert_bar(&dc);
    ::SetCursor(::LoadCursor(nullptr, m_bVertical ? IDC_SIZEWE : IDC_SIZENS));
    int delta = coordinate - GetPosition();
    m_rectBar.OffsetRect(m_bVertical ? delta : 0, m_bVertical ? 0 : delta);
    ClampBar(client.Width(), client.Height());
    invert_bar(&dc);
    m_bMoved = 1;
  } else if (m_rectBar.PtInRect(point)) {
    ::SetCursor(::LoadCursor(nullptr, m_bVertical ? IDC_SIZEWE : IDC_SIZENS));
  }
}

void CPaneDivider::OnLButtonUp(UINT, CPoint) {
  if (GetCapture() == this) {
    ReleaseCapture();
    if (CWnd* owner = parent()) {
      CClientDC dc(owner);
      invert_bar(&dc);
      if (m_bMoved) {
        CRect client;
        owner->GetClientRect(&client);
        Layout(client.Width(), client.Height(), FALSE);
      }
    }
  }
  m_bMoved = 0;
}

void CPaneDivider::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  CBrush face(GetSysColor(COLOR_BTNFACE));
  dc.FillRect(&r, &face);
  CPen light(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT)), dark(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  CPen* old = dc.SelectObject(&light);
  if (m_bVertical) {
    dc.MoveTo(0, 0);
    dc.LineTo(0, r.Height() + 1);
    dc.SelectObject(&dark);
    dc.MoveTo(r.Width() - 1, 0);
    dc.LineTo(r.Width() - 1, r.Height() + 1);
  } else {
    dc.MoveTo(0, 0);
    dc.LineTo(r.Width() + 1, 0);
    dc.SelectObject(&dark);
    dc.MoveTo(0, r.Height() - 1);
    dc.LineTo(r.Width() + 1, r.Height() - 1);
  }
  dc.SelectObject(old);
}
