// The tab bar (an item bar of tabs with one active tab, drawn last so it lies over its
// neighbours) and the tab line: a spin control that scrolls the tabs, the tab bar, and with
// TSL_SCROLLBAR a splitter sharing the strip with the owner's horizontal scroll bar (id 3).
#include <qvcontrols/vtabbar.h>

#include <new>

#include "library_data.h"

// ---- VTABBAR ----

VTABBAR::VTABBAR(VIMAGELIST* images, HFONT font, unsigned long style)
    : VHEADER(images, font, style), active_(-1), inactive_(MAINARTIST.GETCOLOR(15)), activecolor_(MAINARTIST.GETCOLOR(5)) {}

VTABBAR::~VTABBAR() = default;

namespace {
// Items of another class fail the cast and keep their colour.
void colour_tab(VHITEM* item, COLORREF colour) {
  if (auto* tab = dynamic_cast<VHITEMTAB*>(item)) tab->SETBACKCOLOR(colour);
}
}  // namespace

// Accepts a slot or an id, as told by kind, and works with the slot from then on. Returns 0 and
// leaves the active tab alone if the item can't be found.
int VTABBAR::SETACTIVETAB(int item, int kind) {
  int s = CONVERTITEMID(item, kind, 0);
  if (s < 0) return 0;
  if (VHITEM* current = (*this)(active_, 0)) {
    // The old tab is reset before the new one is pressed. When both are the same tab this order
    // leaves it pressed.
    current->SETSTATE(VHIS_NORMAL);
    if (style_ & VHS_COLORTABS) colour_tab(current, inactive_);
  }
  active_ = static_cast<int16_t>(s);
  if (VHITEM* now = slots_[s].item) {
    now->SETSTATE(VHIS_PRESSED);
    if (style_ & VHS_COLORTABS) colour_tab(now, activecolor_);
  }
  REDRAWHEADER();
  // Sent after the state and drawing are up to date, so a handler sees the new tab as active. It
  // carries the item id, not the slot.
  NOTIFY(VTN_TABCHANGED, static_cast<WORD>(CONVERTITEMID(s, 0, 2)), 0);
  return 1;
}

void VTABBAR::PROCLBUTUPONBUTTON(int slot) {
  // The base class finishes the button release before the tab changes. The argument is a slot,
  // hence kind 0 in the next call.
  VHEADER::PROCLBUTUPONBUTTON(slot);
  SETACTIVETAB(slot, 0);
}

void VTABBAR::ONPOSTPAINT(::HWND hwnd, ::HDC memory_dc) {
  // The slot is checked before it is used as an index, since active_ is -1 until a tab is chosen.
  if (!used(active_) || !slots_[active_].item) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  slots_[active_].item->DRAW(memory_dc, GETITEMPOS(active_, 0), 0, client.bottom, VHIS_PRESSED);
}

// ---- VTABSCRLLINE ----

const char* const VTABSCRLLINE::SZCLASSNAME = "TabScrollLineWC";
BOOL VTABSCRLLINE::BREGISTERED = 0;

BOOL VTABSCRLLINE::REGISTER() {
  if (qvcontrols_register_class(VClass::TabScrollLine)) BREGISTERED = 1;
  return BREGISTERED;
}

// Builds the child objects without windows, which CREATE makes later. A splitpos_ of -1 means that
// the split has not been worked out yet.
VTABSCRLLINE::VTABSCRLLINE(unsigned long style)
    : spin_(nullptr),
      tabs_(nullptr),
      splitter_(nullptr),
      scrollbar_(nullptr),
      splitpos_(-1),
      style_(static_cast<uint32_t>(style)),
      parent_(nullptr),
      id_(0) {
  if (!BREGISTERED) REGISTER();
  spin_ = new (std::nothrow) VMICROSCROLL(VMS_HORIZONTAL | VMS_QUIETLIMITS, 0, 0);
  tabs_ = new (std::nothrow) VTABBAR(nullptr, nullptr, 0x0001015B);
  // Flags of 0 leave out VSPLIT_TRACKBAR, so a drag shows no inverted line. The children move
  // along with the pointer instead, through ONSPLITBAR.
  if (style_ & TSL_SCROLLBAR) splitter_ = CREATESPLITBAR(VSPLIT_VERTICAL, 0);
}

VTABSCRLLINE::~VTABSCRLLINE() {
  delete spin_;
  spin_ = nullptr;
  delete tabs_;
  tabs_ = nullptr;
  // The splitter is reference counted, so it is released and not deleted.
  if (splitter_) splitter_->RELEASE();
  splitter_ = nullptr;
  // The scroll bar is a plain window handle without an object, so it is destroyed by hand if it
  // still exists.
  if (scrollbar_ && IsWindow(scrollbar_)) DestroyWindow(scrollbar_);
  scrollbar_ = nullptr;
  DESTROY();
}

BOOL VTABSCRLLINE::CREATE(::HWND parent, unsigned id, unsigned long window_style, RECT& rc) {
  parent_ = parent;
  id_ = static_cast<uint16_t>(id);
  // Without this style, drawing on the strip is not clipped around its children.
  window_style &= ~static_cast<unsigned long>(WS_CLIPCHILDREN);
  if (!WINDOW::CREATE(SZCLASSNAME, "", static_cast<DWORD>(window_style), rc.left, rc.top, rc.right - rc.left,
                      rc.bottom - rc.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                      qvcontrols_instance())) {
    return 0;
  }
  RECT client{};
  GETCLIENTSIZE(client);
  int h = client.bottom;
  // The spin control is 8/5 as wide as it is high: a height of 20 gives 32.
  RECT s{0, 0, h * 8 / 5, h};
  if (spin_) {
    spin_->CREATE(hwnd_, 1, WS_CHILD | WS_VISIBLE, s);
  } else {
    SetRectEmpty(&s);
  }
  POINT split{client.right, 0};
  if (splitter_) {
    if (splitpos_ == -1) {
      // Half of what the spin control leaves: for a width of 400 and a spin width of 32 this is
      // 184, which puts the split at 32 + 184 + 3 = 219.
      splitpos_ = (style_ & TSL_SCROLLBAR) ? (client.right - s.right) / 2 : client.right - s.right;
    }
    split = POINT{s.right + splitpos_ + 3, 0};
    splitter_->ATTACH(hwnd_, 4, split);
    RECT draw{s.right + 1, 0, client.right, client.bottom};
    // Must follow ATTACH, which sets the draw rectangle to the whole client area. The spin
    // control's area is kept out of the drawing.
    splitter_->SETDRAWRECT(&draw);
  }
  if (tabs_) {
    // The tabs end at the strip's own right edge (its client area) without a scroll bar.
    int right = (splitter_ && (style_ & TSL_SCROLLBAR)) ? split.x - 2 : client.right;
    RECT r{s.right + 1, 0, right, client.bottom};
    tabs_->CREATEWND(hwnd_, 2, &r);
  }
  if (style_ & TSL_SCROLLBAR) {
    scrollbar_ = CreateWindow("SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_HORZ, split.x + 2, 0,
                              client.right - (split.x + 2), client.bottom, hwnd_,
                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(3)), qvcontrols_instance(), nullptr);
  }
  return 1;
}

// Places the tabs and the scroll bar around a split point. It serves both resizing and dragging,
// so it measures the strip and the spin control afresh.
void VTABSCRLLINE::RESIZECHILDS(POINT split) {
  RECT client{};
  GETCLIENTSIZE(client);
  int sw = 0;
  // WM_SIZE can arrive while the strip is still being created and the spin control has no window.
  // Its width then counts as 0.
  if (spin_ && spin_->ISWINDOW()) {
    RECT r{};
    spin_->GETSIZE(r);
    sw = r.right - r.left;
  }
  // Keeps the split from moving into the spin control. The parameter is a copy, so the splitter's
  // own point is unchanged.
  if (split.x < sw) split.x = sw;
  if (splitter_) {
    RECT area{sw + 1, 0, client.right, client.bottom};
    splitter_->SETDRAWRECT(&area);
    // The clip rectangle also confines the pointer during a drag, so the bar can't be pulled over
    // the spin control.
    splitter_->SETCLIPRECT(&area);
  }
  if (tabs_) {
    // With a split at 219 and a spin width of 32 the tabs get 185 pixels and end at 217. Without a
    // scroll bar in a strip of 400 they get 368.
    int width = (style_ & TSL_SCROLLBAR) ? split.x - 2 - sw : client.right - client.left - sw;
    tabs_->MOVE(sw, 0, width, client.bottom, TRUE);
  }
  if ((style_ & TSL_SCROLLBAR) && scrollbar_ && IsWindow(scrollbar_)) {
    MoveWindow(scrollbar_, split.x + 2, 0, client.right - (split.x + 2), client.bottom - client.top, TRUE);
    UpdateWindow(scrollbar_);
  }
  // Comes after the tabs have moved, because the scroll range depends on their new visible width.
  UPDATEMICROSCROLL();
  UPDATE();
}

VHITEM* VTABSCRLLINE::operator()(int id) { return tabs_ ? (*tabs_)(id, 2) : nullptr; }

int VTABSCRLLINE::ADDITEM(const STRPP& type, int id, int width, unsigned mask) {
  if (!tabs_) return 0;
  if (!tabs_->ADDITEM(type, id, static_cast<unsigned>(width), mask)) {
    UPDATEMICROSCROLL();
    return 0;
  }
  // A new tab starts out normal, and making it the active one is left to SETACTIVETAB.
  if (VHITEM* tab = (*tabs_)(id, 2)) tab->SETSTATE(VHIS_NORMAL);
  return 1;
}

int VTABSCRLLINE::INSERTITEM(const STRPP& type, int id, int before, int width, unsigned) {
  if (!tabs_) return 0;
  if (!tabs_->INSERTITEM(type, id, static_cast<unsigned>(width), 1, before, 2)) {
    UPDATEMICROSCROLL();
    return 0;
  }
  if (VHITEM* tab = (*tabs_)(id, 2)) tab->SETSTATE(VHIS_PRESSED);
  return 1;
}

int VTABSCRLLINE::CHANGEITEMTYPE(const STRPP& type, int id) { return tabs_ ? tabs_->CHANGEITEMTYPE(type, id, 2) : 0; }

int VTABSCRLLINE::UPDATEITEM(int id) {
  if (!tabs_) return 0;
  tabs_->UPDATEITEM(id, 2, -1);
  return 1;
}

// Fits the spin range and the tabs' offset to the width that doesn't fit. Offsets are zero or
// negative: tabs 500 wide in a window of 185 give an excess of 315, a range of 0 to 315 and a
// lowest offset of -315.
void VTABSCRLLINE::UPDATEMICROSCROLL() {
  if (!spin_ || !tabs_) return;
  RECT r{};
  tabs_->GETCLIENTSIZE(r);
  int excess = tabs_->GETHEADERWIDTH() - (r.right - r.left);
  spin_->SETRANGE(0, excess > 0 ? excess : 0);
  spin_->SETSTEP(20);
  int start = tabs_->GETSTARTOFFS();
  if (excess < 0) {
    tabs_->SETSTARTOFFS(0);
  } else if (start < -excess) {
    // After the strip has grown the old offset may lie too far left and leave a gap behind the
    // last tab. With an excess of 315, an offset of -400 is pulled back to -315.
    tabs_->SETSTARTOFFS(-excess);
  }
}

void VTABSCRLLINE::ONMICROSCROLL(VNOTIFYRECORD* record) {
  if (!record || !tabs_ || record->msg.message != WM_HSCROLL) return;
  if (record->msg.wParam != 0 && record->msg.wParam != 1) return;
  // The spin position counts up while the offset counts down, so position 40 becomes offset -40.
  tabs_->SETSTARTOFFS(-static_cast<int>(record->msg.lParam));
}

long VTABSCRLLINE::ONTABBAR(VNOTIFYRECORD* record) {
  if (!record) return 0;
  switch (record->msg.message) {
    case VHN_CHANGED:
    case VHN_SHOWCHANGED:
      // A change in the items or their visibility alters the total width, so the scroll range must
      // be worked out again.
      UPDATEMICROSCROLL();
      return 0;
    case VHN_PRESS:
    case VHN_RELEASE:
    case VHN_DBLCLK:
      return 1;
    case VTN_TABCHANGED:
      // Passed on under the strip's own id, so the owner sees the strip as the sender and not the
      // inner tab bar with id 2.
      NOTIFY(parent_, id_, VTN_TABCHANGED, static_cast<WORD>(record->msg.wParam), 0);
      return 1;
    default:
      return 0;
  }
}

void VTABSCRLLINE::ONSPLITBAR(VNOTIFYRECORD*) {
  // Handles a move and the end of a drag alike: the splitter already holds the new point, so the
  // record is not needed.
  if (splitter_) RESIZECHILDS(splitter_->GETPOINT());
}

LRESULT VTABSCRLLINE::ONSETCURSOR(::HWND hwnd, ::HWND cursor_window, UINT hit_test, UINT message) {
  return splitter_ ? splitter_->ONSETCURSOR(hwnd, cursor_window, hit_test, message) : 0;
}

void VTABSCRLLINE::ONLBUTTONDOWN(::HWND hwnd, BOOL double_click, int x, int y, UINT keys) {
  if (splitter_) splitter_->ONLBUTTONDOWN(hwnd, double_click, x, y, keys);
}

void VTABSCRLLINE::ONPAINT(::HWND hwnd) {
  PAINTSTRUCT ps{};
  ::HDC dc = BeginPaint(hwnd, &ps);
  // BeginPaint and EndPaint run even when there is no bar to draw, because they are what marks the
  // area as painted.
  if (dc && splitter_ && (style_ & TSL_SCROLLBAR)) splitter_->PAINT(hwnd, dc);
  EndPaint(hwnd, &ps);
}

void VTABSCRLLINE::ONSIZE(::HWND hwnd, UINT, int, int, int invalidate) {
  // Without a splitter the point is a placeholder that RESIZECHILDS raises to the spin width.
  RESIZECHILDS(splitter_ ? splitter_->GETPOINT() : POINT{0, 0});
  if (invalidate) InvalidateRect(hwnd, nullptr, FALSE);
  UPDATE();
}

void VTABSCRLLINE::ONHSCROLL(::HWND, ::HWND control, UINT code, int pos) {
  SendMessage(parent_, WM_HSCROLL, static_cast<WPARAM>(code),
              MAKELPARAM(static_cast<WORD>(pos), static_cast<WORD>(reinterpret_cast<uintptr_t>(control))));
}

LRESULT VTABSCRLLINE::WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      ONSIZE(hwnd_, static_cast<UINT>(wparam), LOWORD(lparam), HIWORD(lparam), 1);
      return 0;
    case WM_PAINT:
      ONPAINT(hwnd_);
      return 0;
    case WM_ERASEBKGND:
      return 0;
    case WM_SETCURSOR:
      return ONSETCURSOR(hwnd_, reinterpret_cast<::HWND>(wparam), LOWORD(lparam), HIWORD(lparam));
    case WM_LBUTTONDOWN:
      // Coordinates are read as signed values, because they can be negative.
      ONLBUTTONDOWN(hwnd_, FALSE, static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam)),
                    static_cast<UINT>(wparam));
      return 0;
    case WM_HSCROLL: {
      // The scroll bar's messages reach the owner as the scroll bar sent them.
      ::HWND control = scrollbar_;
      // The whole wParam is passed as the code, so the thumb position in its upper half reaches
      // the owner too.
      ONHSCROLL(hwnd_, control, static_cast<UINT>(wparam), static_cast<SHORT>(LOWORD(lparam)));
      return 0;
    }
    case VWM_NOTIFY: {
      auto* record = reinterpret_cast<VNOTIFYRECORD*>(lparam);
      // The numbers are the child ids given in CREATE: 1 for the spin control, 2 for the tabs and
      // 4 for the splitter. The scroll bar, with id 3, reports through WM_HSCROLL instead.
      if (wparam == 1) {
        ONMICROSCROLL(record);
        return 0;
      }
      if (wparam == 2) return ONTABBAR(record);
      if (wparam == 4) {
        ONSPLITBAR(record);
        return 0;
      }
      return 0;
    }
    default:
      return DefWindowProc(hwnd_, message, wparam, lparam);
  }
}
