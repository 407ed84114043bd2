// TABDLGCTRL: copying a page's template controls into the owner dialog, laying the tabs out in
// rows, switching pages (asking the owner first when the user switches), painting the page
// frame and the trapezoid tabs, and the control's window messages.
#include <qvcontrols/bartist.h>
#include <qvcontrols/tabdlgctrl.h>

#include <platform/ascii.h>

#include <cstring>
#include <new>

#include "library_data.h"

// Implements a tabbed control whose pages are ordinary child windows of the owner dialog, not of
// the control itself. Each page holds only a caption, two rectangles and a list of control ids,
// and showing or hiding a page means looking those ids up in the owner. Adding or deleting a page
// runs the layout again, which places the tabs and grows the control's window upward from a fixed
// page area. Painting and mouse hits walk the pages in the same front-to-back order, so the tab
// drawn in front is also the one clicked. The class set-up must run before a control is
// constructed, because the constructor copies a shared font handle.
HFONT TABDLGCTRL::HDEPRESSEDFONT = nullptr;
HFONT TABDLGCTRL::HACTIVEFONT = nullptr;

namespace {

constexpr WORD kNoId = 0xFFFF;  // -1 in a 16-bit id

// A control id as the 16-bit value it was in a template, sign-extended.
int id_of(::HWND hwnd) { return static_cast<short>(static_cast<WORD>(GetDlgCtrlID(hwnd))); }

// The cast through short gives one id a single stored form: 0xFFFE and -2 become the same list
// entry, so a search finds either spelling.
intptr_t stored(int id) { return static_cast<intptr_t>(static_cast<short>(id)); }
int id_at(void* p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

HFONT make_tab_font(int weight) {
  ::HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  LOGFONT lf{};
  // A negative height asks for the character height rather than the cell height. At 96 dpi this is
  // -8 * 96 / 72 = -10, the fraction dropped.
  lf.lfHeight = -8 * dpi / 72;
  lf.lfWeight = weight;
  lf.lfPitchAndFamily = 0x22;
  std::strcpy(lf.lfFaceName, "MS Sans Serif");
  return CreateFontIndirect(&lf);
}

void polyline(::HDC dc, std::initializer_list<POINT> points) {
  Polyline(dc, points.begin(), static_cast<int>(points.size()));
}

bool class_is(::HWND hwnd, const char* name) {
  // Stays empty if the name can't be read, so the comparison then fails instead of reading
  // garbage.
  char cls[81] = "";
  GetClassName(hwnd, cls, sizeof cls);
  return platform::ascii::iequals(cls, name);
}

}  // namespace

// Returning 0 leaves every message to the default dialog handling; the template dialogs exist only
// to be copied.
BOOL CALLBACK DLGPROCNULL(::HWND, UINT, WPARAM, LPARAM) { return 0; }

TABPAGE::TABPAGE() : tab{0, 0, 0, 0}, caption_rect{0, 0, 0, 0}, ids(10), caption(nullptr) {}

TABPAGE::~TABPAGE() { delete[] caption; }

// Records an id in the page's order list without touching a window. An id already listed is
// refused with 0, except -1, which may occur many times. An after_id of -2, or one not in the
// list, puts the new id at the end.
int TABPAGE::ADDCTRL(int id, int after_id) {
  if (static_cast<short>(id) != -1 && ids.FIND(reinterpret_cast<void*>(stored(id)))) return 0;
  QV_POSITION after = nullptr;
  if (static_cast<short>(after_id) != -2) after = ids.FIND(reinterpret_cast<void*>(stored(after_id)));
  if (after) {
    ids.INSERTAFTER(after, reinterpret_cast<void*>(stored(id)));
  } else {
    ids.ADDTAIL(reinterpret_cast<void*>(stored(id)));
  }
  return 1;
}

BOOL TABDLGCTRL::CLINIT() {
  if (!qvcontrols_register_class(VClass::TabCtrl)) return 0;
  // Fonts are made only when missing, so a repeated call keeps the handles that existing controls
  // have already copied.
  if (!HDEPRESSEDFONT) HDEPRESSEDFONT = make_tab_font(FW_NORMAL);
  if (!HACTIVEFONT) HACTIVEFONT = make_tab_font(FW_BOLD);
  return HDEPRESSEDFONT && HACTIVEFONT;
}

void TABDLGCTRL::CLFREE() {
  qvcontrols_unregister_class(VClass::TabCtrl);
  if (HDEPRESSEDFONT) DeleteObject(HDEPRESSEDFONT);
  if (HACTIVEFONT) DeleteObject(HACTIVEFONT);
  // Cleared so that a later CLINIT makes new fonts instead of keeping deleted handles.
  HDEPRESSEDFONT = nullptr;
  HACTIVEFONT = nullptr;
}

TABDLGCTRL::TABDLGCTRL()
    : active(-1),
      tab_width(0),
      tab_height(0),
      strip_height(0),
      count(0),
      rows(0),
      generated(0),
      owner(nullptr),
      embossed(0),
      strip_rect{0, 0, 0, 0},
      control_rect{0, 0, 0, 0},
      base_rect{0, 0, 0, 0},
      caption_font(HACTIVEFONT),
      pages{} {
  // Converts a default tab of 42 by 12 dialog units to pixels: with base units of 8 by 16 it is 42
  // * 8 / 4 = 84 wide and 12 * 16 / 8 = 24 high.
  DWORD units = GetDialogBaseUnits();
  tab_width = static_cast<short>(42 * LOWORD(units) / 4);
  tab_height = static_cast<short>(12 * HIWORD(units) / 8);
}

TABDLGCTRL::~TABDLGCTRL() {
  *alive_ = false;
  // Frees the page records only; the copied controls are children of the owner and are not
  // destroyed here.
  for (int i = 0; i < count; ++i) delete pages[i];
  // Zeroed before DESTROY so that messages arriving while the window goes down find no pages,
  // rather than the records just deleted.
  count = 0;
  DESTROY();
}

// Puts the control exactly over the placeholder, whose screen rectangle is first turned into the
// owner's client coordinates. WM_CREATE runs inside the CREATEEX call, so the owner and the page
// rectangle are already set when this returns.
BOOL TABDLGCTRL::CREATE(DWORD style, ::HWND owner_dialog, int placeholder_id, int id) {
  ::HWND placeholder = owner_dialog ? GetDlgItem(owner_dialog, placeholder_id) : nullptr;
  if (!placeholder) return 0;
  RECT r{};
  GetWindowRect(placeholder, &r);
  POINT tl{r.left, r.top}, br{r.right, r.bottom};
  ScreenToClient(owner_dialog, &tl);
  ScreenToClient(owner_dialog, &br);
  g_tabdlg_creating = this;
  BOOL made = CREATEEX(WS_EX_TRANSPARENT, qvcontrols_class_name(VClass::TabCtrl), "",
                       style | WS_CHILD | WS_VISIBLE | WS_TABSTOP, tl.x, tl.y, br.x - tl.x,
                       br.y - tl.y, owner_dialog,
                       reinterpret_cast<HMENU>(static_cast<UINT_PTR>(static_cast<WORD>(id))),
                       qvcontrols_instance());
  g_tabdlg_creating = nullptr;
  if (!made) return 0;
  // Places the control right behind the placeholder in the z-order, which is also the dialog's tab
  // order.
  SetWindowPos(hwnd_, placeholder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return 1;
}

// Builds a temporary dialog from the template, lets the other overload copy its controls, then
// destroys it whether or not the copy worked. The result is the new page's index or a negative
// code.
int TABDLGCTRL::ADDTAB(HINSTANCE instance, const char* template_name) {
  // A failure is -1, never the 0 of a first page.
  if (!instance || !template_name) return -1;
  ::HWND dialog = CreateDialog(instance, template_name, nullptr, &DLGPROCNULL);
  if (!dialog) return -1;
  int result = ADDTAB(dialog);
  DestroyWindow(dialog);
  return result;
}

// The page joins the array only after all its controls were copied, so a failure leaves the
// indexes and the count as they were.
int TABDLGCTRL::ADDTAB(::HWND template_dialog) {
  if (count >= TABDLG_MAXPAGES || !ISWINDOW()) return -1;
  TABPAGE* page = new (std::nothrow) TABPAGE;
  if (!page) return -1;
  int copied = CREATETABCONTROLS(page, template_dialog);
  if (copied != 0) {
    delete page;
    return copied;
  }
  int index = count;
  pages[count++] = page;
  LAYOUT();
  // The first page is shown without asking the owner. Later pages stay hidden, since their
  // controls are created invisible.
  if (active < 0) SETACTIVETAB(0, FALSE);
  return index;
}

// Copies each child of the template into the owner and lists its id in the page. The template must
// contain a placeholder with this control's own id, which marks where the page area lies. Returns
// 0 on success, -1 for a bad window, failed allocation or failed creation, -2 without a
// placeholder, and -3 when an id is already used in the owner.
int TABDLGCTRL::CREATETABCONTROLS(TABPAGE* page, ::HWND templ) {
  if (!templ || !IsWindow(templ)) return -1;
  int own_id = GetDlgCtrlID(hwnd_);
  ::HWND placeholder = GetDlgItem(templ, own_id);
  if (!placeholder) return -2;
  // All ids are checked before the first copy is made, so a clash is reported with nothing
  // created. Controls with id -1 are exempt, as a dialog may hold several of them.
  for (::HWND c = GetWindow(templ, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (c == placeholder) continue;
    WORD id = static_cast<WORD>(GetDlgCtrlID(c));
    if (id != kNoId && GetDlgItem(owner, id)) return -3;
  }
  int title_len = GetWindowTextLength(templ);
  char* title = new (std::nothrow) char[title_len + 1];
  if (!title) return -1;
  GetWindowText(templ, title, title_len + 1);
  delete[] page->caption;
  page->caption = title;
  RECT origin{};
  GetWindowRect(placeholder, &origin);
  HFONT font = reinterpret_cast<HFONT>(SendMessage(owner, WM_GETFONT, 0, 0));
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtr(hwnd_, GWL_HINSTANCE));
  ::HWND previous = hwnd_;
  for (::HWND c = GetWindow(templ, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (c == placeholder) continue;
    int id = id_of(c);
    // Controls without an id get distinct negative ones, so that the page's list can tell them
    // apart: the first gets -2, the next -3. The counter belongs to the control and runs on from
    // page to page.
    if (id == -1) id = -2 - generated++;
    page->ids.ADDTAIL(reinterpret_cast<void*>(stored(id)));
    RECT r{};
    GetWindowRect(c, &r);
    char cls[81] = "";
    GetClassName(c, cls, sizeof cls);
    // Text beyond 512 characters is cut off. The buffer is shared by all calls and overwritten for
    // each control.
    static char text[513];
    GetWindowText(c, text, sizeof text);
    // Copies start hidden whatever the template says; show_page makes them visible when their page
    // becomes active.
    DWORD style = static_cast<DWORD>(GetWindowLong(c, GWL_STYLE)) & ~static_cast<DWORD>(WS_VISIBLE);
    if (platform::ascii::iequals(cls, "edit")) style |= WS_BORDER;
    if (platform::ascii::iequals(cls, "combobox") ||
        platform::ascii::iequals(cls, "listbox"))
      style |= WS_VSCROLL;
    // Keeps the copies from sending the owner WM_PARENTNOTIFY when they are created or destroyed.
    DWORD ex = static_cast<DWORD>(GetWindowLong(c, GWL_EXSTYLE)) | WS_EX_NOPARENTNOTIFY;
    int width = r.right - r.left, height = r.bottom - r.top;
    // A combo box's window rectangle may cover only its closed part, while the height given at
    // creation includes the list. The dropped rectangle supplies that full size.
    if (class_is(c, "combobox")) {
      RECT dropped{};
      if (SendMessage(c, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped))) {
        width = dropped.right - dropped.left;
        height = dropped.bottom - dropped.top;
      }
    }
    // Both rectangles are in screen coordinates, so their difference is the offset from the
    // placeholder, carried over to the page area. A control 10 pixels right of the placeholder
    // with base_rect.left at 20 lands at x = 30.
    int x = r.left - origin.left + base_rect.left, y = r.top - origin.top + base_rect.top;
    ::HWND copy = CreateWindowEx(ex, cls, text, style, x, y, width, height, owner,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(static_cast<WORD>(id))),
                               instance, nullptr);
    if (!copy) return -1;
    if (font) SendMessage(copy, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    // Each copy goes right behind the one before, which keeps the template's order as the tab
    // order.
    SetWindowPos(copy, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = copy;
  }
  // The control covers the same area as its pages, so it is moved behind the last copy to lie
  // beneath them.
  if (previous != hwnd_)
    SetWindowPos(hwnd_, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return 0;
}

// Moves an existing window into a page under a new id and returns that id, or -2 on failure. The
// id must be free in the owner unless it is -1 or -2. A given rect is in the owner's client
// coordinates; without one the window keeps the position it had in its old parent.
int TABDLGCTRL::ADDCTRL(int page, ::HWND control, int new_id, RECT* rect, int after_id) {
  if (page < 0 || page >= count || !IsWindow(control)) return -2;
  short nid = static_cast<short>(new_id);
  if (nid != -1 && nid != -2 && GetDlgItem(owner, new_id)) return -2;
  RECT place{};
  if (rect) {
    place = *rect;
  } else {
    GetWindowRect(control, &place);
    ::HWND old_parent = GetParent(control);
    POINT tl{place.left, place.top}, br{place.right, place.bottom};
    if (old_parent) {
      ScreenToClient(old_parent, &tl);
      ScreenToClient(old_parent, &br);
    }
    place = RECT{tl.x, tl.y, br.x, br.y};
  }
  SetParent(control, owner);
  SetWindowLong(control, GWL_ID, static_cast<LONG>(static_cast<WORD>(new_id)));
  ::HWND after = static_cast<short>(after_id) == -2 ? nullptr : GetDlgItem(owner, after_id);
  // A null insert-after handle means the top of the z-order to SetWindowPos, so without a window
  // to follow the order is left alone.
  UINT flags = SWP_NOACTIVATE | (after ? 0 : SWP_NOZORDER);
  // Visibility follows the page at once: shown on the active page, hidden on others.
  flags |= page == active ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
  SetWindowPos(control, after, place.left, place.top, place.right - place.left,
               place.bottom - place.top, flags);
  pages[page]->ADDCTRL(new_id, after_id);
  return new_id;
}

// An index out of range does nothing, so callers may pass an active index of -1. Ids whose window
// no longer exists are skipped. Showing a page shows every control listed, even one the owner had
// hidden itself.
void TABDLGCTRL::show_page(int page, bool show) {
  if (page < 0 || page >= count) return;
  for (QV_PTRLISTITERATOR it = pages[page]->GETIDITERATOR(); it; it++) {
    ::HWND c = GetDlgItem(owner, id_at(*it));
    if (c) ShowWindow(c, show ? SW_SHOWNA : SW_HIDE);
  }
}

int TABDLGCTRL::DELTAB(int page) {
  if (page < 0 || page >= count) return 0;
  // The page shown stays shown: a page deleted before it moves its index down with it, and
  // deleting the last page while it is shown shows the one before.
  if (page < active || (page == active && active == count - 1)) --active;
  TABPAGE* gone = pages[page];
  for (int i = page; i < count - 1; ++i) pages[i] = pages[i + 1];
  // The array is already consistent before any window is destroyed, so messages sent during the
  // destruction don't meet the removed page.
  pages[--count] = nullptr;
  for (QV_PTRLISTITERATOR it = gone->GETIDITERATOR(); it; it++) {
    ::HWND c = GetDlgItem(owner, id_at(*it));
    if (c) DestroyWindow(c);
  }
  show_page(active, true);
  LAYOUT();
  INVALIDATE(TRUE);
  delete gone;
  return 1;
}

// Returns the index of the first caption that matches, ignoring ASCII case, or -1.
int TABDLGCTRL::FINDTAB(const char* text) {
  if (!text) return -1;
  for (int i = 0; i < count; ++i)
    if (pages[i]->caption && platform::ascii::iequals(pages[i]->caption, text)) return i;
  return -1;
}

TABPAGE* TABDLGCTRL::GETTAB(int page) { return page >= 0 && page < count ? pages[page] : nullptr; }

// Gives the pages from front to back, the active one first. With four pages and page 2 active, k =
// 0, 1, 2, 3 yields pages 2, 0, 1, 3. Painting and hit testing both rely on this order.
TABPAGE* TABDLGCTRL::ENUMTAB(int k) {
  if (k < 0 || k >= count) return nullptr;
  if (active < 0) return pages[k];
  if (k == 0) return pages[active];
  // The others by index, the active one left out.
  int index = k - 1;
  if (index >= active) ++index;
  return index < count ? pages[index] : nullptr;
}

int TABDLGCTRL::SETACTIVETAB(int page, BOOL notify) {
  if (page < 0 || page >= count) return 0;
  // This copy of the shared flag outlives the control, so it can still be read if the owner
  // deletes the control while handling the notification.
  std::shared_ptr<bool> alive = alive_;
  // An answer of 0 refuses the switch, and nothing has changed by then.
  if (notify && NOTIFY(TDN_SELCHANGING, 0, 0) == 0) return 0;
  // The owner may have deleted the control, or pages, while it was asked.
  if (!*alive || page >= count) return 0;
  // Hiding comes before showing, so choosing the page already active leaves it visible.
  show_page(active, false);
  active = static_cast<short>(page);
  show_page(active, true);
  INVALIDATE(TRUE);
  // This stays the last use of the object, because the owner may delete the control in answer to
  // it.
  if (notify) NOTIFY(TDN_SELCHANGED, 0, 0);
  return 1;
}

void TABDLGCTRL::SETTABWIDTH(int width) {
  tab_width = static_cast<short>(width);
  LAYOUT();
}

void TABDLGCTRL::SETTABHEIGHT(int height) {
  tab_height = static_cast<short>(height);
  LAYOUT();
}

int TABDLGCTRL::GETTEXTLENGTH(int page) {
  TABPAGE* p = GETTAB(page);
  return p && p->caption ? static_cast<int>(std::strlen(p->caption)) : 0;
}

// The caller's buffer must hold GETTEXTLENGTH + 1 bytes; no size is passed to limit the copy. A
// page without a caption gives an empty string.
int TABDLGCTRL::GETTEXT(int page, char* buffer) {
  TABPAGE* p = GETTAB(page);
  if (!p || !buffer) return 0;
  std::strcpy(buffer, p->caption ? p->caption : "");
  return 1;
}

// Assigns tabs to rows from left to right, each row indented half a tab more than the one before.
// With W = 300 and w = 84, three tabs fill row 0 (252), and a fourth would need 336, so it starts
// row 1 at indent 42.
void TABDLGCTRL::LAYOUT() {
  if (!ISWINDOW()) return;
  RECT wr{};
  GetWindowRect(hwnd_, &wr);
  int W = wr.right - wr.left, w = tab_width, h = tab_height;
  int row = 0, column = 0;
  int row_of[TABDLG_MAXPAGES] = {}, column_of[TABDLG_MAXPAGES] = {};
  for (int i = 0; i < count; ++i) {
    int indent = row * w / 2;
    // The column test leaves at least one tab in each row, even when a single tab is wider than
    // the control.
    if (column > 0 && indent + (column + 1) * w > W) {
      ++row;
      column = 0;
    }
    row_of[i] = row;
    column_of[i] = column++;
  }
  rows = static_cast<short>(count ? row + 1 : 0);
  int H = rows * h;
  strip_height = static_cast<short>(H);
  for (int i = 0; i < count; ++i) {
    int r = row_of[i], indent = r * w / 2;
    TABPAGE* p = pages[i];
    // Row 0 is the lowest, and each tab reaches down to the strip's bottom, so upper rows run
    // behind lower ones. With h = 24 and two rows, tab 0 spans 24 to 48 and the first tab of row 1
    // spans 0 to 48. These are client coordinates of the control.
    p->tab = RECT{indent + column_of[i] * w, H - (r + 1) * h, indent + (column_of[i] + 1) * w, H};
    // The caption stays in the top h pixels, the part of a tall tab not covered by the row below.
    p->caption_rect = RECT{p->tab.left + 5, p->tab.top + 5, p->tab.right - 5, p->tab.top + h - 5};
  }
  // Only the top edge moves with the number of rows; base_rect stays fixed, so the page controls
  // need no repositioning.
  strip_rect = RECT{base_rect.left, base_rect.top - H, base_rect.right, base_rect.top};
  RECT whole{base_rect.left, base_rect.top - H, base_rect.right, base_rect.bottom};
  if (EqualRect(&whole, &control_rect)) {
    INVALIDATE(TRUE);
  } else {
    control_rect = whole;
    MoveWindow(hwnd_, whole.left, whole.top, W, whole.bottom - whole.top, TRUE);
  }
}

// Draws one tab inside the clip region ONPAINT has selected. The font is put back here, but the
// pen is left changed for ONPAINT to restore.
void TABDLGCTRL::paint_tab(::HDC dc, const TABPAGE& p, bool is_active) {
  int l = p.tab.left, t = p.tab.top, r = p.tab.right, b = p.tab.bottom;
  HGDIOBJ black = GetStockObject(BLACK_PEN), white = GetStockObject(WHITE_PEN);
  HGDIOBJ shadow = MAINARTIST.pens[2] ? static_cast<HGDIOBJ>(MAINARTIST.pens[2]) : black;
  SelectObject(dc, black);
  polyline(dc, {{l, b - 1}, {l, t + 4}, {l + 4, t}, {r - 4, t}, {r, t + 4}, {r, b}});
  SelectObject(dc, white);
  polyline(dc, {{l + 1, b - 1}, {l + 1, t + 4}, {l + 4, t + 1}, {r - 3, t + 1}});
  SelectObject(dc, shadow);
  polyline(dc, {{r - 3, t + 2}, {r - 1, t + 4}, {r - 1, b}});
  // The active tab's extra lines run to b and beyond, across the frame's top edge, so the tab
  // joins its page. Polyline doesn't draw the end point, hence the b + 1.
  if (is_active) {
    SelectObject(dc, white);
    polyline(dc, {{l + 2, b}, {l + 2, t + 4}, {l + 4, t + 2}, {r - 4, t + 2}});
    polyline(dc, {{l + 3, t + 4}, {l + 5, t + 2}});
    SelectObject(dc, shadow);
    polyline(dc, {{r - 4, t + 2}, {r - 2, t + 4}, {r - 2, b + 1}});
    polyline(dc, {{r - 4, t + 3}, {r - 2, t + 5}});
  }
  // A font set through WM_SETFONT therefore affects only the active caption.
  HGDIOBJ old_font = SelectObject(dc, is_active ? caption_font : HDEPRESSEDFONT);
  SetBkMode(dc, TRANSPARENT);
  RECT cr = p.caption_rect;
  const char* text = p.caption ? p.caption : "";
  UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  // The white copy, one pixel down and right, must be drawn first so that the black text lies over
  // it.
  if (embossed) {
    RECT shifted = cr;
    OffsetRect(&shifted, 1, 1);
    SetTextColor(dc, RGB(255, 255, 255));
    DrawText(dc, text, -1, &shifted, format);
    SetTextColor(dc, RGB(0, 0, 0));
  } else {
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  }
  DrawText(dc, text, -1, &cr, format);
  if (is_active && focused_) DrawFocusRect(dc, &cr);
  SelectObject(dc, old_font);
}

void TABDLGCTRL::ONPAINT() {
  PAINTSTRUCT ps;
  ::HDC dc = BeginPaint(hwnd_, &ps);
  if (!dc) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ black = GetStockObject(BLACK_PEN), white = GetStockObject(WHITE_PEN);
  HGDIOBJ shadow = MAINARTIST.pens[2] ? static_cast<HGDIOBJ>(MAINARTIST.pens[2]) : black;
  int L = client.left, T = client.top + strip_height, R = client.right - 1, B = client.bottom - 1;
  polyline(dc, {{L, T}, {L, B}, {R, B}, {R, T}});
  SelectObject(dc, white);
  polyline(dc, {{L + 1, T}, {L + 1, B - 1}});
  polyline(dc, {{L + 2, T}, {L + 2, B - 2}});
  SelectObject(dc, shadow);
  polyline(dc, {{L + 1, B - 1}, {R - 1, B - 1}, {R - 1, T - 1}});
  polyline(dc, {{L + 2, B - 2}, {R - 2, B - 2}, {R - 2, T - 1}});
  // With no active page both ends meet in the middle, and the top edge is drawn without a gap for
  // a tab.
  int gap_left = (L + R) / 2, gap_right = (L + R) / 2;
  if (active >= 0 && active < count) {
    gap_left = pages[active]->tab.left;
    gap_right = pages[active]->tab.right;
  }
  for (int i = 0; i < 2; ++i) {
    SelectObject(dc, i == 0 ? black : white);
    polyline(dc, {{L + i, T + i}, {gap_left, T + i}});
    polyline(dc, {{gap_right, T + i}, {R - i, T + i}});
  }
  // Each tab is kept off the tabs drawn before it: the active one first, so it is in front.
  HRGN clip = CreateRectRgnIndirect(&ps.rcPaint);
  for (int k = 0; k < count; ++k) {
    TABPAGE* p = ENUMTAB(k);
    if (!p) continue;
    // SelectClipRgn takes a copy, so the region can go on shrinking after it has been selected.
    if (clip) SelectClipRgn(dc, clip);
    paint_tab(dc, *p, p == GETTAB(active));
    // A polygon region leaves out its right and bottom edge pixels, so both are extended by one to
    // cover the tab's border.
    int l = p->tab.left, t = p->tab.top, r = p->tab.right + 1, b = p->tab.bottom + 1;
    POINT outline[] = {{l, b}, {l, t + 4}, {l + 4, t}, {r - 4, t}, {r, t + 4}, {r, b}};
    HRGN tab = CreatePolygonRgn(outline, 6, WINDING);
    if (clip && tab) CombineRgn(clip, clip, tab, RGN_DIFF);
    if (tab) DeleteObject(tab);
  }
  SelectClipRgn(dc, nullptr);
  if (clip) DeleteObject(clip);
  SelectObject(dc, old_pen);
  EndPaint(hwnd_, &ps);
}

void TABDLGCTRL::step(int direction) {
  if (count == 0) return;
  // Adding count keeps the remainder from going negative, so stepping wraps round: left from page
  // 0 of 4 gives (0 - 1 + 4) % 4 = 3.
  int next = active < 0 ? 0 : (active + direction + count) % count;
  SETACTIVETAB(next, TRUE);
}

LRESULT TABDLGCTRL::WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      owner = GetParent(hwnd_);
      embossed = (GetWindowLong(hwnd_, GWL_STYLE) & TDS_EMBOSSED) ? 1 : 0;
      RECT r{};
      GetWindowRect(hwnd_, &r);
      POINT tl{r.left, r.top}, br{r.right, r.bottom};
      ScreenToClient(owner, &tl);
      ScreenToClient(owner, &br);
      // The rectangle at creation becomes the page area; tab rows are later added above it.
      base_rect = RECT{tl.x, tl.y, br.x, br.y};
      control_rect = base_rect;
      LAYOUT();
      return 0;
    }
    case WM_PAINT: ONPAINT(); return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd_);
      // The coordinates are signed 16-bit values, so the cast to short keeps negative positions
      // negative.
      POINT pt{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      if (pt.y >= strip_height) return 0;
      for (int k = 0; k < count; ++k) {
        TABPAGE* p = ENUMTAB(k);
        if (p && PtInRect(&p->tab, pt)) {
          // A click on the active tab only takes the focus; the owner is not asked.
          if (p != GETTAB(active)) {
            for (int i = 0; i < count; ++i) {
              if (pages[i] != p) continue;
              // Nothing of the control is touched after the owner's answers.
              SETACTIVETAB(i, TRUE);
              return 0;
            }
          }
          break;
        }
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (wparam == VK_LEFT) {
        step(-1);
        return 0;
      }
      if (wparam == VK_RIGHT) {
        step(1);
        return 0;
      }
      break;
    // Without this the dialog would use the arrow keys to move between controls and they would not
    // reach WM_KEYDOWN.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      focused_ = message == WM_SETFOCUS;
      // The focus rectangle is drawn only on the active tab, so only that tab needs repainting.
      if (TABPAGE* p = GETTAB(active)) InvalidateRect(hwnd_, &p->tab, TRUE);
      return 0;
    case WM_SETFONT:
      // Only the handle is kept: the caller still owns the font and must keep it alive while the
      // control uses it.
      caption_font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(lparam)) {
        RECT strip{0, 0, control_rect.right - control_rect.left, strip_height};
        InvalidateRect(hwnd_, &strip, TRUE);
      }
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(caption_font);
    case TDM_ADDTAB:
      return ADDTAB(reinterpret_cast<HINSTANCE>(wparam), reinterpret_cast<const char*>(lparam));
    case TDM_DELTAB: return DELTAB(static_cast<int>(wparam));
    case TDM_FINDTAB: return FINDTAB(reinterpret_cast<const char*>(lparam));
    case TDM_GETCOUNT: return GETCOUNT();
    case TDM_GETACTIVETAB: return GETACTIVETAB();
    // A switch requested by message is made without notifying the owner, unlike one made by mouse
    // or keyboard.
    case TDM_SETACTIVETAB: return SETACTIVETAB(static_cast<int>(wparam), FALSE);
    case TDM_GETTEXTLENGTH: return GETTEXTLENGTH(static_cast<int>(wparam));
    case TDM_GETTEXT: return GETTEXT(static_cast<int>(wparam), reinterpret_cast<char*>(lparam));
    case TDM_GETTABWIDTH: return GETTABWIDTH();
    case TDM_GETTABHEIGHT: return GETTABHEIGHT();
    case TDM_SETTABWIDTH: SETTABWIDTH(static_cast<int>(wparam)); return 0;
    case TDM_SETTABHEIGHT: SETTABHEIGHT(static_cast<int>(wparam)); return 0;
    default: break;
  }
  return DefWindowProc(hwnd_, message, wparam, lparam);
}
