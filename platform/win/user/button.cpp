// The "BUTTON" class: push buttons, default push buttons, check boxes (two- and three-state,
// manual and automatic), radio buttons (automatic ones grouped by WS_GROUP), group boxes, user
// and owner-drawn buttons.
#include "controls_internal.h"

#include <algorithm>
#include <string>

namespace platform::controls {

namespace {

struct ButtonState : ControlState {
  UINT check = BST_UNCHECKED;
  bool pushed = false;
  bool focused = false;
  bool tracking = false;  // mouse button down on it
  bool space_down = false;
  HFONT font = nullptr;
};

ButtonState* bs(HWND hwnd) {
  ButtonState* s = state_as<ButtonState>(hwnd);
  if (!s) {
    s = new ButtonState;
    set_state(hwnd, s);
    s = state_as<ButtonState>(hwnd);
  }
  return s;
}

UINT type_of(HWND hwnd) { return style_of(hwnd) & BS_TYPEMASK; }

bool is_check(UINT t) { return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE; }
bool is_radio(UINT t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }
bool is_push(UINT t) { return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON; }

std::string text_of(HWND hwnd) {
  std::string t;
  wm::window_text(hwnd, &t);
  return t;
}

void send_draw_item(HWND hwnd, HDC dc, UINT action) {
  ButtonState* s = bs(hwnd);
  DRAWITEMSTRUCT di{};
  di.CtlType = ODT_BUTTON;
  di.CtlID = static_cast<UINT>(id_of(hwnd));
  di.itemID = 0;
  di.itemAction = action;
  di.itemState = (s->pushed ? ODS_SELECTED : 0) | (s->focused ? ODS_FOCUS : 0) |
                 (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
  di.hwndItem = hwnd;
  di.hDC = dc;
  GetClientRect(hwnd, &di.rcItem);
  if (HWND parent = GetParent(hwnd)) SendMessage(parent, WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
}

void paint(HWND hwnd, HDC dc) {
  ButtonState* s = bs(hwnd);
  UINT type = type_of(hwnd);
  RECT rc;
  GetClientRect(hwnd, &rc);
  if (type == BS_OWNERDRAW) {
    send_draw_item(hwnd, dc, ODA_DRAWENTIRE);
    return;
  }
  HGDIOBJ old_font = SelectObject(dc, s->font ? s->font : default_font());
  HBRUSH bg = ctl_color(hwnd, dc, CTLCOLOR_BTN);
  bool enabled = IsWindowEnabled(hwnd);
  std::string text = text_of(hwnd);
  SetBkMode(dc, TRANSPARENT);
  if (type == BS_USERBUTTON) {
    notify(hwnd, s->pushed ? BN_HILITE : BN_PAINT);
  } else if (is_push(type)) {
    RECT box = rc;
    if (type == BS_DEFPUSHBUTTON) {
      FrameRect(dc, &box, sys_brush(COLOR_WINDOWFRAME));
      InflateRect(&box, -1, -1);
    }
    draw_3d_box(dc, box, s->pushed);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    RECT tr = box;
    if (s->pushed) OffsetRect(&tr, 1, 1);
    draw_label(dc, text, tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (s->focused) {
      RECT f = box;
      InflateRect(&f, -4, -4);
      DrawFocusRect(dc, &f);
    }
  } else if (type == BS_GROUPBOX) {
    FillRect(dc, &rc, bg);
    int h = font_height(dc);
    RECT frame{rc.left, rc.top + h / 2, rc.right, rc.bottom};
    FrameRect(dc, &frame, sys_brush(COLOR_WINDOWFRAME));
    if (!text.empty()) {
      RECT tr{rc.left + 8, rc.top, rc.right - 8, rc.top + h};
      RECT calc = tr;
      DrawText(dc, text.c_str(), static_cast<int>(text.size()), &calc, DT_SINGLELINE | DT_CALCRECT);
      tr.right = std::min(tr.right, calc.right + 2);
      FillRect(dc, &tr, bg);
      SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
      tr.left += 1;
      draw_label(dc, text, tr, DT_LEFT | DT_SINGLELINE);
    }
  } else {  // check boxes and radio buttons
    FillRect(dc, &rc, bg);
    int size = 12;
    bool left_text = (style_of(hwnd) & BS_LEFTTEXT) != 0;
    int cy = (rc.top + rc.bottom) / 2;
    RECT box{rc.left, cy - size / 2, rc.left + size, cy - size / 2 + size};
    if (left_text) OffsetRect(&box, rc.right - size - box.left, 0);
    HBRUSH face = sys_brush(s->pushed ? COLOR_BTNFACE : COLOR_WINDOW);
    if (is_radio(type)) {
      HGDIOBJ ob = SelectObject(dc, face);
      HGDIOBJ op = SelectObject(dc, GetStockObject(BLACK_PEN));
      Ellipse(dc, box.left, box.top, box.right, box.bottom);
      if (s->check) {
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        Ellipse(dc, box.left + 3, box.top + 3, box.right - 3, box.bottom - 3);
      }
      SelectObject(dc, ob);
      SelectObject(dc, op);
    } else {
      FillRect(dc, &box, face);
      FrameRect(dc, &box, sys_brush(COLOR_WINDOWFRAME));
      if (s->check == BST_INDETERMINATE) {
        RECT in = box;
        InflateRect(&in, -2, -2);
        FillRect(dc, &in, sys_brush(COLOR_BTNSHADOW));
      } else if (s->check) {
        HGDIOBJ op = SelectObject(dc, GetStockObject(BLACK_PEN));
        MoveToEx(dc, box.left + 2, box.top + 2, nullptr);
        LineTo(dc, box.right - 2, box.bottom - 2);
        MoveToEx(dc, box.right - 3, box.top + 2, nullptr);
        LineTo(dc, box.left + 1, box.bottom - 2);
        SelectObject(dc, op);
      }
    }
    RECT tr = rc;
    if (left_text) tr.right = box.left - 4;
    else tr.left = box.right + 4;
    SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    draw_label(dc, text, tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (s->focused && !text.empty()) {
      RECT calc = tr;
      DrawText(dc, text.c_str(), static_cast<int>(text.size()), &calc, DT_SINGLELINE | DT_CALCRECT | DT_LEFT);
      int h = calc.bottom - calc.top;
      RECT f{tr.left - 1, cy - h / 2 - 1, std::min<int>(tr.right, calc.right + 1), cy - h / 2 + h + 1};
      DrawFocusRect(dc, &f);
    }
  }
  SelectObject(dc, old_font);
}

void redraw(HWND hwnd, UINT owner_action) {
  if (type_of(hwnd) == BS_OWNERDRAW && IsWindowVisible(hwnd)) {
    HDC dc = GetDC(hwnd);
    if (dc) {
      send_draw_item(hwnd, dc, owner_action);
      ReleaseDC(hwnd, dc);
    }
    return;
  }
  InvalidateRect(hwnd, nullptr, FALSE);
}

void set_check(HWND hwnd, UINT check) {
  ButtonState* s = bs(hwnd);
  UINT type = type_of(hwnd);
  if (!is_check(type) && !is_radio(type)) return;
  UINT max = (type == BS_3STATE || type == BS_AUTO3STATE) ? 2 : 1;
  check = std::min(check, max);
  if (s->check == check) return;
  s->check = check;
  redraw(hwnd, ODA_DRAWENTIRE);
}

// Unchecks the other automatic radio buttons of hwnd's group.
void uncheck_group(HWND hwnd) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  // The group runs from the nearest sibling at or before hwnd with WS_GROUP to the next one.
  HWND first = hwnd;
  for (HWND h = hwnd; h; h = GetWindow(h, GW_HWNDPREV)) {
    first = h;
    if (style_of(h) & WS_GROUP) break;
  }
  for (HWND h = first; h; h = GetWindow(h, GW_HWNDNEXT)) {
    if (h != first && (style_of(h) & WS_GROUP)) break;
    if (h != hwnd && window_class_name(h) == "BUTTON" && (style_of(h) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
      SendMessage(h, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
}

void clicked(HWND hwnd) {
  ButtonState* s = bs(hwnd);
  switch (type_of(hwnd)) {
    case BS_AUTOCHECKBOX:
      SendMessage(hwnd, BM_SETCHECK, s->check ? BST_UNCHECKED : BST_CHECKED, 0);
      break;
    case BS_AUTO3STATE:
      SendMessage(hwnd, BM_SETCHECK, (s->check + 1) % 3, 0);
      break;
    case BS_AUTORADIOBUTTON:
      SendMessage(hwnd, BM_SETCHECK, BST_CHECKED, 0);
      if (IsWindow(hwnd)) uncheck_group(hwnd);
      break;
    default:
      break;
  }
  if (IsWindow(hwnd)) notify(hwnd, BN_CLICKED);
}

void set_pushed(HWND hwnd, bool pushed) {
  ButtonState* s = bs(hwnd);
  if (s->pushed == pushed) return;
  s->pushed = pushed;
  if (type_of(hwnd) == BS_USERBUTTON) notify(hwnd, pushed ? BN_HILITE : BN_UNHILITE);
  redraw(hwnd, ODA_SELECT);
}

bool inside(HWND hwnd, LPARAM lparam) {
  RECT r;
  GetClientRect(hwnd, &r);
  POINT p = MAKEPOINT(lparam);
  return PtInRect(&r, p);
}

}  // namespace

LRESULT button_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_NCCREATE:
      bs(hwnd);
      break;
    case WM_GETDLGCODE:
      switch (type_of(hwnd)) {
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
      }
    case WM_NCHITTEST:
      if (type_of(hwnd) == BS_GROUPBOX) return HTTRANSPARENT;
      break;
    case BM_GETCHECK: {
      UINT t = type_of(hwnd);
      return (is_check(t) || is_radio(t)) ? bs(hwnd)->check : 0;
    }
    case BM_SETCHECK:
      set_check(hwnd, static_cast<UINT>(wparam));
      return 0;
    case BM_GETSTATE: {
      ButtonState* s = bs(hwnd);
      UINT t = type_of(hwnd);
      UINT v = (is_check(t) || is_radio(t)) ? s->check : 0;
      if (s->pushed) v |= BST_PUSHED;
      if (s->focused) v |= BST_FOCUS;
      return v;
    }
    case BM_SETSTATE:
      set_pushed(hwnd, wparam != 0);
      return 0;
    case BM_SETSTYLE: {
      DWORD style = (style_of(hwnd) & ~BS_TYPEMASK) | (static_cast<DWORD>(wparam) & BS_TYPEMASK);
      SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(style));
      if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_SETFONT:
      bs(hwnd)->font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(bs(hwnd)->font);
    case WM_SETTEXT: {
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
    case WM_SETFOCUS:
      bs(hwnd)->focused = true;
      redraw(hwnd, ODA_FOCUS);
      return 0;
    case WM_KILLFOCUS: {
      ButtonState* s = bs(hwnd);
      s->focused = false;
      if (s->tracking || s->space_down) {
        s->tracking = s->space_down = false;
        if (GetCapture() == hwnd) ReleaseCapture();
        set_pushed(hwnd, false);
      }
      redraw(hwnd, ODA_FOCUS);
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      UINT t = type_of(hwnd);
      if (t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON || t == BS_OWNERDRAW || t == BS_USERBUTTON) {
        notify(hwnd, BN_DOUBLECLICKED);
        return 0;
      }
      [[fallthrough]];
    }
    case WM_LBUTTONDOWN: {
      if (type_of(hwnd) == BS_GROUPBOX) return 0;
      ButtonState* s = bs(hwnd);
      if (GetFocus() != hwnd) SetFocus(hwnd);
      if (!IsWindow(hwnd)) return 0;
      s = bs(hwnd);
      s->tracking = true;
      SetCapture(hwnd);
      set_pushed(hwnd, true);
      return 0;
    }
    case WM_MOUSEMOVE: {
      ButtonState* s = bs(hwnd);
      if (s->tracking) set_pushed(hwnd, inside(hwnd, lparam));
      return 0;
    }
    case WM_LBUTTONUP: {
      ButtonState* s = bs(hwnd);
      if (!s->tracking) return 0;
      s->tracking = false;
      if (GetCapture() == hwnd) ReleaseCapture();
      bool in = inside(hwnd, lparam);
      set_pushed(hwnd, false);
      if (in) clicked(hwnd);
      return 0;
    }
    case WM_CANCELMODE: {
      ButtonState* s = bs(hwnd);
      if (s->tracking) {
        s->tracking = false;
        if (GetCapture() == hwnd) ReleaseCapture();
        set_pushed(hwnd, false);
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (wparam == VK_SPACE && type_of(hwnd) != BS_GROUPBOX) {
        ButtonState* s = bs(hwnd);
        if (!s->space_down) {
          s->space_down = true;
          set_pushed(hwnd, true);
        }
        return 0;
      }
      break;
    case WM_KEYUP:
      if (wparam == VK_SPACE) {
        ButtonState* s = bs(hwnd);
        if (s->space_down) {
          s->space_down = false;
          set_pushed(hwnd, false);
          clicked(hwnd);
        }
        return 0;
      }
      break;
    case WM_CHAR:
      return 0;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

}  // namespace platform::controls
