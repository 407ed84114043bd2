// The "LISTBOX" class: single, multiple and extended selection, sorting, strings or item data,
// owner-drawn fixed and variable items, tab stops, directory listings over the drive mapping,
// keyboard and mouse selection and vertical scrolling. Errors answer LB_ERR, a full list
// LB_ERRSPACE.
#include "controls_internal.h"

#include <platform/paths.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <vector>

namespace platform::controls {

namespace {

constexpr size_t kMaxItems = 32767;

struct Item {
  std::string text;
  ULONG_PTR data = 0;
  bool selected = false;
  int height = 0;  // variable owner-draw only
};

struct ListState : ControlState {
  std::vector<Item> items;
  int cur = -1;     // single selection
  int caret = 0;    // the item with the focus rectangle
  int anchor = 0;   // extended selection
  int top = 0;
  int item_height = 0;
  bool focused = false;
  bool tracking = false;
  bool redraw = true;
  HFONT font = nullptr;
  std::vector<int> tabs;
  int hextent = 0;
  int column_width = 0;
  HWND owner = nullptr;  // gets notifications and WM_*ITEM instead of the parent
  UINT ctl_type = ODT_LISTBOX;
  bool vscroll = false;  // created with WS_VSCROLL: the bar comes back whenever the items overflow
  bool hscroll = false;  // created with WS_HSCROLL: the bar shows while the extent is wider than the list
  int font_height = 0;   // the font's line height, measured once per font (0: not yet)
};

ListState* ls(HWND hwnd) {
  ListState* s = state_as<ListState>(hwnd);
  if (!s) {
    set_state(hwnd, new ListState);
    s = state_as<ListState>(hwnd);
  }
  return s;
}

DWORD st(HWND hwnd) { return style_of(hwnd); }
bool multi(HWND hwnd) { return (st(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
bool extended(HWND hwnd) { return (st(hwnd) & LBS_EXTENDEDSEL) != 0; }
bool owner_draw(HWND hwnd) { return (st(hwnd) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
bool variable(HWND hwnd) { return (st(hwnd) & LBS_OWNERDRAWVARIABLE) != 0; }
bool has_strings(HWND hwnd) { return !owner_draw(hwnd) || (st(hwnd) & LBS_HASSTRINGS); }
int count(ListState* s) { return static_cast<int>(s->items.size()); }
bool valid(ListState* s, int i) { return i >= 0 && i < count(s); }

HWND owner_of(HWND hwnd, ListState* s) { return s->owner ? s->owner : GetParent(hwnd); }

void lb_notify(HWND hwnd, int code) {
  ListState* s = ls(hwnd);
  if (s->owner) {
    notify(hwnd, code, s->owner);
    return;
  }
  if ((st(hwnd) & LBS_NOTIFY) || code == LBN_ERRSPACE) notify(hwnd, code);
}

// Every variable owner-drawn item asks for it, so it is measured once per font.
int measure_default(HWND hwnd, ListState* s) {
  if (s->font_height > 0) return s->font_height;
  HDC dc = GetDC(hwnd);
  int h = 16;
  if (dc) {
    HGDIOBJ old = SelectObject(dc, s->font ? s->font : default_font());
    h = font_height(dc);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    s->font_height = h;
  }
  return h;
}

int measure_item(HWND hwnd, ListState* s, int index, ULONG_PTR data) {
  MEASUREITEMSTRUCT mi{};
  mi.CtlType = s->ctl_type;
  mi.CtlID = static_cast<UINT>(id_of(s->owner ? s->owner : hwnd));
  mi.itemID = static_cast<UINT>(index);
  RECT rc;
  GetClientRect(hwnd, &rc);
  mi.itemWidth = static_cast<UINT>(rc.right);
  mi.itemHeight = static_cast<UINT>(measure_default(hwnd, s));
  mi.itemData = data;
  if (HWND to = owner_of(hwnd, s)) SendMessage(to, WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
  return std::max(1, static_cast<int>(mi.itemHeight));
}

int height_of(ListState* s, int i) {
  if (valid(s, i) && s->items[i].height > 0) return s->items[i].height;
  return std::max(1, s->item_height);
}

int visible_count(HWND hwnd, ListState* s) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  int y = 0, n = 0;
  for (int i = s->top; i < count(s); ++i) {
    y += height_of(s, i);
    if (y > rc.bottom) break;
    ++n;
  }
  if (n == 0) n = std::max(1, static_cast<int>(rc.bottom / std::max(1, s->item_height)));
  return std::max(1, n);
}

void update_scroll(HWND hwnd, ListState* s) {
  if (s->hscroll) {
    // Without a horizontal extent wider than the list there is nothing to scroll sideways, and
    // the bar would only cover the last row.
    RECT rc;
    GetClientRect(hwnd, &rc);
    int over = std::max(0, s->hextent - static_cast<int>(rc.right));
    bool keep = over == 0 && (st(hwnd) & LBS_DISABLENOSCROLL);
    SetScrollRange(hwnd, SB_HORZ, 0, keep ? 1 : over, FALSE);
    EnableScrollBar(hwnd, SB_HORZ, keep ? ESB_DISABLE_BOTH : ESB_ENABLE_BOTH);
  }
  if (!s->vscroll) return;
  int max_top = std::max(0, count(s) - visible_count(hwnd, s));
  if (max_top == 0 && (st(hwnd) & LBS_DISABLENOSCROLL)) {
    // Nothing to scroll: the bar stays, disabled.
    SetScrollRange(hwnd, SB_VERT, 0, 1, FALSE);
    SetScrollPos(hwnd, SB_VERT, 0, FALSE);
    EnableScrollBar(hwnd, SB_VERT, ESB_DISABLE_BOTH);
    return;
  }
  if (st(hwnd) & LBS_DISABLENOSCROLL) EnableScrollBar(hwnd, SB_VERT, ESB_ENABLE_BOTH);
  SetScrollRange(hwnd, SB_VERT, 0, max_top, FALSE);
  SetScrollPos(hwnd, SB_VERT, s->top, TRUE);
}

void refresh(HWND hwnd, ListState* s) {
  update_scroll(hwnd, s);
  if (s->redraw) InvalidateRect(hwnd, nullptr, TRUE);
}

void set_top(HWND hwnd, ListState* s, int top) {
  int max_top = std::max(0, count(s) - visible_count(hwnd, s));
  s->top = std::clamp(top, 0, max_top);
  refresh(hwnd, s);
}

void make_visible(HWND hwnd, ListState* s, int i) {
  if (!valid(s, i)) return;
  if (i < s->top) {
    set_top(hwnd, s, i);
    return;
  }
  while (i >= s->top + visible_count(hwnd, s) && s->top < i) ++s->top;
  refresh(hwnd, s);
}

int compare_items(HWND hwnd, ListState* s, const Item& a, int ia, const Item& b, int ib) {
  if (has_strings(hwnd)) return strcasecmp(a.text.c_str(), b.text.c_str());
  COMPAREITEMSTRUCT ci{};
  ci.CtlType = s->ctl_type;
  ci.CtlID = static_cast<UINT>(id_of(s->owner ? s->owner : hwnd));
  ci.hwndItem = s->owner ? s->owner : hwnd;
  ci.itemID1 = static_cast<UINT>(ia);
  ci.itemData1 = a.data;
  ci.itemID2 = static_cast<UINT>(ib);
  ci.itemData2 = b.data;
  HWND to = owner_of(hwnd, s);
  return to ? static_cast<int>(SendMessage(to, WM_COMPAREITEM, ci.CtlID, reinterpret_cast<LPARAM>(&ci))) : 0;
}

Item make_item(HWND hwnd, LPARAM lparam) {
  Item it;
  if (has_strings(hwnd)) {
    const char* t = reinterpret_cast<const char*>(lparam);
    it.text = t ? t : "";
  } else {
    it.data = static_cast<ULONG_PTR>(lparam);
  }
  return it;
}

LRESULT insert_at(HWND hwnd, ListState* s, int index, Item it) {
  if (s->items.size() >= kMaxItems) {
    lb_notify(hwnd, LBN_ERRSPACE);
    return LB_ERRSPACE;
  }
  if (index < 0 || index > count(s)) index = count(s);
  s->items.insert(s->items.begin() + index, std::move(it));
  if (s->cur >= index) ++s->cur;
  if (s->caret >= index && count(s) > 1) ++s->caret;
  if (variable(hwnd)) {
    int h = measure_item(hwnd, s, index, s->items[index].data);
    if (IsWindow(hwnd)) ls(hwnd)->items[index].height = h;
  }
  refresh(hwnd, ls(hwnd));
  return index;
}

LRESULT add_item(HWND hwnd, ListState* s, LPARAM lparam) {
  Item it = make_item(hwnd, lparam);
  int index = count(s);
  if (st(hwnd) & LBS_SORT) {
    // After every item that sorts before or equal to it.
    int lo = 0, hi = count(s);
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (compare_items(hwnd, s, s->items[mid], mid, it, -1) <= 0) lo = mid + 1;
      else hi = mid;
      if (!IsWindow(hwnd)) return LB_ERR;
    }
    index = lo;
  }
  return insert_at(hwnd, s, index, std::move(it));
}

void send_delete(HWND hwnd, ListState* s, int index) {
  if (!owner_draw(hwnd)) return;
  DELETEITEMSTRUCT di{};
  di.CtlType = s->ctl_type;
  di.CtlID = static_cast<UINT>(id_of(s->owner ? s->owner : hwnd));
  di.itemID = static_cast<UINT>(index);
  di.hwndItem = s->owner ? s->owner : hwnd;
  di.itemData = s->items[index].data;
  if (HWND to = owner_of(hwnd, s)) SendMessage(to, WM_DELETEITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
}

LRESULT delete_item(HWND hwnd, ListState* s, int index) {
  if (!valid(s, index)) return LB_ERR;
  send_delete(hwnd, s, index);
  if (!IsWindow(hwnd)) return LB_ERR;
  s = ls(hwnd);
  if (!valid(s, index)) return LB_ERR;
  s->items.erase(s->items.begin() + index);
  if (s->cur == index) s->cur = -1;
  else if (s->cur > index) --s->cur;
  if (s->caret > index || s->caret >= count(s)) s->caret = std::max(0, s->caret - 1);
  if (s->anchor >= count(s)) s->anchor = std::max(0, count(s) - 1);
  set_top(hwnd, s, s->top);
  return count(s);
}

void reset(HWND hwnd, ListState* s) {
  for (int i = 0; i < count(s); ++i) send_delete(hwnd, s, i);
  if (!IsWindow(hwnd)) return;
  s = ls(hwnd);
  s->items.clear();
  s->cur = -1;
  s->caret = s->anchor = s->top = 0;
  refresh(hwnd, s);
}

bool matches(HWND hwnd, ListState* s, int i, LPARAM key, bool exact) {
  if (!has_strings(hwnd)) {
    if (st(hwnd) & LBS_SORT) {
      Item probe;
      probe.data = static_cast<ULONG_PTR>(key);
      return compare_items(hwnd, s, s->items[i], i, probe, -1) == 0;
    }
    return s->items[i].data == static_cast<ULONG_PTR>(key);
  }
  const char* t = reinterpret_cast<const char*>(key);
  if (!t) return false;
  if (exact) return strcasecmp(s->items[i].text.c_str(), t) == 0;
  return strncasecmp(s->items[i].text.c_str(), t, strlen(t)) == 0;
}

LRESULT find(HWND hwnd, ListState* s, int after, LPARAM key, bool exact) {
  int n = count(s);
  if (n == 0) return LB_ERR;
  int start = (after < 0 || after >= n) ? 0 : after + 1;
  for (int k = 0; k < n; ++k) {
    int i = (start + k) % n;
    if (matches(hwnd, s, i, key, exact)) return i;
  }
  return LB_ERR;
}

void select_single(HWND hwnd, ListState* s, int i) {
  s->cur = valid(s, i) ? i : -1;
  if (valid(s, i)) s->caret = i;
  for (auto& it : s->items) it.selected = false;
  if (valid(s, i)) s->items[i].selected = true;
  make_visible(hwnd, s, i);
  refresh(hwnd, s);
}

void select_range(HWND hwnd, ListState* s, int a, int b, bool on, bool clear_others) {
  if (a > b) std::swap(a, b);
  for (int i = 0; i < count(s); ++i) {
    if (i >= a && i <= b) s->items[i].selected = on;
    else if (clear_others) s->items[i].selected = false;
  }
  refresh(hwnd, s);
}

std::vector<bool> selection_of(ListState* s) {
  std::vector<bool> v;
  for (auto& it : s->items) v.push_back(it.selected);
  return v;
}

// Entries for the names a pattern finds: drives "[-c-]", folders "[name]", files "name".
LRESULT add_directory(HWND hwnd, UINT attributes, const char* spec) {
  std::string pattern = spec && *spec ? spec : "*.*";
  LRESULT last = LB_ERR;
  bool exclusive = (attributes & DDL_EXCLUSIVE) != 0;
  UINT file_attr = attributes & (DDL_READONLY | DDL_HIDDEN | DDL_SYSTEM | DDL_ARCHIVE);
  auto add = [&](const std::string& text) {
    LRESULT r = add_item(hwnd, ls(hwnd), reinterpret_cast<LPARAM>(text.c_str()));
    if (r >= 0) last = r;
    return r != LB_ERRSPACE;
  };
  if (!exclusive || (attributes & ~(DDL_EXCLUSIVE | DDL_DRIVES | DDL_DIRECTORY | DDL_POSTMSGS))) {
    find_t f{};
    for (unsigned rc = _dos_findfirst(pattern.c_str(), file_attr, &f); rc == 0; rc = _dos_findnext(&f)) {
      if (f.attrib & _A_SUBDIR) continue;
      if (exclusive && !(f.attrib & file_attr)) continue;
      std::string name = f.name;
      for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      if (!add(name)) return LB_ERRSPACE;
    }
  }
  if (attributes & DDL_DIRECTORY) {
    // Folders of the pattern's folder, whatever the name part says.
    std::string dir = pattern;
    size_t cut = dir.find_last_of("\\:/");
    dir = cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
    find_t f{};
    for (unsigned rc = _dos_findfirst((dir + "*.*").c_str(), _A_SUBDIR | _A_HIDDEN | _A_SYSTEM, &f); rc == 0;
         rc = _dos_findnext(&f)) {
      if (!(f.attrib & _A_SUBDIR) || strcmp(f.name, ".") == 0) continue;
      std::string name = f.name;
      for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      if (!add("[" + name + "]")) return LB_ERRSPACE;
    }
  }
  if (attributes & DDL_DRIVES) {
    std::string root = drive_root();
    for (char d = 'a'; d <= 'z'; ++d) {
      std::error_code ec;
      if (!std::filesystem::is_directory(std::filesystem::path(root) / std::string(1, d), ec)) continue;
      if (!add(std::string("[-") + d + "-]")) return LB_ERRSPACE;
    }
  }
  return last;
}

void paint(HWND hwnd, HDC dc) {
  ListState* s = ls(hwnd);
  RECT rc;
  GetClientRect(hwnd, &rc);
  HBRUSH bg = ctl_color(hwnd, dc, CTLCOLOR_LISTBOX, owner_of(hwnd, s));
  FillRect(dc, &rc, bg);
  HGDIOBJ old = SelectObject(dc, s->font ? s->font : default_font());
  SetBkMode(dc, TRANSPARENT);
  COLORREF text = GetTextColor(dc);
  bool od = owner_draw(hwnd);
  int y = 0;
  if (od && count(s) == 0 && s->focused) {
    DRAWITEMSTRUCT di{};
    di.CtlType = s->ctl_type;
    di.CtlID = static_cast<UINT>(id_of(s->owner ? s->owner : hwnd));
    di.itemID = static_cast<UINT>(-1);
    di.itemAction = ODA_FOCUS;
    di.itemState = ODS_FOCUS;
    di.hwndItem = s->owner ? s->owner : hwnd;
    di.hDC = dc;
    di.rcItem = RECT{0, 0, rc.right, height_of(s, 0)};
    if (HWND to = owner_of(hwnd, s)) SendMessage(to, WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
  }
  for (int i = s->top; i < count(s) && y < rc.bottom; ++i) {
    int h = height_of(s, i);
    RECT ir{0, y, rc.right, y + h};
    bool sel = s->items[i].selected;
    bool focus = s->focused && i == s->caret;
    if (od) {
      DRAWITEMSTRUCT di{};
      di.CtlType = s->ctl_type;
      di.CtlID = static_cast<UINT>(id_of(s->owner ? s->owner : hwnd));
      di.itemID = static_cast<UINT>(i);
      di.itemAction = ODA_DRAWENTIRE;
      di.itemState = (sel ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0) | (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
      di.hwndItem = s->owner ? s->owner : hwnd;
      di.hDC = dc;
      di.rcItem = ir;
      di.itemData = s->items[i].data;
      if (HWND to = owner_of(hwnd, s)) SendMessage(to, WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
      if (!IsWindow(hwnd)) return;
      s = ls(hwnd);
    } else {
      if (sel) {
        FillRect(dc, &ir, sys_brush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      } else {
        SetTextColor(dc, IsWindowEnabled(hwnd) ? text : GetSysColor(COLOR_GRAYTEXT));
      }
      const std::string& t = s->items[i].text;
      if (st(hwnd) & LBS_USETABSTOPS) {
        TabbedTextOut(dc, 2, y, t.c_str(), static_cast<int>(t.size()), static_cast<int>(s->tabs.size()),
                      s->tabs.empty() ? nullptr : s->tabs.data(), 2);
      } else {
        TextOut(dc, 2, y, t.c_str(), static_cast<int>(t.size()));
      }
      if (focus) DrawFocusRect(dc, &ir);
    }
    y += h;
  }
  SelectObject(dc, old);
}

void selection_changed(HWND hwnd, bool changed) {
  if (changed) lb_notify(hwnd, LBN_SELCHANGE);
}

// Mouse and keyboard selection of item i (with the modifier keys as they are).
void user_select(HWND hwnd, int i, bool shift, bool ctrl, bool toggle_multi) {
  ListState* s = ls(hwnd);
  if (!valid(s, i)) return;
  std::vector<bool> before = selection_of(s);
  int before_cur = s->cur;
  if (!multi(hwnd)) {
    select_single(hwnd, s, i);
    selection_changed(hwnd, before_cur != s->cur);
    return;
  }
  if (extended(hwnd)) {
    if (shift) {
      select_range(hwnd, s, s->anchor, i, true, !ctrl);
    } else if (ctrl) {
      s->items[i].selected = !s->items[i].selected;
      s->anchor = i;
    } else {
      select_range(hwnd, s, i, i, true, true);
      s->anchor = i;
    }
  } else if (toggle_multi) {
    s->items[i].selected = !s->items[i].selected;
  }
  s->caret = i;
  make_visible(hwnd, s, i);
  refresh(hwnd, s);
  selection_changed(hwnd, before != selection_of(s));
}

void key_down(HWND hwnd, WPARAM vk) {
  ListState* s = ls(hwnd);
  if ((st(hwnd) & LBS_WANTKEYBOARDINPUT) && !s->owner) {
    LRESULT r = SendMessage(GetParent(hwnd), WM_VKEYTOITEM, vk, MAKELPARAM(reinterpret_cast<uintptr_t>(hwnd), s->caret));
    if (!IsWindow(hwnd)) return;
    s = ls(hwnd);
    if (r == -2) return;
    if (r >= 0) {
      user_select(hwnd, static_cast<int>(r), false, false, false);
      return;
    }
  }
  int n = count(s);
  if (n == 0) return;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  int from = multi(hwnd) ? s->caret : (s->cur < 0 ? -1 : s->cur);
  int page = visible_count(hwnd, s);
  int to;
  switch (vk) {
    case VK_UP: to = from <= 0 ? 0 : from - 1; break;
    case VK_DOWN: to = from < 0 ? 0 : std::min(n - 1, from + 1); break;
    case VK_PRIOR: to = std::max(0, from - page + 1); break;
    case VK_NEXT: to = std::min(n - 1, std::max(0, from) + page - 1); break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    case VK_SPACE:
      if (multi(hwnd)) {
        std::vector<bool> before = selection_of(s);
        if (extended(hwnd) && !ctrl) {
          select_range(hwnd, s, s->caret, s->caret, true, !shift);
          s->anchor = s->caret;
        } else {
          s->items[s->caret].selected = !s->items[s->caret].selected;
          s->anchor = s->caret;
        }
        refresh(hwnd, s);
        selection_changed(hwnd, before != selection_of(s));
      }
      return;
    default: return;
  }
  if (!multi(hwnd)) {
    user_select(hwnd, to, false, false, false);
  } else if (extended(hwnd) && !ctrl) {
    if (!shift) s->anchor = to;
    user_select(hwnd, to, shift, false, false);
  } else {
    s->caret = to;  // moves the focus only
    make_visible(hwnd, s, to);
    refresh(hwnd, s);
  }
}

void char_typed(HWND hwnd, WPARAM ch) {
  ListState* s = ls(hwnd);
  if ((st(hwnd) & LBS_WANTKEYBOARDINPUT) && !s->owner && !has_strings(hwnd)) {
    LRESULT r = SendMessage(GetParent(hwnd), WM_CHARTOITEM, ch, MAKELPARAM(reinterpret_cast<uintptr_t>(hwnd), s->caret));
    if (!IsWindow(hwnd)) return;
    if (r >= 0) user_select(hwnd, static_cast<int>(r), false, false, false);
    return;
  }
  if (!has_strings(hwnd) || ch < 0x20) return;
  char key[2] = {static_cast<char>(ch), 0};
  int from = multi(hwnd) ? s->caret : s->cur;
  LRESULT i = find(hwnd, s, from, reinterpret_cast<LPARAM>(key), false);
  if (i >= 0) user_select(hwnd, static_cast<int>(i), false, false, false);
}

int item_at(HWND hwnd, ListState* s, POINT p) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  if (p.y < 0) return s->top > 0 ? s->top - 1 : s->top;
  int y = 0;
  for (int i = s->top; i < count(s); ++i) {
    int h = height_of(s, i);
    if (p.y < y + h) return i;
    y += h;
  }
  return -1;
}

}  // namespace

void listbox_set_owner(HWND list, HWND owner, UINT owner_ctl_type) {
  ListState* s = ls(list);
  s->owner = owner;
  s->ctl_type = owner_ctl_type;
}

int listbox_item_at(HWND list, POINT p) { return item_at(list, ls(list), p); }

LRESULT listbox_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_NCCREATE: {
      ls(hwnd);
      auto* cs = reinterpret_cast<const CREATESTRUCT*>(lparam);
      HWND combo = nullptr;
      if (cs && combo_list_params(cs->lpCreateParams, &combo) && IsWindow(combo)) {
        listbox_set_owner(hwnd, combo, ODT_COMBOBOX);  // a combo box's list
      }
      break;
    }
    case WM_CREATE: {
      ListState* s = ls(hwnd);
      s->vscroll = (st(hwnd) & WS_VSCROLL) != 0;
      s->hscroll = (st(hwnd) & WS_HSCROLL) != 0;
      s->item_height = measure_default(hwnd, s);
      if (st(hwnd) & LBS_OWNERDRAWFIXED) {
        int h = measure_item(hwnd, s, 0, 0);
        if (IsWindow(hwnd)) ls(hwnd)->item_height = h;
      }
      return 0;
    }
    case WM_SIZE:
      refresh(hwnd, ls(hwnd));
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT: {
      ListState* s = ls(hwnd);
      s->font = reinterpret_cast<HFONT>(wparam);
      s->font_height = 0;
      if (!(st(hwnd) & LBS_OWNERDRAWFIXED)) s->item_height = measure_default(hwnd, s);
      if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(ls(hwnd)->font);
    case WM_SETREDRAW:
      ls(hwnd)->redraw = wparam != 0;
      if (wparam) refresh(hwnd, ls(hwnd));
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
      ls(hwnd)->focused = true;
      InvalidateRect(hwnd, nullptr, FALSE);
      lb_notify(hwnd, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      ls(hwnd)->focused = false;
      InvalidateRect(hwnd, nullptr, FALSE);
      lb_notify(hwnd, LBN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_LBUTTONDOWN: {
      if (!ls(hwnd)->owner && GetFocus() != hwnd) SetFocus(hwnd);
      if (!IsWindow(hwnd)) return 0;
      ListState* s = ls(hwnd);
      int i = item_at(hwnd, s, MAKEPOINT(lparam));
      if (i < 0) return 0;
      bool shift = (wparam & MK_SHIFT) != 0, ctrl = (wparam & MK_CONTROL) != 0;
      if (extended(hwnd) && !shift) ls(hwnd)->anchor = i;
      user_select(hwnd, i, shift, ctrl, true);
      if (IsWindow(hwnd)) {
        ls(hwnd)->tracking = true;
        SetCapture(hwnd);
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      ListState* s = ls(hwnd);
      if (!s->tracking || (st(hwnd) & LBS_MULTIPLESEL)) return 0;
      int i = item_at(hwnd, s, MAKEPOINT(lparam));
      if (i < 0) return 0;
      if (extended(hwnd)) {
        if (i != s->caret) user_select(hwnd, i, true, false, false);
      } else if (i != s->cur) {
        user_select(hwnd, i, false, false, false);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      ListState* s = ls(hwnd);
      if (s->tracking) {
        s->tracking = false;
        if (GetCapture() == hwnd) ReleaseCapture();
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      ListState* s = ls(hwnd);
      int i = item_at(hwnd, s, MAKEPOINT(lparam));
      if (i < 0) return 0;
      if (!multi(hwnd)) user_select(hwnd, i, false, false, false);
      if (IsWindow(hwnd)) lb_notify(hwnd, LBN_DBLCLK);
      return 0;
    }
    case WM_KEYDOWN:
      key_down(hwnd, wparam);
      return 0;
    case WM_CHAR:
      char_typed(hwnd, wparam);
      return 0;
    case WM_VSCROLL: {
      ListState* s = ls(hwnd);
      int page = visible_count(hwnd, s);
      switch (LOWORD(wparam)) {
        case SB_LINEUP: set_top(hwnd, s, s->top - 1); break;
        case SB_LINEDOWN: set_top(hwnd, s, s->top + 1); break;
        case SB_PAGEUP: set_top(hwnd, s, s->top - page); break;
        case SB_PAGEDOWN: set_top(hwnd, s, s->top + page); break;
        case SB_TOP: set_top(hwnd, s, 0); break;
        case SB_BOTTOM: set_top(hwnd, s, count(s)); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: set_top(hwnd, s, static_cast<int16_t>(LOWORD(lparam))); break;
        default: break;
      }
      return 0;
    }
    case LB_ADDSTRING:
    case LB_ADDFILE:
      return add_item(hwnd, ls(hwnd), lparam);
    case LB_INSERTSTRING: {
      ListState* s = ls(hwnd);
      int index = static_cast<int16_t>(LOWORD(wparam));
      if (index > count(s)) return LB_ERR;
      return insert_at(hwnd, s, index < 0 ? count(s) : index, make_item(hwnd, lparam));
    }
    case LB_DELETESTRING:
      return delete_item(hwnd, ls(hwnd), static_cast<int16_t>(LOWORD(wparam)));
    case LB_RESETCONTENT:
      reset(hwnd, ls(hwnd));
      return 0;
    case LB_GETCOUNT:
      return count(ls(hwnd));
    case LB_GETTEXT: {
      ListState* s = ls(hwnd);
      int i = static_cast<int16_t>(LOWORD(wparam));
      if (!valid(s, i) || !lparam) return LB_ERR;
      if (!has_strings(hwnd)) {
        ULONG_PTR d = s->items[i].data;
        memcpy(reinterpret_cast<void*>(lparam), &d, sizeof d);
        return sizeof d;
      }
      const std::string& t = s->items[i].text;
      memcpy(reinterpret_cast<char*>(lparam), t.c_str(), t.size() + 1);
      return static_cast<LRESULT>(t.size());
    }
    case LB_GETTEXTLEN: {
      ListState* s = ls(hwnd);
      int i = static_cast<int16_t>(LOWORD(wparam));
      if (!valid(s, i)) return LB_ERR;
      return has_strings(hwnd) ? static_cast<LRESULT>(s->items[i].text.size()) : static_cast<LRESULT>(sizeof(ULONG_PTR));
    }
    case LB_GETITEMDATA: {
      ListState* s = ls(hwnd);
      int i = static_cast<int16_t>(LOWORD(wparam));
      return valid(s, i) ? static_cast<LRESULT>(s->items[i].data) : LB_ERR;
    }
    case LB_SETITEMDATA: {
      ListState* s = ls(hwnd);
      int i = static_cast<int16_t>(LOWORD(wparam));
      if (!valid(s, i)) return LB_ERR;
      s->items[i].data = static_cast<ULONG_PTR>(lparam);
      return 0;
    }
    case LB_SETCURSEL: {
      ListState* s = ls(hwnd);
      if (multi(hwnd)) return LB_ERR;
      int i = static_cast<int16_t>(LOWORD(wparam));
      if (i >= count(s)) return LB_ERR;
      select_single(hwnd, s, i);
      return i < 0 ? LB_ERR : i;
    }
    case LB_GETCURSEL: {
      ListState* s = ls(hwnd);
      if (multi(hwnd)) return count(s) ? s->caret : LB_ERR;
      return s->cur >= 0 ? s->cur : LB_ERR;
    }
    case LB_SETSEL: {
      ListState* s = ls(hwnd);
      if (!multi(hwnd)) return LB_ERR;
      int i = static_cast<int16_t>(LOWORD(lparam));
      if (i == -1) {
        for (auto& it : s->items) it.selected = wparam != 0;
      } else {
        if (!valid(s, i)) return LB_ERR;
        s->items[i].selected = wparam != 0;
        s->caret = i;
        s->anchor = i;
      }
      refresh(hwnd, s);
      return 0;
    }
    case LB_GETSEL: {
      ListState* s = ls(hwnd);
      int i = static_cast<int16_t>(LOWORD(wparam));
      if (!valid(s, i)) return LB_ERR;
      return s->items[i].selected ? 1 : 0;
    }
    case LB_SELITEMRANGE: {
      ListState* s = ls(hwnd);
      if (!multi(hwnd)) return LB_ERR;
      int a = LOWORD(lparam), b = HIWORD(lparam);
      if (count(s) == 0) return LB_ERR;
      a = std::clamp(a, 0, count(s) - 1);
      b = std::clamp(b, 0, count(s) - 1);
      select_range(hwnd, s, a, b, wparam != 0, false);
      return 0;
    }
    case LB_GETSELCOUNT: {
      ListState* s = ls(hwnd);
      if (!multi(hwnd)) return LB_ERR;
      return std::count_if(s->items.begin(), s->items.end(), [](const Item& it) { return it.selected; });
    }
    case LB_GETSELITEMS: {
      ListState* s = ls(hwnd);
      if (!multi(hwnd)) return LB_ERR;
      int* out = reinterpret_cast<int*>(lparam);
      int room = static_cast<int>(wparam), n = 0;
      for (int i = 0; i < count(s) && n < room && out; ++i) {
        if (s->items[i].selected) out[n++] = i;
      }
      return n;
    }
    case LB_SELECTSTRING: {
      ListState* s = ls(hwnd);
      LRESULT i = find(hwnd, s, static_cast<int16_t>(LOWORD(wparam)), lparam, false);
      if (i < 0) return LB_ERR;
      if (multi(hwnd)) {
        s->items[i].selected = true;
        s->caret = static_cast<int>(i);
        make_visible(hwnd, s, static_cast<int>(i));
      } else {
        select_single(hwnd, s, static_cast<int>(i));
      }
      return i;
    }
    case LB_FINDSTRING:
      return find(hwnd, ls(hwnd), static_cast<int16_t>(LOWORD(wparam)), lparam, false);
    case LB_FINDSTRINGEXACT:
      return find(hwnd, ls(hwnd), static_cast<int16_t>(LOWORD(wparam)), lparam, true);
    case LB_DIR:
      if (!has_strings(hwnd)) return LB_ERR;
      return add_directory(hwnd, static_cast<UINT>(wparam), reinterpret_cast<const char*>(lparam));
    case LB_GETTOPINDEX:
      return ls(hwnd)->top;
    case LB_SETTOPINDEX: {
      ListState* s = ls(hwnd);
      int i = static_cast<int16_t>(LOWORD(wparam));
      if (!valid(s, i)) return LB_ERR;
      set_top(hwnd, s, i);
      return 0;
    }
    case LB_SETCARETINDEX: {
      ListState* s = ls(hwnd);
      int i = static_cast<int16_t>(LOWORD(wparam));
      if (!valid(s, i)) return LB_ERR;
      if (!multi(hwnd)) select_single(hwnd, s, i);
      s->caret = i;
      make_visible(hwnd, s, i);
      refresh(hwnd, s);
      return 0;
    }
    case LB_GETCARETINDEX:
      return ls(hwnd)->caret;
    case LB_SETANCHORINDEX: {
      ListState* s = ls(hwnd);
      int i = static_cast<int16_t>(LOWORD(wparam));
      if (!valid(s, i)) return LB_ERR;
      s->anchor = i;
      return 0;
    }
    case LB_GETANCHORINDEX:
      return ls(hwnd)->anchor;
    case LB_GETITEMRECT: {
      ListState* s = ls(hwnd);
      int i = static_cast<int16_t>(LOWORD(wparam));
      RECT* r = reinterpret_cast<RECT*>(lparam);
      if (!valid(s, i) || !r) return LB_ERR;
      RECT rc;
      GetClientRect(hwnd, &rc);
      int y = 0;
      if (i >= s->top) {
        for (int k = s->top; k < i; ++k) y += height_of(s, k);
      } else {
        for (int k = i; k < s->top; ++k) y -= height_of(s, k);
      }
      *r = RECT{0, y, rc.right, y + height_of(s, i)};
      return 1;
    }
    case LB_SETITEMHEIGHT: {
      ListState* s = ls(hwnd);
      int h = LOWORD(lparam);
      if (h <= 0 || h > 255) return LB_ERR;
      if (variable(hwnd)) {
        int i = static_cast<int16_t>(LOWORD(wparam));
        if (!valid(s, i)) return LB_ERR;
        s->items[i].height = h;
      } else {
        s->item_height = h;
      }
      refresh(hwnd, s);
      return 0;
    }
    case LB_GETITEMHEIGHT: {
      ListState* s = ls(hwnd);
      if (variable(hwnd)) {
        int i = static_cast<int16_t>(LOWORD(wparam));
        if (!valid(s, i)) return LB_ERR;
        return height_of(s, i);
      }
      return s->item_height;
    }
    case LB_SETTABSTOPS: {
      ListState* s = ls(hwnd);
      if (!(st(hwnd) & LBS_USETABSTOPS)) return FALSE;
      SIZE base = dialog_base_units(GetParent(hwnd));
      s->tabs.clear();
      const int* stops = reinterpret_cast<const int*>(lparam);
      for (WPARAM i = 0; stops && i < wparam && i < 256; ++i) s->tabs.push_back(stops[i] * base.cx / 4);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case LB_GETHORIZONTALEXTENT:
      return ls(hwnd)->hextent;
    case LB_SETHORIZONTALEXTENT:
      ls(hwnd)->hextent = static_cast<int>(wparam);
      refresh(hwnd, ls(hwnd));
      return 0;
    case LB_SETCOLUMNWIDTH:
      ls(hwnd)->column_width = static_cast<int>(wparam);
      return 0;
    case WM_DESTROY: {
      ListState* s = ls(hwnd);
      for (int i = 0; i < count(s); ++i) send_delete(hwnd, s, i);
      s->items.clear();
      break;
    }
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

}  // namespace platform::controls
