// The "STATIC" class: text (left, centred, right, without word wrap, simple), icons, filled
// rectangles and frames. Statics never take the focus and are transparent to the mouse.
#include "controls_internal.h"

#include <string>

namespace platform::controls {

namespace {

struct StaticState : ControlState {
  HFONT font = nullptr;
  HICON icon = nullptr;
};

StaticState* ss(HWND hwnd) {
  StaticState* s = state_as<StaticState>(hwnd);
  if (!s) {
    set_state(hwnd, new StaticState);
    s = state_as<StaticState>(hwnd);
  }
  return s;
}

DWORD kind(HWND hwnd) { return style_of(hwnd) & SS_TYPEMASK; }

void load_icon_from_text(HWND hwnd, LPCSTR text) {
  if (!text) return;
  HINSTANCE inst = reinterpret_cast<HINSTANCE>(GetWindowLongPtr(hwnd, GWL_HINSTANCE));
  // A dialog template names the icon by text, or by number written as "#n".
  LPCSTR name = text;
  if (!IS_INTRESOURCE(text) && text[0] == '#') name = MAKEINTRESOURCE(atoi(text + 1));
  HICON icon = LoadIcon(inst, name);
  if (!icon && inst) icon = LoadIcon(nullptr, name);
  ss(hwnd)->icon = icon;
  if (icon) {
    SetWindowPos(hwnd, nullptr, 0, 0, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void paint(HWND hwnd, HDC dc) {
  StaticState* s = ss(hwnd);
  RECT rc;
  GetClientRect(hwnd, &rc);
  DWORD k = kind(hwnd);
  switch (k) {
    case SS_BLACKRECT: FillRect(dc, &rc, sys_brush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYRECT: FillRect(dc, &rc, sys_brush(COLOR_BACKGROUND)); return;
    case SS_WHITERECT: FillRect(dc, &rc, sys_brush(COLOR_WINDOW)); return;
    case SS_BLACKFRAME: FrameRect(dc, &rc, sys_brush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYFRAME: FrameRect(dc, &rc, sys_brush(COLOR_BACKGROUND)); return;
    case SS_WHITEFRAME: FrameRect(dc, &rc, sys_brush(COLOR_WINDOW)); return;
    case SS_USERITEM: return;
    case SS_ICON: {
      HBRUSH bg = ctl_color(hwnd, dc, CTLCOLOR_STATIC);
      FillRect(dc, &rc, bg);
      if (s->icon) DrawIcon(dc, 0, 0, s->icon);
      return;
    }
    default: break;
  }
  HBRUSH bg = ctl_color(hwnd, dc, CTLCOLOR_STATIC);
  if (k != SS_SIMPLE) FillRect(dc, &rc, bg);
  HGDIOBJ old = SelectObject(dc, s->font ? s->font : default_font());
  std::string text;
  wm::window_text(hwnd, &text);
  UINT fmt = DT_EXPANDTABS;
  switch (k) {
    case SS_CENTER: fmt |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: fmt |= DT_RIGHT | DT_WORDBREAK; break;
    case SS_LEFTNOWORDWRAP:
    case SS_SIMPLE: fmt |= DT_LEFT | DT_SINGLELINE; break;
    default: fmt |= DT_LEFT | DT_WORDBREAK; break;
  }
  if (style_of(hwnd) & SS_NOPREFIX) fmt |= DT_NOPREFIX;
  if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  SetBkMode(dc, TRANSPARENT);
  draw_label(dc, text, rc, fmt);
  SelectObject(dc, old);
}

}  // namespace

LRESULT static_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_NCCREATE: {
      ss(hwnd);
      auto* cs = reinterpret_cast<const CREATESTRUCT*>(lparam);
      if ((static_cast<DWORD>(cs->style) & SS_TYPEMASK) == SS_ICON) {
        load_icon_from_text(hwnd, cs->lpszName);
        return TRUE;  // the text is the icon's name, not a title
      }
      break;
    }
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_SETFONT:
      ss(hwnd)->font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(ss(hwnd)->font);
    case STM_SETICON: {
      if (kind(hwnd) != SS_ICON) return 0;
      StaticState* s = ss(hwnd);
      HICON old = s->icon;
      s->icon = reinterpret_cast<HICON>(wparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
      return kind(hwnd) == SS_ICON ? reinterpret_cast<LRESULT>(ss(hwnd)->icon) : 0;
    case WM_SETTEXT: {
      if (kind(hwnd) == SS_ICON) {
        load_icon_from_text(hwnd, reinterpret_cast<LPCSTR>(lparam));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
      }
      LRESULT r = DefWindowProc(hwnd, msg, wparam, lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) paint(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

}  // namespace platform::controls
