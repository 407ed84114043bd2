// VMICROSCROLL: value stepping with its limits, the press, repeat and release of the two
// buttons, and painting of the raised or sunken buttons with their arrows.
#include <qvcontrols/bartist.h>
#include <qvcontrols/vmicroscroll.h>

#include "library_data.h"

namespace {

constexpr UINT kFirstTimer = 500;
constexpr UINT kRepeatTimer = 501;

COLORREF pick(COLORREF c, COLORREF fallback) { return c == VMS_DEFAULTCOLOR ? fallback : c; }

}  // namespace

VMICROSCROLL::VMICROSCROLL(DWORD style, long first, long second)
    : target_(nullptr),
      id_(0),
      style_(style),
      minimum_(0),
      maximum_(0),
      value_(0),
      step_(1),
      state_(0),
      face_(VMS_DEFAULTCOLOR),
      arrow_(VMS_DEFAULTCOLOR),
      shadow_(VMS_DEFAULTCOLOR),
      highlight_(VMS_DEFAULTCOLOR),
      frame_(VMS_DEFAULTCOLOR) {
  qvcontrols_register_class(VClass::MicroScroll);
  if (style_ & VMS_VERTICAL) style_ &= ~static_cast<DWORD>(VMS_HORIZONTAL);
  if (first == -1) first = 0;
  if (second == -1) second = 9;
  minimum_ = first < second ? first : second;
  maximum_ = first < second ? second : first;
  value_ = minimum_;
}

BOOL VMICROSCROLL::CREATE(::HWND parent, WORD id, DWORD window_style, RECT& rect) {
  target_ = parent;
  id_ = id;
  return WINDOW::CREATE(qvcontrols_class_name(VClass::MicroScroll), "", window_style, rect.left,
                        rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                        qvcontrols_instance())
             ? 1
             : 0;
}

long VMICROSCROLL::SETRANGE(long minimum, long maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  if (value_ < minimum_) value_ = minimum_;
  if (value_ > maximum_) value_ = maximum_;
  return value_;
}

void VMICROSCROLL::POSITIONCHANGE(int button) {
  bool down = button == 0;
  if (style_ & VMS_REVERSED) down = !down;
  bool at_limit;
  if (down) {
    at_limit = value_ == minimum_;
    // Computed wide so a large step cannot overflow past the limit.
    if (!at_limit) value_ = static_cast<long>(static_cast<long long>(value_) - step_ < minimum_
                                                  ? minimum_
                                                  : static_cast<long long>(value_) - step_);
  } else {
    at_limit = value_ == maximum_;
    if (!at_limit) value_ = static_cast<long>(static_cast<long long>(value_) + step_ > maximum_
                                                  ? maximum_
                                                  : static_cast<long long>(value_) + step_);
  }
  if (at_limit && (style_ & VMS_QUIETLIMITS)) return;
  WORD code = (style_ & VMS_VERTICAL) ? WM_VSCROLL : WM_HSCROLL;
  NOTIFY(target_, id_, code, static_cast<WORD>(button == 0 ? 0 : 1), static_cast<LPARAM>(value_));
}

RECT VMICROSCROLL::button_rect(int button) const {
  RECT client{};
  GetClientRect(hwnd_, &client);
  int w = client.right, h = client.bottom;
  if (style_ & VMS_VERTICAL) {
    return button == 0 ? RECT{0, 0, w, h / 2 + 1} : RECT{0, h / 2, w, h};
  }
  return button == 0 ? RECT{0, 0, w / 2 + 1, h} : RECT{w / 2, 0, w, h};
}

void VMICROSCROLL::stop_repeat() {
  KillTimer(hwnd_, kFirstTimer);
  KillTimer(hwnd_, kRepeatTimer);
  if (GetCapture() == hwnd_) ReleaseCapture();
}

LRESULT VMICROSCROLL::WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      RECT client{};
      GetClientRect(hwnd_, &client);
      int x = static_cast<SHORT>(LOWORD(lparam)), y = static_cast<SHORT>(HIWORD(lparam));
      int half = (style_ & VMS_VERTICAL) ? client.bottom / 2 : client.right / 2;
      int at = (style_ & VMS_VERTICAL) ? y : x;
      int button = at <= half ? 0 : 1;
      state_ = button == 0 ? VMSST_FIRST : VMSST_SECOND;
      InvalidateRect(hwnd_, nullptr, FALSE);
      UpdateWindow(hwnd_);
      POSITIONCHANGE(button);
      if (!ISWINDOW()) return 0;
      SetCapture(hwnd_);
      SetTimer(hwnd_, kFirstTimer, 400, nullptr);
      return 0;
    }
    case WM_TIMER:
      if (wparam != kFirstTimer && wparam != kRepeatTimer) break;
      if (wparam == kFirstTimer) {
        KillTimer(hwnd_, kFirstTimer);
        SetTimer(hwnd_, kRepeatTimer, 50, nullptr);
      }
      if ((state_ & (VMSST_FIRST | VMSST_SECOND)) && !(state_ & VMSST_OUTSIDE)) {
        POSITIONCHANGE((state_ & VMSST_FIRST) ? 0 : 1);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (state_ & (VMSST_FIRST | VMSST_SECOND)) {
        RECT r = button_rect((state_ & VMSST_FIRST) ? 0 : 1);
        POINT pt{static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
        WORD old = state_;
        if (PtInRect(&r, pt)) {
          state_ &= ~VMSST_OUTSIDE;
        } else {
          state_ |= VMSST_OUTSIDE;
        }
        if (old != state_) InvalidateRect(hwnd_, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONUP:
      stop_repeat();
      if (state_ & (VMSST_FIRST | VMSST_SECOND)) {
        state_ &= ~(VMSST_OUTSIDE | VMSST_FIRST | VMSST_SECOND);
        InvalidateRect(hwnd_, nullptr, FALSE);
      }
      return 0;
    case WM_CANCELMODE:
      state_ &= ~(VMSST_FIRST | VMSST_SECOND);
      stop_repeat();
      return 0;
    case WM_ENABLE:
      if (wparam) {
        state_ &= ~VMSST_DISABLED;
      } else {
        state_ |= VMSST_DISABLED;
      }
      InvalidateRect(hwnd_, nullptr, FALSE);
      UpdateWindow(hwnd_);
      return 0;
    case WM_SHOWWINDOW:
      if (wparam) {
        state_ &= ~VMSST_HIDDEN;
      } else {
        state_ |= VMSST_HIDDEN;
      }
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      ONPAINT();
      return 0;
    default:
      break;
  }
  return DefWindowProc(hwnd_, message, wparam, lparam);
}

void VMICROSCROLL::ONPAINT() {
  PAINTSTRUCT ps;
  ::HDC dc = BeginPaint(hwnd_, &ps);
  if (!dc) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int w = client.right, h = client.bottom;
  const COLORREF face = pick(face_, GetSysColor(COLOR_BTNFACE));
  const COLORREF arrow = pick(arrow_, GetSysColor(COLOR_BTNTEXT));
  const COLORREF highlight = pick(highlight_, RGB(255, 255, 255));
  const COLORREF frame = pick(frame_, GetSysColor(COLOR_WINDOWFRAME));
  const bool vertical = (style_ & VMS_VERTICAL) != 0;

  HBRUSH face_brush = CreateSolidBrush(face);
  HPEN frame_pen = CreatePen(PS_SOLID, 1, frame);
  HGDIOBJ old_brush = SelectObject(dc, face_brush);
  HGDIOBJ old_pen = SelectObject(dc, frame_pen);
  Rectangle(dc, 0, 0, w, h);

  RECT buttons[2];
  if (vertical) {
    buttons[0] = RECT{0, 0, w - 1, h / 2};
    buttons[1] = RECT{0, h / 2, w - 1, h - 1};
  } else {
    buttons[0] = RECT{0, 0, w / 2, h - 1};
    buttons[1] = RECT{w / 2, 0, w - 1, h - 1};
  }
  HBRUSH arrow_brush = CreateSolidBrush(arrow);
  HPEN arrow_pen = CreatePen(PS_SOLID, 1, arrow);
  HPEN highlight_pen = CreatePen(PS_SOLID, 1, highlight);
  for (int b = 0; b < 2; ++b) {
    WORD flag = b == 0 ? VMSST_FIRST : VMSST_SECOND;
    bool sunken = (state_ & flag) && !(state_ & VMSST_OUTSIDE);
    if (sunken) {
      MAINARTIST.DRAW3DRECT(dc, &buttons[b], COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    } else {
      MAINARTIST.DRAW3DRECT(dc, &buttons[b], COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    }
    const int d = sunken ? 1 : 0;
    POINT tri[3];
    if (vertical) {
      const int cx = w / 2, q = h / 4;
      if (b == 0) {
        tri[0] = {cx + d, q + d - 2};
        tri[1] = {cx + d - 3, q + d + 1};
        tri[2] = {cx + d + 3, q + d + 1};
      } else {
        tri[0] = {cx + d, h / 2 + q + d + 1};
        tri[1] = {cx + d - 3, h / 2 + q + d - 2};
        tri[2] = {cx + d + 3, h / 2 + q + d - 2};
      }
    } else {
      const int q = w / 4, cy = h / 2;
      if (b == 0) {
        tri[0] = {q + d - 2, cy + d};
        tri[1] = {q + d + 1, cy + d + 3};
        tri[2] = {q + d + 1, cy + d - 3};
      } else {
        tri[0] = {w / 2 + q + d + 1, cy + d};
        tri[1] = {w / 2 + q + d - 2, cy + d + 3};
        tri[2] = {w / 2 + q + d - 2, cy + d - 3};
      }
    }
    if (state_ & VMSST_DISABLED) {
      // Etched outline: the edges in the arrow colour with a highlight copy one pixel lower
      // and to the right.
      POINT shifted[4];
      for (int i = 0; i < 3; ++i) shifted[i] = POINT{tri[i].x + 1, tri[i].y + 1};
      shifted[3] = shifted[0];
      SelectObject(dc, highlight_pen);
      Polyline(dc, shifted, 4);
      POINT closed[4] = {tri[0], tri[1], tri[2], tri[0]};
      SelectObject(dc, arrow_pen);
      Polyline(dc, closed, 4);
    } else {
      SelectObject(dc, arrow_pen);
      SelectObject(dc, arrow_brush);
      Polygon(dc, tri, 3);
    }
  }
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(face_brush);
  DeleteObject(frame_pen);
  DeleteObject(arrow_brush);
  DeleteObject(arrow_pen);
  DeleteObject(highlight_pen);
  EndPaint(hwnd_, &ps);
}
