// The status bar: a child window along the bottom of its parent holding an item bar (child
// id 2000) inside a border, with a 3-D line along its top and bottom edges. Panes are sunken
// and the status bar refuses the item bar's button behaviour.
#include <qvcontrols/vstatusbar.h>

#include <new>

#include "library_data.h"

// Wraps an item bar in a bordered strip and presents its items as status panes. The constructor
// allocates the item bar object, and CREATE makes the strip's window first and then the item bar's
// window inside it. Adding or inserting a pane goes to the item bar and then marks the new item
// pressed, which gives the sunken look. Size changes pass through ONSIZE, which insets the item
// bar by the two borders, and notifications come back through WNDPROC to ONHEADER.
const char* const VSTATUSBAR::SZCLASSNAME = "VStatusBarWC";
BOOL VSTATUSBAR::BREGISTERED = 0;
// Owned by the class and shared by its objects: REGISTER replaces it and UNREGISTER deletes it.
HFONT VSTATUSBAR::HDEFFONT = nullptr;

namespace {
constexpr unsigned long kPaneStyle = VHS_BUTTONS | VHS_PRESSONDOWN | VHS_SIZECURSOR | VHS_DRAGMOVE |
                                     VHS_OPAQUESPLIT | VHS_KEEPMAXSIZE | VHS_STRETCH;
constexpr int kHeaderId = 2000;
}  // namespace

BOOL VSTATUSBAR::REGISTER() {
  if (qvcontrols_register_class(VClass::StatusBar)) BREGISTERED = 1;
  // The earlier font is deleted before it is replaced, so calling this again does not leak one.
  if (HDEFFONT) DeleteObject(HDEFFONT);
  HDEFFONT = GETDEFAULTFONT(20);
  return BREGISTERED;
}

void VSTATUSBAR::UNREGISTER() {
  if (HDEFFONT) DeleteObject(HDEFFONT);
  HDEFFONT = nullptr;
}

HFONT VSTATUSBAR::GETDEFAULTFONT(int h) { return VHEADER::GETDEFAULTFONT(h); }

VSTATUSBAR::VSTATUSBAR(unsigned flags, VIMAGELIST* images)
    : artist_(&MAINARTIST),
      header_(nullptr),
      images_(images),
      flags_(static_cast<uint16_t>(flags)),
      hborder_(3),
      vborder_(1),
      minheight_(-1) {
  if (!BREGISTERED) REGISTER();
  // A failed allocation leaves header_ null, and the methods that use it check for that.
  header_ = new (std::nothrow) VHEADER(images, nullptr, kPaneStyle);
}

VSTATUSBAR::~VSTATUSBAR() {
  // The item bar goes first, while the window that contains it still exists. The base destructor
  // calls DESTROY again, which finds no window and does nothing.
  delete header_;
  header_ = nullptr;
  DESTROY();
}

RECT VSTATUSBAR::CALCULATEDEFRC(::HWND parent) {
  RECT r{};
  GetClientRect(parent, &r);
  // A strip 22 pixels high along the bottom: a client height of 300 gives a top of 278.
  r.top = r.bottom - 22;
  return r;
}

BOOL VSTATUSBAR::CREATE(::HWND parent, unsigned id, RECT* rc, unsigned show) {
  RECT r = rc ? *rc : CALCULATEDEFRC(parent);
  // WS_VISIBLE is left out, so the strip stays hidden until SHOW, when the item bar is already in
  // place.
  DWORD ws = WS_CHILD | WS_CLIPSIBLINGS;
  if (!(flags_ & VSBS_NOBORDER)) ws |= WS_BORDER;
  if (!WINDOW::CREATE(SZCLASSNAME, "", ws, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), qvcontrols_instance())) {
    return 0;
  }
  RECT inner{};
  GETCLIENTSIZE(inner);
  // Negative amounts shrink the rectangle. A client area of 400 by 20 with borders 3 and 1 becomes
  // 3 to 397 across and 1 to 19 down, so the maximum width set below is 394.
  InflateRect(&inner, -hborder_, -vborder_);
  if (header_) {
    header_->CREATEWND(hwnd_, kHeaderId, &inner);
    header_->SETMAXWIDTH(inner.right - inner.left, 0);
  }
  SHOW(static_cast<int>(show));
  UPDATE();
  return 1;
}

// The 2 makes the item bar treat the number as an item id and not as a slot. Null comes back when
// there is no item bar.
VHITEM* VSTATUSBAR::operator()(int id) { return header_ ? (*header_)(id, 2) : nullptr; }

int VSTATUSBAR::mark_pressed(int id) {
  VHITEM* item = header_ ? header_->operator()(id, 2) : nullptr;
  // The id is compared again, so an item with another id is not pressed by mistake. The result is
  // 1 even if no item matched, because the callers have already seen the add or insert succeed.
  if (item && item->GETID() == id) item->SETSTATE(VHIS_PRESSED);
  return 1;
}

int VSTATUSBAR::ADDITEM(const STRPP& type, int id, int width, unsigned mask) {
  if (!header_ || !header_->ADDITEM(type, id, static_cast<unsigned>(width), mask)) return 0;
  return mark_pressed(id);
}

int VSTATUSBAR::INSERTITEM(const STRPP& type, int id, int before, int width, unsigned) {
  if (!header_ || !header_->INSERTITEM(type, id, static_cast<unsigned>(width), 1, before, 2)) return 0;
  return mark_pressed(id);
}

int VSTATUSBAR::CHANGEITEMTYPE(const STRPP& type, int id) {
  return header_ ? header_->CHANGEITEMTYPE(type, id, 2) : 0;
}

int VSTATUSBAR::UPDATEITEM(int id) {
  if (!header_) return 0;
  header_->UPDATEITEM(id, 2, -1);
  return 1;
}

void VSTATUSBAR::SETBORDERS(int horizontal, int vertical) {
  // Stored as 16-bit values. The layout is then run again through ONSIZE, since the window itself
  // has not changed size and would get no WM_SIZE.
  hborder_ = static_cast<int16_t>(horizontal);
  vborder_ = static_cast<int16_t>(vertical);
  RECT r{};
  GETSIZE(r);
  ONSIZE(hwnd_, SIZE_RESTORED, r.right - r.left, r.bottom - r.top);
}

void VSTATUSBAR::SETMINHEIGHT(int h) {
  minheight_ = static_cast<int16_t>(h);
  RECT r{};
  GETSIZE(r);
  ONSIZE(hwnd_, SIZE_RESTORED, r.right - r.left, r.bottom - r.top);
}

void VSTATUSBAR::ONSIZE(::HWND, unsigned type, int cx, int cy) {
  // A minimised window has no useful size, so the item bar keeps its last layout.
  if (!header_ || type == SIZE_MINIMIZED) return;
  // The border is taken off both sides: a width of 400 with border 3 leaves 394.
  header_->MOVE(hborder_, vborder_, cx - 2 * hborder_, cy - 2 * vborder_, FALSE);
  header_->SETMAXWIDTH(cx - 2 * hborder_, 1);
}

BOOL VSTATUSBAR::ONERASEBKGND(::HWND hwnd, ::HDC dc) {
  // The default erase must come first, because it would wipe out the edge lines drawn after it.
  DefWindowProc(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client{};
  GetClientRect(hwnd, &client);
  artist_->DRAW3DRECTEX(dc, &client, 2 | 8, 20, 16);
  return 1;
}

long VSTATUSBAR::ONHEADER(VNOTIFYRECORD* record) {
  if (!record) return 0;
  UINT code = record->msg.message;
  // Answering 1 is how the strip refuses pressing, releasing and double-clicking. Other codes get
  // 0.
  return (code == VHN_PRESS || code == VHN_RELEASE || code == VHN_DBLCLK) ? 1 : 0;
}

LRESULT VSTATUSBAR::WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      ONSIZE(hwnd_, static_cast<unsigned>(wparam), LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_ERASEBKGND:
      return ONERASEBKGND(hwnd_, reinterpret_cast<::HDC>(wparam));
    case VWM_NOTIFY:
      // The wParam holds the sender's child id, so notifications from another child are answered
      // with 0.
      return wparam == kHeaderId ? ONHEADER(reinterpret_cast<VNOTIFYRECORD*>(lparam)) : 0;
    default:
      return DefWindowProc(hwnd_, message, wparam, lparam);
  }
}
