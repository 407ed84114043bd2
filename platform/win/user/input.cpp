// Focus, activation, capture, the keyboard-state tables and keyboard input delivery.
//
// Two key-state tables are kept as Windows kept them: the asynchronous one changes when the
// layer delivers input (GetAsyncKeyState), the synchronous one when a task takes the input
// message from its queue (GetKeyState, TranslateMessage), so a handler sees the Shift state
// that belonged to its key even when later input is already queued.
#include <platform/sched.h>
#include <platform/windows_internal.h>
#include <win/user.h>

#include <cctype>
#include <cstring>

namespace platform {

namespace wm {
void note_activated(HWND hwnd);  // window.cpp
}

namespace {

// One shared record for the layer. The three window handles can outlive their windows, so readers
// pass them through live(). In both byte tables bit 0x80 means the key is down and bit 0x01 flips
// at each new press; async_pressed remembers a new press until GetAsyncKeyState reads it.
struct InputState {
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  BYTE sync[256] = {};
  BYTE async[256] = {};
  bool async_pressed[256] = {};
  POINT cursor{0, 0};
};

InputState& I() {
  static InputState* s = new InputState;
  return *s;
}

// Any SendMessage can run a handler that destroys windows, so handles are checked again with this
// after each send, not just once on entry.
HWND live(HWND h) { return (h && IsWindow(h)) ? h : nullptr; }

// False for a null h, so callers can pass the result of live() without testing it first.
bool in_subtree(HWND root, HWND h) { return h && (h == root || IsChild(root, h)); }

// Only the change from up to down flips the toggle bit, so auto-repeat leaves it alone. From 0x00:
// down gives 0x81, a repeated down stays 0x81, up gives 0x01, and the next down gives 0x80.
void press(BYTE* table, int vk, bool down) {
  if (down) {
    if (!(table[vk] & 0x80)) table[vk] ^= 0x01;
    table[vk] |= 0x80;
  } else {
    table[vk] &= static_cast<BYTE>(~0x80);
  }
}

// Characters of the keys that type them on the US layout, by virtual key.
struct OemKey {
  UINT vk;
  char plain;
  char shifted;
};
// Read in both directions: char_for_key goes from key to character, key_for_char from character to
// key and shift state.
constexpr OemKey kOemKeys[] = {
    {0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'}, {0xBE, '.', '>'},
    {0xBF, '/', '?'}, {0xC0, '`', '~'}, {0xDB, '[', '{'}, {0xDC, '\\', '|'}, {0xDD, ']', '}'},
    {0xDE, '\'', '"'},
};
// The index is the digit: position 2 holds '@', so Shift+2 types '@' and key_for_char turns '@'
// back into '2' with shift.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

// The character a key makes with the given shift state, or 0.
int char_for_key(UINT vk, bool shift, bool ctrl, bool caps) {
  // Ctrl is decided first and hides the shift and caps states: Ctrl+C gives 3 whether or not Shift
  // is held, and Ctrl with a digit gives nothing.
  if (ctrl) {
    if (vk >= 'A' && vk <= 'Z') return static_cast<int>(vk - 'A' + 1);
    switch (vk) {
      case 0xDB: return 0x1B;
      case 0xDC: return 0x1C;
      case 0xDD: return 0x1D;
      case VK_RETURN: return '\n';
      case VK_BACK: return 0x7F;
      case VK_CANCEL: return 0x03;
      default: return 0;
    }
  }
  // Shift and Caps Lock cancel each other, so with both on the A key types 'a'. Caps Lock touches
  // letters only; digits and punctuation look at shift alone.
  if (vk >= 'A' && vk <= 'Z') return (shift != caps) ? static_cast<int>(vk) : static_cast<int>(vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9') return shift ? kShiftedDigits[vk - '0'] : static_cast<int>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<int>('0' + (vk - VK_NUMPAD0));
  for (const OemKey& k : kOemKeys) {
    if (k.vk == vk) return shift ? k.shifted : k.plain;
  }
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_TAB: return '\t';
    case VK_BACK: return '\b';
    case VK_ESCAPE: return 0x1B;
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    default: return 0;
  }
}

// The caller must store the new focus in s.focus before calling. The WM_KILLFOCUS handler may move
// the focus again or destroy new_focus; WM_SETFOCUS is then dropped, so a window is not told it
// has a focus that has already gone elsewhere.
void send_focus_change(HWND old_focus, HWND new_focus) {
  InputState& s = I();
  if (live(old_focus)) SendMessage(old_focus, WM_KILLFOCUS, reinterpret_cast<WPARAM>(new_focus), 0);
  if (new_focus && s.focus == new_focus && live(new_focus)) {
    SendMessage(new_focus, WM_SETFOCUS, reinterpret_cast<WPARAM>(live(old_focus)), 0);
  }
}

void activate_app_messages(Task* task, BOOL active, Task* other) {
  if (!task) return;
  HTASK other_handle = task_handle(other);
  std::vector<HWND> list;
  // The windows are collected before anything is sent, because a WM_ACTIVATEAPP handler may create
  // or destroy windows while the enumeration would still be running.
  for_each_child_window(nullptr, [&](HWND h) {
    if (window_task(h) == task) list.push_back(h);
    return true;
  });
  for (HWND h : list) {
    if (live(h)) SendMessage(h, WM_ACTIVATEAPP, active, reinterpret_cast<LPARAM>(other_handle));
  }
}

}  // namespace

namespace wm {

HWND active_window() { return live(I().active); }

// Records the new active window first, then sends the messages: deactivation to the old window,
// WM_ACTIVATEAPP if the task changes, activation to the new one. A handler may activate something
// else meanwhile; s.active then differs from top and the remaining steps are abandoned to the
// nested call. It sets no focus on the new window itself.
void activate_window(HWND hwnd, bool from_show) {
  (void)from_show;
  InputState& s = I();
  HWND top = top_level_of(hwnd);
  if (!top) return;
  HWND old = live(s.active);
  if (old == top) return;
  s.active = top;
  raise_window(top);
  note_activated(top);
  Task* old_task = old ? window_task(old) : nullptr;
  Task* new_task = window_task(top);
  if (old) {
    SendMessage(old, WM_NCACTIVATE, FALSE, 0);
    if (live(old)) SendMessage(old, WM_ACTIVATE, WA_INACTIVE, MAKELPARAM(reinterpret_cast<uintptr_t>(top), IsIconic(old)));
    // Keyboard focus does not stay in a window that is no longer active.
    HWND f = live(s.focus);
    // The focus is taken away only if it is still inside the old window and no handler has changed
    // the activation; a focus already moved into the new window is kept.
    if (f && live(old) && in_subtree(old, f) && s.active == top) {
      s.focus = nullptr;
      send_focus_change(f, nullptr);
    }
  }
  if (s.active != top || !live(top)) return;
  // Moving between windows of one task sends no WM_ACTIVATEAPP. With no previous window old_task
  // is null and the first call does nothing.
  if (old_task != new_task) {
    activate_app_messages(old_task, FALSE, new_task);
    activate_app_messages(new_task, TRUE, old_task);
  }
  if (s.active != top || !live(top)) return;
  SendMessage(top, WM_NCACTIVATE, TRUE, 0);
  if (live(top) && s.active == top) {
    SendMessage(top, WM_ACTIVATE, WA_ACTIVE, MAKELPARAM(reinterpret_cast<uintptr_t>(old), IsIconic(top)));
  }
}

// Activates another window when hwnd stops being the active one: its owner if that can take
// it, else the highest visible, enabled top-level window.
void activate_next(HWND hwnd) {
  InputState& s = I();
  HWND next = nullptr;
  HWND owner = GetWindow(hwnd, GW_OWNER);
  if (live(owner) && IsWindowVisible(owner) && IsWindowEnabled(owner)) next = owner;
  if (!next) {
    for_each_child_window(nullptr, [&](HWND h) {
      WindowInfo info;
      // A window being destroyed is passed over even if it still has its visible style. Returning
      // false ends the enumeration at the first match.
      if (h != hwnd && get_window_info(h, &info) && !info.destroying && (info.style & WS_VISIBLE) &&
          !(info.style & WS_DISABLED)) {
        next = h;
        return false;
      }
      return true;
    });
  }
  if (next) {
    activate_window(next, false);
    return;
  }
  // Nothing can take over, so no window is active, and a focus inside the old one is dropped with
  // it.
  HWND old = live(s.active);
  s.active = nullptr;
  HWND f = live(s.focus);
  if (f && old && in_subtree(old, f)) {
    s.focus = nullptr;
    send_focus_change(f, nullptr);
  }
}

// Lets go of capture, focus and activation held by hwnd, the first two also when a descendant
// holds them. s.focus is cleared before WM_KILLFOCUS is sent, so a handler that calls GetFocus no
// longer sees the departing window.
void release_input_state(HWND hwnd) {
  InputState& s = I();
  if (in_subtree(hwnd, live(s.capture))) s.capture = nullptr;
  HWND f = live(s.focus);
  if (in_subtree(hwnd, f)) {
    s.focus = nullptr;
    SendMessage(f, WM_KILLFOCUS, 0, 0);
  }
  if (live(s.active) == hwnd) activate_next(hwnd);
  // Covers what activate_next leaves behind: hwnd made active again by a handler, or a stored
  // handle that live() already rejects.
  if (s.active == hwnd) s.active = nullptr;
}

// Moves the synchronous table forward by one message as a task takes it. The mask keeps the key
// code within the 256 entries.
void note_input_taken(const MSG& msg) {
  InputState& s = I();
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      press(s.sync, static_cast<int>(msg.wParam & 0xFF), true);
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      press(s.sync, static_cast<int>(msg.wParam & 0xFF), false);
      break;
    case WM_LBUTTONDOWN: press(s.sync, VK_LBUTTON, true); break;
    case WM_LBUTTONUP: press(s.sync, VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: press(s.sync, VK_RBUTTON, true); break;
    case WM_RBUTTONUP: press(s.sync, VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: press(s.sync, VK_MBUTTON, true); break;
    case WM_MBUTTONUP: press(s.sync, VK_MBUTTON, false); break;
    default: break;
  }
}

}  // namespace wm

void set_key_down(int virt_key, bool down) {
  if (virt_key < 0 || virt_key > 255) return;
  InputState& s = I();
  // Must come before press(), which sets the down bit this test needs to see clear; a repeat of a
  // held key does not count as a new press.
  if (down && !(s.async[virt_key] & 0x80)) s.async_pressed[virt_key] = true;
  press(s.async, virt_key, down);
}

bool deliver_key(UINT virt_key, bool down, UINT repeat, UINT scan_code) {
  InputState& s = I();
  if (virt_key > 255) return false;
  HWND focus = live(s.focus);
  // Without a focus window the key goes to the active window, and always as a WM_SYSKEY message.
  // With neither, the function returns before the key table changes.
  HWND target = focus ? focus : live(s.active);
  if (!target) return false;
  // Read before set_key_down overwrites it; it becomes the previous-state bit of lParam. Alt and
  // Ctrl are read after the update, so pressing Alt itself already counts as Alt held.
  bool was_down = (s.async[virt_key] & 0x80) != 0;
  set_key_down(static_cast<int>(virt_key), down);
  bool alt = (s.async[VK_MENU] & 0x80) != 0;
  bool ctrl = (s.async[VK_CONTROL] & 0x80) != 0;
  bool sys = (alt && !ctrl) || !focus;
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // Repeat count in the low word, scan code in bits 16 to 23, then Alt (29), previously down (30)
  // and release (31). With repeat 1 and scan code 0x1E, a first press gives 0x001E0001, an
  // auto-repeat 0x401E0001 and the release 0xC01E0001.
  DWORD lp = (repeat & 0xFFFF) | ((scan_code & 0xFF) << 16);
  if (alt) lp |= 1u << 29;
  if (was_down || !down) lp |= 1u << 30;
  if (!down) lp |= 1u << 31;
  return post_input_message(target, msg, virt_key, static_cast<LPARAM>(lp), s.cursor);
}

// The inverse of char_for_key without Ctrl or Caps Lock. Either output pointer may be null, and
// both outputs stay untouched when no key types the character.
bool key_for_char(char ch, UINT* virt_key, bool* shift) {
  unsigned char c = static_cast<unsigned char>(ch);
  UINT vk = 0;
  bool sh = false;
  if (c >= 'a' && c <= 'z') {
    vk = c - 'a' + 'A';
  } else if (c >= 'A' && c <= 'Z') {
    vk = c;
    sh = true;
  } else if (c >= '0' && c <= '9') {
    vk = c;
  } else if (const char* p = c ? strchr(kShiftedDigits, c) : nullptr) {
    // A zero character never gets here: strchr would match the terminator of the string and yield
    // a key one past '9'.
    vk = static_cast<UINT>('0' + (p - kShiftedDigits));
    sh = true;
  } else {
    switch (c) {
      case ' ': vk = VK_SPACE; break;
      case '\r':
      case '\n': vk = VK_RETURN; break;
      case '\t': vk = VK_TAB; break;
      case '\b': vk = VK_BACK; break;
      case 0x1B: vk = VK_ESCAPE; break;
      default:
        for (const OemKey& k : kOemKeys) {
          if (k.plain == ch) vk = k.vk;
          if (k.shifted == ch) {
            vk = k.vk;
            sh = true;
          }
        }
    }
  }
  if (!vk) return false;
  if (virt_key) *virt_key = vk;
  if (shift) *shift = sh;
  return true;
}

bool deliver_text(const std::string& text) {
  InputState& s = I();
  HWND focus = live(s.focus);
  if (!focus) return false;
  for (char ch : text) {
    UINT vk;
    bool shift;
    if (!key_for_char(ch, &vk, &shift)) {
      // A character no key types, such as an accented letter, is posted straight as WM_CHAR with
      // repeat count 1 and leaves the key tables alone.
      post_input_message(focus, WM_CHAR, static_cast<unsigned char>(ch), 1, s.cursor);
      continue;
    }
    // With Caps Lock on, a letter needs the opposite shift: 'a' is typed with Shift held, which
    // char_for_key turns back into lower case.
    if (vk >= 'A' && vk <= 'Z' && (s.async[VK_CAPITAL] & 0x01)) shift = !shift;
    bool shift_down = (s.async[VK_SHIFT] & 0x80) != 0;
    // Shift is changed only if its present state is wrong for this character, and put back
    // afterwards. "A" with Shift up becomes Shift down, A down, A up, Shift up.
    bool press_shift = shift && !shift_down;
    bool lift_shift = !shift && shift_down;
    if (lift_shift) deliver_key(VK_SHIFT, false);
    if (press_shift) deliver_key(VK_SHIFT, true);
    deliver_key(vk, true);
    deliver_key(vk, false);
    if (press_shift) deliver_key(VK_SHIFT, false);
    if (lift_shift) deliver_key(VK_SHIFT, true);
  }
  return true;
}

HWND mouse_target(POINT screen_point, int* hit_test) {
  InputState& s = I();
  // The capturing window receives the mouse wherever it is, reported as client area, and is not
  // asked with WM_NCHITTEST.
  if (HWND c = live(s.capture)) {
    if (hit_test) *hit_test = HTCLIENT;
    return c;
  }
  HWND h = WindowFromPoint(screen_point);
  if (!h) {
    if (hit_test) *hit_test = HTNOWHERE;
    return nullptr;
  }
  LRESULT hit = SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(screen_point.x, screen_point.y));
  if (hit_test) *hit_test = static_cast<int>(hit);
  // The hit-test handler may have destroyed the window, hence the second check.
  return live(h);
}

POINT cursor_position() { return I().cursor; }
void set_cursor_position(POINT pt) { I().cursor = pt; }

}  // namespace platform

using platform::I;
using platform::live;

QV_CAPI HWND SetFocus(HWND hwnd) {
  using namespace platform;
  InputState& s = I();
  if (hwnd && !IsWindow(hwnd)) return nullptr;
  HWND old = live(s.focus);
  if (hwnd == old) return old;
  if (hwnd) {
    HWND top = wm::top_level_of(hwnd);
    // Activation comes first because its messages can move the focus or destroy hwnd; both are
    // checked before going on. A null hwnd skips this and only clears the focus.
    if (top && live(s.active) != top) {
      wm::activate_window(top, false);
      if (!live(hwnd)) return old;
      if (live(s.focus) == hwnd) return old;  // activation already gave it the focus
    }
  }
  // Read again because activation may have changed the focus since old was taken. WM_KILLFOCUS
  // must go to the present holder, while the caller still gets the original one.
  HWND before = live(s.focus);
  s.focus = hwnd;
  send_focus_change(before, hwnd);
  return old;
}

QV_CAPI HWND GetFocus(void) { return live(I().focus); }

QV_CAPI HWND SetActiveWindow(HWND hwnd) {
  using namespace platform;
  HWND old = live(I().active);
  if (!hwnd || !IsWindow(hwnd)) return nullptr;
  if (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) return nullptr;
  wm::activate_window(hwnd, false);
  return old;
}

QV_CAPI HWND GetActiveWindow(void) { return live(I().active); }

QV_CAPI HWND SetCapture(HWND hwnd) {
  HWND old = live(I().capture);
  // A null or destroyed handle ends the capture.
  I().capture = live(hwnd);
  return old;
}

QV_CAPI void ReleaseCapture(void) { I().capture = nullptr; }

QV_CAPI HWND GetCapture(void) { return live(I().capture); }

QV_CAPI int GetKeyState(int virt_key) {
  if (virt_key < 0 || virt_key > 255) return 0;
  BYTE v = I().sync[virt_key];
  // The cast to SHORT makes a held key negative, which TranslateMessage tests with < 0: a table
  // byte of 0x81 returns -32767.
  return static_cast<SHORT>(((v & 0x80) ? 0x8000 : 0) | (v & 0x01));
}

QV_CAPI int GetAsyncKeyState(int virt_key) {
  if (virt_key < 0 || virt_key > 255) return 0;
  platform::InputState& s = I();
  int r = ((s.async[virt_key] & 0x80) ? 0x8000 : 0) | (s.async_pressed[virt_key] ? 1 : 0);
  // Reading uses up the pressed flag, which all callers share, so a second call reports 0 in the
  // low bit until the key goes down anew.
  s.async_pressed[virt_key] = false;
  return static_cast<SHORT>(r);
}

QV_CAPI void GetKeyboardState(BYTE* state) {
  if (state) memcpy(state, I().sync, 256);
}

// Replaces only the synchronous table, so GetKeyState and TranslateMessage see the change and
// GetAsyncKeyState does not. The buffer must hold 256 bytes.
QV_CAPI void SetKeyboardState(const BYTE* state) {
  if (state) memcpy(I().sync, state, 256);
}

QV_CAPI BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  bool alt = GetKeyState(VK_MENU) < 0;
  bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
  // Ctrl together with Alt does not count as Ctrl, so the key gives its ordinary character instead
  // of a control code.
  int ch = platform::char_for_key(static_cast<UINT>(msg->wParam), shift, ctrl && !alt, caps);
  if (!ch) return FALSE;
  UINT out = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  // The cast through unsigned char keeps a character above 0x7F from being sign-extended in
  // wParam.
  PostMessage(msg->hwnd, out, static_cast<WPARAM>(static_cast<unsigned char>(ch)), msg->lParam);
  return TRUE;
}
