// The "COMBOBOX" class: simple (edit and list always shown), drop-down (edit and a drop-down
// list) and drop-down list (a selection field and a drop-down list), owner-drawn or not. The
// list is a "LISTBOX" whose notifications and owner-draw messages come to the combo box, which
// passes them on to its parent as CBN_* codes and ODT_COMBOBOX items.
#include "controls_internal.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace platform::controls {

namespace {

constexpr int kListId = 1000;
constexpr int kEditId = 1001;
constexpr uint32_t kComboListMagic = 0x434C4953;  // marks the create parameters of our list

struct ComboState : ControlState {
  HWND edit = nullptr;
  HWND list = nullptr;
  bool dropped = false;
  bool focused = false;
  bool extended_ui = false;
  bool tracking = false;  // mouse button held since the list dropped
  int field_height = 0;
  int drop_height = 100;
  HFONT font = nullptr;
  int sel_before_drop = -1;
};

ComboState* cs_of(HWND hwnd) {
  ComboState* s = state_as<ComboState>(hwnd);
  if (!s) {
    set_state(hwnd, new ComboState);
    s = state_as<ComboState>(hwnd);
  }
  return s;
}

DWORD kind(HWND hwnd) { return style_of(hwnd) & 0x3; }
bool has_button(HWND hwnd) { return kind(hwnd) == CBS_DROPDOWN || kind(hwnd) == CBS_DROPDOWNLIST; }
int button_width() { return GetSystemMetrics(SM_CXVSCROLL); }

WNDPROC g_edit_proc = nullptr;

void cb_notify(HWND hwnd, int code) { notify(hwnd, code); }

LRESULT to_list(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  ComboState* s = cs_of(hwnd);
  return s->list ? SendMessage(s->list, msg, wparam, lparam) : CB_ERR;
}

std::string item_text(HWND hwnd, int index) {
  ComboState* s = cs_of(hwnd);
  LRESULT len = SendMessage(s->list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (len < 0) return std::string();
  std::string t(static_cast<size_t>(len) + sizeof(ULONG_PTR) + 1, '\0');
  SendMessage(s->list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&t[0]));
  t.resize(strnlen(t.c_str(), static_cast<size_t>(len)));
  return t;
}

void show_selection(HWND hwnd) {
  ComboState* s = cs_of(hwnd);
  int sel = static_cast<int>(SendMessage(s->list, LB_GETCURSEL, 0, 0));
  if (s->edit) {
    std::string t = sel >= 0 ? item_text(hwnd, sel) : std::string();
    SendMessage(s->edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
    SendMessage(s->edit, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  }
  InvalidateRect(hwnd, nullptr, FALSE);
}

RECT field_rect(HWND hwnd) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  ComboState* s = cs_of(hwnd);
  rc.bottom = std::min<int>(rc.bottom, s->field_height);
  return rc;
}

RECT button_rect(HWND hwnd) {
  RECT f = field_rect(hwnd);
  return RECT{f.right - button_width(), f.top, f.right, f.bottom};
}

void close_up(HWND hwnd, bool accept) {
  ComboState* s = cs_of(hwnd);
  if (!s->dropped) return;
  s->dropped = false;
  s->tracking = false;
  if (GetCapture() == hwnd) ReleaseCapture();
  if (s->list) ShowWindow(s->list, SW_HIDE);
  int sel = static_cast<int>(SendMessage(s->list, LB_GETCURSEL, 0, 0));
  if (!accept && sel != s->sel_before_drop) {
    // Escape or a click away: what the list showed when it opened stays chosen.
    SendMessage(s->list, LB_SETCURSEL, static_cast<WPARAM>(s->sel_before_drop), 0);
    show_selection(hwnd);
    cb_notify(hwnd, CBN_SELCHANGE);
    if (!IsWindow(hwnd)) return;
  }
  cb_notify(hwnd, accept ? CBN_SELENDOK : CBN_SELENDCANCEL);
  if (!IsWindow(hwnd)) return;
  cb_notify(hwnd, CBN_CLOSEUP);
  if (IsWindow(hwnd)) InvalidateRect(hwnd, nullptr, FALSE);
}

void drop_down(HWND hwnd) {
  ComboState* s = cs_of(hwnd);
  if (s->dropped || !has_button(hwnd) || !s->list) return;
  cb_notify(hwnd, CBN_DROPDOWN);
  if (!IsWindow(hwnd)) return;
  s = cs_of(hwnd);
  s->dropped = true;
  s->sel_before_drop = static_cast<int>(SendMessage(s->list, LB_GETCURSEL, 0, 0));
  RECT wr;
  GetWindowRect(hwnd, &wr);
  SetWindowPos(s->list, HWND_TOP, wr.left, wr.bottom, wr.right - wr.left, std::max(s->drop_height, s->field_height),
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  if (GetFocus() != hwnd && GetFocus() != s->edit) SetFocus(s->edit ? s->edit : hwnd);
  SetCapture(hwnd);
  InvalidateRect(hwnd, nullptr, FALSE);
}

void select_index(HWND hwnd, int index) {
  ComboState* s = cs_of(hwnd);
  int count = static_cast<int>(SendMessage(s->list, LB_GETCOUNT, 0, 0));
  if (count == 0) return;
  index = std::clamp(index, 0, count - 1);
  int cur = static_cast<int>(SendMessage(s->list, LB_GETCURSEL, 0, 0));
  if (cur == index) return;
  SendMessage(s->list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  show_selection(hwnd);
  cb_notify(hwnd, CBN_SELCHANGE);
}

// Keys the combo box takes from its edit or itself; true when used.
bool combo_key(HWND hwnd, UINT msg, WPARAM vk) {
  ComboState* s = cs_of(hwnd);
  bool alt = msg == WM_SYSKEYDOWN;
  if (msg != WM_KEYDOWN && msg != WM_SYSKEYDOWN) return false;
  if (has_button(hwnd) && (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP)))) {
    if (s->dropped) close_up(hwnd, true);
    else drop_down(hwnd);
    return true;
  }
  if (alt) return false;
  int cur = static_cast<int>(SendMessage(s->list, LB_GETCURSEL, 0, 0));
  int count = static_cast<int>(SendMessage(s->list, LB_GETCOUNT, 0, 0));
  switch (vk) {
    case VK_UP: select_index(hwnd, cur < 0 ? 0 : cur - 1); return true;
    case VK_DOWN: select_index(hwnd, cur < 0 ? 0 : cur + 1); return true;
    case VK_PRIOR: select_index(hwnd, cur - 8); return true;
    case VK_NEXT: select_index(hwnd, cur + 8); return true;
    case VK_HOME:
      if (s->edit) return false;
      select_index(hwnd, 0);
      return true;
    case VK_END:
      if (s->edit) return false;
      select_index(hwnd, count - 1);
      return true;
    case VK_RETURN:
      if (s->dropped) {
        close_up(hwnd, true);
        return true;
      }
      return false;
    case VK_ESCAPE:
      if (s->dropped) {
        close_up(hwnd, false);
        return true;
      }
      return false;
    default: return false;
  }
}

LRESULT edit_subclass(HWND edit, UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND combo = GetParent(edit);
  if (combo && state_as<ComboState>(combo)) {
    ComboState* s = cs_of(combo);
    switch (msg) {
      case WM_GETDLGCODE: {
        LRESULT code = CallWindowProc(g_edit_proc, edit, msg, wparam, lparam) | DLGC_WANTARROWS;
        if (s->dropped) code |= DLGC_WANTALLKEYS;
        return code;
      }
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        if (combo_key(combo, msg, wparam)) return 0;
        break;
      case WM_CHAR:
        if (s->dropped && (wparam == '\r' || wparam == 0x1B)) return 0;
        break;
      default:
        break;
    }
  }
  return CallWindowProc(g_edit_proc, edit, msg, wparam, lparam);
}

struct ComboListCreate {
  uint32_t magic;
  HWND combo;
};

void create_parts(HWND hwnd, const CREATESTRUCT* cs) {
  ComboState* s = cs_of(hwnd);
  DWORD style = static_cast<DWORD>(cs->style);
  HINSTANCE inst = cs->hInstance;
  HDC dc = GetDC(hwnd);
  int fh = 16;
  if (dc) {
    HGDIOBJ old = SelectObject(dc, default_font());
    fh = font_height(dc);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
  }
  s->field_height = fh + 6;
  if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
    // The selection field's height comes from the owner (item -1).
    MEASUREITEMSTRUCT mi{};
    mi.CtlType = ODT_COMBOBOX;
    mi.CtlID = static_cast<UINT>(id_of(hwnd));
    mi.itemID = static_cast<UINT>(-1);
    mi.itemWidth = static_cast<UINT>(cs->cx);
    mi.itemHeight = static_cast<UINT>(fh);
    if (HWND p = GetParent(hwnd)) SendMessage(p, WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
    s = cs_of(hwnd);
    s->field_height = static_cast<int>(mi.itemHeight) + 6;
  }
  DWORD k = style & 0x3;
  DWORD list_style = LBS_NOTIFY | WS_VSCROLL | WS_BORDER;
  if (style & CBS_SORT) list_style |= LBS_SORT;
  if (style & CBS_OWNERDRAWFIXED) list_style |= LBS_OWNERDRAWFIXED;
  if (style & CBS_OWNERDRAWVARIABLE) list_style |= LBS_OWNERDRAWVARIABLE;
  if (style & CBS_HASSTRINGS) list_style |= LBS_HASSTRINGS;
  if (style & CBS_NOINTEGRALHEIGHT) list_style |= LBS_NOINTEGRALHEIGHT;
  ComboListCreate params{kComboListMagic, hwnd};
  if (k == CBS_SIMPLE) {
    s->drop_height = std::max(cs->cy - s->field_height, s->field_height);
    s->list = CreateWindow("LISTBOX", "", WS_CHILD | WS_VISIBLE | list_style, 0, s->field_height, cs->cx,
                           s->drop_height, hwnd, reinterpret_cast<HMENU>(static_cast<uintptr_t>(kListId)), inst, &params);
  } else {
    s->drop_height = std::max(cs->cy - s->field_height, s->field_height * 2);
    s->list = CreateWindow("LISTBOX", "", WS_POPUP | list_style, 0, 0, cs->cx, s->drop_height, hwnd,
                           nullptr, inst, &params);
  }
  s = cs_of(hwnd);
  if (k != CBS_DROPDOWNLIST) {
    int w = cs->cx - (k == CBS_DROPDOWN ? button_width() : 0);
    DWORD es_style = WS_CHILD | WS_VISIBLE | ES_LEFT;
    if (style & CBS_AUTOHSCROLL) es_style |= ES_AUTOHSCROLL;
    s->edit = CreateWindow("EDIT", "", es_style, 2, 2, std::max(1, w - 4), s->field_height - 4, hwnd,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(kEditId)), inst, nullptr);
    s = cs_of(hwnd);
    if (s->edit) {
      WNDPROC old = reinterpret_cast<WNDPROC>(SetWindowLongPtr(s->edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(edit_subclass)));
      if (!g_edit_proc) g_edit_proc = old;
    }
  }
  if (k != CBS_SIMPLE) {
    // The window itself is the field; the list drops below it.
    SetWindowPos(hwnd, nullptr, 0, 0, cs->cx, s->field_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void paint(HWND hwnd, HDC dc) {
  ComboState* s = cs_of(hwnd);
  RECT f = field_rect(hwnd);
  HBRUSH bg = ctl_color(hwnd, dc, CTLCOLOR_EDIT);
  FillRect(dc, &f, bg);
  FrameRect(dc, &f, sys_brush(COLOR_WINDOWFRAME));
  if (has_button(hwnd)) {
    RECT b = button_rect(hwnd);
    draw_3d_box(dc, b, s->dropped);
    int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    HGDIOBJ op = SelectObject(dc, GetStockObject(BLACK_PEN));
    for (int i = 0; i < 4; ++i) {
      MoveToEx(dc, cx - 3 + i, cy - 1 + i, nullptr);
      LineTo(dc, cx + 4 - i, cy - 1 + i);
    }
    SelectObject(dc, op);
  }
  if (kind(hwnd) != CBS_DROPDOWNLIST) return;
  RECT t{f.left + 2, f.top + 2, f.right - button_width() - 1, f.bottom - 2};
  int sel = static_cast<int>(SendMessage(s->list, LB_GETCURSEL, 0, 0));
  DWORD style = style_of(hwnd);
  if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
    DRAWITEMSTRUCT di{};
    di.CtlType = ODT_COMBOBOX;
    di.CtlID = static_cast<UINT>(id_of(hwnd));
    di.itemID = static_cast<UINT>(sel);
    di.itemAction = ODA_DRAWENTIRE;
    di.itemState = (s->focused ? ODS_SELECTED | ODS_FOCUS : 0) | (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
    di.hwndItem = hwnd;
    di.hDC = dc;
    di.rcItem = t;
    di.itemData = sel >= 0 ? static_cast<ULONG_PTR>(SendMessage(s->list, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0)) : 0;
    if (HWND p = GetParent(hwnd)) SendMessage(p, WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
    return;
  }
  HGDIOBJ old = SelectObject(dc, s->font ? s->font : default_font());
  SetBkMode(dc, TRANSPARENT);
  if (s->focused && !s->dropped) {
    FillRect(dc, &t, sys_brush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  }
  if (sel >= 0) {
    std::string text = item_text(hwnd, sel);
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  if (s->focused) DrawFocusRect(dc, &t);
  SelectObject(dc, old);
}

bool point_in_list(HWND hwnd, POINT client_pt, POINT* list_pt) {
  ComboState* s = cs_of(hwnd);
  if (!s->list || !IsWindowVisible(s->list)) return false;
  POINT p = client_pt;
  MapWindowPoints(hwnd, s->list, &p, 1);
  RECT lr;
  GetClientRect(s->list, &lr);
  *list_pt = p;
  return PtInRect(&lr, p);
}

}  // namespace

LRESULT combobox_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_NCCREATE: {
      cs_of(hwnd);
      // Scroll bars belong to the list, not to the combo box's own frame.
      DWORD style = style_of(hwnd);
      if (style & (WS_VSCROLL | WS_HSCROLL)) SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(style & ~(WS_VSCROLL | WS_HSCROLL)));
      break;
    }
    case WM_CREATE:
      create_parts(hwnd, reinterpret_cast<const CREATESTRUCT*>(lparam));
      return cs_of(hwnd)->list ? 0 : -1;
    case WM_WINDOWPOSCHANGING: {
      // A drop-down's height includes its list: the window keeps the field's height and the
      // rest becomes the height of the dropped list.
      auto* wp = reinterpret_cast<WINDOWPOS*>(lparam);
      ComboState* s = cs_of(hwnd);
      if (wp && has_button(hwnd) && !(wp->flags & SWP_NOSIZE) && s->field_height > 0 && wp->cy != s->field_height) {
        s->drop_height = std::max(wp->cy - s->field_height, s->field_height);
        wp->cy = s->field_height;
      }
      break;
    }
    case WM_DESTROY: {
      ComboState* s = cs_of(hwnd);
      if (s->list && !(GetWindowLong(s->list, GWL_STYLE) & WS_CHILD)) DestroyWindow(s->list);
      s->list = nullptr;
      break;
    }
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
      if (cs_of(hwnd)->dropped) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETFONT: {
      ComboState* s = cs_of(hwnd);
      s->font = reinterpret_cast<HFONT>(wparam);
      if (s->edit) SendMessage(s->edit, WM_SETFONT, wparam, lparam);
      if (s->list) SendMessage(s->list, WM_SETFONT, wparam, lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(cs_of(hwnd)->font);
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) paint(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETFOCUS: {
      ComboState* s = cs_of(hwnd);
      if (s->edit) {
        SetFocus(s->edit);
        return 0;
      }
      s->focused = true;
      InvalidateRect(hwnd, nullptr, FALSE);
      cb_notify(hwnd, CBN_SETFOCUS);
      return 0;
    }
    case WM_KILLFOCUS: {
      ComboState* s = cs_of(hwnd);
      HWND to = reinterpret_cast<HWND>(wparam);
      if (to && (to == s->edit || to == s->list)) return 0;
      if (s->dropped) close_up(hwnd, true);
      if (!IsWindow(hwnd)) return 0;
      s = cs_of(hwnd);
      s->focused = false;
      InvalidateRect(hwnd, nullptr, FALSE);
      cb_notify(hwnd, CBN_KILLFOCUS);
      return 0;
    }
    case WM_COMMAND: {
      ComboState* s = cs_of(hwnd);
      HWND from = reinterpret_cast<HWND>(static_cast<uintptr_t>(LOWORD(lparam)));
      WORD code = HIWORD(lparam);
      if (from && from == s->edit) {
        switch (code) {
          case EN_CHANGE: cb_notify(hwnd, CBN_EDITCHANGE); break;
          case EN_UPDATE: cb_notify(hwnd, CBN_EDITUPDATE); break;
          case EN_SETFOCUS:
            s->focused = true;
            SendMessage(s->edit, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
            cb_notify(hwnd, CBN_SETFOCUS);
            break;
          case EN_KILLFOCUS: {
            HWND now = GetFocus();
            if (now != hwnd && now != s->list) {
              if (s->dropped) close_up(hwnd, true);
              if (IsWindow(hwnd)) {
                cs_of(hwnd)->focused = false;
                cb_notify(hwnd, CBN_KILLFOCUS);
              }
            }
            break;
          }
          case EN_MAXTEXT: break;
          default: break;
        }
        return 0;
      }
      if (from && from == s->list) {
        switch (code) {
          case LBN_SELCHANGE:
            show_selection(hwnd);
            cb_notify(hwnd, CBN_SELCHANGE);
            break;
          case LBN_DBLCLK:
            cb_notify(hwnd, CBN_DBLCLK);
            break;
          case static_cast<WORD>(LBN_ERRSPACE):
            cb_notify(hwnd, CBN_ERRSPACE);
            break;
          case LBN_SETFOCUS:
            if (kind(hwnd) == CBS_SIMPLE && s->edit) SetFocus(s->edit);
            break;
          default:
            break;
        }
        return 0;
      }
      break;
    }
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_CTLCOLOR: {
      // The list's owner-draw and colour questions go to our parent, as from the combo box.
      HWND p = GetParent(hwnd);
      if (msg == WM_CTLCOLOR) {
        return p ? SendMessage(p, msg, wparam, MAKELPARAM(reinterpret_cast<uintptr_t>(hwnd), HIWORD(lparam))) : 0;
      }
      return p ? SendMessage(p, msg, static_cast<WPARAM>(id_of(hwnd)), lparam) : 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      ComboState* s = cs_of(hwnd);
      POINT p = MAKEPOINT(lparam);
      if (s->dropped) {
        POINT lp;
        RECT f = field_rect(hwnd);
        if (point_in_list(hwnd, p, &lp)) {
          s->tracking = true;
          int i = listbox_item_at(s->list, lp);
          if (i >= 0) select_index(hwnd, i);
        } else if (!PtInRect(&f, p)) {
          close_up(hwnd, false);
        } else {
          close_up(hwnd, true);
        }
        return 0;
      }
      if (kind(hwnd) == CBS_SIMPLE) return 0;
      if (GetFocus() != hwnd && GetFocus() != s->edit) SetFocus(s->edit ? s->edit : hwnd);
      if (!IsWindow(hwnd)) return 0;
      RECT b = button_rect(hwnd);
      if (kind(hwnd) == CBS_DROPDOWNLIST || PtInRect(&b, p)) {
        drop_down(hwnd);
        if (IsWindow(hwnd)) cs_of(hwnd)->tracking = true;
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      ComboState* s = cs_of(hwnd);
      if (!s->dropped || !s->tracking) return 0;
      POINT lp;
      if (point_in_list(hwnd, MAKEPOINT(lparam), &lp)) {
        int i = listbox_item_at(s->list, lp);
        if (i >= 0) select_index(hwnd, i);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      ComboState* s = cs_of(hwnd);
      if (!s->dropped) return 0;
      bool was_tracking = s->tracking;
      s->tracking = false;
      POINT lp;
      if (was_tracking && point_in_list(hwnd, MAKEPOINT(lparam), &lp) && listbox_item_at(s->list, lp) >= 0) {
        select_index(hwnd, listbox_item_at(s->list, lp));
        if (IsWindow(hwnd)) close_up(hwnd, true);
      }
      return 0;
    }
    case WM_CANCELMODE:
      close_up(hwnd, false);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (combo_key(hwnd, msg, wparam)) return 0;
      break;
    case WM_CHAR: {
      ComboState* s = cs_of(hwnd);
      if (s->edit) return SendMessage(s->edit, msg, wparam, lparam);
      if (wparam >= 0x20) {
        char key[2] = {static_cast<char>(wparam), 0};
        int cur = static_cast<int>(SendMessage(s->list, LB_GETCURSEL, 0, 0));
        LRESULT i = SendMessage(s->list, LB_FINDSTRING, static_cast<WPARAM>(cur), reinterpret_cast<LPARAM>(key));
        if (i >= 0) select_index(hwnd, static_cast<int>(i));
      }
      return 0;
    }
    case WM_SETTEXT: {
      ComboState* s = cs_of(hwnd);
      DefWindowProc(hwnd, msg, wparam, lparam);
      if (s->edit) return SendMessage(s->edit, WM_SETTEXT, 0, lparam);
      LRESULT i = SendMessage(s->list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lparam);
      if (i < 0) return CB_ERR;
      SendMessage(s->list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    }
    case WM_GETTEXT: {
      ComboState* s = cs_of(hwnd);
      if (s->edit) return SendMessage(s->edit, WM_GETTEXT, wparam, lparam);
      int sel = static_cast<int>(SendMessage(s->list, LB_GETCURSEL, 0, 0));
      return copy_out(sel >= 0 ? item_text(hwnd, sel) : std::string(), reinterpret_cast<char*>(lparam),
                      static_cast<int>(std::min<WPARAM>(wparam, 0x7FFFFFFF)));
    }
    case WM_GETTEXTLENGTH: {
      ComboState* s = cs_of(hwnd);
      if (s->edit) return SendMessage(s->edit, WM_GETTEXTLENGTH, 0, 0);
      int sel = static_cast<int>(SendMessage(s->list, LB_GETCURSEL, 0, 0));
      return sel >= 0 ? static_cast<LRESULT>(item_text(hwnd, sel).size()) : 0;
    }
    case WM_ENABLE: {
      ComboState* s = cs_of(hwnd);
      if (s->edit) EnableWindow(s->edit, wparam != 0);
      if (s->list) EnableWindow(s->list, wparam != 0);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case CB_ADDSTRING: return to_list(hwnd, LB_ADDSTRING, 0, lparam);
    case CB_INSERTSTRING: return to_list(hwnd, LB_INSERTSTRING, wparam, lparam);
    case CB_DELETESTRING: return to_list(hwnd, LB_DELETESTRING, wparam, 0);
    case CB_DIR: return to_list(hwnd, LB_DIR, wparam, lparam);
    case CB_GETCOUNT: return to_list(hwnd, LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL: return to_list(hwnd, LB_GETCURSEL, 0, 0);
    case CB_GETLBTEXT: return to_list(hwnd, LB_GETTEXT, wparam, lparam);
    case CB_GETLBTEXTLEN: return to_list(hwnd, LB_GETTEXTLEN, wparam, 0);
    case CB_FINDSTRING: return to_list(hwnd, LB_FINDSTRING, wparam, lparam);
    case CB_FINDSTRINGEXACT: return to_list(hwnd, LB_FINDSTRINGEXACT, wparam, lparam);
    case CB_GETITEMDATA: return to_list(hwnd, LB_GETITEMDATA, wparam, 0);
    case CB_SETITEMDATA: return to_list(hwnd, LB_SETITEMDATA, wparam, lparam);
    case CB_RESETCONTENT: {
      ComboState* s = cs_of(hwnd);
      to_list(hwnd, LB_RESETCONTENT, 0, 0);
      if (s->edit) SendMessage(s->edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
      InvalidateRect(hwnd, nullptr, FALSE);
      return CB_OKAY;
    }
    case CB_SETCURSEL: {
      int i = static_cast<int16_t>(LOWORD(wparam));
      LRESULT r = to_list(hwnd, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      if (r >= 0 || i < 0) show_selection(hwnd);
      return r;
    }
    case CB_SELECTSTRING: {
      LRESULT r = to_list(hwnd, LB_SELECTSTRING, wparam, lparam);
      if (r >= 0) show_selection(hwnd);
      return r;
    }
    case CB_SHOWDROPDOWN:
      if (wparam) drop_down(hwnd);
      else close_up(hwnd, true);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return cs_of(hwnd)->dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
      RECT* r = reinterpret_cast<RECT*>(lparam);
      if (!r) return CB_ERR;
      ComboState* s = cs_of(hwnd);
      RECT wr;
      GetWindowRect(hwnd, &wr);
      *r = RECT{wr.left, wr.top, wr.right, wr.top + s->field_height + s->drop_height};
      return CB_OKAY;
    }
    case CB_SETITEMHEIGHT: {
      ComboState* s = cs_of(hwnd);
      int i = static_cast<int16_t>(LOWORD(wparam));
      int h = LOWORD(lparam);
      if (h <= 0 || h > 255) return CB_ERR;
      if (i == -1) {
        s->field_height = h + 6;
        if (has_button(hwnd)) {
          RECT wr;
          GetWindowRect(hwnd, &wr);
          SetWindowPos(hwnd, nullptr, 0, 0, wr.right - wr.left, s->field_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return CB_OKAY;
      }
      return to_list(hwnd, LB_SETITEMHEIGHT, wparam, lparam);
    }
    case CB_GETITEMHEIGHT: {
      int i = static_cast<int16_t>(LOWORD(wparam));
      if (i == -1) return cs_of(hwnd)->field_height - 6;
      return to_list(hwnd, LB_GETITEMHEIGHT, wparam, 0);
    }
    case CB_SETEXTENDEDUI:
      cs_of(hwnd)->extended_ui = wparam != 0;
      return CB_OKAY;
    case CB_GETEXTENDEDUI:
      return cs_of(hwnd)->extended_ui ? TRUE : FALSE;
    case CB_GETEDITSEL: {
      ComboState* s = cs_of(hwnd);
      return s->edit ? SendMessage(s->edit, EM_GETSEL, 0, 0) : CB_ERR;
    }
    case CB_SETEDITSEL: {
      ComboState* s = cs_of(hwnd);
      return s->edit ? SendMessage(s->edit, EM_SETSEL, 0, lparam) : CB_ERR;
    }
    case CB_LIMITTEXT: {
      ComboState* s = cs_of(hwnd);
      if (!s->edit) return CB_ERR;
      SendMessage(s->edit, EM_LIMITTEXT, wparam, 0);
      return TRUE;
    }
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

// Used by the list box to tell our lists from others.
bool combo_list_params(const void* params, HWND* combo) {
  auto* p = static_cast<const ComboListCreate*>(params);
  if (!p || p->magic != kComboListMagic) return false;
  *combo = p->combo;
  return true;
}

}  // namespace platform::controls
