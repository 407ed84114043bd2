// Hooks (USER): procedures that see messages before their windows do, and WinHelp.
// A hook set for a task (htask non-NULL) sees only that task's messages; a hook with no task
// sees every task's. The newest hook of a kind is called first; it passes the call on with
// CallNextHookEx. Hooks of a task are removed when the task ends.
#pragma once

#include <win/types.h>

#define WH_MSGFILTER (-1)
#define WH_JOURNALRECORD 0
#define WH_JOURNALPLAYBACK 1
#define WH_KEYBOARD 2
#define WH_GETMESSAGE 3
#define WH_CALLWNDPROC 4
#define WH_CBT 5
#define WH_SYSMSGFILTER 6
#define WH_MOUSE 7
#define WH_HARDWARE 8
#define WH_DEBUG 9
#define WH_SHELL 10

// Hook codes
#define HC_ACTION 0
#define HC_GETNEXT 1
#define HC_SKIP 2
#define HC_NOREMOVE 3
#define HC_NOREM HC_NOREMOVE
#define HC_SYSMODALON 4
#define HC_SYSMODALOFF 5

// WH_MSGFILTER codes: where the message was taken
#define MSGF_DIALOGBOX 0
#define MSGF_MESSAGEBOX 1
#define MSGF_MENU 2
#define MSGF_MOVE 3
#define MSGF_SIZE 4
#define MSGF_SCROLLBAR 5
#define MSGF_NEXTWINDOW 6
#define MSGF_MAINLOOP 8
#define MSGF_USER 4096

// WH_CALLWNDPROC: lParam points to this record (the message as it is sent; a hook may change
// its fields before the window procedure sees them). wParam is nonzero for a message sent by
// another task.
typedef struct tagCWPSTRUCT {
  LPARAM lParam;
  WPARAM wParam;
  UINT message;
  HWND hwnd;
} CWPSTRUCT, *LPCWPSTRUCT;

// WH_KEYBOARD: wParam is the virtual key, lParam the key message's lParam; HC_ACTION when the
// message is taken from the queue, HC_NOREMOVE when it is only looked at. A nonzero result
// throws the key away.
// WH_GETMESSAGE: lParam points to the MSG about to be returned (a hook may change it).
// WH_MSGFILTER: lParam points to the MSG a dialog, message box or menu loop took; the code is
// one of MSGF_*; a nonzero result means the hook handled it and the loop skips it.

// Returns NULL for an unknown hook kind or a NULL procedure.
QV_CAPI HHOOK SetWindowsHookEx(int id_hook, HOOKPROC proc, HINSTANCE instance, HTASK htask);
QV_CAPI BOOL UnhookWindowsHookEx(HHOOK hook);
// Calls the next hook of hook's chain (0 at the end of it).
QV_CAPI LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam);

// The old interface: SetWindowsHook installs for the calling task and returns the previous
// hook's procedure as a token (never called directly: pass it to DefHookProc).
QV_CAPI HOOKPROC SetWindowsHook(int id_hook, HOOKPROC proc);
QV_CAPI BOOL UnhookWindowsHook(int id_hook, HOOKPROC proc);
// next_hook points to the value SetWindowsHook returned.
QV_CAPI LRESULT DefHookProc(int code, WPARAM wparam, LPARAM lparam, HOOKPROC* next_hook);
// Lets the WH_MSGFILTER hooks see a message an application's own modal loop took.
QV_CAPI BOOL CallMsgFilter(MSG* msg, int code);

// ---- WinHelp ----
// No help window is shown: each call is recorded (platform::testing::winhelp_calls) and
// answered TRUE; a bad window handle gives FALSE.
#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
#define HELP_INDEX 0x0003
#define HELP_CONTENTS 0x0003
#define HELP_HELPONHELP 0x0004
#define HELP_SETINDEX 0x0005
#define HELP_SETCONTENTS 0x0005
#define HELP_CONTEXTPOPUP 0x0008
#define HELP_FORCEFILE 0x0009
#define HELP_KEY 0x0101
#define HELP_COMMAND 0x0102
#define HELP_PARTIALKEY 0x0105
#define HELP_MULTIKEY 0x0201
#define HELP_SETWINPOS 0x0203
QV_CAPI BOOL WinHelp(HWND hwnd, LPCSTR help_file, UINT command, DWORD data);
