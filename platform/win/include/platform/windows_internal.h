// What the layer's other modules (graphics, controls, dialogs, WinSock) need from the window
// manager, beyond the Windows API of win/user.h. Implemented in libuser; call only from the
// task holding the baton (as for every desktop call).
//
// Painting: the graphics code keeps each window's update region in a per-window slot
// (register_window_slot), registers a paint source that GetMessage/PeekMessage ask for a
// WM_PAINT once the posted queue is empty, and signals the window's task (task_signal) when it
// invalidates something. DefWindowProc hooks let it answer WM_PAINT, WM_ERASEBKGND, WM_NCPAINT,
// WM_SETCURSOR ... before the window manager's own defaults. Window observers hear about
// creation, destruction, showing, moving and sizing so regions can follow.
//
// Input: deliver_key posts keyboard messages to the focus (or the active window) and keeps the
// key-state table; the mouse half is built on mouse_target, set_key_down, post_input_message
// and set_cursor_position.
#pragma once

#include <win/types.h>
#include <win/user.h>
#include <platform/sched.h>

#include <functional>
#include <string>

namespace platform {

// ---- window records ----
// The task that owns a window (the task that created it), or nullptr for a bad handle.
QV_EXPORT Task* window_task(HWND hwnd);

struct WindowInfo {
  HWND hwnd;
  HWND parent;       // nullptr for a top-level window
  HWND owner;        // nullptr when none
  Task* task;
  HINSTANCE instance;
  WNDPROC proc;      // the current (possibly subclassed) window procedure
  DWORD style;
  DWORD ex_style;
  UINT id;           // child id (the hMenu argument of a child)
  HMENU menu;        // top-level windows' menu (nullptr for children)
  RECT window_rect;  // whole window, screen coordinates
  RECT client_rect;  // client area, screen coordinates
  std::string class_name;
  UINT class_style;
  HBRUSH class_background;
  HCURSOR class_cursor;
  HICON class_icon;
  bool showing;      // WS_VISIBLE on it and every ancestor
  bool destroying;   // DestroyWindow has begun on it
};
// Fills info for a live window; false for a bad handle.
QV_EXPORT bool get_window_info(HWND hwnd, WindowInfo* info);
QV_EXPORT std::string window_class_name(HWND hwnd);
// Window and client rectangles in screen coordinates (false for a bad handle).
QV_EXPORT bool window_screen_rects(HWND hwnd, RECT* window_rect, RECT* client_rect);
// Sets the client rectangle inside the window rectangle directly (window coordinates relative
// to the window's top-left), for non-client owners such as scroll bars after WM_NCCALCSIZE.
// Normal code lets SetWindowPos/SWP_FRAMECHANGED recompute it.
QV_EXPORT bool set_client_inset(HWND hwnd, const RECT& client_in_window);

// Children of parent (nullptr: the top-level windows) from the top of the z-order down.
QV_EXPORT void for_each_child_window(HWND parent, const std::function<bool(HWND)>& fn);

// ---- per-window storage for other modules ----
// A slot number; destroy runs for each window's non-null value when the window is destroyed
// (after WM_NCDESTROY).
QV_EXPORT int register_window_slot(void (*destroy)(void*));
QV_EXPORT void* window_slot(HWND hwnd, int slot);
QV_EXPORT bool set_window_slot(HWND hwnd, int slot, void* value);

// ---- observers ----
enum class WindowChange {
  kCreated,     // after WM_CREATE succeeded
  kDestroying,  // before WM_DESTROY is sent
  kShown,
  kHidden,
  kMoved,       // window rectangle's origin changed
  kSized,       // window or client size changed
  kZOrder,
  kStyle,       // GWL_STYLE/GWL_EXSTYLE changed or SWP_FRAMECHANGED
  kEnabled,
  kDisabled,
};
// old_window_rect is the window rectangle (screen) before the change.
typedef std::function<void(HWND, WindowChange, const RECT& old_window_rect)> WindowObserver;
QV_EXPORT void add_window_observer(WindowObserver observer);

// ---- painting ----
// Asked by GetMessage/PeekMessage (for the calling task, with the caller's window filter) when
// no sent or posted message is waiting. It returns true and fills msg (hwnd, message WM_PAINT
// or another generated message) when something of that task needs painting; the message is
// never removed from a queue, it is generated again until the region is validated.
typedef std::function<bool(Task* task, HWND filter, MSG* msg)> PaintSource;
QV_EXPORT void set_paint_source(PaintSource source);

// Called by DefWindowProc first, in registration order; a hook that handles the message
// returns true and sets *result.
typedef std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT* result)> DefProcHook;
QV_EXPORT void add_def_window_proc_hook(DefProcHook hook);

// ---- input ----
// Records a key as down or up in the key-state table (GetKeyState/GetAsyncKeyState); a press
// flips the toggle bit. Also used for VK_LBUTTON/VK_RBUTTON/VK_MBUTTON.
QV_EXPORT void set_key_down(int virt_key, bool down);
// Posts WM_KEYDOWN/WM_KEYUP (WM_SYSKEYDOWN/UP with Alt down or no focus) to the focus window, or
// to the active window when nothing has the focus, and updates the key-state table. Returns
// false when no window can receive it. repeat and scan go into lParam as Windows packed them.
QV_EXPORT bool deliver_key(UINT virt_key, bool down, UINT repeat = 1, UINT scan_code = 0);
// Types text: per character the key presses that make it (Shift included) posted to the focus,
// so TranslateMessage makes the WM_CHAR; a character without a key is posted as WM_CHAR
// itself. Returns false when nothing has the focus.
QV_EXPORT bool deliver_text(const std::string& text);
// The virtual key and shift state for a character ('a' -> 'A' without shift, 'A' -> 'A' with
// shift, '\r' -> VK_RETURN ...), false for characters with no key.
QV_EXPORT bool key_for_char(char ch, UINT* virt_key, bool* shift);

// Mouse: the window that should get a mouse message at a screen point (the capture window if
// any, else the deepest visible enabled window under the point), with the hit-test code its
// WM_NCHITTEST answered (HTCLIENT when captured).
QV_EXPORT HWND mouse_target(POINT screen_point, int* hit_test);
// Posts an input message to hwnd's queue stamped with pt (screen) and the current time, as the
// system posted input; GetMessagePos/GetMessageTime report them.
QV_EXPORT bool post_input_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, POINT pt);
// The cursor position the layer last delivered (screen coordinates).
QV_EXPORT POINT cursor_position();
QV_EXPORT void set_cursor_position(POINT pt);

// The task's queue has something (sent, posted, timer or paint) the task has not looked at.
QV_EXPORT bool task_has_input(Task* task);

// ---- between the window manager's own source files (not exported) ----
namespace wm {
// Calls the window's current procedure directly on this thread; 0 for a bad handle.
LRESULT call_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The stored title text (what DefWindowProc keeps) and its replacement.
bool window_text(HWND hwnd, std::string* text);
bool set_window_text(HWND hwnd, const char* text);
// Frame, caption and scroll-bar widths of a style, as insets from the window rectangle.
RECT frame_insets(DWORD style, DWORD ex_style, bool child);
// Moves a top-level window (or a child among its siblings) to the top of the z-order.
void raise_window(HWND hwnd);
// The top-level window that contains hwnd (hwnd itself when it is top-level).
HWND top_level_of(HWND hwnd);
// Called by the window manager when a window is about to be destroyed: focus, activation and
// capture leave it (input.cpp), its queued messages and timers go (message.cpp).
void release_input_state(HWND hwnd);
void forget_window_messages(HWND hwnd);
// The key-state update that happens when an input message is taken from the queue.
void note_input_taken(const MSG& msg);
// System metric with the layer's fixed values.
int metric(int index);
// The number of a registered message or class name (0xC000-0xFFFF), case-insensitive;
// add=false only looks it up. 0 when absent or the table is full.
UINT user_atom(const char* name, bool add);
std::string user_atom_name(UINT atom);
}  // namespace wm

}  // namespace platform
