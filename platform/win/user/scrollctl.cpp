// The "SCROLLBAR" class: a scroll bar control keeps its range and position in the SB_CTL state
// (SetScrollPos/SetScrollRange/EnableScrollBar on the control), paints arrows, shaft and thumb,
// and tells its parent what the mouse and keys asked for with WM_HSCROLL/WM_VSCROLL.
#include "controls_internal.h"

#include <algorithm>

namespace platform::controls {

namespace {

struct ScrollState : ControlState {
  bool dragging = false;
  int drag_offset = 0;  // pointer position within the thumb
  int track_pos = 0;
};

ScrollState* sc(HWND hwnd) {
  ScrollState* s = state_as<ScrollState>(hwnd);
  if (!s) {
    set_state(hwnd, new ScrollState);
    s = state_as<ScrollState>(hwnd);
  }
  return s;
}

bool vertical(HWND hwnd) { return (style_of(hwnd) & SBS_VERT) != 0; }

struct Geometry {
  int length;  // along the bar
  int arrow;
  int thumb_start;
  int thumb_size;
  int min, max, pos;
};

Geometry geometry(HWND hwnd) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  Geometry g{};
  bool v = vertical(hwnd);
  g.length = v ? rc.bottom : rc.right;
  int across = v ? rc.right : rc.bottom;
  g.arrow = std::min(across, g.length / 2);
  GetScrollRange(hwnd, SB_CTL, &g.min, &g.max);
  g.pos = GetScrollPos(hwnd, SB_CTL);
  int shaft = g.length - 2 * g.arrow;
  g.thumb_size = std::min(std::max(across, 8), std::max(shaft, 0));
  if (g.max <= g.min || shaft <= g.thumb_size) {
    g.thumb_size = 0;
    g.thumb_start = g.arrow;
  } else {
    g.thumb_start = g.arrow + static_cast<int>(static_cast<long long>(shaft - g.thumb_size) * (g.pos - g.min) / (g.max - g.min));
  }
  return g;
}

void send_scroll(HWND hwnd, int code, int pos) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  SendMessage(parent, vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, static_cast<WPARAM>(code),
              MAKELPARAM(static_cast<WORD>(pos), reinterpret_cast<uintptr_t>(hwnd)));
}

RECT along(HWND hwnd, int a, int b) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  return vertical(hwnd) ? RECT{rc.left, a, rc.right, b} : RECT{a, rc.top, b, rc.bottom};
}

void paint(HWND hwnd, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  if (style_of(hwnd) & SBS_SIZEBOX) {
    FillRect(dc, &rc, sys_brush(COLOR_BTNFACE));
    return;
  }
  HBRUSH shaft = ctl_color(hwnd, dc, CTLCOLOR_SCROLLBAR);
  Geometry g = geometry(hwnd);
  FillRect(dc, &rc, shaft);
  FrameRect(dc, &rc, sys_brush(COLOR_WINDOWFRAME));
  RECT a1 = along(hwnd, 0, g.arrow), a2 = along(hwnd, g.length - g.arrow, g.length);
  draw_3d_box(dc, a1, false);
  draw_3d_box(dc, a2, false);
  // Arrow heads: small triangles pointing away from the shaft.
  HGDIOBJ op = SelectObject(dc, GetStockObject(BLACK_PEN));
  bool v = vertical(hwnd);
  for (int side = 0; side < 2; ++side) {
    RECT a = side ? a2 : a1;
    int cx = (a.left + a.right) / 2, cy = (a.top + a.bottom) / 2;
    for (int i = 0; i < 4; ++i) {
      if (v) {
        int y = cy + (side ? -1 + i : 1 - i);
        MoveToEx(dc, cx - i, y, nullptr);
        LineTo(dc, cx + i + 1, y);
      } else {
        int x = cx + (side ? -1 + i : 1 - i);
        MoveToEx(dc, x, cy - i, nullptr);
        LineTo(dc, x, cy + i + 1);
      }
    }
  }
  SelectObject(dc, op);
  if (g.thumb_size > 0 && IsWindowEnabled(hwnd)) {
    RECT t = along(hwnd, g.thumb_start, g.thumb_start + g.thumb_size);
    draw_3d_box(dc, t, false);
  }
}

void click(HWND hwnd, POINT p) {
  Geometry g = geometry(hwnd);
  int at = vertical(hwnd) ? p.y : p.x;
  int code;
  if (at < g.arrow) code = SB_LINEUP;
  else if (at >= g.length - g.arrow) code = SB_LINEDOWN;
  else if (g.thumb_size > 0 && at < g.thumb_start) code = SB_PAGEUP;
  else if (g.thumb_size > 0 && at >= g.thumb_start + g.thumb_size) code = SB_PAGEDOWN;
  else if (g.thumb_size > 0) {
    ScrollState* s = sc(hwnd);
    s->dragging = true;
    s->drag_offset = at - g.thumb_start;
    s->track_pos = g.pos;
    SetCapture(hwnd);
    return;
  } else {
    return;
  }
  send_scroll(hwnd, code, 0);
  if (IsWindow(hwnd)) send_scroll(hwnd, SB_ENDSCROLL, 0);
}

int position_at(HWND hwnd, int at) {
  ScrollState* s = sc(hwnd);
  Geometry g = geometry(hwnd);
  int shaft = g.length - 2 * g.arrow - g.thumb_size;
  if (shaft <= 0) return g.pos;
  int off = std::clamp(at - s->drag_offset - g.arrow, 0, shaft);
  return g.min + static_cast<int>(static_cast<long long>(off) * (g.max - g.min) / shaft);
}

}  // namespace

LRESULT scrollbar_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_NCCREATE:
      sc(hwnd);
      SetScrollRange(hwnd, SB_CTL, 0, 0, FALSE);
      break;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) paint(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (style_of(hwnd) & WS_TABSTOP) SetFocus(hwnd);
      click(hwnd, MAKEPOINT(lparam));
      return 0;
    case WM_MOUSEMOVE: {
      ScrollState* s = sc(hwnd);
      if (!s->dragging) return 0;
      POINT p = MAKEPOINT(lparam);
      int pos = position_at(hwnd, vertical(hwnd) ? p.y : p.x);
      if (pos != s->track_pos) {
        s->track_pos = pos;
        send_scroll(hwnd, SB_THUMBTRACK, pos);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      ScrollState* s = sc(hwnd);
      if (!s->dragging) return 0;
      s->dragging = false;
      if (GetCapture() == hwnd) ReleaseCapture();
      POINT p = MAKEPOINT(lparam);
      int pos = position_at(hwnd, vertical(hwnd) ? p.y : p.x);
      send_scroll(hwnd, SB_THUMBPOSITION, pos);
      if (IsWindow(hwnd)) send_scroll(hwnd, SB_ENDSCROLL, 0);
      return 0;
    }
    case WM_KEYDOWN: {
      int code = -1;
      bool v = vertical(hwnd);
      switch (wparam) {
        case VK_UP: if (v) code = SB_LINEUP; break;
        case VK_DOWN: if (v) code = SB_LINEDOWN; break;
        case VK_LEFT: if (!v) code = SB_LINEUP; break;
        case VK_RIGHT: if (!v) code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        default: break;
      }
      if (code >= 0) {
        send_scroll(hwnd, code, 0);
        if (IsWindow(hwnd)) send_scroll(hwnd, SB_ENDSCROLL, 0);
        return 0;
      }
      break;
    }
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

}  // namespace platform::controls
