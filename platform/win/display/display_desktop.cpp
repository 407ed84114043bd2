// The desktop side of the display: a task of the desktop that delivers the display window's
// input through the window manager's own input paths (the ones the layer's tests drive), puts
// the screen's damage on the screen, keeps the window's cursor and mouse capture in step with
// the desktop's, bridges the clipboards, and ends the session when the window is closed.
#include "display_backend.h"
#include "sdl_window.h"

#include <platform/charset.h>
#include <platform/display.h>
#include <platform/gdi_internal.h>
#include <platform/gdi_testing.h>
#include <platform/sched.h>
#include <platform/textfile.h>
#include <platform/windows_internal.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace platform::display {

namespace {

constexpr int kStockCursors[] = {32512, 32513, 32514, 32515, 32516, 32640, 32641, 32642, 32643,
                                 32644, 32645, 32646, 32647, 32648, 32649, 32650};
constexpr int kWheelLines = 3;  // scroll lines per notch

bool is_text_key(UINT vk) {
  return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == VK_SPACE || (vk >= 0xBA && vk <= 0xC0) ||
         (vk >= 0xDB && vk <= 0xDE) || (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE);
}

bool held(UINT vk) { return (GetAsyncKeyState(static_cast<int>(vk)) & 0x8000) != 0; }

class Desktop {
 public:
  SdlWindow win;
  Task* task = nullptr;
  bool ended = false;

  void run() {
    set_screen_damage_listener([this] { task_signal(task); });
    set_clipboard_bridge(ClipboardBridge{[this](std::string* text) { return take_clipboard(text); },
                                         [this](const std::string& text) { offer_clipboard(text); }});
    add_screen_damage(RECT{0, 0, win.width(), win.height()});
    while (!ended) {
      for (InputEvent& e : win.take_input()) {
        deliver(e);
        if (ended) break;
      }
      if (ended) break;
      frame();
      follow_cursor();
      task_wait(kNoDeadline);
    }
  }

  void frame() {
    SurfaceRef scr = screen_surface();
    if (scr->width() != win.width() || scr->height() != win.height()) {
      win.resize(scr->width(), scr->height());
      add_screen_damage(RECT{0, 0, scr->width(), scr->height()});
    }
    win.present(take_screen_damage(), compose_screen_rect, false);
  }

 private:
  UINT pending_key_ = 0;       // a character key that went down, waiting for its text
  bool command_key_ = false;   // a key went down with Ctrl or Alt: its text is not typed
  std::set<UINT> delivered_;   // keys whose press went to the desktop
  std::map<HCURSOR, int> cursor_ids_;
  std::string clip_last_;      // the display clipboard's text we last offered or took (UTF-8)

  void deliver(const InputEvent& e) {
    switch (e.kind) {
      case InputEvent::kKey: key(e); break;
      case InputEvent::kText: text(e.text); break;
      case InputEvent::kMotion: testing::mouse_move(e.x, e.y); break;
      case InputEvent::kButton:
        if (e.down) testing::mouse_down(e.x, e.y, e.button);
        else testing::mouse_up(e.x, e.y, e.button);
        break;
      case InputEvent::kWheel: wheel(e.x, e.y); break;
      case InputEvent::kFocusLost:
        // Keys held when the window lost the keyboard would stay down for ever.
        for (UINT vk : std::set<UINT>(delivered_)) deliver_key(vk, false);
        delivered_.clear();
        for (UINT vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) {
          if (held(vk)) deliver_key(vk, false);
        }
        pending_key_ = 0;
        break;
      case InputEvent::kClose: end_session(); break;
    }
  }

  void key(const InputEvent& e) {
    UINT vk = e.virt_key;
    if (!vk) return;
    if (e.down) {
      bool command = e.control || e.left_alt;
      command_key_ = false;
      if (is_text_key(vk) && !command && e.text_follows) {
        // Its character comes with the text event that follows; the press is held till then.
        pending_key_ = vk;
        return;
      }
      command_key_ = is_text_key(vk);
      delivered_.insert(vk);
      deliver_key(vk, true, 1, e.scan);
      return;
    }
    if (pending_key_ == vk) pending_key_ = 0;
    if (delivered_.erase(vk)) deliver_key(vk, false, 1, e.scan);
  }

  // Characters typed: through the pending key's press when that key makes the character on the
  // desktop's keyboard (so TranslateMessage makes the WM_CHAR and the key messages come too),
  // otherwise as WM_CHAR of the code-page character itself.
  void text(const std::string& utf8) {
    if (command_key_) {
      command_key_ = false;  // Alt+F or Ctrl+C: the key, not a character
      return;
    }
    for (unsigned char ch : typed_text(utf8)) {
      UINT vk = 0;
      bool shift = false;
      if (pending_key_ && key_for_char(static_cast<char>(ch), &vk, &shift) && vk == pending_key_ &&
          shift == held(VK_SHIFT)) {
        delivered_.insert(vk);
        deliver_key(vk, true);
        pending_key_ = 0;
        continue;
      }
      HWND to = GetFocus() ? GetFocus() : GetActiveWindow();
      if (to) post_input_message(to, WM_CHAR, ch, 1, cursor_position());
    }
    pending_key_ = 0;
  }

  // The wheel as the scroll messages of the window under the cursor that scrolls (a window
  // with a scroll bar of that direction, or a scroll-bar control, which tells its parent).
  void wheel(int right, int up) {
    POINT pt = cursor_position();
    int hit = HTNOWHERE;
    HWND h = mouse_target(pt, &hit);
    bool vertical = up != 0;
    int steps = vertical ? up : right;
    if (!h || steps == 0) return;
    UINT msg = vertical ? WM_VSCROLL : WM_HSCROLL;
    DWORD bar = vertical ? WS_VSCROLL : WS_HSCROLL;
    HWND target = nullptr, control = nullptr;
    for (HWND w = h; w; w = GetParent(w)) {
      if (window_class_name(w) == "ScrollBar" || window_class_name(w) == "SCROLLBAR") {
        control = w;
        target = GetParent(w);
        break;
      }
      if (GetWindowLong(w, GWL_STYLE) & bar) {
        target = w;
        break;
      }
    }
    if (!target) return;
    WPARAM code = vertical ? (steps > 0 ? SB_LINEUP : SB_LINEDOWN) : (steps < 0 ? SB_LINEUP : SB_LINEDOWN);
    int n = (steps < 0 ? -steps : steps) * kWheelLines;
    LPARAM lp = MAKELPARAM(0, reinterpret_cast<uintptr_t>(control) & 0xFFFF);
    if (control) lp = reinterpret_cast<LPARAM>(control);
    for (int i = 0; i < n; ++i) PostMessage(target, msg, code, lp);
    PostMessage(target, msg, SB_ENDSCROLL, lp);
  }

  void follow_cursor() {
    if (cursor_ids_.empty()) {
      for (int id : kStockCursors) {
        if (HCURSOR c = LoadCursor(nullptr, MAKEINTRESOURCE(id))) cursor_ids_[c] = id;
      }
    }
    HCURSOR c = GetCursor();
    auto it = cursor_ids_.find(c);
    win.set_cursor(!c ? 0 : it != cursor_ids_.end() ? it->second : 32512);
    win.capture_mouse(GetCapture() != nullptr);
  }

  bool take_clipboard(std::string* code_page_text) {
    std::string utf8;
    if (!win.get_clipboard(&utf8) || utf8 == clip_last_) return false;
    clip_last_ = utf8;
    *code_page_text = to_crlf(typed_text(utf8));
    return true;
  }

  void offer_clipboard(const std::string& code_page_text) {
    std::string utf8;
    from_code_page("UTF-8", from_crlf(code_page_text), utf8);
    clip_last_ = utf8;
    win.set_clipboard(utf8);
  }

  // The window was closed: every top-level window is asked to close, in turn, as at the end of
  // a session; when none stayed, the display ends and every task is told to quit.
  void end_session() {
    std::vector<HWND> tops;
    for_each_child_window(nullptr, [&](HWND h) {
      if (IsWindowVisible(h)) tops.push_back(h);
      return true;
    });
    for (HWND h : tops) {
      if (IsWindow(h) && IsWindowVisible(h) && !(GetWindowLong(h, GWL_STYLE) & WS_CHILD)) SendMessage(h, WM_CLOSE, 0, 0);
    }
    for (HWND h : tops) {
      if (IsWindow(h) && IsWindowVisible(h)) {
        std::fprintf(stderr, "display: a window stayed open; the desktop goes on\n");
        return;
      }
    }
    ended = true;
    set_screen_damage_listener(nullptr);
    set_clipboard_bridge(ClipboardBridge{});
    note_display_ended();
    win.stop();
    for_each_task([this](Task* t) {
      if (t != task) PostAppMessage(task_handle(t), WM_QUIT, 0, 0);
    });
  }
};

Desktop* g_desktop = nullptr;

}  // namespace

Stats stats() { return g_desktop ? g_desktop->win.stats() : Stats{}; }

void set_frame_hook(std::function<void()> fn) {
  if (g_desktop) g_desktop->win.set_frame_hook(std::move(fn));
}

void present_now(const std::vector<RECT>& rects) {
  if (g_desktop && !g_desktop->ended) g_desktop->win.present(rects, compose_screen_rect, true);
}

}  // namespace platform::display

using namespace platform::display;

// Opens the display window at the desktop's size and starts the display task; 0 with the reason
// when there is no display to open.
extern "C" __attribute__((visibility("default"))) int qv_display_start(char* why, size_t why_size) {
  // A display whose window was closed is over: the next start opens a window again.
  if (g_desktop && !g_desktop->ended) return 1;
  auto* d = new Desktop;
  platform::SurfaceRef scr = platform::screen_surface();
  std::string reason;
  const char* title = getenv("QV_DISPLAY_TITLE");
  if (!d->win.start(title && *title ? title : "QV desktop", scr->width(), scr->height(),
                    [] { platform::run_on_loop([] {
                           if (g_desktop && g_desktop->task) platform::task_signal(g_desktop->task);
                         }); },
                    &reason)) {
    if (why && why_size) snprintf(why, why_size, "%s", reason.c_str());
    delete d;
    return 0;
  }
  g_desktop = d;
  d->task = platform::start_task(
      [d] {
        d->run();
        // Its window and thread are gone; what stays is forgotten with it.
        if (g_desktop == d) g_desktop = nullptr;
        delete d;
      },
      nullptr, "display");
  return 1;
}
