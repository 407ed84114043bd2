// What tests use to look at graphics output: the screen mode, the documents printers produced,
// and saving windows or the screen as PNG files. Implemented in libgdi (printing, screen) and
// libuser (windows).
#pragma once

#include <platform/gdi_internal.h>

#include <string>
#include <vector>

namespace platform::testing {

// One document a printer DC finished (EndDoc) or abandoned (AbortDoc); the last eight are kept.
struct PrintedDocument {
  std::string name;      // the DOCINFO document name
  std::string pdf_path;  // host path of the PDF written for it ("" when aborted or not written)
  std::vector<SurfaceRef> pages;  // each page as the printer drew it (the first 32 kept)
  int page_count;                 // pages printed (all of them are in the PDF)
  int dpi;
  bool aborted;
};
QV_EXPORT std::vector<PrintedDocument> printed_documents();
QV_EXPORT void clear_printed_documents();

// Printer DCs write each page into the PDF as text, paths and images as they draw it; with
// raster printing on, documents started afterwards place each page as one picture at the
// printer's resolution instead (the older road, for comparisons and benchmarks).
QV_EXPORT void set_raster_printing(bool raster);

// Lines of one-pixel pens plotted the plain way, point by point with a clip test at each point:
// what the faster plotter (rows and columns as runs, the clip looked up only when the walk leaves
// a band or span) is compared with. Off by default.
QV_EXPORT void set_reference_line_plotting(bool on);

// Whether printer DCs report RC_STRETCHBLT in RASTERCAPS (on by default).
QV_EXPORT void set_printer_stretch_caps(bool stretches);

// The screen surface the desktop draws on (window contents composed over it by save_screen).
QV_EXPORT void set_screen(int width, int height, int bits, bool rgb565 = false);
// A 4-bit screen of four one-bit planes (PLANES 4, BITSPIXEL 1; bitmap bits in plane order).
// Any later set_screen or set_screen_mode makes the screen packed again.
QV_EXPORT void set_planar_screen(int width, int height);

// Saves what a window shows (its whole window area, frame included, as painted so far) or the
// whole screen with every visible top-level window composed in z-order. Host paths.
QV_EXPORT bool save_window_png(HWND window, const std::string& host_path);
QV_EXPORT bool save_screen_png(const std::string& host_path);
// The window's current pixels (window area) as a surface copy; nullptr for a bad handle.
QV_EXPORT SurfaceRef window_image(HWND window);
QV_EXPORT SurfaceRef screen_image();

// ---- mouse input (user) ----
// Screen coordinates. Each call delivers the messages Windows would: WM_NCHITTEST and
// WM_SETCURSOR to the target, then the mouse or non-client mouse message, to the capture
// window or the window under the point. A press within the double-click time and distance of
// the previous press of the same button on the same window becomes a double click when the
// window's class has CS_DBLCLKS.
QV_EXPORT void mouse_move(int x, int y);
QV_EXPORT void mouse_down(int x, int y, int button = 0);  // 0 left, 1 right, 2 middle
QV_EXPORT void mouse_up(int x, int y, int button = 0);
QV_EXPORT void mouse_click(int x, int y, int button = 0);
// The same in hwnd's client coordinates.
QV_EXPORT void mouse_move_client(HWND hwnd, int x, int y);
QV_EXPORT void mouse_down_client(HWND hwnd, int x, int y, int button = 0);
QV_EXPORT void mouse_up_client(HWND hwnd, int x, int y, int button = 0);
QV_EXPORT void mouse_click_client(HWND hwnd, int x, int y, int button = 0);
// Keys and text through the window manager's keyboard entry.
QV_EXPORT bool key_press(UINT virt_key);  // down and up
QV_EXPORT bool type_text(const std::string& text);

// Dispatches every message waiting for the calling task (sent, posted, timers, paints) without
// blocking; returns how many were dispatched.
QV_EXPORT int pump_messages();

// The live objects of one kind (OBJ_PAL, OBJ_BRUSH, ...) in the GDI object table, stock
// objects aside, and how many DeleteObject calls were given a handle of no live object (such as
// one deleted before), counted since the process began.
QV_EXPORT int live_gdi_objects(DWORD type);
QV_EXPORT int failed_gdi_deletes();

}  // namespace platform::testing
