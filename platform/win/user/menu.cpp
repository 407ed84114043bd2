// Menus: the menu objects and their API, menu resources, the menu bar in the non-client area of
// top-level windows, pop-up windows, the modal menu loop (TrackPopupMenu, the bar), system
// menus, and the test hooks that drive menu loops.
#include "controls_internal.h"

#include <platform/surface_windows.h>
#include <platform/ui_testing.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::controls {

namespace {

// One menu entry. Its kind follows from the fields: a non-null popup makes it open a submenu (id
// is then 0), and MF_SEPARATOR, MF_OWNERDRAW or MF_BITMAP in flags select the other kinds; with
// none of these bits it is a text item.
struct MenuItem {
  UINT flags = 0;  // MF_* state and kind bits (never MF_BYPOSITION / MF_POPUP handle bits)
  UINT id = 0;
  HMENU popup = nullptr;
  std::string text;
  // Kept as the handle the caller passed. Dropping the item or its menu does not delete the
  // bitmap.
  HBITMAP bitmap = nullptr;
  ULONG_PTR data = 0;  // owner-drawn items
  // Index 0 is the unchecked picture and index 1 the checked one. ModifyMenu carries both over to
  // the replacement item.
  HBITMAP check_bitmaps[2] = {nullptr, nullptr};
  RECT rect{0, 0, 0, 0};  // within its menu (bar: window coordinates; pop-up: client)
  // Set once the owner has answered WM_MEASUREITEM, so later layouts reuse od_width and od_height.
  // fill_item clears it, which makes a modified item ask again.
  bool measured = false;
  UINT od_width = 0, od_height = 0;
};

struct Menu {
  bool popup = false;
  bool system = false;
  std::vector<MenuItem> items;
};

// Handles are plain numbers from 0x0100 to 0xFFFE, not pointers. They fit in 16 bits, which the
// menu messages rely on: WM_MENUSELECT and WM_MENUCHAR pack the handle into the high word of
// lParam.
constexpr uintptr_t kFirstMenu = 0x0100;
constexpr uintptr_t kLastMenu = 0xFFFE;

// Owns all menus by handle value. system_menus holds handles that refer back into menus, so an
// entry there can outlive the menu it names; GetSystemMenu tests for that.
struct MenuTable {
  std::map<uintptr_t, std::unique_ptr<Menu>> menus;
  uintptr_t next = kFirstMenu;
  std::map<HWND, HMENU> system_menus;
};

// Allocated on first use and never deleted, so menu calls made during static destruction at exit
// still find a table.
MenuTable& T() {
  static auto* t = new MenuTable;
  return *t;
}

// Turns a handle into its record, or null for a handle that was never given out or is already
// destroyed. The pointer lasts until that menu is erased, so code that sends a message to the
// owner has to look the handle up again afterwards: the owner may have destroyed the menu.
Menu* M(HMENU h) {
  auto it = T().menus.find(reinterpret_cast<uintptr_t>(h));
  return it == T().menus.end() ? nullptr : it->second.get();
}

// Hands out handles from a counter that keeps advancing, so a freed value is not given out again
// at once. After 0xFFFE the counter goes back to 0x0100, and values in use are skipped. The loop
// makes one full pass over the range and returns null if every handle is taken.
HMENU new_menu(bool popup) {
  MenuTable& t = T();
  for (uintptr_t tries = 0; tries <= kLastMenu - kFirstMenu; ++tries) {
    uintptr_t v = t.next++;
    if (t.next > kLastMenu) t.next = kFirstMenu;
    if (t.menus.count(v)) continue;
    auto m = std::make_unique<Menu>();
    m->popup = popup;
    t.menus[v] = std::move(m);
    return reinterpret_cast<HMENU>(v);
  }
  return nullptr;
}

// Submenu handles are copied out first because erasing the record frees the item list. Erasing
// before recursing also ends the recursion if a submenu leads back to this menu, since the second
// lookup finds nothing.
void destroy_menu(HMENU h) {
  Menu* m = M(h);
  if (!m) return;
  std::vector<HMENU> subs;
  for (auto& it : m->items) {
    if (it.popup) subs.push_back(it.popup);
  }
  T().menus.erase(reinterpret_cast<uintptr_t>(h));
  for (HMENU s : subs) destroy_menu(s);
}

// Finds an item by position or by command (searching pop-ups too).
bool find_item(HMENU menu, UINT where, UINT flags, HMENU* owner_menu, int* pos) {
  Menu* m = M(menu);
  if (!m) return false;
  // A position counts within this one menu; submenus are not entered.
  if (flags & MF_BYPOSITION) {
    if (where >= m->items.size()) return false;
    *owner_menu = menu;
    *pos = static_cast<int>(where);
    return true;
  }
  // Commands of this menu win over equal ids in submenus. Separators are passed over because their
  // id is 0 and would otherwise match a search for command 0.
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    if (!it.popup && !(it.flags & MF_SEPARATOR) && it.id == where) {
      *owner_menu = menu;
      *pos = static_cast<int>(i);
      return true;
    }
  }
  // Submenus are searched depth first in item order. The owner_menu result then names the nested
  // menu, and pos is an index into that menu, so callers must not apply pos to the menu they
  // started from.
  for (size_t i = 0; i < m->items.size(); ++i) {
    if (m->items[i].popup && find_item(m->items[i].popup, where, flags, owner_menu, pos)) return true;
  }
  // A pop-up item can be named by its menu handle as a command.
  for (size_t i = 0; i < m->items.size(); ++i) {
    if (m->items[i].popup && reinterpret_cast<uintptr_t>(m->items[i].popup) == where) {
      *owner_menu = menu;
      *pos = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// Resets the item and fills it from the API arguments. It fails only when MF_POPUP is given with
// an id that is not a live menu; by then the item is partly overwritten, which is why callers fill
// a fresh local item before they touch a menu.
bool fill_item(MenuItem* it, UINT flags, UINT_PTR id, LPCSTR item) {
  // Request bits such as MF_BYPOSITION and MF_POPUP are masked out. Whether an item opens a
  // submenu is told by its popup field alone.
  it->flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_USECHECKBITMAPS | MF_BITMAP | MF_OWNERDRAW |
                       MF_MENUBARBREAK | MF_MENUBREAK | MF_HILITE | MF_HELP | MF_SEPARATOR | MF_SYSMENU);
  it->popup = nullptr;
  it->id = 0;
  it->text.clear();
  it->bitmap = nullptr;
  it->data = 0;
  it->measured = false;
  if (flags & MF_POPUP) {
    if (!M(reinterpret_cast<HMENU>(id))) return false;
    it->popup = reinterpret_cast<HMENU>(id);
    // Attaching a menu turns it into a pop-up, even one made with CreateMenu.
    M(it->popup)->popup = true;
  } else {
    // Command ids are cut to 16 bits: 0x12345 is stored as 0x2345.
    it->id = static_cast<UINT>(static_cast<WORD>(id));
  }
  if (flags & MF_SEPARATOR) {
    it->id = 0;
    return true;
  }
  // The meaning of the item argument depends on the flags: application data for owner-drawn items,
  // a bitmap handle for MF_BITMAP, and otherwise a string that is copied. Owner-draw is tested
  // first and wins if both bits are set.
  if (flags & MF_OWNERDRAW) {
    it->data = reinterpret_cast<ULONG_PTR>(item);
  } else if (flags & MF_BITMAP) {
    it->bitmap = reinterpret_cast<HBITMAP>(const_cast<char*>(item));
  } else if (item && !IS_INTRESOURCE(item)) {
    it->text = item;
  } else if (!item && !(flags & MF_POPUP)) {
    // A NULL string item is a separator, as it always was.
    it->flags |= MF_SEPARATOR;
    it->id = 0;
  }
  return true;
}

// Adds an item to menu, or to a submenu when the position is a command found there. Appending, a
// position of -1 and an unknown command all put it at the end.
bool insert_item(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR item, bool append) {
  Menu* m = M(menu);
  if (!m) return false;
  MenuItem it;
  // The item is completed before any list changes, so an invalid submenu handle leaves the menu as
  // it was.
  if (!fill_item(&it, flags, id, item)) return false;
  size_t at = m->items.size();
  if (!append && position != static_cast<UINT>(-1)) {
    if (flags & MF_BYPOSITION) {
      // Positions beyond the end are clamped: position 9 in a menu of 3 items inserts at index 3.
      at = std::min<size_t>(position, m->items.size());
    } else {
      HMENU owner;
      int pos;
      if (find_item(menu, position, MF_BYCOMMAND, &owner, &pos)) {
        // The new item goes in front of the one found, in whichever menu holds that one.
        m = M(owner);
        at = static_cast<size_t>(pos);
      }
    }
  }
  m->items.insert(m->items.begin() + static_cast<long>(at), std::move(it));
  return true;
}

// ---- resources ----
// Reads one level of a menu resource into menu; false when malformed.
bool parse_level(const uint8_t* p, size_t size, size_t* pos, HMENU menu, int depth) {
  // Limits the recursion, since the nesting depth comes from the data. The top level has depth 0.
  if (depth > 16) return false;
  for (;;) {
    // Each read is checked against size first, so data that stops early makes the parse fail
    // instead of running past the buffer.
    if (*pos + 2 > size) return false;
    WORD flags = static_cast<WORD>(p[*pos] | (p[*pos + 1] << 8));
    *pos += 2;
    WORD id = 0;
    // Entries that open a submenu have no id word; their text follows the flags directly.
    if (!(flags & MF_POPUP)) {
      if (*pos + 2 > size) return false;
      id = static_cast<WORD>(p[*pos] | (p[*pos + 1] << 8));
      *pos += 2;
    }
    std::string text;
    while (*pos < size && p[*pos]) text.push_back(static_cast<char>(p[(*pos)++]));
    // The text must be closed by a zero byte inside the buffer; running into the end means the
    // data is malformed.
    if (*pos >= size) return false;
    ++*pos;
    // MF_END marks the last entry of a level and is not an item state. It has the same value as
    // MF_HILITE in the Windows headers, so leaving it in would store the last item as highlighted.
    UINT item_flags = flags & ~(MF_END | MF_POPUP);
    if (flags & MF_POPUP) {
      HMENU sub = new_menu(true);
      if (!sub) return false;
      if (!parse_level(p, size, pos, sub, depth + 1)) {
        // The submenu is not attached to its parent yet, so nobody else would free it. Submenus
        // attached earlier are freed when the caller destroys the parent.
        destroy_menu(sub);
        return false;
      }
      // The entries of the submenu come right after its own entry in the data, so it is read
      // completely before being attached and pos already stands at the next entry of this level.
      insert_item(menu, 0, item_flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str(), true);
    } else if (id == 0 && text.empty() && !(item_flags & (MF_OWNERDRAW | MF_BITMAP))) {
      insert_item(menu, 0, MF_SEPARATOR, 0, nullptr, true);
    } else {
      insert_item(menu, 0, item_flags, id, text.c_str(), true);
    }
    // The end mark is tested after the entry is added, because it sits on the last entry itself.
    // For an entry with a submenu it ends this level, while the submenu has its own mark.
    if (flags & MF_END) return true;
  }
}

// Builds a menu tree from template bytes. The second word tells how many further header bytes lie
// before the first entry: with 0 the entries start at offset 4. If any part is malformed the
// partly built tree is destroyed and null is returned.
HMENU load_menu_bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (!p || size < 4) return nullptr;
  WORD header = static_cast<WORD>(p[2] | (p[3] << 8));
  size_t pos = 4 + header;
  if (pos > size) return nullptr;
  HMENU menu = new_menu(false);
  if (!menu) return nullptr;
  if (!parse_level(p, size, &pos, menu, 0)) {
    destroy_menu(menu);
    return nullptr;
  }
  return menu;
}

// ---- measuring and drawing ----
HFONT menu_font() { return default_font(); }

// Splits an item's text at the first tab: "&Close\tAlt+F4" gives the label "&Close" and the
// accelerator text "Alt+F4". Without a tab the whole text is the label and accel becomes empty.
std::string visible_label(const std::string& text, std::string* accel) {
  size_t tab = text.find('\t');
  if (accel) *accel = tab == std::string::npos ? std::string() : text.substr(tab + 1);
  return tab == std::string::npos ? text : text.substr(0, tab);
}

SIZE label_size(HDC dc, const std::string& text) {
  RECT r{0, 0, 0, 0};
  // An empty label still gets the font's height, so its size does not collapse to nothing.
  if (text.empty()) return SIZE{0, font_height(dc)};
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_CALCRECT);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Asks the owner for an item's size once and keeps the answer. The height starts as the standard
// menu height, which remains if the owner does not answer; the width then stays 0.
void measure_owner_drawn(HWND owner, MenuItem& it) {
  if (it.measured) return;
  MEASUREITEMSTRUCT mi{};
  mi.CtlType = ODT_MENU;
  mi.CtlID = 0;
  // An item that opens a submenu has no command id, so the submenu's handle stands in for it.
  // draw_item does the same, which lets the owner match the two messages.
  mi.itemID = it.popup ? static_cast<UINT>(reinterpret_cast<uintptr_t>(it.popup)) : it.id;
  mi.itemData = it.data;
  mi.itemHeight = static_cast<UINT>(GetSystemMetrics(SM_CYMENU));
  if (owner && IsWindow(owner)) SendMessage(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mi));
  it.od_width = mi.itemWidth;
  it.od_height = mi.itemHeight;
  it.measured = true;
}

// Lays out a pop-up's items; returns its client size.
SIZE layout_popup(HMENU menu, HWND owner) {
  Menu* m = M(menu);
  SIZE out{0, 0};
  if (!m) return out;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = dc ? SelectObject(dc, menu_font()) : nullptr;
  int fh = dc ? font_height(dc) : 16;
  int check = 14;
  int x = 0, y = 0, col_width = 0, height = 0;
  std::vector<size_t> column;
  // Finishes a column. An item's left and right edges can be set only now, because all items in a
  // column share the width of the widest one. With columns 80 and 60 wide, the second column's
  // items run from x 80 to 140, and the menu becomes 140 wide.
  auto close_column = [&]() {
    for (size_t k : column) {
      m = M(menu);
      if (!m || k >= m->items.size()) continue;
      m->items[k].rect.left = x;
      m->items[k].rect.right = x + col_width;
    }
    x += col_width;
    column.clear();
    col_width = 0;
    y = 0;
  };
  for (size_t i = 0; m && i < m->items.size(); ++i) {
    // An item with a break flag starts a new column. The first item is exempt, since that would
    // only close an empty column.
    if (i > 0 && (m->items[i].flags & (MF_MENUBREAK | MF_MENUBARBREAK))) close_column();
    MenuItem& it = m->items[i];
    int w, h;
    if (it.flags & MF_SEPARATOR) {
      w = 0;
      h = 8;
    } else if (it.flags & MF_OWNERDRAW) {
      measure_owner_drawn(owner, it);
      // The owner has just run its WM_MEASUREITEM handler and may have destroyed the menu, so the
      // old pointer is not used further.
      m = M(menu);
      if (!m) break;
      MenuItem& again = m->items[i];
      w = static_cast<int>(again.od_width) + check + (again.popup ? 12 : 0);
      h = static_cast<int>(again.od_height);
    } else if (it.flags & MF_BITMAP) {
      BITMAP bm{};
      if (it.bitmap) GetObject(it.bitmap, sizeof bm, &bm);
      w = bm.bmWidth + check;
      h = std::max(static_cast<int>(bm.bmHeight), fh);
    } else {
      std::string accel;
      std::string label = visible_label(it.text, &accel);
      SIZE a = dc ? label_size(dc, label) : SIZE{0, fh};
      SIZE b = dc && !accel.empty() ? label_size(dc, accel) : SIZE{0, 0};
      // Adds up the check column, the label, a gap of 24 with the accelerator text, a right margin
      // of 12 and 12 more for a submenu arrow. A label of 50 with an accelerator of 30 gives 14 +
      // 50 + 54 + 12 = 130, or 142 with an arrow.
      w = check + a.cx + (b.cx ? 24 + b.cx : 0) + 12 + (it.popup ? 12 : 0);
      h = fh + 4;
    }
    m = M(menu);
    if (!m) break;
    MenuItem& cur = m->items[i];
    cur.rect.top = y;
    cur.rect.bottom = y + h;
    y += h;
    // The menu is as tall as its tallest column; y starts again at 0 for each column.
    height = std::max(height, y);
    col_width = std::max(col_width, w);
    column.push_back(i);
  }
  // The last column has no break after it, so it is closed here. Without this its items would keep
  // their old left and right edges and x would lack its width.
  close_column();
  if (dc) {
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
  }
  // A menu without items still gets a small area, so that its window does not have zero size.
  out.cx = std::max(x, 20);
  out.cy = std::max(height, 4);
  return out;
}

// Lays out a menu bar within width; returns its height.
int layout_bar(HMENU menu, HWND owner, int width) {
  Menu* m = M(menu);
  if (!m) return 0;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = dc ? SelectObject(dc, menu_font()) : nullptr;
  int row_h = GetSystemMetrics(SM_CYMENU);
  int x = 0, y = 0, line_h = row_h;
  for (size_t i = 0; m && i < m->items.size(); ++i) {
    MenuItem& it = m->items[i];
    int w, h = row_h;
    if (it.flags & MF_OWNERDRAW) {
      measure_owner_drawn(owner, it);
      m = M(menu);
      if (!m) break;
      w = static_cast<int>(m->items[i].od_width);
      h = std::max<int>(row_h, static_cast<int>(m->items[i].od_height));
    } else if (it.flags & MF_SEPARATOR) {
      w = 8;
    } else {
      SIZE s = dc ? label_size(dc, visible_label(it.text, nullptr)) : SIZE{40, 16};
      w = s.cx + 16;
    }
    MenuItem& cur = m->items[i];
    // Starts a new row when the item does not fit or carries a break flag. In a bar 200 wide, an
    // item of 60 at x 150 would end at 210 and so moves to the next row. The x > 0 test keeps an
    // item wider than the whole bar on the current row instead of leaving an empty row above it.
    if ((x > 0 && x + w > width) || (i > 0 && (cur.flags & (MF_MENUBREAK | MF_MENUBARBREAK)))) {
      x = 0;
      y += line_h;
      line_h = row_h;
    }
    // A row is as tall as its tallest item, and the next row begins below that.
    line_h = std::max(line_h, h);
    // Rectangles are relative to the bar's top left corner. Users add the origin from bar_geometry
    // to get window coordinates.
    cur.rect = RECT{x, y, x + w, y + h};
    x += w;
  }
  // An item marked MF_HELP and those after it on its row sit at the right end of the bar.
  for (size_t i = 0; m && i < m->items.size(); ++i) {
    if (!(m->items[i].flags & MF_HELP)) continue;
    size_t last = i;
    while (last + 1 < m->items.size() && m->items[last + 1].rect.top == m->items[i].rect.top) ++last;
    // The whole group moves right by the space left on its row: if the bar is 300 wide and the
    // last item ends at 220, the shift is 80. Only the first item marked MF_HELP is treated this
    // way.
    int shift = width - m->items[last].rect.right;
    if (shift > 0) {
      for (size_t k = i; k <= last; ++k) OffsetRect(&m->items[k].rect, shift, 0);
    }
    break;
  }
  if (dc) {
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
  }
  // The extra pixel is the dividing line that paint_bar draws under the bar. A bar without items
  // keeps the height of one row, while a menu that no longer exists takes no space.
  return m && !m->items.empty() ? y + line_h + 1 : (m ? row_h + 1 : 0);
}

UINT item_state(const MenuItem& it, bool selected) {
  UINT s = 0;
  if (selected) s |= ODS_SELECTED;
  if (it.flags & MF_GRAYED) s |= ODS_GRAYED;
  if (it.flags & MF_DISABLED) s |= ODS_DISABLED;
  if (it.flags & MF_CHECKED) s |= ODS_CHECKED;
  return s;
}

// Draws one item into r. Owner-drawn items are left entirely to the owner through WM_DRAWITEM,
// background included. The selected argument decides the highlight, and bar switches off the parts
// that belong to pop-ups: the separator line, check mark, accelerator text and submenu arrow.
void draw_item(HDC dc, HWND owner, HMENU menu, const MenuItem& it, RECT r, bool selected, bool bar, UINT action) {
  if (it.flags & MF_OWNERDRAW) {
    DRAWITEMSTRUCT di{};
    di.CtlType = ODT_MENU;
    di.CtlID = 0;
    di.itemID = it.popup ? static_cast<UINT>(reinterpret_cast<uintptr_t>(it.popup)) : it.id;
    di.itemAction = action;
    di.itemState = item_state(it, selected);
    // For menu items this field carries the menu handle, not a window.
    di.hwndItem = reinterpret_cast<HWND>(menu);
    di.hDC = dc;
    di.rcItem = r;
    di.itemData = it.data;
    if (owner && IsWindow(owner)) SendMessage(owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&di));
    return;
  }
  FillRect(dc, &r, sys_brush(selected ? COLOR_HIGHLIGHT : COLOR_MENU));
  if (it.flags & MF_SEPARATOR) {
    if (!bar) {
      RECT line{r.left + 2, (r.top + r.bottom) / 2, r.right - 2, (r.top + r.bottom) / 2 + 1};
      FillRect(dc, &line, sys_brush(COLOR_GRAYTEXT));
    }
    return;
  }
  bool grayed = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(grayed ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
  if (it.flags & MF_BITMAP) {
    if (it.bitmap) {
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ ob = SelectObject(mem, it.bitmap);
      BITMAP bm{};
      GetObject(it.bitmap, sizeof bm, &bm);
      // In a pop-up the picture starts 14 pixels in, past the check column that layout_popup
      // reserved.
      BitBlt(dc, r.left + (bar ? 4 : 14), r.top, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
      SelectObject(mem, ob);
      DeleteDC(mem);
    }
    return;
  }
  std::string accel;
  std::string label = visible_label(it.text, &accel);
  if (bar) {
    DrawText(dc, label.c_str(), static_cast<int>(label.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  if (it.flags & MF_CHECKED) {
    // The tick is drawn with lines inside the 14-pixel check column, in the pen that contrasts
    // with the highlight or the plain background.
    HGDIOBJ op = SelectObject(dc, GetStockObject(selected ? WHITE_PEN : BLACK_PEN));
    int cy = (r.top + r.bottom) / 2;
    MoveToEx(dc, r.left + 3, cy, nullptr);
    LineTo(dc, r.left + 6, cy + 3);
    LineTo(dc, r.left + 11, cy - 3);
    SelectObject(dc, op);
  }
  // The text area leaves out the check column on the left and the 12 pixels kept for the submenu
  // arrow on the right. Label and accelerator share it, one aligned left and the other right.
  RECT tr{r.left + 14, r.top, r.right - 12, r.bottom};
  DrawText(dc, label.c_str(), static_cast<int>(label.size()), &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  if (!accel.empty()) DrawText(dc, accel.c_str(), static_cast<int>(accel.size()), &tr, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  if (it.popup) {
    HGDIOBJ op = SelectObject(dc, GetStockObject(selected ? WHITE_PEN : BLACK_PEN));
    int cx = r.right - 8, cy = (r.top + r.bottom) / 2;
    // Four vertical lines form a triangle pointing right. LineTo leaves out its end point, so the
    // lines are 7, 5, 3 and 1 pixels tall.
    for (int i = 0; i < 4; ++i) {
      MoveToEx(dc, cx + i - 2, cy - 3 + i, nullptr);
      LineTo(dc, cx + i - 2, cy + 4 - i);
    }
    SelectObject(dc, op);
  }
}

// ---- the menu bar ----
struct BarGeometry {
  RECT rect;  // window coordinates
  HMENU menu;
};

// Works out where the bar lies within the window; false when the window is a child, has a parent
// or has no live menu. Each call lays the bar out again, which refreshes the item rectangles that
// hit testing and painting read next. It may also send WM_MEASUREITEM to the window for items not
// yet measured.
bool bar_geometry(HWND hwnd, BarGeometry* g) {
  WindowInfo w;
  if (!get_window_info(hwnd, &w) || w.parent || (w.style & WS_CHILD) || !M(w.menu)) return false;
  // The scroll bar styles are removed first, so that the bar's width is taken from the frame
  // alone.
  RECT in = wm::frame_insets(w.style & ~(WS_VSCROLL | WS_HSCROLL), w.ex_style, false);
  int width = (w.window_rect.right - w.window_rect.left) - in.left - in.right;
  int h = layout_bar(w.menu, hwnd, std::max(width, 1));
  g->rect = RECT{in.left, in.top, in.left + width, in.top + h};
  g->menu = w.menu;
  return true;
}

// The loop state the bar painting needs (which bar item is highlighted).
HWND g_bar_window = nullptr;
// Position of the highlighted item, or -1. It applies only to the window in g_bar_window, so other
// windows' bars are painted without a highlight.
int g_bar_selected = -1;

void paint_bar(HWND hwnd) {
  BarGeometry g;
  if (!bar_geometry(hwnd, &g)) return;
  HDC dc = GetWindowDC(hwnd);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, menu_font());
  RECT bar = g.rect;
  // The bottom pixel row of the bar is left for the dividing line drawn next.
  bar.bottom -= 1;
  FillRect(dc, &bar, sys_brush(COLOR_MENU));
  RECT line{g.rect.left, g.rect.bottom - 1, g.rect.right, g.rect.bottom};
  FillRect(dc, &line, sys_brush(COLOR_WINDOWFRAME));
  Menu* m = M(g.menu);
  for (size_t i = 0; m && i < m->items.size(); ++i) {
    // Drawing can send WM_DRAWITEM, and the handler may change or destroy the menu. The item is
    // therefore copied first, and the menu is looked up again after each one.
    MenuItem it = m->items[i];
    RECT r = it.rect;
    OffsetRect(&r, g.rect.left, g.rect.top);
    bool selected = g_bar_window == hwnd && g_bar_selected == static_cast<int>(i);
    draw_item(dc, hwnd, g.menu, it, r, selected, true, ODA_DRAWENTIRE);
    m = M(g.menu);
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
}

bool run_bar_loop(HWND hwnd, int open_position, char mnemonic, bool keyboard);

// True while Alt is the last key pressed. Any other key press clears it, so letting go of Alt
// activates the menu bar only if nothing was typed in between.
bool alt_alone = false;

// Default handling of the messages that concern the menu bar. Returning true means the message is
// done and *result is its answer; returning false leaves it to the rest of the default processing,
// which is also the path for windows without a bar.
bool menu_hook(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (msg) {
    case WM_NCCREATE: {
      // A class menu for a top-level window created without one.
      auto* cs = reinterpret_cast<const CREATESTRUCT*>(lparam);
      WindowInfo w;
      if (cs && !(cs->style & WS_CHILD) && get_window_info(hwnd, &w) && !w.menu) {
        WNDCLASS wc{};
        if (GetClassInfo(cs->hInstance, cs->lpszClass, &wc) && wc.lpszMenuName) {
          // The window stores its menu in the slot that a child window uses for its id. on_change
          // destroys the menu in that slot when the window goes away.
          if (HMENU m = LoadMenu(w.instance, wc.lpszMenuName)) SetWindowLongPtr(hwnd, GWL_ID, reinterpret_cast<LONG_PTR>(m));
        }
      }
      return false;
    }
    case WM_NCCALCSIZE: {
      BarGeometry g;
      if (!bar_geometry(hwnd, &g)) return false;
      // wparam tells which structure lparam points to; in both cases r is the proposed window
      // rectangle, to be reduced to the client area.
      RECT* r = wparam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0] : reinterpret_cast<RECT*>(lparam);
      if (!r) return false;
      WindowInfo w;
      get_window_info(hwnd, &w);
      if (w.style & WS_MINIMIZE) return false;
      RECT in = wm::frame_insets(w.style, w.ex_style, false);
      int width = (r->right - r->left) - in.left - in.right;
      // The bar is laid out for the proposed width, not the present one, because a narrower window
      // can need more rows and so a taller bar.
      int bar = layout_bar(g.menu, hwnd, std::max(width, 1));
      r->left += in.left;
      r->top += in.top + bar;
      // Keeps the rectangle from turning inside out when the window is smaller than its frame and
      // bar.
      r->right = std::max(r->left, r->right - in.right);
      r->bottom = std::max(r->top, r->bottom - in.bottom);
      *result = 0;
      return true;
    }
    case WM_NCPAINT: {
      BarGeometry g;
      if (!bar_geometry(hwnd, &g)) return false;
      // The frame goes first and the bar is painted over it.
      paint::paint_frame(hwnd);
      paint_bar(hwnd);
      *result = 0;
      return true;
    }
    case WM_NCHITTEST: {
      BarGeometry g;
      if (!bar_geometry(hwnd, &g)) return false;
      RECT wr;
      GetWindowRect(hwnd, &wr);
      POINT p = MAKEPOINT(lparam);
      RECT bar = g.rect;
      OffsetRect(&bar, wr.left, wr.top);
      if (!PtInRect(&bar, p)) return false;
      *result = HTMENU;
      return true;
    }
    case WM_NCLBUTTONDOWN:
      if (wparam != HTMENU) return false;
      {
        BarGeometry g;
        if (!bar_geometry(hwnd, &g)) return false;
        RECT wr;
        GetWindowRect(hwnd, &wr);
        POINT p = MAKEPOINT(lparam);
        // Converts the screen point to the bar's own origin, which is what the item rectangles
        // use.
        p.x -= wr.left + g.rect.left;
        p.y -= wr.top + g.rect.top;
        Menu* m = M(g.menu);
        int pos = -1;
        for (size_t i = 0; m && i < m->items.size(); ++i) {
          if (PtInRect(&m->items[i].rect, p)) pos = static_cast<int>(i);
        }
        // This runs the whole modal loop and returns after the menu has closed.
        if (pos >= 0) run_bar_loop(hwnd, pos, 0, false);
      }
      *result = 0;
      return true;
    case WM_SYSKEYDOWN:
      alt_alone = wparam == VK_MENU;
      if (wparam == VK_F10) {
        HWND top = wm::top_level_of(hwnd);
        SendMessage(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
        *result = 0;
        return true;
      }
      return false;
    case WM_SYSKEYUP:
      if (wparam == VK_MENU && alt_alone) {
        alt_alone = false;
        HWND top = wm::top_level_of(hwnd);
        SendMessage(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
        *result = 0;
        return true;
      }
      return false;
    case WM_KEYDOWN:
      alt_alone = false;
      return false;
    case WM_SYSCHAR:
      alt_alone = false;
      // Bit 29 of lparam says that Alt is held. Tab, Space and Escape are left to the default
      // processing; other characters are passed on as a menu mnemonic.
      if ((lparam & (1L << 29)) && wparam != VK_TAB && wparam != ' ' && wparam != 0x1B) {
        HWND top = wm::top_level_of(hwnd);
        SendMessage(top, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wparam));
        *result = 0;
        return true;
      }
      return false;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are not part of it and are masked off before
      // comparing.
      if ((wparam & 0xFFF0) == SC_KEYMENU) {
        BarGeometry g;
        if (!bar_geometry(hwnd, &g)) {
          // The beep is for a typed mnemonic that has no bar to go to; plain Alt or F10 stays
          // silent.
          if (lparam) MessageBeep(0);
          *result = 0;
          return true;
        }
        run_bar_loop(hwnd, -1, static_cast<char>(lparam), true);
        *result = 0;
        return true;
      }
      return false;
    default:
      return false;
  }
}

void on_change(HWND hwnd, WindowChange change, const RECT&) {
  if (change == WindowChange::kShown) {
    // The bar is painted as the window comes up (owner-drawn items get WM_DRAWITEM now).
    BarGeometry g;
    if (bar_geometry(hwnd, &g)) paint_bar(hwnd);
  } else if (change == WindowChange::kDestroying) {
    // A window takes its system menu and its menu bar with it. A menu that was detached with
    // SetMenu beforehand is not in the slot and so survives.
    MenuTable& t = T();
    auto it = t.system_menus.find(hwnd);
    if (it != t.system_menus.end()) {
      destroy_menu(it->second);
      t.system_menus.erase(it);
    }
    WindowInfo w;
    if (get_window_info(hwnd, &w) && !w.parent && M(w.menu)) {
      // The slot is cleared before the menu is destroyed, so the window does not name a dead
      // handle in the meantime.
      SetWindowLongPtr(hwnd, GWL_ID, 0);
      destroy_menu(w.menu);
    }
  }
}

// ---- the menu loop ----
struct Level {
  HMENU menu;
  HWND window;  // the pop-up window (nullptr for the bar)
  int selected = -1;
  RECT rect{0, 0, 0, 0};  // screen
  bool bar = false;
};

// State of one modal menu session. Handlers end it by setting done, not by unwinding. chosen
// counts only when chose is set, because 0 can be a real command id.
struct Loop {
  HWND owner = nullptr;
  HWND bar_window = nullptr;
  std::vector<Level> levels;
  bool done = false;
  UINT chosen = 0;
  bool chose = false;
  bool system = false;
  UINT flags = 0;
  bool handler_ran = false;
};

Loop* g_loop = nullptr;  // the running loop of the desktop (menus are modal for the task)

const char* kPopupClass = "#32768";

bool is_system(HMENU menu) {
  Menu* m = M(menu);
  return m && m->system;
}

// Tells the owner which item is highlighted, so it can show help text, for instance. A position
// outside the menu reports that nothing is selected. An item that opens a submenu is identified by
// the submenu's handle instead of an id.
void send_select(Loop& L, HMENU menu, int pos) {
  Menu* m = M(menu);
  if (!m || !IsWindow(L.owner)) return;
  if (pos < 0 || pos >= static_cast<int>(m->items.size())) {
    SendMessage(L.owner, WM_MENUSELECT, 0, MAKELPARAM(0, reinterpret_cast<uintptr_t>(menu)));
    return;
  }
  const MenuItem& it = m->items[pos];
  UINT flags = (it.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR)) | MF_HILITE;
  if (it.popup) flags |= MF_POPUP;
  if (is_system(menu)) flags |= MF_SYSMENU;
  WPARAM w = it.popup ? reinterpret_cast<WPARAM>(it.popup) : it.id;
  SendMessage(L.owner, WM_MENUSELECT, w, MAKELPARAM(flags, reinterpret_cast<uintptr_t>(menu)));
}

// Makes a selection visible at once. The bar is painted directly after its globals are set; a
// pop-up is repainted through its window, whose paint code finds the selection in the running
// loop.
void redraw_level(Loop& L, size_t li) {
  if (li >= L.levels.size()) return;
  Level& lv = L.levels[li];
  if (lv.bar) {
    g_bar_window = L.bar_window;
    g_bar_selected = lv.selected;
    paint_bar(L.bar_window);
  } else if (lv.window) {
    InvalidateRect(lv.window, nullptr, TRUE);
    UpdateWindow(lv.window);
  }
}

// Moves the highlight of one level and reports it. Selecting the same position again does nothing,
// so mouse moves within an item do not send repeated WM_MENUSELECT messages.
void select_item(Loop& L, size_t li, int pos) {
  if (li >= L.levels.size()) return;
  if (L.levels[li].selected == pos) return;
  L.levels[li].selected = pos;
  redraw_level(L, li);
  // Redrawing can call into the owner, so the level is checked again before it is used.
  if (li < L.levels.size()) send_select(L, L.levels[li].menu, pos);
}

// Closes level li and everything opened from it, deepest first. Each level leaves the list before
// its window is destroyed, so code that runs during DestroyWindow already sees the shorter chain.
void close_from(Loop& L, size_t li) {
  while (L.levels.size() > li) {
    Level lv = L.levels.back();
    L.levels.pop_back();
    if (lv.window && IsWindow(lv.window)) DestroyWindow(lv.window);
  }
}

bool selectable(const MenuItem& it) { return !(it.flags & MF_SEPARATOR); }
// Grayed items can be highlighted, since selectable excludes only separators, but they can be
// neither opened nor chosen.
bool enabled(const MenuItem& it) { return !(it.flags & (MF_GRAYED | MF_DISABLED)); }

// Finds the next selectable item in direction dir, wrapping round. With 4 items, going down from 3
// gives 0 and going up from 0 gives 3. A negative from starts at the first or last item. The
// result is -1 when there is nothing but separators.
int step(HMENU menu, int from, int dir) {
  Menu* m = M(menu);
  if (!m || m->items.empty()) return -1;
  int n = static_cast<int>(m->items.size());
  int i = from;
  for (int k = 0; k < n; ++k) {
    i = from < 0 && k == 0 ? (dir > 0 ? 0 : n - 1) : ((i + dir) % n + n) % n;
    if (selectable(m->items[i])) return i;
  }
  return -1;
}

LRESULT popup_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Opens the pop-up of item pos of level li (the item must open one).
bool open_popup(Loop& L, size_t li, int pos, bool select_first) {
  if (li >= L.levels.size()) return false;
  Menu* m = M(L.levels[li].menu);
  if (!m || pos < 0 || pos >= static_cast<int>(m->items.size())) return false;
  // Copied because the WM_INITMENUPOPUP handler below may rebuild the item list.
  MenuItem it = m->items[pos];
  if (!it.popup || !enabled(it)) return false;
  close_from(L, li + 1);
  HMENU sub = it.popup;
  // Sent before the layout so that the owner can fill in or gray the submenu's items and the
  // window gets the right size. The owner may also destroy the submenu or end the loop, hence the
  // test that follows.
  SendMessage(L.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), MAKELPARAM(pos, is_system(sub) ? 1 : 0));
  if (!M(sub) || L.done) return false;
  SIZE size = layout_popup(sub, L.owner);
  RECT parent_item = it.rect;
  POINT at;
  Level& parent = L.levels[li];
  if (parent.bar) {
    RECT wr;
    GetWindowRect(L.bar_window, &wr);
    BarGeometry g;
    bar_geometry(L.bar_window, &g);
    at = POINT{wr.left + g.rect.left + parent_item.left, wr.top + g.rect.top + parent_item.bottom};
  } else {
    // A nested pop-up opens at the right edge of its parent item, level with its top. The 1 skips
    // the parent window's border.
    at = POINT{parent.rect.left + 1 + parent_item.right, parent.rect.top + 1 + parent_item.top};
  }
  int w = size.cx + 2, h = size.cy + 2;
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // At the right screen edge a pop-up of the bar slides left until it fits, while a nested one
  // flips to the other side of its parent. With the parent at x 900 and a width of 150, it opens
  // at 750.
  if (at.x + w > sw) at.x = parent.bar ? sw - w : std::max(0, static_cast<int>(parent.rect.left - w));
  if (at.y + h > sh) at.y = std::max(0, sh - h);
  HWND win = CreateWindowEx(WS_EX_TOPMOST, kPopupClass, "", WS_POPUP | WS_BORDER, at.x, at.y, w, h, L.owner, nullptr,
                            nullptr, nullptr);
  if (!win) return false;
  // popup_proc reads the menu handle from here, so it must be stored before the window first
  // paints.
  SetWindowLongPtr(win, 0, reinterpret_cast<LONG_PTR>(sub));
  Level lv;
  lv.menu = sub;
  lv.window = win;
  lv.rect = RECT{at.x, at.y, at.x + w, at.y + h};
  // The level is added before the window is shown, because painting looks up its highlighted item
  // in this list.
  L.levels.push_back(lv);
  // Shown without activation, so the owner stays the active window.
  ShowWindow(win, SW_SHOWNA);
  UpdateWindow(win);
  if (select_first) select_item(L, L.levels.size() - 1, step(sub, -1, 1));
  return true;
}

// Records the command and ends the loop. Nothing is sent yet; deliver_command does that after the
// menus have closed. Separators, disabled items and items with a submenu are ignored and the menu
// stays open.
void choose(Loop& L, HMENU menu, int pos) {
  Menu* m = M(menu);
  if (!m || pos < 0 || pos >= static_cast<int>(m->items.size())) return;
  const MenuItem& it = m->items[pos];
  if (it.popup || !selectable(it) || !enabled(it)) return;
  L.chosen = it.id;
  L.chose = true;
  L.system = is_system(menu);
  L.done = true;
}

// Which level and item lie under a screen point; false when none.
bool hit(Loop& L, POINT p, size_t* li, int* pos) {
  // The deepest level is tested first, because a submenu can overlap its parent. A point on a
  // border or a gap still counts as a hit, with position -1, so pressing there does not close the
  // menu.
  for (size_t k = L.levels.size(); k-- > 0;) {
    Level& lv = L.levels[k];
    RECT r = lv.rect;
    if (lv.bar) {
      RECT wr;
      GetWindowRect(L.bar_window, &wr);
      BarGeometry g;
      if (!bar_geometry(L.bar_window, &g)) continue;
      r = g.rect;
      OffsetRect(&r, wr.left, wr.top);
    }
    if (!PtInRect(&r, p)) continue;
    *li = k;
    *pos = -1;
    Menu* m = M(lv.menu);
    // Moves the point to the menu's own origin; pop-ups have a one-pixel border before their items
    // and the bar has none.
    POINT q{p.x - r.left - (lv.bar ? 0 : 1), p.y - r.top - (lv.bar ? 0 : 1)};
    for (size_t i = 0; m && i < m->items.size(); ++i) {
      if (PtInRect(&m->items[i].rect, q)) *pos = static_cast<int>(i);
    }
    return true;
  }
  return false;
}

// Handles a typed character in the deepest open menu. One match is selected and carried out.
// Several matches only move the highlight to the next one, and no match is put to the owner with
// WM_MENUCHAR.
void mnemonic(Loop& L, char ch) {
  if (L.levels.empty()) return;
  size_t li = L.levels.size() - 1;
  // On the bar with a pop-up open but nothing in it selected, keys go to the pop-up.
  Level& lv = L.levels[li];
  Menu* m = M(lv.menu);
  if (!m) return;
  char up = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  std::vector<int> hits;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    if ((it.flags & (MF_OWNERDRAW | MF_BITMAP | MF_SEPARATOR))) continue;
    if (mnemonic_of(visible_label(it.text, nullptr)) == up) hits.push_back(static_cast<int>(i));
  }
  int pos = -1;
  bool execute = false;
  if (hits.size() == 1) {
    pos = hits[0];
    execute = true;
  } else if (hits.size() > 1) {
    pos = hits[0];
    // Repeated presses cycle through the matches: with matches at 1, 4 and 6, the highlight goes
    // from 4 to 6 and from 6 back to 1.
    for (int h : hits) {
      if (h > lv.selected) {
        pos = h;
        break;
      }
    }
  } else {
    UINT kind = is_system(lv.menu) ? MF_SYSMENU : MF_POPUP;
    LRESULT r = SendMessage(L.owner, WM_MENUCHAR, static_cast<WPARAM>(static_cast<unsigned char>(ch)),
                            MAKELPARAM(kind, reinterpret_cast<uintptr_t>(lv.menu)));
    if (L.done || li >= L.levels.size()) return;
    // The high word of the reply is the action and the low word an item position. Any other action
    // means the key is not wanted and gives a beep.
    switch (HIWORD(r)) {
      case MNC_CLOSE: L.done = true; return;
      case MNC_EXECUTE: pos = LOWORD(r); execute = true; break;
      case MNC_SELECT: pos = LOWORD(r); break;
      default: MessageBeep(0); return;
    }
    // The position comes from the owner, whose handler may also have changed the menu, so it is
    // checked against the present item count.
    m = M(L.levels[li].menu);
    if (!m || pos >= static_cast<int>(m->items.size())) return;
  }
  select_item(L, li, pos);
  if (!execute || L.done) return;
  m = M(L.levels[li].menu);
  if (!m || pos < 0 || pos >= static_cast<int>(m->items.size())) return;
  if (m->items[pos].popup) open_popup(L, li, pos, true);
  else choose(L, L.levels[li].menu, pos);
}

void key(Loop& L, WPARAM vk) {
  if (L.levels.empty()) return;
  size_t li = L.levels.size() - 1;
  Level& lv = L.levels[li];
  bool has_bar = L.levels[0].bar;
  // Moves to a neighbouring bar item. If a pop-up was open, that of the new item opens in its
  // place; otherwise only the highlight moves.
  auto bar_move = [&](int dir) {
    int pos = step(L.levels[0].menu, L.levels[0].selected, dir);
    bool was_open = L.levels.size() > 1;
    close_from(L, 1);
    select_item(L, 0, pos);
    if (was_open) open_popup(L, 0, pos, true);
  };
  switch (vk) {
    case VK_ESCAPE:
      // Escape goes back one level at a time and ends the loop at the last one.
      if (L.levels.size() == 1) {
        L.done = true;
      } else {
        close_from(L, li);
        if (has_bar && L.levels.size() == 1) redraw_level(L, 0);
        if (!has_bar && L.levels.empty()) L.done = true;
      }
      break;
    case VK_UP:
    case VK_DOWN:
      if (lv.bar) {
        if (open_popup(L, 0, lv.selected, true)) break;
      } else {
        select_item(L, li, step(lv.menu, lv.selected, vk == VK_DOWN ? 1 : -1));
      }
      break;
    case VK_LEFT:
      // Left moves along the bar, closes a nested pop-up, or from a pop-up directly under the bar
      // moves to the neighbouring bar item.
      if (lv.bar) bar_move(-1);
      else if (li >= 1 && !L.levels[li - 1].bar) close_from(L, li);
      else if (has_bar) bar_move(-1);
      break;
    case VK_RIGHT: {
      if (lv.bar) {
        bar_move(1);
        break;
      }
      Menu* m = M(lv.menu);
      // Right opens the submenu of the highlighted item if it has one and otherwise moves along
      // the bar, if there is a bar.
      if (m && lv.selected >= 0 && m->items[lv.selected].popup) {
        open_popup(L, li, lv.selected, true);
      } else if (has_bar) {
        bar_move(1);
      }
      break;
    }
    case VK_RETURN: {
      Menu* m = M(lv.menu);
      if (!m || lv.selected < 0) {
        // Return with nothing highlighted closes a pop-up menu but is ignored on the bar.
        if (!lv.bar) L.done = true;
        break;
      }
      if (m->items[lv.selected].popup) open_popup(L, li, lv.selected, true);
      else choose(L, lv.menu, lv.selected);
      break;
    }
    case VK_MENU:
    case VK_F10:
      L.done = true;
      break;
    default:
      break;
  }
}

void mouse(Loop& L, UINT msg, POINT p) {
  size_t li = 0;
  int pos = -1;
  bool inside = hit(L, p, &li, &pos);
  bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK;
  bool up = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP;
  // The right button works in a pop-up menu only if TPM_RIGHTBUTTON was given, but pressing it
  // outside still closes the menu.
  if ((msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP) && !(L.flags & TPM_RIGHTBUTTON) && !L.levels[0].bar) {
    if (!inside && down) L.done = true;
    return;
  }
  if (!inside) {
    // Pressing a button outside closes the menu. Releases and moves outside are ignored, so the
    // pointer can leave the menu with the button held.
    if (down) L.done = true;
    return;
  }
  Level& lv = L.levels[li];
  if (msg == WM_MOUSEMOVE) {
    if (pos < 0) return;
    if (lv.bar) {
      // The bar follows the pointer only while one of its pop-ups is open.
      if (pos != lv.selected && L.levels.size() > 1) {
        close_from(L, 1);
        select_item(L, 0, pos);
        open_popup(L, 0, pos, false);
      }
      return;
    }
    // Moving to another item closes the submenus opened from this level; the new item's own
    // submenu opens at once below.
    if (li + 1 < L.levels.size() && pos != lv.selected) close_from(L, li + 1);
    if (pos != L.levels[li].selected) {
      select_item(L, li, pos);
      Menu* m = M(L.levels[li].menu);
      if (m && m->items[pos].popup) open_popup(L, li, pos, false);
    }
    return;
  }
  if (pos < 0) return;
  Menu* m = M(lv.menu);
  if (!m) return;
  if (lv.bar) {
    if (down) {
      if (L.levels.size() > 1 && lv.selected == pos) {
        L.done = true;  // a second click on the open item closes the menu
        return;
      }
      close_from(L, 1);
      select_item(L, 0, pos);
      if (!open_popup(L, 0, pos, false) && up) choose(L, L.levels[0].menu, pos);
    } else if (up && !m->items[pos].popup) {
      choose(L, lv.menu, pos);
    }
    return;
  }
  // Pressing highlights an item and opens its submenu, and releasing chooses a command. Pressing
  // on one item, dragging and releasing on another therefore chooses the second.
  if (down) {
    select_item(L, li, pos);
    if (m->items[pos].popup) open_popup(L, li, pos, false);
  } else if (up) {
    if (!m->items[pos].popup) choose(L, lv.menu, pos);
  }
}

void loop_message(Loop& L, MSG& msg) {
  // Message filters see each message first and can swallow it.
  if (call_msg_filter(&msg, MSGF_MENU)) return;
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (msg.wParam == VK_UP || msg.wParam == VK_DOWN || msg.wParam == VK_LEFT || msg.wParam == VK_RIGHT ||
          msg.wParam == VK_ESCAPE || msg.wParam == VK_RETURN || msg.wParam == VK_F10) {
        key(L, msg.wParam);
      } else if (msg.wParam != VK_MENU && msg.wParam != VK_SHIFT && msg.wParam != VK_CONTROL) {
        // Other keys are translated into character messages, which come back through this function
        // and reach mnemonic.
        TranslateMessage(&msg);
      }
      return;
    case WM_SYSKEYUP:
      if (msg.wParam == VK_MENU) key(L, VK_MENU);
      return;
    case WM_KEYUP:
      return;
    case WM_CHAR:
    case WM_SYSCHAR:
      // Control characters are dropped; Return and Escape have already been handled as key
      // presses.
      if (msg.wParam >= 0x20) mnemonic(L, static_cast<char>(msg.wParam));
      return;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
      mouse(L, msg.message, msg.pt);
      return;
    case WM_NCMOUSEMOVE:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP: {
      // The non-client mouse messages are numbered in the same order as the client ones, so a
      // fixed offset converts them: WM_NCLBUTTONDOWN (0xA1) becomes WM_LBUTTONDOWN (0x201). msg.pt
      // is in screen coordinates either way.
      UINT client = msg.message - WM_NCMOUSEMOVE + WM_MOUSEMOVE;
      mouse(L, client, msg.pt);
      return;
    }
    default:
      // Everything else is dispatched as usual, so windows go on painting while the menu is open.
      DispatchMessage(&msg);
      return;
  }
}

// Handles the messages already waiting, without blocking, and returns how many it took. The limit
// of 4096 makes it return even if handlers keep posting new messages.
int loop_pump(void* context) {
  Loop& L = *static_cast<Loop*>(context);
  int n = 0;
  MSG msg;
  while (!L.done && n < 4096 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ++n;
    if (msg.message == WM_QUIT) {
      // The quit message is posted again, because this loop has removed it and the program's main
      // loop still needs it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      L.done = true;
      break;
    }
    loop_message(L, msg);
    if (!IsWindow(L.owner)) L.done = true;
  }
  return n;
}

// Guards the list of test handlers.
std::mutex g_hmu;
std::vector<platform::testing::MenuHandler>& menu_handlers() {
  static auto* v = new std::vector<platform::testing::MenuHandler>;
  return *v;
}

// Runs the loop until it is done; returns the chosen id (0 when cancelled).
UINT run_loop(Loop& L) {
  Loop* outer = g_loop;
  g_loop = &L;
  // The owner holds the capture for the whole loop (pop-ups come and go under the pointer).
  SetCapture(L.owner);
  push_modal_pump(loop_pump, &L);
  // Input already queued is handled first. If that finishes the menu, no test handler is used up.
  loop_pump(&L);
  if (!L.done) {
    platform::testing::MenuHandler fn;
    {
      std::lock_guard<std::mutex> g(g_hmu);
      if (!menu_handlers().empty()) {
        // The handler is taken off the list under the lock but called after it is released, since
        // it may itself call on_menu, which takes the same mutex. Each loop uses up at most one
        // handler.
        fn = std::move(menu_handlers().front());
        menu_handlers().erase(menu_handlers().begin());
      }
    }
    if (fn) fn(L.levels.size() > 1 ? L.levels[1].menu : (L.levels.empty() ? nullptr : L.levels[0].menu));
  }
  while (!L.done) {
    MSG msg;
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE) && IsWindow(L.owner)) {
      // Tells the owner that the menu is about to wait for input. The handler may finish the menu,
      // so done is tested before blocking in GetMessage.
      SendMessage(L.owner, WM_ENTERIDLE, MSGF_MENU, 0);
      if (L.done) break;
    }
    BOOL got = GetMessage(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      // A return value of 0 means WM_QUIT, which is passed on to the outer message loop.
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    loop_message(L, msg);
    if (!IsWindow(L.owner)) break;
  }
  pop_modal_pump();
  // Closes the pop-up windows. A bar at level 0 has no window and is kept, so that it can be
  // repainted without its highlight next.
  close_from(L, L.levels.empty() ? 0 : (L.levels[0].bar ? 1 : 0));
  if (!L.levels.empty() && L.levels[0].bar) {
    L.levels[0].selected = -1;
    g_bar_selected = -1;
    if (IsWindow(L.bar_window)) paint_bar(L.bar_window);
    g_bar_window = nullptr;
    L.levels.clear();
  }
  if (GetCapture()) ReleaseCapture();
  // Restored before the closing messages go out, so the owner can open another menu while handling
  // them.
  g_loop = outer;
  if (IsWindow(L.owner)) {
    // Flags of 0xFFFF with a null menu tell the owner that the menu has closed.
    SendMessage(L.owner, WM_MENUSELECT, 0, MAKELPARAM(0xFFFF, 0));
    if (IsWindow(L.owner)) SendMessage(L.owner, WM_EXITMENULOOP, 0, 0);
  }
  return L.chose ? L.chosen : 0;
}

void deliver_command(Loop& L, UINT id) {
  if (!L.chose || !IsWindow(L.owner) || (L.flags & (TPM_RETURNCMD | TPM_NONOTIFY))) return;
  // Posted, not sent, so the command runs after the menu code has returned. Items of a system menu
  // arrive as WM_SYSCOMMAND.
  PostMessage(L.owner, L.system ? WM_SYSCOMMAND : WM_COMMAND, id, 0);
}

// Runs the menu loop for a window's bar. It starts with the pop-up at open_position, with a typed
// mnemonic, or with the first item highlighted when keyboard is set. It returns false if a menu
// loop is already running or the window has no bar.
bool run_bar_loop(HWND hwnd, int open_position, char mn, bool keyboard) {
  if (g_loop) return false;
  BarGeometry g;
  HWND top = wm::top_level_of(hwnd);
  if (!bar_geometry(top, &g)) return false;
  Loop L;
  L.owner = top;
  L.bar_window = top;
  SendMessage(top, WM_ENTERMENULOOP, 0, 0);
  SendMessage(top, WM_INITMENU, reinterpret_cast<WPARAM>(g.menu), 0);
  // The owner may replace or destroy its menu, or even the window, while handling the two messages
  // above.
  if (!M(g.menu) || !IsWindow(top)) return false;
  Level bar;
  bar.menu = g.menu;
  bar.bar = true;
  g_bar_window = top;
  L.levels.push_back(bar);
  if (open_position >= 0) {
    select_item(L, 0, open_position);
    open_popup(L, 0, open_position, false);
  } else if (mn) {
    mnemonic(L, mn);
    // A mnemonic that selects nothing ends the menu at once; run_loop still does the cleanup and
    // sends the closing messages.
    if (L.levels.size() == 1 && !L.done && L.levels[0].selected < 0) L.done = true;
  } else if (keyboard) {
    select_item(L, 0, step(g.menu, -1, 1));
  }
  UINT id = run_loop(L);
  deliver_command(L, id);
  return true;
}

// Window procedure of pop-ups. It only paints and avoids activation; mouse and keyboard input is
// handled by the menu loop before it would be dispatched here.
LRESULT popup_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      HMENU menu = reinterpret_cast<HMENU>(GetWindowLongPtr(hwnd, 0));
      Menu* m = M(menu);
      if (dc && m) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, sys_brush(COLOR_MENU));
        HGDIOBJ old = SelectObject(dc, menu_font());
        int selected = -1;
        HWND owner = GetWindow(hwnd, GW_OWNER);
        if (g_loop) {
          // The highlighted item is kept in the running loop, not in the window, so it is found by
          // matching the window handle.
          for (auto& lv : g_loop->levels) {
            if (lv.window == hwnd) selected = lv.selected;
          }
          owner = g_loop->owner;
        }
        for (size_t i = 0; m && i < m->items.size(); ++i) {
          MenuItem it = m->items[i];
          draw_item(dc, owner, menu, it, it.rect, static_cast<int>(i) == selected, false, ODA_DRAWENTIRE);
          m = M(menu);
        }
        SelectObject(dc, old);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // Reports the background as erased. WM_PAINT fills the whole client area itself, so erasing
      // first would only flicker.
      return 1;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

// Installs the hook, the observer and the pop-up class once; later calls do nothing.
void register_menu_hooks() {
  static bool done = false;
  if (done) return;
  done = true;
  wm::add_def_window_proc_hook_first(menu_hook);
  add_window_observer(on_change);
  WNDCLASS wc{};
  wc.style = CS_GLOBALCLASS | CS_SAVEBITS;
  wc.lpfnWndProc = popup_proc;
  // Room for the menu handle that open_popup and TrackPopupMenu store at offset 0.
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.lpszClassName = kPopupClass;
  RegisterClass(&wc);
}

int menu_bar_height(HWND hwnd, int width) {
  if (!hwnd) return GetSystemMetrics(SM_CYMENU) + 1;
  BarGeometry g;
  if (!bar_geometry(hwnd, &g)) return 0;
  (void)width;
  return g.rect.bottom - g.rect.top;
}

// ---- exports used by accelerators ----
bool menu_item_enabled(HMENU menu, UINT id, HMENU* popup_of_item, bool* found) {
  HMENU owner;
  int pos;
  *found = find_item(menu, id, MF_BYCOMMAND, &owner, &pos);
  if (!*found) return true;
  if (popup_of_item) *popup_of_item = owner;
  return enabled(M(owner)->items[pos]);
}

bool is_system_menu_id(HWND hwnd, UINT id) {
  auto it = T().system_menus.find(hwnd);
  HMENU sys = it != T().system_menus.end() ? it->second : nullptr;
  HMENU owner;
  int pos;
  if (sys && find_item(sys, id, MF_BYCOMMAND, &owner, &pos)) return true;
  // Without a match in a system menu, the number itself decides: ids in the system command range
  // with a zero low digit are accepted, so 0xF060 (SC_CLOSE) passes and 0xF061 does not.
  return id >= SC_SIZE && id <= SC_HOTKEY && (id & 0xF) == 0;
}

}  // namespace platform::controls

using namespace platform;
using namespace platform::controls;

QV_CAPI HMENU CreateMenu(void) { return new_menu(false); }
QV_CAPI HMENU CreatePopupMenu(void) { return new_menu(true); }
QV_CAPI BOOL IsMenu(HMENU menu) { return M(menu) ? TRUE : FALSE; }

QV_CAPI BOOL DestroyMenu(HMENU menu) {
  if (!M(menu)) return FALSE;
  destroy_menu(menu);
  return TRUE;
}

QV_CAPI HMENU LoadMenuIndirect(const void* tmpl) {
  // The layout ends itself; the reader stops at the last item.
  return load_menu_bytes(tmpl, 0x10000);
}

// Loads a menu resource into a new menu that belongs to the caller. The parser copies all text, so
// the resource can be released before returning. A missing or malformed resource gives null.
QV_CAPI HMENU LoadMenu(HINSTANCE instance, LPCSTR name) {
  HRSRC r = FindResource(instance, name, RT_MENU);
  if (!r) return nullptr;
  HGLOBAL h = LoadResource(instance, r);
  const void* p = h ? LockResource(h) : nullptr;
  HMENU menu = p ? load_menu_bytes(p, SizeofResource(instance, r)) : nullptr;
  if (h) {
    UnlockResource(h);
    FreeResource(h);
  }
  return menu;
}

QV_CAPI BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, LPCSTR item) {
  return insert_item(menu, 0, flags, id, item, true) ? TRUE : FALSE;
}

QV_CAPI BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR item) {
  return insert_item(menu, position, flags, id, item, false) ? TRUE : FALSE;
}

// Replaces an item in place. The new item is completed first, so a failure leaves the old one
// untouched. A submenu that is no longer used is destroyed, but kept if the new item names the
// same one.
QV_CAPI BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR item) {
  HMENU owner;
  int pos;
  if (!find_item(menu, position, flags, &owner, &pos)) return FALSE;
  MenuItem it;
  if (!fill_item(&it, flags, id, item)) return FALSE;
  Menu* m = M(owner);
  HMENU old_popup = m->items[pos].popup;
  it.check_bitmaps[0] = m->items[pos].check_bitmaps[0];
  it.check_bitmaps[1] = m->items[pos].check_bitmaps[1];
  m->items[pos] = std::move(it);
  if (old_popup && old_popup != m->items[pos].popup) destroy_menu(old_popup);
  return TRUE;
}

// Destroys the item's submenu as well. RemoveMenu is the call for keeping it.
QV_CAPI BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  HMENU owner;
  int pos;
  if (!find_item(menu, position, flags, &owner, &pos)) return FALSE;
  Menu* m = M(owner);
  HMENU popup = m->items[pos].popup;
  m->items.erase(m->items.begin() + pos);
  if (popup) destroy_menu(popup);
  return TRUE;
}

// Takes the item out but leaves its submenu alive, so the caller then has to attach it elsewhere
// or destroy it.
QV_CAPI BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  HMENU owner;
  int pos;
  if (!find_item(menu, position, flags, &owner, &pos)) return FALSE;
  Menu* m = M(owner);
  m->items.erase(m->items.begin() + pos);
  return TRUE;
}

QV_CAPI BOOL ChangeMenu(HMENU menu, UINT position, LPCSTR item, UINT id, UINT flags) {
  // The action bits are removed before the flags are passed on, leaving the item flags and the
  // position mode. With no action bit set, the call is an insertion.
  UINT base = flags & ~(MF_APPEND | MF_CHANGE | MF_DELETE | MF_REMOVE);
  if (flags & MF_APPEND) return AppendMenu(menu, base, id, item);
  if (flags & MF_DELETE) return DeleteMenu(menu, position, base);
  if (flags & MF_REMOVE) return RemoveMenu(menu, position, base);
  if (flags & MF_CHANGE) return ModifyMenu(menu, position, base, id, item);
  return InsertMenu(menu, position, base, id, item);
}

// Returns the previous check state, or -1 if there is no such item. The check argument holds both
// the new state and the way id is read.
QV_CAPI DWORD CheckMenuItem(HMENU menu, UINT id, UINT check) {
  HMENU owner;
  int pos;
  if (!find_item(menu, id, check, &owner, &pos)) return static_cast<DWORD>(-1);
  MenuItem& it = M(owner)->items[pos];
  DWORD old = it.flags & MF_CHECKED;
  it.flags = (it.flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

QV_CAPI BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable) {
  HMENU owner;
  int pos;
  if (!find_item(menu, id, enable, &owner, &pos)) return -1;
  MenuItem& it = M(owner)->items[pos];
  UINT old = it.flags & (MF_GRAYED | MF_DISABLED);
  // Both bits are replaced together, so passing neither of them enables the item. The previous
  // bits are returned, or -1 for an unknown item.
  it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(old);
}

QV_CAPI BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT id, UINT hilite) {
  HMENU owner;
  int pos;
  if (!IsWindow(hwnd) || !find_item(menu, id, hilite, &owner, &pos)) return FALSE;
  MenuItem& it = M(owner)->items[pos];
  it.flags = (it.flags & ~MF_HILITE) | (hilite & MF_HILITE);
  return TRUE;
}

QV_CAPI BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked) {
  HMENU owner;
  int pos;
  if (!find_item(menu, position, flags, &owner, &pos)) return FALSE;
  MenuItem& it = M(owner)->items[pos];
  it.check_bitmaps[0] = unchecked;
  it.check_bitmaps[1] = checked;
  if (unchecked || checked) it.flags |= MF_USECHECKBITMAPS;
  else it.flags &= ~MF_USECHECKBITMAPS;
  return TRUE;
}

QV_CAPI DWORD GetMenuCheckMarkDimensions(void) { return static_cast<DWORD>(MAKELONG(13, 13)); }

QV_CAPI int GetMenuItemCount(HMENU menu) {
  Menu* m = M(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

// Returns -1 both for a bad position and for an item that opens a submenu; a separator gives 0.
QV_CAPI UINT GetMenuItemID(HMENU menu, int position) {
  Menu* m = M(menu);
  if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return static_cast<UINT>(-1);
  const MenuItem& it = m->items[position];
  if (it.popup) return static_cast<UINT>(-1);
  return it.id;
}

QV_CAPI int GetMenuString(HMENU menu, UINT id, LPSTR buffer, int max_count, UINT flags) {
  HMENU owner;
  int pos;
  if (!find_item(menu, id, flags, &owner, &pos)) {
    if (buffer && max_count > 0) buffer[0] = '\0';
    return 0;
  }
  const MenuItem& it = M(owner)->items[pos];
  if (it.flags & (MF_OWNERDRAW | MF_BITMAP | MF_SEPARATOR)) {
    if (buffer && max_count > 0) buffer[0] = '\0';
    return 0;
  }
  // Without a buffer the call returns the text's length, so a caller can size one. The text
  // includes any accelerator part after the tab.
  if (!buffer || max_count <= 0) return static_cast<int>(it.text.size());
  return copy_out(it.text, buffer, max_count);
}

QV_CAPI UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
  HMENU owner;
  int pos;
  if (!find_item(menu, id, flags, &owner, &pos)) return static_cast<UINT>(-1);
  const MenuItem& it = M(owner)->items[pos];
  UINT state = it.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_BITMAP | MF_OWNERDRAW | MF_MENUBARBREAK |
                           MF_MENUBREAK | MF_HILITE | MF_SEPARATOR | MF_HELP | MF_USECHECKBITMAPS);
  if (it.popup) {
    Menu* sub = M(it.popup);
    // For an item with a submenu the low byte holds the state and the next byte the submenu's item
    // count, limited to 255. A plain entry with 5 items gives 0x0510. State bits above the low
    // byte are dropped to make room for the count.
    state = (state & 0xFF) | MF_POPUP | (static_cast<UINT>(sub ? std::min<size_t>(sub->items.size(), 255) : 0) << 8);
  }
  return state;
}

QV_CAPI HMENU GetSubMenu(HMENU menu, int position) {
  Menu* m = M(menu);
  if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return nullptr;
  return m->items[position].popup;
}

QV_CAPI HMENU GetMenu(HWND hwnd) {
  WindowInfo w;
  if (!get_window_info(hwnd, &w) || (w.style & WS_CHILD)) return nullptr;
  return w.menu;
}

// Attaches a menu, or detaches the present one when menu is null. The previous menu is not
// destroyed and stays with the caller. The frame change makes the window recompute its client
// area, since the bar may have appeared, gone or changed height.
QV_CAPI BOOL SetMenu(HWND hwnd, HMENU menu) {
  WindowInfo w;
  if (!get_window_info(hwnd, &w) || (w.style & WS_CHILD)) return FALSE;
  if (menu && !M(menu)) return FALSE;
  SetWindowLongPtr(hwnd, GWL_ID, reinterpret_cast<LONG_PTR>(menu));
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

QV_CAPI void DrawMenuBar(HWND hwnd) {
  WindowInfo w;
  if (!get_window_info(hwnd, &w) || (w.style & WS_CHILD)) return;
  // The bar's height may have changed with its items.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (w.showing) paint_bar(hwnd);
}

// Returns the window's system menu, creating it on first use so that the application can alter its
// own copy. With revert set the copy is destroyed and null is returned; the next plain call builds
// a standard one again.
QV_CAPI HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  if (!IsWindow(hwnd)) return nullptr;
  MenuTable& t = T();
  auto it = t.system_menus.find(hwnd);
  if (revert) {
    if (it != t.system_menus.end()) {
      destroy_menu(it->second);
      t.system_menus.erase(it);
    }
    return nullptr;
  }
  // The handle is checked as well, since the application may have destroyed the menu itself; a new
  // one then replaces it.
  if (it != t.system_menus.end() && M(it->second)) return it->second;
  HMENU m = new_menu(true);
  if (!m) return nullptr;
  // This mark makes chosen items arrive as WM_SYSCOMMAND.
  M(m)->system = true;
  AppendMenu(m, MF_STRING, SC_RESTORE, "&Restore");
  AppendMenu(m, MF_STRING, SC_MOVE, "&Move");
  AppendMenu(m, MF_STRING, SC_SIZE, "&Size");
  AppendMenu(m, MF_STRING, SC_MINIMIZE, "Mi&nimize");
  AppendMenu(m, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
  AppendMenu(m, MF_SEPARATOR, 0, nullptr);
  AppendMenu(m, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
  AppendMenu(m, MF_SEPARATOR, 0, nullptr);
  AppendMenu(m, MF_STRING, SC_TASKLIST, "S&witch To...\tCtrl+Esc");
  t.system_menus[hwnd] = m;
  return m;
}

// Shows a pop-up menu and runs its loop until it closes. It fails if another menu loop is running.
// The owner gets the chance to adjust the menu before it is measured, and after each round the
// menu and the owner are checked again.
QV_CAPI BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  Menu* m = M(menu);
  if (!m || !IsWindow(owner) || g_loop) return FALSE;
  Loop L;
  L.owner = owner;
  L.flags = flags;
  SendMessage(owner, WM_ENTERMENULOOP, 1, 0);
  SendMessage(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  if (!M(menu) || !IsWindow(owner)) return FALSE;
  SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, is_system(menu) ? 1 : 0));
  if (!M(menu) || !IsWindow(owner)) return FALSE;
  SIZE size = layout_popup(menu, owner);
  int w = size.cx + 2, h = size.cy + 2;
  // x is the centre or right edge when such alignment is asked for: with x 500 and a width of 120
  // the window starts at 440 or 380.
  if (flags & TPM_CENTERALIGN) x -= w / 2;
  else if (flags & TPM_RIGHTALIGN) x -= w;
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // Keeps the whole menu on the screen. The inner maximum covers a menu larger than the screen,
  // for which the upper limit would be negative.
  x = std::clamp(x, 0, std::max(0, sw - w));
  y = std::clamp(y, 0, std::max(0, sh - h));
  HWND win = CreateWindowEx(WS_EX_TOPMOST, kPopupClass, "", WS_POPUP | WS_BORDER, x, y, w, h, owner, nullptr, nullptr, nullptr);
  if (!win) return FALSE;
  SetWindowLongPtr(win, 0, reinterpret_cast<LONG_PTR>(menu));
  Level lv;
  lv.menu = menu;
  lv.window = win;
  lv.rect = RECT{x, y, x + w, y + h};
  L.levels.push_back(lv);
  ShowWindow(win, SW_SHOWNA);
  UpdateWindow(win);
  UINT id = run_loop(L);
  deliver_command(L, id);
  // Here the result is the command itself, and 0 means that nothing was chosen.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(id);
  return TRUE;
}

// ---- test hooks ----
namespace platform::testing {

// Queues a handler for a coming menu loop. Handlers are used in the order they were added, one per
// loop that has to wait for input.
void on_menu(MenuHandler handler) {
  std::lock_guard<std::mutex> g(g_hmu);
  menu_handlers().push_back(std::move(handler));
}

void clear_menu_handlers() {
  std::lock_guard<std::mutex> g(g_hmu);
  menu_handlers().clear();
}

bool menu_loop_running() { return g_loop != nullptr; }

// Lists the open levels from the outermost to the deepest, with screen rectangles. The bar's place
// is computed here because its level does not store one.
std::vector<OpenPopup> open_menus() {
  std::vector<OpenPopup> out;
  if (!g_loop) return out;
  for (auto& lv : g_loop->levels) {
    RECT r = lv.rect;
    if (lv.bar) {
      BarGeometry g;
      RECT wr;
      GetWindowRect(g_loop->bar_window, &wr);
      if (bar_geometry(g_loop->bar_window, &g)) {
        r = g.rect;
        OffsetRect(&r, wr.left, wr.top);
      }
    }
    out.push_back(OpenPopup{lv.menu, lv.selected, r});
  }
  return out;
}

// Gives the screen rectangle of an item, provided the menu is on display: either open in the
// running loop or attached as a window's bar. Otherwise it returns false.
bool menu_item_rect(HMENU menu, int position, RECT* out) {
  Menu* m = M(menu);
  if (!m || position < 0 || position >= static_cast<int>(m->items.size()) || !out) return false;
  for (auto& p : open_menus()) {
    if (p.menu != menu) continue;
    RECT r = m->items[position].rect;
    bool bar = g_loop && !g_loop->levels.empty() && g_loop->levels[0].bar && g_loop->levels[0].menu == menu;
    // Item rectangles of a pop-up start inside its one-pixel border; those of the bar start at its
    // corner.
    OffsetRect(&r, p.rect.left + (bar ? 0 : 1), p.rect.top + (bar ? 0 : 1));
    *out = r;
    return true;
  }
  // A window's bar outside a loop.
  bool found = false;
  for_each_child_window(nullptr, [&](HWND h) {
    BarGeometry g;
    if (bar_geometry(h, &g) && g.menu == menu) {
      RECT wr;
      GetWindowRect(h, &wr);
      // The bar_geometry call just above has laid the bar out again, so this rectangle is current.
      RECT r = M(menu)->items[position].rect;
      OffsetRect(&r, wr.left + g.rect.left, wr.top + g.rect.top);
      *out = r;
      found = true;
      // Returning false stops the search at the first window that uses this menu.
      return false;
    }
    return true;
  });
  return found;
}

// Clicks the middle of the item through screen coordinates, so the click takes the same path as
// real input. It returns false if the item is not on display.
bool ui_click_menu_item(HWND hwnd, HMENU menu, int position) {
  (void)hwnd;
  RECT r;
  if (!menu_item_rect(menu, position, &r)) return false;
  ui_click_screen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return true;
}

// Opens the bar as a click on it would, and returns after the menu has closed. A test that wants
// to act on the open menu queues a handler with on_menu first.
bool open_menu_bar(HWND hwnd, int position) { return run_bar_loop(hwnd, position, 0, false); }

}  // namespace platform::testing
