// How the window manager's painting files share window surfaces and paint state (libuser
// only): each top-level window draws into its own backing surface the size of its window
// rectangle; child windows draw into their top-level's surface, clipped to themselves and
// their ancestors' client areas. The screen image composes the top-level surfaces in z-order.
#pragma once

#include <platform/gdi_internal.h>
#include <platform/windows_internal.h>
#include <win/paint.h>

namespace platform::paint {

struct ScrollBarState {
  int min = 0;
  int max = 100;
  int pos = 0;
  UINT disabled = ESB_ENABLE_BOTH;
};

struct PaintData {
  Region update;               // client coordinates
  bool erase = false;          // WM_ERASEBKGND due at the next BeginPaint
  bool frame = false;          // WM_NCPAINT due
  bool internal = false;       // RDW_INTERNALPAINT: one WM_PAINT even with nothing to update
  int active = -1;             // caption state from WM_NCACTIVATE (-1: ask GetActiveWindow)
  HDC own_dc = nullptr;        // CS_OWNDC windows
  SurfaceRef surface;          // top-level windows: the backing surface
  ScrollBarState bars[3];      // SB_HORZ, SB_VERT, SB_CTL (a scroll bar control's own state)
  bool bars_set[3] = {false, false, false};
};

// The window's paint data (created on first use); nullptr for a bad handle.
PaintData* data(HWND hwnd);
// The backing surface a window draws into and where (0,0) of that surface is on the screen.
SurfaceRef window_surface(HWND hwnd, POINT* surface_origin_on_screen);
// Region of the screen rectangle area (e.g. a window's client rect) that a DC for hwnd may touch,
// in surface coordinates; clip_children excludes the window's visible children.
Region visible_region(HWND hwnd, const RECT& screen_area, bool clip_children);
// Adds to the update region (client coordinates); children without a clipping parent follow.
void invalidate(HWND hwnd, const Region& client_region, bool erase);
void validate(HWND hwnd, const Region* client_region);  // nullptr: everything
// Sends WM_NCPAINT / WM_ERASEBKGND / WM_PAINT now as needed (UpdateWindow's work), for this
// window and, with children, every descendant.
void update_now(HWND hwnd, bool children);
// The non-client painting DefWindowProc does (frame, caption, scroll bars).
void paint_frame(HWND hwnd);
void paint_scroll_bars(HWND hwnd, HDC window_dc);
// Scroll bar clicks in the non-client area (DefWindowProc's WM_NCLBUTTONDOWN).
bool scroll_bar_click(HWND hwnd, int hit, POINT screen_point);
// Caret hooks around painting and scrolling.
void caret_hide_for_paint(HWND hwnd);
void caret_show_after_paint(HWND hwnd);
void caret_window_destroyed(HWND hwnd);
// The cursor position limited to ClipCursor's rectangle and the screen.
POINT clamp_cursor(POINT p);
// System colour with a fallback when the system-information module is not loaded.
COLORREF sys_color(int index);
int metric(int index);

}  // namespace platform::paint
