// Mouse input for tests, delivered as the system delivered it: WM_NCHITTEST and WM_SETCURSOR to
// the window under the cursor, WM_MOUSEACTIVATE on presses, then the client or non-client
// mouse message to the capture window or the window under the point; double clicks by the
// desktop clock. Keys and text go through the window manager's keyboard entry.
#include <platform/surface_windows.h>
#include <platform/gdi_testing.h>
#include <platform/clock.h>

#include <windows.h>
#include <win/paint.h>

#include <cstdlib>

namespace platform::paint {

namespace {

struct MouseState {
  UINT double_click_ms = 500;
  // The last press, for double clicks.
  HWND last_window = nullptr;
  int last_button = -1;
  uint64_t last_time = 0;
  POINT last_point{0, 0};
  bool last_was_double = false;
  bool down[3] = {false, false, false};
};

MouseState& ms() {
  static MouseState* s = new MouseState();
  return *s;
}

const int kVk[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
const UINT kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
const UINT kUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
const UINT kDbl[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};

WPARAM key_flags() {
  WPARAM k = 0;
  if (ms().down[0]) k |= MK_LBUTTON;
  if (ms().down[1]) k |= MK_RBUTTON;
  if (ms().down[2]) k |= MK_MBUTTON;
  if (GetKeyState(VK_SHIFT) & 0x8000) k |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) & 0x8000) k |= MK_CONTROL;
  return k;
}

LPARAM client_lparam(HWND hwnd, POINT screen) {
  RECT cr;
  window_screen_rects(hwnd, nullptr, &cr);
  return MAKELPARAM(screen.x - cr.left, screen.y - cr.top);
}

// Client and non-client forms of a mouse message.
void post_mouse(HWND target, int hit, UINT client_msg, POINT pt) {
  bool client = hit == HTCLIENT || GetCapture() == target;
  if (client) {
    post_input_message(target, client_msg, key_flags(), client_lparam(target, pt), pt);
  } else {
    UINT nc = client_msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
    post_input_message(target, nc, static_cast<WPARAM>(hit), MAKELPARAM(pt.x, pt.y), pt);
  }
}

HWND target_at(POINT pt, int* hit) {
  HWND t = mouse_target(pt, hit);
  return t;
}

}  // namespace

}  // namespace platform::paint

using namespace platform;
using namespace platform::paint;

QV_CAPI UINT GetDoubleClickTime(void) { return ms().double_click_ms; }
QV_CAPI void SetDoubleClickTime(UINT t) { ms().double_click_ms = t ? t : 500; }

namespace platform::testing {

void mouse_move(int x, int y) {
  POINT pt = clamp_cursor(POINT{x, y});
  set_cursor_position(pt);
  int hit = HTNOWHERE;
  HWND t = target_at(pt, &hit);
  if (!t) return;
  if (!GetCapture()) SendMessage(t, WM_SETCURSOR, reinterpret_cast<WPARAM>(t), MAKELPARAM(hit, WM_MOUSEMOVE));
  if (IsWindow(t)) post_mouse(t, hit, WM_MOUSEMOVE, pt);
}

void mouse_down(int x, int y, int button) {
  if (button < 0 || button > 2) return;
  POINT pt = clamp_cursor(POINT{x, y});
  POINT cur = cursor_position();
  if (cur.x != pt.x || cur.y != pt.y) mouse_move(pt.x, pt.y);
  MouseState& m = ms();
  int hit = HTNOWHERE;
  HWND t = target_at(pt, &hit);
  set_key_down(kVk[button], true);
  m.down[button] = true;
  if (!t) return;
  UINT msg = kDown[button];
  bool eat = false;
  if (!GetCapture()) {
    // Pressing on a window of an inactive top-level window activates it first.
    HWND top = t;
    while (GetWindowLong(top, GWL_STYLE) & WS_CHILD) {
      HWND p = GetParent(top);
      if (!p) break;
      top = p;
    }
    LRESULT ma = SendMessage(t, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(hit, msg));
    if ((ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT) && IsWindow(top) && GetActiveWindow() != top) SetActiveWindow(top);
    eat = ma == MA_ACTIVATEANDEAT || ma == 4 /* MA_NOACTIVATEANDEAT */;
    if (!IsWindow(t)) return;
    SendMessage(t, WM_SETCURSOR, reinterpret_cast<WPARAM>(t), MAKELPARAM(hit, msg));
    if (!IsWindow(t)) return;
  }
  uint64_t now = now_ms();
  WindowInfo w;
  get_window_info(t, &w);
  bool client = hit == HTCLIENT || GetCapture() == t;
  bool near = std::abs(pt.x - m.last_point.x) <= metric(SM_CXDOUBLECLK) / 2 + 1 &&
              std::abs(pt.y - m.last_point.y) <= metric(SM_CYDOUBLECLK) / 2 + 1;
  bool dbl = m.last_window == t && m.last_button == button && !m.last_was_double && near &&
             now - m.last_time <= m.double_click_ms && (!client || (w.class_style & CS_DBLCLKS));
  if (dbl) msg = kDbl[button];
  m.last_window = t;
  m.last_button = button;
  m.last_time = now;
  m.last_point = pt;
  m.last_was_double = dbl;
  if (!eat) post_mouse(t, hit, msg, pt);
}

void mouse_up(int x, int y, int button) {
  if (button < 0 || button > 2) return;
  POINT pt = clamp_cursor(POINT{x, y});
  POINT cur = cursor_position();
  if (cur.x != pt.x || cur.y != pt.y) mouse_move(pt.x, pt.y);
  set_key_down(kVk[button], false);
  ms().down[button] = false;
  int hit = HTNOWHERE;
  HWND t = target_at(pt, &hit);
  if (t) post_mouse(t, hit, kUp[button], pt);
}

void mouse_click(int x, int y, int button) {
  mouse_down(x, y, button);
  mouse_up(x, y, button);
}

static POINT to_screen(HWND hwnd, int x, int y) {
  RECT cr{0, 0, 0, 0};
  window_screen_rects(hwnd, nullptr, &cr);
  return POINT{cr.left + x, cr.top + y};
}

void mouse_move_client(HWND hwnd, int x, int y) {
  POINT p = to_screen(hwnd, x, y);
  mouse_move(p.x, p.y);
}
void mouse_down_client(HWND hwnd, int x, int y, int button) {
  POINT p = to_screen(hwnd, x, y);
  mouse_down(p.x, p.y, button);
}
void mouse_up_client(HWND hwnd, int x, int y, int button) {
  POINT p = to_screen(hwnd, x, y);
  mouse_up(p.x, p.y, button);
}
void mouse_click_client(HWND hwnd, int x, int y, int button) {
  POINT p = to_screen(hwnd, x, y);
  mouse_click(p.x, p.y, button);
}

bool key_press(UINT virt_key) {
  if (!deliver_key(virt_key, true)) return false;
  return deliver_key(virt_key, false);
}

bool type_text(const std::string& text) { return deliver_text(text); }

int pump_messages() {
  int n = 0;
  MSG msg;
  // Bounded, so a window that never validates its update region cannot hold a test forever.
  while (n < 100000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    ++n;
  }
  return n;
}

}  // namespace platform::testing
