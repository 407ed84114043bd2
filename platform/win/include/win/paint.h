// The painting side of the window manager (module USER): window device contexts, update
// regions and WM_PAINT, scrolling, DrawText, scroll bars, the caret, cursors and icons.
#pragma once

#include <win/types.h>
#include <win/gdi.h>

// BeginPaint fills this and EndPaint takes it back as const, so a window procedure keeps one on
// its stack for the whole WM_PAINT. hdc belongs to that pair and is not passed to ReleaseDC;
// rcPaint bounds the area to redraw, in client coordinates.
typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[16];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT, *NPPAINTSTRUCT;

// ---- DrawText formats ----
#define DT_TOP 0x0000
// Zero, like DT_TOP, so it cannot be tested with &; left is what remains when neither DT_CENTER
// nor DT_RIGHT is set. A label centred both ways is 0x0001 | 0x0004 | 0x0020 = 0x0025, as vertical
// placement needs DT_SINGLELINE.
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_RIGHT 0x0002
#define DT_VCENTER 0x0004
#define DT_BOTTOM 0x0008
#define DT_WORDBREAK 0x0010
#define DT_SINGLELINE 0x0020
#define DT_EXPANDTABS 0x0040
// By Windows convention the tab width then sits in bits 8-15 of the format, the same bits as
// DT_NOCLIP and the flags after it. A width of 4 is 0x0400, which is also DT_CALCRECT, so those
// flags do not combine with this one.
#define DT_TABSTOP 0x0080
#define DT_NOCLIP 0x0100
#define DT_EXTERNALLEADING 0x0200
// Measures instead of drawing and writes the size back into the rectangle, which is why DrawText
// takes a non-const LPRECT.
#define DT_CALCRECT 0x0400
#define DT_NOPREFIX 0x0800
#define DT_INTERNAL 0x1000
#define DT_EDITCONTROL 0x2000
#define DT_PATH_ELLIPSIS 0x4000
#define DT_END_ELLIPSIS 0x8000

// ---- RedrawWindow and GetDCEx ----
#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

#define DCX_WINDOW 0x00000001L
#define DCX_CACHE 0x00000002L
#define DCX_CLIPCHILDREN 0x00000008L
#define DCX_CLIPSIBLINGS 0x00000010L
#define DCX_PARENTCLIP 0x00000020L
// This and DCX_INTERSECTRGN choose how GetDCEx applies its clip argument: cut out of the visible
// area, or intersected with it.
#define DCX_EXCLUDERGN 0x00000040L
#define DCX_INTERSECTRGN 0x00000080L

// ScrollWindowEx flags
#define SW_SCROLLCHILDREN 0x0001
#define SW_INVALIDATE 0x0002
#define SW_ERASE 0x0004

// ---- scroll bars ----
#ifndef SB_HORZ
#define SB_HORZ 0
// The SB_HORZ guard covers the whole block down to the ESB_ values, so a header that defines
// SB_HORZ first must supply all of them.
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3

// Vertical and horizontal names share numbers (SB_LINEUP and SB_LINELEFT are both 0); only
// WM_VSCROLL or WM_HSCROLL tells the direction.
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8

#define ESB_ENABLE_BOTH 0x0000
// The two disable bits together, 0x0001 | 0x0002; zero therefore enables both arrows.
#define ESB_DISABLE_BOTH 0x0003
#define ESB_DISABLE_LEFT 0x0001
#define ESB_DISABLE_RIGHT 0x0002
#define ESB_DISABLE_UP 0x0001
#define ESB_DISABLE_DOWN 0x0002
#define ESB_DISABLE_LTUP ESB_DISABLE_LEFT
#define ESB_DISABLE_RTDN ESB_DISABLE_RIGHT
#endif

// ---- stock cursors and icons ----
#ifndef IDC_ARROW
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_UPARROW MAKEINTRESOURCE(32516)
#define IDC_SIZE MAKEINTRESOURCE(32640)
#define IDC_ICON MAKEINTRESOURCE(32641)
#define IDC_SIZENWSE MAKEINTRESOURCE(32642)
#define IDC_SIZENESW MAKEINTRESOURCE(32643)
#define IDC_SIZEWE MAKEINTRESOURCE(32644)
#define IDC_SIZENS MAKEINTRESOURCE(32645)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)
#define IDC_NO MAKEINTRESOURCE(32648)
#define IDC_APPSTARTING MAKEINTRESOURCE(32650)

// Same number as IDC_ARROW, without a clash: LoadIcon and LoadCursor look up different kinds of
// resource.
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)
#endif

// ---- rectangle helpers ----
QV_CAPI void SetRect(LPRECT rect, int left, int top, int right, int bottom);
QV_CAPI void SetRectEmpty(LPRECT rect);
QV_CAPI void CopyRect(LPRECT dest, const RECT* src);
QV_CAPI BOOL IsRectEmpty(const RECT* rect);
QV_CAPI BOOL EqualRect(const RECT* a, const RECT* b);
// Left and top edges are inside, right and bottom are not: (0,0,10,10) holds (9,9) but not
// (10,10).
QV_CAPI BOOL PtInRect(const RECT* rect, POINT pt);
QV_CAPI void OffsetRect(LPRECT rect, int dx, int dy);
QV_CAPI void InflateRect(LPRECT rect, int dx, int dy);
QV_CAPI BOOL IntersectRect(LPRECT dest, const RECT* a, const RECT* b);
QV_CAPI BOOL UnionRect(LPRECT dest, const RECT* a, const RECT* b);
// A rectangle can hold the remainder only if b spans a fully in one direction: (0,0,10,10) minus
// (6,0,10,10) gives (0,0,6,10). Otherwise dest is a unchanged.
QV_CAPI BOOL SubtractRect(LPRECT dest, const RECT* a, const RECT* b);

// ---- window device contexts ----
QV_CAPI HDC GetDC(HWND window);  // null window: the whole screen
QV_CAPI HDC GetWindowDC(HWND window);
QV_CAPI HDC GetDCEx(HWND window, HRGN clip, DWORD flags);
QV_CAPI int ReleaseDC(HWND window, HDC dc);
QV_CAPI HWND WindowFromDC(HDC dc);

// ---- update regions and WM_PAINT ----
QV_CAPI HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
// Every BeginPaint needs this call. BeginPaint is also what empties the update region; a WM_PAINT
// handler that neither calls it nor validates gets the message again and again.
QV_CAPI void EndPaint(HWND window, const PAINTSTRUCT* paint);
QV_CAPI void InvalidateRect(HWND window, const RECT* rect, BOOL erase);  // null rect: whole client
QV_CAPI void InvalidateRgn(HWND window, HRGN region, BOOL erase);
QV_CAPI void ValidateRect(HWND window, const RECT* rect);
QV_CAPI void ValidateRgn(HWND window, HRGN region);
QV_CAPI void UpdateWindow(HWND window);
// Ask before BeginPaint, since afterwards the update region is already empty.
QV_CAPI BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
QV_CAPI int GetUpdateRgn(HWND window, HRGN region, BOOL erase);
QV_CAPI BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
QV_CAPI int ExcludeUpdateRgn(HDC dc, HWND window);

// ---- scrolling ----
QV_CAPI void ScrollWindow(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip);
QV_CAPI int ScrollWindowEx(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip,
                           HRGN update_region, LPRECT update_rect, UINT flags);
QV_CAPI BOOL ScrollDC(HDC dc, int dx, int dy, const RECT* scroll, const RECT* clip,
                      HRGN update_region, LPRECT update_rect);

// ---- text in rectangles ----
QV_CAPI int DrawText(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format);

// ---- window scroll bars ----
QV_CAPI int SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
QV_CAPI int GetScrollPos(HWND window, int bar);
QV_CAPI void SetScrollRange(HWND window, int bar, int min_pos, int max_pos, BOOL redraw);
QV_CAPI void GetScrollRange(HWND window, int bar, LPINT min_pos, LPINT max_pos);
QV_CAPI void ShowScrollBar(HWND window, int bar, BOOL show);
QV_CAPI BOOL EnableScrollBar(HWND window, int bar, UINT arrows);

// ---- caret ----
QV_CAPI void CreateCaret(HWND window, HBITMAP shape, int width, int height);
QV_CAPI void DestroyCaret(void);
QV_CAPI void ShowCaret(HWND window);
// Hides add up: two calls need two ShowCaret calls before the caret is visible again.
QV_CAPI void HideCaret(HWND window);
QV_CAPI void SetCaretPos(int x, int y);
QV_CAPI void GetCaretPos(LPPOINT pos);
QV_CAPI void SetCaretBlinkTime(UINT ms);
QV_CAPI UINT GetCaretBlinkTime(void);

// ---- mouse ----
QV_CAPI UINT GetDoubleClickTime(void);
QV_CAPI void SetDoubleClickTime(UINT ms);  // 0: the default of 500 ms

// ---- bitmap resources ----
// A bitmap resource (RT_BITMAP: a packed DIB) of a module as a bitmap of the screen's depth
// (monochrome for a black-and-white 1-bit picture); NULL when the module has none by that name.
QV_CAPI HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name);

// ---- cursors and icons ----
QV_CAPI HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
QV_CAPI HCURSOR SetCursor(HCURSOR cursor);
QV_CAPI HCURSOR GetCursor(void);
// Moves a display counter rather than setting a state; the cursor shows while the count is zero or
// more, so calls must balance.
QV_CAPI int ShowCursor(BOOL show);
QV_CAPI void ClipCursor(const RECT* rect);  // null: no clipping
QV_CAPI void GetClipCursor(LPRECT rect);
QV_CAPI void GetCursorPos(LPPOINT pos);
QV_CAPI void SetCursorPos(int x, int y);
// Each pixel combines one bit from both planes: AND 0 with XOR 0 is black, 0 with 1 white, 1 with
// 0 leaves the screen, 1 with 1 inverts it.
QV_CAPI HCURSOR CreateCursor(HINSTANCE instance, int hot_x, int hot_y, int width, int height,
                             const void* and_plane, const void* xor_plane);
QV_CAPI BOOL DestroyCursor(HCURSOR cursor);
QV_CAPI HICON LoadIcon(HINSTANCE instance, LPCSTR name);
QV_CAPI HICON CreateIcon(HINSTANCE instance, int width, int height, BYTE planes, BYTE bits_pixel,
                         const void* and_bits, const void* xor_bits);
QV_CAPI BOOL DestroyIcon(HICON icon);
QV_CAPI HICON CopyIcon(HINSTANCE instance, HICON icon);
QV_CAPI HICON ExtractIcon(HINSTANCE instance, LPCSTR file_name, UINT index);
