// VSPLITBAR: bar geometry per splitter type, the resize cursors, painting of the raised bars
// and the drag loop, which takes only mouse messages so keys stay queued until it ends.
#include <qvcontrols/bartist.h>
#include <qvcontrols/vsplitbar.h>
#include <qvcontrols/window.h>

#include <iterator>
#include <new>

#include "library_data.h"

namespace {

// Computes one or two crossing bars from a split point, and hit-testing, cursor choice, painting
// and dragging all work from those same rectangles. ATTACH binds the bar to a host window and has
// to come first, since the message methods reject a window other than host_. A press on a bar
// starts a modal loop that moves split_ and sends VWM_NOTIFY to the host, with code 1 per move and
// code 2 at the end. The host then reads the new point and lays out its children. Lifetime is by
// reference count.
const char* const kTypeCursors[] = {"HORSPLIT",     "VERSPLIT",    "CROSS",      "HCROSS_UP",
                                    "HCROSS_RIGHT", "HCROSS_DOWN", "HCROSS_LEFT"};

// Strict comparison, so a rectangle that is inverted or has zero width counts as empty. With x =
// 100 and an inverted clip, top 20 and bottom 10, the vertical bar has no area.
bool has_area(const RECT& r) { return r.right > r.left && r.bottom > r.top; }

}  // namespace

// Gives null when memory runs out. Otherwise the caller owns the one reference the constructor
// sets and gives it up through RELEASE.
VSPLITBAR* CREATESPLITBAR(VSPLIT_TYPE type, DWORD flags) {
  return new (std::nothrow) VSPLITBAR(type, flags);
}

VSPLITBAR::VSPLITBAR(VSPLIT_TYPE type, DWORD flags)
    : refs_(1),
      split_{0, 0},
      clip_{},
      draw_window_{},
      draw_client_{},
      horsplit_(nullptr),
      versplit_(nullptr),
      type_cursor_(nullptr),
      flags_(flags),
      type_(type),
      half_width_(2),
      host_(nullptr),
      id_(0) {
  HINSTANCE instance = qvcontrols_instance();
  versplit_ = LoadCursor(instance, "VERSPLIT");
  horsplit_ = LoadCursor(instance, "HORSPLIT");
  // The type indexes the name table directly, so the table must keep the order of the enumeration.
  // A type beyond the table leaves type_cursor_ null.
  if (type < std::size(kTypeCursors)) type_cursor_ = LoadCursor(instance, kTypeCursors[type]);
}

VSPLITBAR::~VSPLITBAR() {
  if (versplit_) DestroyCursor(versplit_);
  if (horsplit_) DestroyCursor(horsplit_);
  if (type_cursor_) DestroyCursor(type_cursor_);
}

ULONG VSPLITBAR::ADDREF() { return ++refs_; }

// The object deletes itself when the count reaches zero, so a caller must not use its pointer
// after giving up the last reference.
ULONG VSPLITBAR::RELEASE() {
  if (--refs_ == 0) {
    delete this;
    return 0;
  }
  return refs_;
}

// Resets both the clip and the draw rectangle to the whole client area, so a host wanting narrower
// ones must set them after this call. The id is cut to 16 bits and comes back as the wParam of
// VWM_NOTIFY.
BOOL VSPLITBAR::ATTACH(HWND host, UINT id, POINT split) {
  host_ = host;
  id_ = static_cast<WORD>(id);
  split_ = split;
  RECT client{};
  if (host) GetClientRect(host, &client);
  clip_ = client;
  SETDRAWRECT(&client);
  return 1;
}

void VSPLITBAR::SETCLIPRECT(const RECT* rect) {
  if (rect) clip_ = *rect;
}

void VSPLITBAR::SETDRAWRECT(const RECT* rect) {
  if (!rect) return;
  draw_client_ = *rect;
  draw_window_ = *rect;
  if (host_ && IsWindow(host_)) {
    // The client area's origin within the window.
    RECT window{};
    GetWindowRect(host_, &window);
    POINT origin{0, 0};
    ClientToScreen(host_, &origin);
    // Shifts the copy from client to window coordinates. With the window at (100,100) and its
    // client origin at screen (103,122), the shift is (3,22).
    OffsetRect(&draw_window_, origin.x - window.left, origin.y - window.top);
  }
}

// Returns 0 for the vertical bar, 1 for the horizontal, 2 where both overlap and -1 for a miss.
// Either output pointer may be null.
int VSPLITBAR::GETSPLITRECTS(POINT pt, RECT* vertical, RECT* horizontal) {
  RECT v{}, h{};
  const int x = split_.x, y = split_.y, w = half_width_;
  // PtInRect leaves out the right and bottom edges, hence the + 1. With split x 100 and half width
  // 2 the bar runs from 98 to 103 and covers the five columns 98 to 102.
  const RECT vbar{x - w, clip_.top, x + w + 1, clip_.bottom};
  const RECT hbar{clip_.left, y - w, clip_.right, y + w + 1};
  switch (type_) {
    case VSPLIT_VERTICAL: v = vbar; break;
    case VSPLIT_HORIZONTAL: h = hbar; break;
    case VSPLIT_CROSS:
      v = vbar;
      h = hbar;
      break;
    case VSPLIT_HCROSS_UP:
      h = hbar;
      v = vbar;
      // The stem ends at the far edge of the horizontal bar, not at its near edge, so the two
      // still overlap and the joint reports 2. The other three one-sided types do the same on
      // their own side.
      v.bottom = hbar.bottom;
      break;
    case VSPLIT_HCROSS_RIGHT:
      v = vbar;
      h = hbar;
      h.left = vbar.left;
      break;
    case VSPLIT_HCROSS_DOWN:
      h = hbar;
      v = vbar;
      v.top = hbar.top;
      break;
    case VSPLIT_HCROSS_LEFT:
      v = vbar;
      h = hbar;
      h.right = vbar.right;
      break;
    default: break;
  }
  if (!has_area(v)) SetRectEmpty(&v);
  if (!has_area(h)) SetRectEmpty(&h);
  if (vertical) *vertical = v;
  if (horizontal) *horizontal = h;
  bool in_v = PtInRect(&v, pt), in_h = PtInRect(&h, pt);
  if (in_v && in_h) return 2;
  if (in_v) return 0;
  if (in_h) return 1;
  return -1;
}

// A miss yields null, and SetCursor with null would hide the pointer, so both callers test the hit
// first.
HCURSOR VSPLITBAR::cursor_for(int hit) const {
  switch (hit) {
    case 0: return horsplit_;
    case 1: return versplit_;
    case 2: return type_cursor_;
    default: return nullptr;
  }
}

LRESULT VSPLITBAR::ONSETCURSOR(HWND hwnd, HWND cursor_window, UINT hit_test, UINT message) {
  if (!hwnd || hwnd != host_) return 0;
  DWORD pos = GetMessagePos();
  // The position is in screen coordinates and may be negative on a monitor left of or above the
  // primary one, so the halves are read as signed.
  POINT pt{static_cast<SHORT>(LOWORD(pos)), static_cast<SHORT>(HIWORD(pos))};
  ScreenToClient(host_, &pt);
  int hit = GETSPLITRECTS(pt, nullptr, nullptr);
  if (hit >= 0) {
    SetCursor(cursor_for(hit));
    return 1;
  }
  return DefWindowProc(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(cursor_window),
                       MAKELPARAM(hit_test, message));
}

void VSPLITBAR::PAINT(HWND hwnd, HDC dc) {
  if (!hwnd || hwnd != host_) return;
  HDC use = dc ? dc : GetDC(host_);
  if (!use) return;
  RECT v, h;
  // The split point itself is tested, which tells from the geometry which bars this type has: a
  // cross gives 2. A split point outside the clip rectangle gives -1 and nothing is drawn.
  int hit = GETSPLITRECTS(split_, &v, &h);
  COLORREF old = SetBkColor(use, MAINARTIST.GETCOLOR(COLOR_BTNFACE));
  auto bar = [&](const RECT& r) {
    MAINARTIST.DRAW3DRECT(use, &r, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    RECT inside = r;
    InflateRect(&inside, -1, -1);
    // An opaque text call with zero characters fills the rectangle with the background colour,
    // without needing a brush.
    if (has_area(inside)) ExtTextOut(use, inside.left, inside.top, ETO_OPAQUE, &inside, "", 0, nullptr);
  };
  if (hit == 0 || hit == 2) bar(v);
  if (hit == 1 || hit == 2) bar(h);
  SetBkColor(use, old);
  if (!dc) ReleaseDC(host_, use);
}

// Inverting the same pixels twice restores them, so each drawing call must be paired with one
// using the same rectangles. Without VSPLIT_TRACKBAR it does nothing.
void VSPLITBAR::invert(HDC dc, int hit, const RECT& vertical, const RECT& horizontal) {
  if (!(flags_ & VSPLIT_TRACKBAR)) return;
  auto one = [&](const RECT& r) {
    if (has_area(r)) PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, DSTINVERT);
  };
  if (hit == 2) {
    // The crossing is inverted once, not twice.
    one(vertical);
    RECT parts[2] = {horizontal, horizontal};
    // Cuts the horizontal bar around the vertical one. A bar from 0 to 200 crossed at 98 to 103
    // leaves 0 to 98 and 103 to 200.
    parts[0].right = vertical.left;
    parts[1].left = vertical.right;
    if (!has_area(vertical)) {
      one(horizontal);
      return;
    }
    RECT clipped;
    if (!IntersectRect(&clipped, &vertical, &horizontal)) {
      one(horizontal);
      return;
    }
    // A one-sided crossing leaves one part empty: for VSPLIT_HCROSS_LEFT the horizontal bar ends
    // at vertical.right, so the second part has no width.
    if (parts[0].right > parts[0].left) one(parts[0]);
    if (parts[1].right > parts[1].left) one(parts[1]);
  } else if (hit == 0) {
    one(vertical);
  } else if (hit == 1) {
    one(horizontal);
  }
}

// Returns -1 when the press is not on a bar, otherwise runs the whole drag before returning.
LRESULT VSPLITBAR::ONLBUTTONDOWN(HWND host, BOOL, int x, int y, UINT) {
  if (!host || host != host_ || !IsWindow(host)) return -1;
  RECT v, h;
  POINT click{x, y};
  int hit = GETSPLITRECTS(click, &v, &h);
  if (hit < 0) return -1;

  HDC dc = GetDC(host);
  IntersectClipRect(dc, draw_client_.left, draw_client_.top, draw_client_.right,
                    draw_client_.bottom);
  RECT clip_screen = clip_;
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  // ClipCursor takes screen coordinates, while clip_ is relative to the client area.
  OffsetRect(&clip_screen, origin.x, origin.y);
  ClipCursor(&clip_screen);
  SetCapture(host);
  SetCursor(cursor_for(hit));
  SetCursorPos(origin.x + x, origin.y + y);
  invert(dc, hit, v, h);

  MSG msg{};
  for (;;) {
    if (!PeekMessage(&msg, nullptr, WM_MOUSEFIRST, WM_MBUTTONDBLCLK, PM_REMOVE)) {
      // Lost capture would leave no button-up to wait for: the drag ends there.
      if (GetCapture() != host) {
        msg.hwnd = host;
        msg.message = WM_LBUTTONUP;
        msg.lParam = MAKELPARAM(split_.x, split_.y);
        invert(dc, hit, v, h);
        break;
      }
      WaitMessage();
      continue;
    }
    if (msg.message == WM_MOUSEMOVE) {
      // The old line has to be erased before split_ and the rectangles change, or its pixels would
      // stay inverted.
      invert(dc, hit, v, h);
      POINT pt{static_cast<SHORT>(LOWORD(msg.lParam)), static_cast<SHORT>(HIWORD(msg.lParam))};
      if (msg.hwnd != host) {
        ClientToScreen(msg.hwnd, &pt);
        ScreenToClient(host, &pt);
      }
      // A single bar follows one axis and the crossing follows both, so the other coordinate keeps
      // its value.
      if (hit == 0 || hit == 2) split_.x = pt.x;
      if (hit == 1 || hit == 2) split_.y = pt.y;
      GETSPLITRECTS(split_, &v, &h);
      invert(dc, hit, v, h);
      msg.message = 1;
      SendMessage(host, VWM_NOTIFY, id_, reinterpret_cast<LPARAM>(&msg));
      if (!IsWindow(host)) return 0;
    } else if (msg.message == WM_LBUTTONUP) {
      invert(dc, hit, v, h);
      break;
    } else {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  if (GetCapture() == host) ReleaseCapture();
  ClipCursor(nullptr);
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  ReleaseDC(host, dc);
  PAINT(host, nullptr);
  msg.message = 2;
  // The release position is not applied: split_ stays where the last move put it.
  return SendMessage(host, VWM_NOTIFY, id_, reinterpret_cast<LPARAM>(&msg));
}
