// What tests use to drive dialogs, controls and menus (implemented in libuser).
//
// Modal dialogs: when a modal dialog has come up (WM_INITDIALOG done, shown, the messages
// queued by then handled), the first registered handler that matches its caption or template
// runs inside the dialog's own loop, on the dialog's task. It may type, click, read values and
// end the dialog (EndDialog, or a click on OK). When it returns with the dialog still up, the
// loop goes on as usual. A modal dialog that no handler matches is, by default, ended at once
// with IDCANCEL (as an unanswered message box takes its default button); tests that want the
// dialog to run its real loop turn that off.
//
// Menus: when a menu loop (TrackPopupMenu, a click on the menu bar, Alt or Alt+mnemonic) has
// opened its first pop-up, the next registered menu handler runs inside it. It drives the menu
// with the ui_* input helpers below (keys, characters, clicks at item rectangles) and reads
// which pop-ups are open and which item is selected.
//
// The ui_* input helpers post the input and then let the innermost running modal loop (a
// dialog's IsDialogMessage, the menu loop, or plain dispatch when none runs) take every
// message waiting for the calling task, so their effects are visible when they return.
#pragma once

#include <win/types.h>
#include <platform/testing.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::testing {

// ---- dialogs ----
struct ShownDialog {
  HWND hwnd;
  HWND owner;
  std::string caption;
  std::string template_name;  // the resource name, "#<number>" for a number, "" for a template in memory
  bool modal;
  bool answered_by_default;   // ended with IDCANCEL because no handler matched
  int result;                 // the EndDialog result of a modal dialog (-1 while running)
};

typedef std::function<void(HWND dialog)> DialogHandler;
// Runs handler once, for the next modal dialog whose caption contains caption_part ("" matches
// any). Handlers are used in the order they were registered.
QV_EXPORT void on_dialog(const std::string& caption_part, DialogHandler handler);
// The same for the next modal dialog made from the named template ("#101" for a number;
// the name compared without regard to case).
QV_EXPORT void on_dialog_template(const std::string& template_name, DialogHandler handler);
// Ends the next dialog whose caption contains caption_part with result, right after it came up.
QV_EXPORT void answer_dialog(const std::string& caption_part, int result);
QV_EXPORT void clear_dialog_handlers();
// TRUE by default: unanswered modal dialogs are ended with IDCANCEL.
QV_EXPORT void set_auto_cancel_dialogs(bool on);
// Every dialog made since the last clear, oldest first.
QV_EXPORT std::vector<ShownDialog> shown_dialogs();
QV_EXPORT void clear_shown_dialogs();

// ---- input through the running modal loop ----
enum : UINT { kShift = 1, kControl = 2, kAlt = 4 };
// Lets the innermost modal loop of the calling task take every waiting message; returns how
// many it took.
QV_EXPORT int ui_pump();
// A key pressed and released with modifiers held (kShift | kControl | kAlt), then ui_pump.
QV_EXPORT bool ui_key(UINT virt_key, UINT modifiers = 0);
// Types text into the focus, then ui_pump.
QV_EXPORT bool ui_type(const std::string& text);
// A left click (or double click) at hwnd's client coordinates, then ui_pump.
QV_EXPORT void ui_click(HWND hwnd, int x, int y);
QV_EXPORT void ui_double_click(HWND hwnd, int x, int y);
// A left click at the centre of the dialog's control id; false when there is no such control.
QV_EXPORT bool ui_click_control(HWND dialog, int id);
// A click at a screen point.
QV_EXPORT void ui_click_screen(int x, int y);

// ---- menus ----
struct OpenPopup {
  HMENU menu;
  int selected;  // the highlighted position, -1 for none
  RECT rect;     // where the pop-up is, screen coordinates
};
typedef std::function<void(HMENU first_popup)> MenuHandler;
// Runs handler once, in the next menu loop that starts.
QV_EXPORT void on_menu(MenuHandler handler);
QV_EXPORT void clear_menu_handlers();
// The pop-ups of the running menu loop, outermost first (empty when no loop runs). For the
// menu bar, the first entry is the bar itself.
QV_EXPORT std::vector<OpenPopup> open_menus();
QV_EXPORT bool menu_loop_running();
// The screen rectangle of an item of an open pop-up (or of the window's menu bar when menu is
// the bar of a window); false when the menu is not on screen or the position is bad.
QV_EXPORT bool menu_item_rect(HMENU menu, int position, RECT* screen_rect);
// A click on an item of an open pop-up or of hwnd's menu bar (hwnd may be NULL for a pop-up).
QV_EXPORT bool ui_click_menu_item(HWND hwnd, HMENU menu, int position);
// Starts hwnd's menu-bar loop as a click on the bar item at position would (the handler
// registered with on_menu runs inside it); returns when the loop ends.
QV_EXPORT bool open_menu_bar(HWND hwnd, int position);

}  // namespace platform::testing
