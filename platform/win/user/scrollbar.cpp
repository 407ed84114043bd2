// Window scroll bars (WS_HSCROLL/WS_VSCROLL): range, position, showing and enabling, their
// plain painting in the non-client area, and WM_HSCROLL/WM_VSCROLL from clicks on them.
// SB_CTL keeps the same state for a scroll bar control, which paints itself.
#include <platform/surface_windows.h>

#include <windows.h>
#include <win/gdi.h>
#include <win/paint.h>

#include <algorithm>

namespace platform::paint {

namespace {

struct BarGeometry {
  RECT rect;      // window coordinates
  bool vertical;
  int arrow;      // length of each arrow box
  RECT thumb;     // empty when the bar has no thumb
};

bool bar_geometry(HWND hwnd, int bar, BarGeometry* g) {
  WindowInfo w;
  if (!get_window_info(hwnd, &w)) return false;
  DWORD need = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
  if (!(w.style & need)) return false;
  RECT cr{w.client_rect.left - w.window_rect.left, w.client_rect.top - w.window_rect.top,
          w.client_rect.right - w.window_rect.left, w.client_rect.bottom - w.window_rect.top};
  g->vertical = bar == SB_VERT;
  if (g->vertical) g->rect = RECT{cr.right, cr.top, cr.right + metric(SM_CXVSCROLL), cr.bottom};
  else g->rect = RECT{cr.left, cr.bottom, cr.right, cr.bottom + metric(SM_CYHSCROLL)};
  int length = g->vertical ? g->rect.bottom - g->rect.top : g->rect.right - g->rect.left;
  int thick = g->vertical ? g->rect.right - g->rect.left : g->rect.bottom - g->rect.top;
  g->arrow = std::min(thick, length / 2);
  g->thumb = RECT{0, 0, 0, 0};
  PaintData* d = data(hwnd);
  const ScrollBarState& s = d->bars[bar];
  int track = length - 2 * g->arrow;
  if (s.max > s.min && track > thick && s.disabled != ESB_DISABLE_BOTH) {
    int t = thick;
    int off = g->arrow + static_cast<int>(int64_t(s.pos - s.min) * (track - t) / (s.max - s.min));
    if (g->vertical) g->thumb = RECT{g->rect.left, g->rect.top + off, g->rect.right, g->rect.top + off + t};
    else g->thumb = RECT{g->rect.left + off, g->rect.top, g->rect.left + off + t, g->rect.bottom};
  }
  return true;
}

void draw_box(HDC dc, const RECT& r) {
  HBRUSH face = CreateSolidBrush(sys_color(COLOR_BTNFACE));
  HBRUSH line = CreateSolidBrush(sys_color(COLOR_WINDOWFRAME));
  FillRect(dc, &r, face);
  FrameRect(dc, &r, line);
  DeleteObject(face);
  DeleteObject(line);
}

// A small solid triangle pointing up (0), down (1), left (2) or right (3).
void draw_arrow(HDC dc, const RECT& r, int dir, bool enabled) {
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  POINT p[3];
  switch (dir) {
    case 0: p[0] = {cx, cy - 3}; p[1] = {cx - 4, cy + 2}; p[2] = {cx + 4, cy + 2}; break;
    case 1: p[0] = {cx, cy + 3}; p[1] = {cx - 4, cy - 2}; p[2] = {cx + 4, cy - 2}; break;
    case 2: p[0] = {cx - 3, cy}; p[1] = {cx + 2, cy - 4}; p[2] = {cx + 2, cy + 4}; break;
    default: p[0] = {cx + 3, cy}; p[1] = {cx - 2, cy - 4}; p[2] = {cx - 2, cy + 4}; break;
  }
  COLORREF c = enabled ? sys_color(COLOR_BTNTEXT) : sys_color(COLOR_GRAYTEXT);
  HBRUSH b = CreateSolidBrush(c);
  HPEN pen = CreatePen(PS_SOLID, 1, c);
  HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, pen);
  Polygon(dc, p, 3);
  SelectObject(dc, ob);
  SelectObject(dc, op);
  DeleteObject(b);
  DeleteObject(pen);
}

void paint_bar(HWND hwnd, HDC dc, int bar) {
  BarGeometry g;
  if (!bar_geometry(hwnd, bar, &g)) return;
  const ScrollBarState& s = data(hwnd)->bars[bar];
  HBRUSH back = CreateSolidBrush(sys_color(COLOR_SCROLLBAR));
  FillRect(dc, &g.rect, back);
  DeleteObject(back);
  HBRUSH line = CreateSolidBrush(sys_color(COLOR_WINDOWFRAME));
  FrameRect(dc, &g.rect, line);
  DeleteObject(line);
  RECT a1 = g.rect, a2 = g.rect;
  if (g.vertical) {
    a1.bottom = a1.top + g.arrow;
    a2.top = a2.bottom - g.arrow;
  } else {
    a1.right = a1.left + g.arrow;
    a2.left = a2.right - g.arrow;
  }
  bool usable = s.max > s.min;
  draw_box(dc, a1);
  draw_arrow(dc, a1, g.vertical ? 0 : 2, usable && !(s.disabled & ESB_DISABLE_LTUP));
  draw_box(dc, a2);
  draw_arrow(dc, a2, g.vertical ? 1 : 3, usable && !(s.disabled & ESB_DISABLE_RTDN));
  if (g.thumb.right > g.thumb.left) draw_box(dc, g.thumb);
}

void repaint_bar(HWND hwnd) {
  HDC dc = GetWindowDC(hwnd);
  if (!dc) return;
  paint_scroll_bars(hwnd, dc);
  ReleaseDC(hwnd, dc);
}

// Repaints the one bar whose thumb moved: the other bar and the corner between them lie outside
// it and keep their pixels, so a list that scrolls a page redraws one bar, not both.
void repaint_bar(HWND hwnd, int bar) {
  HDC dc = GetWindowDC(hwnd);
  if (!dc) return;
  paint_bar(hwnd, dc, bar);
  ReleaseDC(hwnd, dc);
}

void set_style_bits(HWND hwnd, DWORD bits, bool on) {
  DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
  DWORD next = on ? (style | bits) : (style & ~bits);
  if (next == style) return;
  SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(next));
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (PaintData* d = data(hwnd)) d->frame = true;
  InvalidateRect(hwnd, nullptr, TRUE);
}

bool valid_bar(int bar) { return bar == SB_HORZ || bar == SB_VERT || bar == SB_CTL; }

}  // namespace

void paint_scroll_bars(HWND hwnd, HDC dc) {
  paint_bar(hwnd, dc, SB_HORZ);
  paint_bar(hwnd, dc, SB_VERT);
  WindowInfo w;
  if (get_window_info(hwnd, &w) && (w.style & WS_VSCROLL) && (w.style & WS_HSCROLL)) {
    RECT grow{w.client_rect.right - w.window_rect.left, w.client_rect.bottom - w.window_rect.top,
              w.client_rect.right - w.window_rect.left + metric(SM_CXVSCROLL),
              w.client_rect.bottom - w.window_rect.top + metric(SM_CYHSCROLL)};
    HBRUSH face = CreateSolidBrush(sys_color(COLOR_BTNFACE));
    FillRect(dc, &grow, face);
    DeleteObject(face);
  }
}

bool scroll_bar_click(HWND hwnd, int hit, POINT screen) {
  int bar = hit == HTVSCROLL ? SB_VERT : SB_HORZ;
  BarGeometry g;
  if (!bar_geometry(hwnd, bar, &g)) return false;
  const ScrollBarState& s = data(hwnd)->bars[bar];
  if (s.max <= s.min || s.disabled == ESB_DISABLE_BOTH) return false;
  WindowInfo w;
  get_window_info(hwnd, &w);
  int along = g.vertical ? screen.y - w.window_rect.top - g.rect.top : screen.x - w.window_rect.left - g.rect.left;
  int length = g.vertical ? g.rect.bottom - g.rect.top : g.rect.right - g.rect.left;
  int t0 = g.vertical ? g.thumb.top - g.rect.top : g.thumb.left - g.rect.left;
  int t1 = g.vertical ? g.thumb.bottom - g.rect.top : g.thumb.right - g.rect.left;
  int code;
  if (along < g.arrow) {
    if (s.disabled & ESB_DISABLE_LTUP) return false;
    code = SB_LINEUP;
  } else if (along >= length - g.arrow) {
    if (s.disabled & ESB_DISABLE_RTDN) return false;
    code = SB_LINEDOWN;
  } else if (t1 > t0 && along < t0) {
    code = SB_PAGEUP;
  } else if (t1 > t0 && along >= t1) {
    code = SB_PAGEDOWN;
  } else {
    code = SB_THUMBPOSITION;
  }
  UINT msg = g.vertical ? WM_VSCROLL : WM_HSCROLL;
  SendMessage(hwnd, msg, code, MAKELPARAM(code == SB_THUMBPOSITION ? s.pos : 0, 0));
  if (IsWindow(hwnd)) SendMessage(hwnd, msg, SB_ENDSCROLL, 0);
  return true;
}

}  // namespace platform::paint

using namespace platform;
using namespace platform::paint;

QV_CAPI int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  PaintData* d = data(hwnd);
  if (!d || !valid_bar(bar)) return 0;
  ScrollBarState& s = d->bars[bar];
  int old = s.pos;
  s.pos = std::clamp(pos, std::min(s.min, s.max), std::max(s.min, s.max));
  if (redraw && s.pos != old) {
    if (bar == SB_CTL) InvalidateRect(hwnd, nullptr, TRUE);
    else repaint_bar(hwnd, bar);
  }
  return old;
}

QV_CAPI int GetScrollPos(HWND hwnd, int bar) {
  PaintData* d = data(hwnd);
  if (!d || !valid_bar(bar)) return 0;
  return d->bars[bar].pos;
}

QV_CAPI void SetScrollRange(HWND hwnd, int bar, int min_pos, int max_pos, BOOL redraw) {
  PaintData* d = data(hwnd);
  if (!d || !valid_bar(bar)) return;
  ScrollBarState& s = d->bars[bar];
  s.min = min_pos;
  s.max = max_pos;
  d->bars_set[bar] = true;
  s.pos = std::clamp(s.pos, std::min(min_pos, max_pos), std::max(min_pos, max_pos));
  if (bar == SB_CTL) {
    if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
    return;
  }
  // An empty range hides a window's scroll bar; a real one shows it again.
  set_style_bits(hwnd, bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL, min_pos != max_pos);
  if (redraw) repaint_bar(hwnd);
}

QV_CAPI void GetScrollRange(HWND hwnd, int bar, LPINT min_pos, LPINT max_pos) {
  PaintData* d = data(hwnd);
  int lo = 0, hi = 0;
  if (d && valid_bar(bar)) {
    WindowInfo w;
    get_window_info(hwnd, &w);
    DWORD need = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    // A window bar that was never set up reads 0..0 unless the style shows it (0..100 then).
    if (bar == SB_CTL || d->bars_set[bar] || (w.style & need)) {
      lo = d->bars[bar].min;
      hi = d->bars[bar].max;
    }
  }
  if (min_pos) *min_pos = lo;
  if (max_pos) *max_pos = hi;
}

QV_CAPI void ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (!IsWindow(hwnd)) return;
  switch (bar) {
    case SB_HORZ: set_style_bits(hwnd, WS_HSCROLL, show != FALSE); break;
    case SB_VERT: set_style_bits(hwnd, WS_VSCROLL, show != FALSE); break;
    case SB_BOTH: set_style_bits(hwnd, WS_HSCROLL | WS_VSCROLL, show != FALSE); break;
    case SB_CTL: ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE); break;
    default: break;
  }
}

QV_CAPI BOOL EnableScrollBar(HWND hwnd, int bar, UINT arrows) {
  PaintData* d = data(hwnd);
  if (!d || arrows > ESB_DISABLE_BOTH) return FALSE;
  bool changed = false;
  for (int b : {SB_HORZ, SB_VERT, SB_CTL}) {
    bool applies = bar == b || (bar == SB_BOTH && b != SB_CTL);
    if (!applies) continue;
    changed |= d->bars[b].disabled != arrows;
    d->bars[b].disabled = arrows;
  }
  if (!changed) return FALSE;
  if (bar == SB_CTL) InvalidateRect(hwnd, nullptr, TRUE);
  else repaint_bar(hwnd);
  return TRUE;
}
