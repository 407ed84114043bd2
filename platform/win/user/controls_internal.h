// What the standard controls, the dialog manager and the menus share inside libuser.
#pragma once

#include <windows.h>
#include <platform/windows_internal.h>

#include <string>

namespace platform::wm {
// In default_proc.cpp: a DefWindowProc hook that runs before those registered earlier.
void add_def_window_proc_hook_first(DefProcHook hook);
}  // namespace platform::wm

namespace platform::controls {

// Per-window state of a standard control (or a dialog), kept in one window slot and deleted
// with the window.
struct ControlState {
  virtual ~ControlState() = default;
};
ControlState* state(HWND hwnd);
void set_state(HWND hwnd, ControlState* st);  // takes ownership; replaces (and deletes) an old one
template <class T>
T* state_as(HWND hwnd) {
  return dynamic_cast<T*>(state(hwnd));
}

// ---- small helpers ----
DWORD style_of(HWND hwnd);
int id_of(HWND hwnd);
// WM_COMMAND to the control's parent (or to notify_to when given).
void notify(HWND ctl, int code, HWND notify_to = nullptr);
// Asks the parent for the control's colours (WM_CTLCOLOR); the default brush when it declines.
HBRUSH ctl_color(HWND ctl, HDC dc, int type, HWND ask = nullptr);
// A cached solid brush of a system colour (not to be deleted).
HBRUSH sys_brush(int color_index);
HFONT default_font();
int font_height(HDC dc);
int text_width(HDC dc, const char* text, int count);
// Draws text with '&' marking the underlined mnemonic (unless no_prefix) in rect.
void draw_label(HDC dc, const std::string& text, RECT rect, UINT format);
// The mnemonic of a label ('&x' -> 'X'), 0 when none.
char mnemonic_of(const std::string& text);
void draw_3d_box(HDC dc, RECT r, bool pressed);
// "#n", as a resource number is written by name.
inline std::string number_name(uintptr_t n) {
  std::string out(1, '#');
  out += std::to_string(n);
  return out;
}
// A text copied safely into a caller's buffer (NUL always written when max > 0); the length
// copied.
int copy_out(const std::string& text, char* buffer, int max_count);
// Delete handler of the text edit functions in clipboard form: CF_TEXT in and out.
std::string clipboard_text(HWND owner, bool* ok);
bool set_clipboard_text(HWND owner, const std::string& text);

// ---- the classes ----
LRESULT button_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT static_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT edit_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT listbox_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT combobox_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT scrollbar_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT dialog_class_proc(HWND, UINT, WPARAM, LPARAM);
// Registers every standard class (once).
void register_standard_classes();

// ---- between the combo box and its list box ----
// The window that gets a list box's notifications and WM_*ITEM messages instead of its parent
// (the combo box for its drop-down list).
void listbox_set_owner(HWND list, HWND owner, UINT owner_ctl_type);
// The item at a list-box client point, -1 when none.
int listbox_item_at(HWND list, POINT client_point);
// True (and the combo box) when a list box's create parameters come from a combo box.
bool combo_list_params(const void* params, HWND* combo);

// ---- dialog manager pieces the controls use ----
// True when hwnd's top-level ancestor chain has a dialog manager window directly above it.
HWND dialog_of(HWND control);
// Base units of a dialog (its font's average width and height).
SIZE dialog_base_units(HWND dialog);

// ---- menus ----
void register_menu_hooks();
// The height the menu bar takes in a window of width (0 when the window has no menu bar).
int menu_bar_height(HWND hwnd, int window_width);

// ---- modal loops (for platform::testing::ui_pump) ----
// The innermost modal loop of the running task takes every waiting message; returns how many.
typedef int (*ModalPump)(void* context);
void push_modal_pump(ModalPump pump, void* context);
void pop_modal_pump();
int run_innermost_pump();

// WH_MSGFILTER: TRUE when a hook took the message (weak: the hooks module may be absent).
bool call_msg_filter(MSG* msg, int code);

}  // namespace platform::controls
