// The clipboard (USER): one clipboard for the whole desktop, opened by one window at a time.
// Data are global memory blocks (CF_TEXT, CF_DIB, registered formats ...) or GDI handles
// (CF_BITMAP, CF_PALETTE); once set, the clipboard owns them and frees them when it is emptied.
// A NULL handle announces delayed rendering: the owner gets WM_RENDERFORMAT when someone asks.
#pragma once

#include <win/types.h>

// ---- standard formats ----
#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_METAFILEPICT 3
#define CF_SYLK 4
#define CF_DIF 5
#define CF_TIFF 6
#define CF_OEMTEXT 7
#define CF_DIB 8
#define CF_PALETTE 9
#define CF_PENDATA 10
#define CF_RIFF 11
#define CF_WAVE 12
#define CF_OWNERDISPLAY 0x0080
#define CF_DSPTEXT 0x0081
#define CF_DSPBITMAP 0x0082
#define CF_DSPMETAFILEPICT 0x0083
#define CF_PRIVATEFIRST 0x0200
#define CF_PRIVATELAST 0x02FF
#define CF_GDIOBJFIRST 0x0300
#define CF_GDIOBJLAST 0x03FF

// TRUE when the clipboard was opened for hwnd (hwnd may be NULL: opened for the task);
// FALSE when another window holds it open.
QV_CAPI BOOL OpenClipboard(HWND hwnd);
QV_CAPI BOOL CloseClipboard(void);
// Frees every format (the former owner gets WM_DESTROYCLIPBOARD) and makes the window that
// opened the clipboard its owner. Only while the clipboard is open.
QV_CAPI BOOL EmptyClipboard(void);
// Sets one format; NULL data means the owner renders it on request (WM_RENDERFORMAT). The
// clipboard takes ownership of the handle. Returns the handle, NULL on failure (not open, a
// bad format). CF_TEXT is kept up to its first NUL.
QV_CAPI HANDLE SetClipboardData(UINT format, HANDLE data);
// The handle of a format while the clipboard is open (the clipboard still owns it), NULL when
// absent. A delayed format is rendered first. CF_TEXT and CF_OEMTEXT stand in for each other;
// CF_BITMAP is made from CF_DIB and CF_DIB from CF_BITMAP when only the other is there.
QV_CAPI HANDLE GetClipboardData(UINT format);
QV_CAPI BOOL IsClipboardFormatAvailable(UINT format);
// 0 starts the enumeration; 0 ends it (GetLastError-free, as in Windows 3.1).
QV_CAPI UINT EnumClipboardFormats(UINT format);
QV_CAPI int CountClipboardFormats(void);
// A number in 0xC000..0xFFFF, shared with RegisterWindowMessage's table; the same name (any
// case) gives the same number. 0 for an empty name.
QV_CAPI UINT RegisterClipboardFormat(LPCSTR name);
QV_CAPI int GetClipboardFormatName(UINT format, LPSTR buffer, int size);
QV_CAPI HWND GetClipboardOwner(void);
QV_CAPI HWND GetOpenClipboardWindow(void);
// The first format in list that is available, 0 when the clipboard is empty, -1 otherwise.
QV_CAPI int GetPriorityClipboardFormat(UINT* list, int count);
// The viewer chain: the new viewer gets WM_DRAWCLIPBOARD whenever the contents change.
QV_CAPI HWND SetClipboardViewer(HWND hwnd);
QV_CAPI HWND GetClipboardViewer(void);
QV_CAPI BOOL ChangeClipboardChain(HWND remove, HWND next);
