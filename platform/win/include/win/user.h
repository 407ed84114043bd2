// The window manager (USER): window classes, windows, messages, queues, timers, focus,
// capture and keyboard state. Handles are small numbers validated through a table, so a stale
// or bad HWND makes a call fail (0/FALSE) instead of crashing.
#pragma once

#include <win/types.h>

// Pointer-sized integers, for the window and class fields that hold pointers.
typedef intptr_t LONG_PTR;
// UINT and DWORD stay 32 bits wide here, so a pointer passed through either loses its upper half.
// These types match WPARAM and LPARAM in width and carry it whole.
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;

// ---- window messages ----
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_QUERYOPEN 0x0013
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_ENDSESSION 0x0016
#define WM_SYSTEMERROR 0x0017
#define WM_SHOWWINDOW 0x0018
#define WM_CTLCOLOR 0x0019
#define WM_WININICHANGE 0x001A
#define WM_DEVMODECHANGE 0x001B
#define WM_ACTIVATEAPP 0x001C
#define WM_FONTCHANGE 0x001D
#define WM_TIMECHANGE 0x001E
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_CHILDACTIVATE 0x0022
#define WM_QUEUESYNC 0x0023
#define WM_GETMINMAXINFO 0x0024
#define WM_PAINTICON 0x0026
#define WM_ICONERASEBKGND 0x0027
#define WM_NEXTDLGCTL 0x0028
#define WM_SPOOLERSTATUS 0x002A
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_VKEYTOITEM 0x002E
#define WM_CHARTOITEM 0x002F
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_QUERYDRAGICON 0x0037
#define WM_COMPAREITEM 0x0039
#define WM_COMPACTING 0x0041
#define WM_COMMNOTIFY 0x0044
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_POWER 0x0048
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
// The ten non-client mouse messages run in the same order as the client ones, each 0x160 lower:
// WM_MOUSEMOVE 0x0200 becomes 0x00A0 and WM_MBUTTONDBLCLK 0x0209 becomes 0x00A9. Keep both runs in
// step.
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_NCRBUTTONDBLCLK 0x00A6
#define WM_NCMBUTTONDOWN 0x00A7
#define WM_NCMBUTTONUP 0x00A8
#define WM_NCMBUTTONDBLCLK 0x00A9
// WM_KEYFIRST and WM_KEYLAST bound the keyboard range for GetMessage and PeekMessage filters. The
// four SYS messages are the plain ones plus 4, so WM_KEYDOWN 0x0100 pairs with WM_SYSKEYDOWN
// 0x0104.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSDEADCHAR 0x0107
#define WM_KEYLAST 0x0108
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_SYSTIMER 0x0118
#define WM_MENUSELECT 0x011F
#define WM_MENUCHAR 0x0120
#define WM_ENTERIDLE 0x0121
// Each button takes three numbers in the order down, up, double-click, starting at 0x0201, 0x0204
// and 0x0207. WM_MOUSELAST equals the last of them, so a range test from first to last covers them
// together with the move.
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSELAST 0x0209
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_MDICREATE 0x0220
#define WM_MDIDESTROY 0x0221
#define WM_MDIACTIVATE 0x0222
#define WM_MDIRESTORE 0x0223
#define WM_MDINEXT 0x0224
#define WM_MDIMAXIMIZE 0x0225
#define WM_MDITILE 0x0226
#define WM_MDICASCADE 0x0227
#define WM_MDIICONARRANGE 0x0228
#define WM_MDIGETACTIVE 0x0229
#define WM_MDISETMENU 0x0230
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_DROPFILES 0x0233
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#define WM_RENDERFORMAT 0x0305
#define WM_RENDERALLFORMATS 0x0306
#define WM_DESTROYCLIPBOARD 0x0307
#define WM_DRAWCLIPBOARD 0x0308
#define WM_PAINTCLIPBOARD 0x0309
#define WM_VSCROLLCLIPBOARD 0x030A
#define WM_SIZECLIPBOARD 0x030B
#define WM_ASKCBFORMATNAME 0x030C
#define WM_CHANGECBCHAIN 0x030D
#define WM_HSCROLLCLIPBOARD 0x030E
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTEISCHANGING 0x0310
#define WM_PALETTECHANGED 0x0311
// The DDE messages are offsets from this base, ending at 0x03E0 + 8 = 0x03E8. WM_DDE_LAST repeats
// that number, so a message added after WM_DDE_EXECUTE must move it too.
#define WM_DDE_FIRST 0x03E0
#define WM_DDE_INITIATE (WM_DDE_FIRST)
#define WM_DDE_TERMINATE (WM_DDE_FIRST + 1)
#define WM_DDE_ADVISE (WM_DDE_FIRST + 2)
#define WM_DDE_UNADVISE (WM_DDE_FIRST + 3)
#define WM_DDE_ACK (WM_DDE_FIRST + 4)
#define WM_DDE_DATA (WM_DDE_FIRST + 5)
#define WM_DDE_REQUEST (WM_DDE_FIRST + 6)
#define WM_DDE_POKE (WM_DDE_FIRST + 7)
#define WM_DDE_EXECUTE (WM_DDE_FIRST + 8)
#define WM_DDE_LAST (WM_DDE_FIRST + 8)
// Numbers from here up to 0xBFFF are private to a window class or program. The same number can
// mean different things to two classes, so send one only to a window whose class is known.
#define WM_USER 0x0400
// RegisterWindowMessage hands out numbers in this range.
#define QV_FIRST_REGISTERED_MESSAGE 0xC000
#define QV_LAST_REGISTERED_MESSAGE 0xFFFF

// WM_CTLCOLOR: HIWORD(lParam) names the kind of control.
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

// WM_SIZE wParam
#define SIZE_RESTORED 0
// These are not ShowWindow commands although the words match: minimized is 1 here, while
// SW_SHOWMINIMIZED is 2.
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define SIZE_MAXSHOW 3
#define SIZE_MAXHIDE 4
#define SIZENORMAL SIZE_RESTORED
#define SIZEICONIC SIZE_MINIMIZED
#define SIZEFULLSCREEN SIZE_MAXIMIZED

// WM_ACTIVATE wParam
#define WA_INACTIVE 0
// Two values mean "active", so test for activation by comparing with WA_INACTIVE; a test for
// WA_ACTIVE alone misses activation by a mouse click.
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_SHOWWINDOW lParam
#define SW_PARENTCLOSING 1
#define SW_OTHERZOOM 2
#define SW_PARENTOPENING 3
#define SW_OTHERUNZOOM 4

// WM_NCHITTEST results
#define HTERROR (-2)
// Negative results need a signed type: cut to a WORD, -1 becomes 65535 and no longer compares
// equal to HTTRANSPARENT.
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTGROWBOX 4
#define HTSIZE HTGROWBOX
#define HTMENU 5
#define HTHSCROLL 6
#define HTVSCROLL 7
#define HTMINBUTTON 8
#define HTMAXBUTTON 9
// The eight sizing edges and corners are consecutive, 10 through 17, so one range test recognises
// them. HTBORDER, 18, lies outside because it marks the border of a window that cannot be sized.
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18
#define HTREDUCE HTMINBUTTON
#define HTZOOM HTMAXBUTTON

// WM_MOUSEACTIVATE results
#define MA_ACTIVATE 1
// The EAT forms also discard the mouse message that caused the question, so the click activates
// the window without acting on what lies under it.
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4

// Mouse-message key flags (wParam)
#define MK_LBUTTON 0x0001
// These are bits to be tested with &, not virtual keys: left button with Shift held is 0x0001 |
// 0x0004 = 0x0005. Mixing the sets goes wrong quietly, since VK_SHIFT is 0x10 and that is
// MK_MBUTTON here.
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// WM_SYSCOMMAND wParam
#define SC_SIZE 0xF000
// Commands are 0x10 apart because the system uses the low four bits of wParam for its own details.
// Mask before comparing: 0xF012 & 0xFFF0 = 0xF010, which is SC_MOVE.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_NEXTWINDOW 0xF040
#define SC_PREVWINDOW 0xF050
#define SC_CLOSE 0xF060
#define SC_VSCROLL 0xF070
#define SC_HSCROLL 0xF080
#define SC_MOUSEMENU 0xF090
#define SC_KEYMENU 0xF100
#define SC_ARRANGE 0xF110
#define SC_RESTORE 0xF120
#define SC_TASKLIST 0xF130
#define SC_SCREENSAVE 0xF140
#define SC_HOTKEY 0xF150
#define SC_ICON SC_MINIMIZE
#define SC_ZOOM SC_MAXIMIZE

// WM_NCCALCSIZE results
#define WVR_ALIGNTOP 0x0010
#define WVR_ALIGNLEFT 0x0020
#define WVR_ALIGNBOTTOM 0x0040
#define WVR_ALIGNRIGHT 0x0080
#define WVR_HREDRAW 0x0100
#define WVR_VREDRAW 0x0200
#define WVR_REDRAW (WVR_HREDRAW | WVR_VREDRAW)
// Tells the window manager that rgrc[1] and rgrc[2] of NCCALCSIZE_PARAMS now hold the destination
// and source of the pixels to keep, so fill both before returning it.
#define WVR_VALIDRECTS 0x0400

// ---- window styles ----
#define WS_OVERLAPPED 0x00000000L
// With 64-bit long this constant is the positive number 2147483648, but the same bit held in a
// LONG, as in CREATESTRUCT.style or from GetWindowLong, makes the value negative. Test it with &,
// or cast to DWORD before comparing for equality.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Two bits, WS_BORDER | WS_DLGFRAME. A window with just a border also gives a nonzero result for
// style & WS_CAPTION, so compare the masked value with WS_CAPTION itself.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
// This bit and the next are also WS_GROUP and WS_TABSTOP. On a control in a dialog they steer
// keyboard movement, on a framed window they add caption buttons, so look at the kind of window
// before reading them.
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_TILED WS_OVERLAPPED
#define WS_ICONIC WS_MINIMIZE
#define WS_SIZEBOX WS_THICKFRAME
// Works out to 0x00CF0000. WS_OVERLAPPED is zero and adds nothing, so it cannot be tested with &;
// an overlapped window is one with neither WS_POPUP nor WS_CHILD.
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW (WS_CHILD)
#define WS_TILEDWINDOW (WS_OVERLAPPEDWINDOW)

// Extended styles travel in their own argument of CreateWindowEx and are read back through
// GWL_EXSTYLE. Put into the ordinary style, these low bits would be taken for styles private to
// the window's class.
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L

// ---- class styles ----
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_KEYCVTWINDOW 0x0004
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOKEYCVT 0x0100
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_BYTEALIGNCLIENT 0x1000
#define CS_BYTEALIGNWINDOW 0x2000
#define CS_GLOBALCLASS 0x4000

// ---- CreateWindow ----
#define CW_USEDEFAULT ((int)0x80000000)
// The null handle. In MapWindowPoints it stands for screen coordinates; it is not the handle that
// GetDesktopWindow returns.
#define HWND_DESKTOP ((HWND)0)

// ---- ShowWindow ----
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
// The highest command number, useful as a range limit; it does not maximize. SW_MAXIMIZE is 3.
#define SW_MAX 10
// Old names
#define HIDE_WINDOW 0
// These five equal the SW_ commands 0 to 4, so either set can be passed to ShowWindow.
#define SHOW_OPENWINDOW 1
#define SHOW_ICONWINDOW 2
#define SHOW_FULLSCREEN 3
#define SHOW_OPENNOACTIVATE 4

// ---- SetWindowPos ----
#define SWP_NOSIZE 0x0001
// The NO flags switch parts off: with flags 0, SetWindowPos moves, sizes, reorders and activates.
// To change just the size, pass SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE = 0x0016.
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
// Needed after changing frame bits through GWL_STYLE, because the frame is otherwise not measured
// again. With no move, size or reorder the flags are 0x0001 | 0x0002 | 0x0004 | 0x0020 = 0x0027.
#define SWP_FRAMECHANGED 0x0020
#define SWP_DRAWFRAME SWP_FRAMECHANGED
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOREPOSITION SWP_NOOWNERZORDER
#define SWP_NOSENDCHANGING 0x0400

// These are markers for the insert_after argument, not windows. HWND_TOP is the null handle, so a
// null insert_after means "to the top" and not "leave the order alone"; SWP_NOZORDER does that.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
// Kept apart from HWND_TOPMOST by width alone: (HWND)-1 has all 64 bits set, this has the low 16.
// Cutting a handle to a WORD makes the two equal.
#define HWND_BROADCAST ((HWND)0xFFFF)

// ---- GetWindow ----
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// ---- window and class fields (negative offsets; extra bytes are indexed from 0) ----
#define GWL_WNDPROC (-4)
// The numbers are labels, not byte positions: GWL_EXSTYLE and GWL_USERDATA are just one apart.
// Instance and parent are pointer-sized handles, so read them with GetWindowLongPtr; the GWW_ and
// GWL_ names give the same index.
#define GWW_HINSTANCE (-6)
#define GWL_HINSTANCE (-6)
#define GWW_HWNDPARENT (-8)
#define GWL_HWNDPARENT (-8)
#define GWW_ID (-12)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)

// Class fields reuse numbers of the window fields, so the function decides the meaning: -8 is the
// menu name to GetClassLongPtr but the parent to GetWindowLongPtr.
#define GCL_MENUNAME (-8)
#define GCW_HBRBACKGROUND (-10)
#define GCL_HBRBACKGROUND (-10)
#define GCW_HCURSOR (-12)
#define GCL_HCURSOR (-12)
#define GCW_HICON (-14)
#define GCL_HICON (-14)
#define GCW_HMODULE (-16)
#define GCL_HMODULE (-16)
#define GCW_CBWNDEXTRA (-18)
#define GCL_CBWNDEXTRA (-18)
#define GCW_CBCLSEXTRA (-20)
#define GCL_CBCLSEXTRA (-20)
#define GCL_WNDPROC (-24)
#define GCW_STYLE (-26)
#define GCL_STYLE (-26)
#define GCW_ATOM (-32)

// ---- PeekMessage ----
#define PM_NOREMOVE 0x0000
// PM_NOREMOVE is 0, so removal is decided by this bit alone, and PM_NOYIELD can be added to either
// choice: PM_REMOVE | PM_NOYIELD is 0x0003.
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// ---- GetQueueStatus ----
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
// The union of the seven bits above, 0x0001 through 0x0040. A new kind of input would need adding
// here as well.
#define QS_ALLINPUT 0x007F

// ---- WINDOWPLACEMENT flags ----
#define WPF_SETMINPOSITION 0x0001
#define WPF_RESTORETOMAXIMIZED 0x0002

// ---- virtual keys ----
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
// The Alt key.
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
// Page Up, with VK_NEXT as Page Down. Several codes from here on equal ASCII punctuation, such as
// VK_LEFT 0x25 and '%', so take typed text from WM_CHAR and not from WM_KEYDOWN.
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_EXECUTE 0x2B
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
// '0'..'9' and 'A'..'Z' are their ASCII codes.
#define VK_NUMPAD0 0x60
// The digit is the code minus VK_NUMPAD0: 0x65 - 0x60 = 5. The 5 in the main row is 0x35, so code
// that accepts digits must handle both ranges.
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
// Function key n is VK_F1 + n - 1, so F12 is 0x70 + 11 = 0x7B.
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_F13 0x7C
#define VK_F14 0x7D
#define VK_F15 0x7E
#define VK_F16 0x7F
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91

// ---- records ----
typedef struct tagWNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  // Sizes in bytes of the extra storage per class and, below, per window. A pointer takes 8 bytes
  // here, so two pointers need 16, at indexes 0 and 8.
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  // May be a resource number made with MAKEINTRESOURCE instead of text; check IS_INTRESOURCE
  // before reading it as a string.
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASS, *PWNDCLASS, *LPWNDCLASS, *NPWNDCLASS;

typedef struct tagCREATESTRUCT {
  // The last argument of CreateWindow, handed on unchanged. The procedure reaches it through the
  // lParam of WM_NCCREATE and WM_CREATE, which is the usual way to attach an object to its window.
  void* lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  // Sizes and positions stand in the reverse of CreateWindow's argument order, height before width
  // and y before x, so fill the record by field name.
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCT, *LPCREATESTRUCT;

typedef struct tagWINDOWPLACEMENT {
  // Set to sizeof(WINDOWPLACEMENT) before either placement call. With 32-bit coordinates that is
  // 12 + 16 + 16 = 44 bytes.
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
} WINDOWPLACEMENT, *PWINDOWPLACEMENT, *LPWINDOWPLACEMENT;

typedef struct tagMINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
} MINMAXINFO, *LPMINMAXINFO;

typedef struct tagWINDOWPOS {
  // Changes made to this record during WM_WINDOWPOSCHANGING alter the move; by WM_WINDOWPOSCHANGED
  // it has already happened. The SWP_ bits in flags tell which of the other fields count.
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS;

typedef struct tagNCCALCSIZE_PARAMS {
  // On entry these are the new window rectangle, the old one and the old client area; on return
  // rgrc[0] must hold the new client area. This record comes only when wParam is TRUE; otherwise
  // lParam points to a single RECT and lppos must not be touched.
  RECT rgrc[3];
  WINDOWPOS* lppos;
} NCCALCSIZE_PARAMS, *LPNCCALCSIZE_PARAMS;

// ---- window classes ----
QV_CAPI ATOM RegisterClass(const WNDCLASS* wc);
QV_CAPI BOOL UnregisterClass(LPCSTR class_name, HINSTANCE instance);
QV_CAPI BOOL GetClassInfo(HINSTANCE instance, LPCSTR class_name, WNDCLASS* wc);
QV_CAPI int GetClassName(HWND hwnd, LPSTR buffer, int max_count);

QV_CAPI WORD GetClassWord(HWND hwnd, int index);
// Changes a value shared by the windows of the class, not just the one passed in; hwnd merely
// names the class.
QV_CAPI WORD SetClassWord(HWND hwnd, int index, WORD value);
QV_CAPI LONG GetClassLong(HWND hwnd, int index);
QV_CAPI LONG SetClassLong(HWND hwnd, int index, LONG value);
// Pointer-sized forms for fields holding pointers or handles (GCL_WNDPROC, GCW_HBRBACKGROUND,
// GCL_MENUNAME ...) and for pointer-sized values stored in the class extra bytes.
QV_CAPI LONG_PTR GetClassLongPtr(HWND hwnd, int index);
// Stores 8 bytes, so an index of 0 or more needs cbClsExtra of at least index + 8.
QV_CAPI LONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value);

// ---- windows ----
QV_CAPI HWND CreateWindow(LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y,
                          int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                          void* param);
// For a WS_CHILD window the menu argument carries the control's id, which GetDlgCtrlID returns.
// The window procedure already runs during this call, so it cannot rely on a variable the caller
// assigns from the result.
QV_CAPI HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, void* param);
// WM_DESTROY comes first and WM_NCDESTROY last. Release data attached to the window in the latter,
// since messages in between may still use it.
QV_CAPI BOOL DestroyWindow(HWND hwnd);
QV_CAPI BOOL IsWindow(HWND hwnd);
QV_CAPI HTASK GetWindowTask(HWND hwnd);

QV_CAPI HWND GetParent(HWND hwnd);
// Returns the former parent. It leaves WS_CHILD and WS_POPUP as they were, so the caller adjusts
// the style when a window changes between child and top level.
QV_CAPI HWND SetParent(HWND child, HWND new_parent);
QV_CAPI HWND GetWindow(HWND hwnd, UINT cmd);
QV_CAPI HWND GetTopWindow(HWND hwnd);
QV_CAPI HWND GetNextWindow(HWND hwnd, UINT cmd);  // GW_HWNDNEXT or GW_HWNDPREV
QV_CAPI HWND GetLastActivePopup(HWND hwnd);
QV_CAPI BOOL IsChild(HWND parent, HWND hwnd);
QV_CAPI HWND GetDesktopWindow(void);
QV_CAPI int GetDlgCtrlID(HWND hwnd);

// The callback returns TRUE to go on and FALSE to stop; lparam reaches it unchanged and can carry
// a pointer to the caller's results.
QV_CAPI BOOL EnumWindows(WNDENUMPROC proc, LPARAM lparam);
QV_CAPI BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lparam);
QV_CAPI BOOL EnumTaskWindows(HTASK task, WNDENUMPROC proc, LPARAM lparam);
// Top-level windows only; either name may be NULL (matches any). Class names and titles are
// compared without regard to case.
QV_CAPI HWND FindWindow(LPCSTR class_name, LPCSTR window_name);

QV_CAPI WORD GetWindowWord(HWND hwnd, int index);
QV_CAPI WORD SetWindowWord(HWND hwnd, int index, WORD value);
// GWL_WNDPROC through the 32-bit form gives a token that CallWindowProc and SetWindowLong
// accept; code that keeps the procedure as a pointer should use the Ptr forms.
QV_CAPI LONG GetWindowLong(HWND hwnd, int index);
QV_CAPI LONG SetWindowLong(HWND hwnd, int index, LONG value);
QV_CAPI LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
// Returns the previous value. When replacing GWL_WNDPROC, keep that result and pass unhandled
// messages to it through CallWindowProc.
QV_CAPI LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);

// Properties: named (string or atom) handle values attached to a window.
QV_CAPI BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE data);
QV_CAPI HANDLE GetProp(HWND hwnd, LPCSTR name);
// Hands the stored value back and detaches it; freeing whatever it refers to remains the caller's
// job.
QV_CAPI HANDLE RemoveProp(HWND hwnd, LPCSTR name);
// Returns the last value the callback returned, or -1 when the window has no properties.
QV_CAPI int EnumProps(HWND hwnd, PROPENUMPROC proc);

// max_count includes the closing NUL: for the title "Notes" GetWindowTextLength gives 5, so the
// buffer and max_count must be 6.
QV_CAPI int GetWindowText(HWND hwnd, LPSTR buffer, int max_count);
QV_CAPI void SetWindowText(HWND hwnd, LPCSTR text);
QV_CAPI int GetWindowTextLength(HWND hwnd);

// ---- position, size, state ----
QV_CAPI BOOL ShowWindow(HWND hwnd, int cmd);  // TRUE when the window was visible before
// Takes a width and height, whereas GetWindowRect fills in edges: left 100 and right 340 mean a
// width of 240.
QV_CAPI BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
QV_CAPI BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
QV_CAPI void GetClientRect(HWND hwnd, RECT* rect);
QV_CAPI void GetWindowRect(HWND hwnd, RECT* rect);
QV_CAPI void ClientToScreen(HWND hwnd, POINT* point);
QV_CAPI void ScreenToClient(HWND hwnd, POINT* point);
// A RECT has the layout of two POINTs, so one can be converted in place by passing its address
// with a count of 2.
QV_CAPI void MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
QV_CAPI HWND WindowFromPoint(POINT point);
QV_CAPI HWND ChildWindowFromPoint(HWND parent, POINT point);
QV_CAPI BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
QV_CAPI BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
QV_CAPI BOOL BringWindowToTop(HWND hwnd);
QV_CAPI void CloseWindow(HWND hwnd);  // minimizes, as it always did
QV_CAPI BOOL OpenIcon(HWND hwnd);
QV_CAPI BOOL IsWindowVisible(HWND hwnd);
QV_CAPI BOOL IsIconic(HWND hwnd);
QV_CAPI BOOL IsZoomed(HWND hwnd);
QV_CAPI BOOL EnableWindow(HWND hwnd, BOOL enable);  // TRUE when it was disabled before
QV_CAPI BOOL IsWindowEnabled(HWND hwnd);

// ---- focus, activation, capture, keyboard ----
QV_CAPI HWND SetFocus(HWND hwnd);
QV_CAPI HWND GetFocus(void);
QV_CAPI HWND SetActiveWindow(HWND hwnd);
QV_CAPI HWND GetActiveWindow(void);
QV_CAPI HWND SetCapture(HWND hwnd);
QV_CAPI void ReleaseCapture(void);
QV_CAPI HWND GetCapture(void);
// High bit set while the key is down, low bit toggled by each press (as Windows kept it).
QV_CAPI int GetKeyState(int virt_key);
// Reads the key as it is now, while GetKeyState matches the message last taken from the queue. Use
// GetKeyState when handling a message, or a key released meanwhile gives the wrong answer.
QV_CAPI int GetAsyncKeyState(int virt_key);
QV_CAPI void GetKeyboardState(BYTE* state);  // 256 bytes
QV_CAPI void SetKeyboardState(const BYTE* state);

// ---- messages ----
QV_CAPI LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Returns before the message is handled, so lparam must not point at a local variable; SendMessage
// waits and may carry one.
QV_CAPI BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
QV_CAPI BOOL PostAppMessage(HTASK task, UINT msg, WPARAM wparam, LPARAM lparam);
QV_CAPI void PostQuitMessage(int exit_code);
// FALSE when it retrieves WM_QUIT, TRUE otherwise (-1 for a bad window filter).
QV_CAPI BOOL GetMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max);
// TRUE means only that a message was found, WM_QUIT included, so a loop built on this call must
// check msg->message itself.
QV_CAPI BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove);
QV_CAPI void WaitMessage(void);
// Call it before DispatchMessage: it turns key presses into WM_CHAR messages placed in the queue
// and leaves msg unchanged.
QV_CAPI BOOL TranslateMessage(const MSG* msg);
QV_CAPI LRESULT DispatchMessage(const MSG* msg);
QV_CAPI BOOL InSendMessage(void);
QV_CAPI void ReplyMessage(LRESULT result);
QV_CAPI DWORD GetMessageTime(void);
QV_CAPI DWORD GetMessagePos(void);
QV_CAPI DWORD GetQueueStatus(UINT flags);
QV_CAPI BOOL GetInputState(void);
QV_CAPI BOOL SetMessageQueue(int size);
// Use this and not a direct call for a saved procedure, since a value from GetWindowLong may be a
// token and not an address.
QV_CAPI LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
QV_CAPI LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The same name gives the same number to each caller in a session. The number is known only at run
// time, so compare it with if; it cannot be a case label.
QV_CAPI UINT RegisterWindowMessage(LPCSTR name);

// ---- timers ----
// With a window: id is the caller's; returns it (0 on failure). Without one: returns a new id.
QV_CAPI UINT SetTimer(HWND hwnd, UINT id, UINT elapse_ms, TIMERPROC proc);
// Pass the same window and id as to SetTimer; for a timer without a window, pass the id that
// SetTimer returned.
QV_CAPI BOOL KillTimer(HWND hwnd, UINT id);
