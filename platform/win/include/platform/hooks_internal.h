// What the window manager's other parts and the dialog, menu and message-box loops need from
// the hook chains of USER (user/hook*.cpp), and what tests read back from WinHelp.
#pragma once

#include <win/hooks.h>
#include <win/types.h>
#include <win/user.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One bit per hook kind (bit kind - WH_MSGFILTER), set while that kind's chain holds a hook:
// every message asks, so the answer for an empty chain is one load and a bit test, without a
// call into the hook code or a look-up of the running task. Changed by the baton holder only.
QV_EXPORT extern uint32_t g_hook_kinds_present;
inline bool hook_kind_present(int kind) { return ((g_hook_kinds_present >> (kind - WH_MSGFILTER)) & 1u) != 0; }

// WH_MSGFILTER: a modal loop (dialog box, message box, menu, scroll bar ...) calls this for
// each message it took from the queue, before it translates or dispatches it, with code one of
// MSGF_*. True when a hook handled the message: the loop must skip it.
QV_EXPORT bool call_msgfilter_hook(MSG* msg, int code);

// WH_GETMESSAGE: GetMessage and PeekMessage call this with the message they are about to
// return (a hook may change it). remove is false for PM_NOREMOVE.
QV_EXPORT void call_getmessage_hook_now(MSG* msg, bool remove);
inline void call_getmessage_hook(MSG* msg, bool remove) {
  if (hook_kind_present(WH_GETMESSAGE)) call_getmessage_hook_now(msg, remove);
}

// WH_CALLWNDPROC: SendMessage calls this before the window procedure; the hook may change the
// message, so the caller sends what *msg/*wparam/*lparam hold afterwards. inter_task is true
// when the sender is another task.
QV_EXPORT void call_callwndproc_hook_now(HWND hwnd, UINT* msg, WPARAM* wparam, LPARAM* lparam, bool inter_task);
inline void call_callwndproc_hook(HWND hwnd, UINT* msg, WPARAM* wparam, LPARAM* lparam, bool inter_task) {
  if (hook_kind_present(WH_CALLWNDPROC)) call_callwndproc_hook_now(hwnd, msg, wparam, lparam, inter_task);
}

// WH_KEYBOARD: for a WM_KEYDOWN/WM_KEYUP/WM_SYSKEYDOWN/WM_SYSKEYUP (and WM_CHAR's key) about to
// be returned; remove false for a look without removing. True when a hook threw the key away.
QV_EXPORT bool call_keyboard_hook(WPARAM virt_key, LPARAM key_data, bool remove);

// True when some hook of this kind may see the running task's messages (cheap test for the
// call sites).
QV_EXPORT bool hooks_installed(int id_hook);

}  // namespace platform

namespace platform::testing {

struct WinHelpCall {
  HWND hwnd;
  std::string help_file;
  UINT command;
  DWORD data;
};
// WinHelp calls since the last clear, in order.
QV_EXPORT std::vector<WinHelpCall> winhelp_calls();
QV_EXPORT void clear_winhelp_calls();

}  // namespace platform::testing
