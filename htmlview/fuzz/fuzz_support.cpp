// What the engine needs from the layer, for the fuzz programs only: text comparison, the code
// page's lead bytes, and stand-ins for modules, screen metrics, regions and files.
#include <htmlview/images/loader.h>
#include <platform/testing.h>
#include <win/gdi.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/paint.h>

#include <cctype>
#include <cstring>

namespace {
int g_code_page = 1252;
}

namespace platform::testing {
void set_code_page(int code_page) { g_code_page = code_page == 932 ? 932 : 1252; }
}  // namespace platform::testing

QV_CAPI int lstrcmpi(LPCSTR a, LPCSTR b) {
  int r = strcasecmp(a ? a : "", b ? b : "");
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
QV_CAPI BOOL IsDBCSLeadByte(BYTE c) {
  return g_code_page == 932 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC));
}
QV_CAPI HINSTANCE LoadLibrary(LPCSTR) { return reinterpret_cast<HINSTANCE>(2); }
QV_CAPI FARPROC GetProcAddress(HINSTANCE, LPCSTR) { return nullptr; }
QV_CAPI void FreeLibrary(HINSTANCE) {}
QV_CAPI HDC GetDC(HWND) { return nullptr; }
QV_CAPI int ReleaseDC(HWND, HDC) { return 1; }
QV_CAPI BOOL GetTextMetrics(HDC, LPTEXTMETRIC tm) {
  if (!tm) return FALSE;
  memset(tm, 0, sizeof *tm);
  tm->tmHeight = 16;
  tm->tmAscent = 12;
  return TRUE;
}
QV_CAPI HRGN CreatePolygonRgn(const POINT*, int, int) { return nullptr; }
QV_CAPI BOOL PtInRegion(HRGN, int, int) { return FALSE; }
QV_CAPI BOOL DeleteObject(HGDIOBJ) { return TRUE; }
QV_CAPI HFILE _lopen(LPCSTR, int) { return HFILE_ERROR; }
QV_CAPI UINT _lread(HFILE, void*, UINT) { return 0; }
QV_CAPI HFILE _lclose(HFILE) { return 0; }

// Graphics for the layout code: fixed metrics (8 units a byte, lines 16 high, ascent 12) and
// drawing that draws nothing, so layout and painting logic run without the layer.
namespace {
struct FakeObject {
  int kind;
  LOGFONT font;
};
FakeObject g_objects[4096];
int g_next_object = 1;
HGDIOBJ new_object(int kind, const LOGFONT* lf) {
  int i = g_next_object++ % 4095 + 1;
  g_objects[i].kind = kind;
  if (lf) g_objects[i].font = *lf;
  return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(i));
}
}  // namespace

QV_CAPI HFONT CreateFontIndirect(const LOGFONT* lf) { return static_cast<HFONT>(new_object(1, lf)); }
QV_CAPI HGDIOBJ GetStockObject(int) { return nullptr; }
QV_CAPI int GetObject(HGDIOBJ, int size, void* buffer) {
  if (buffer && size > 0) {
    memset(buffer, 0, static_cast<size_t>(size));
    if (size >= static_cast<int>(sizeof(LOGFONT))) static_cast<LOGFONT*>(buffer)->lfHeight = 16;
  }
  return size;
}
QV_CAPI HGDIOBJ SelectObject(HDC, HGDIOBJ) { return nullptr; }
QV_CAPI BOOL GetTextExtentPoint(HDC, LPCSTR, int count, LPSIZE size) {
  size->cx = 8 * count;
  size->cy = 16;
  return TRUE;
}
QV_CAPI int GetDeviceCaps(HDC, int index) { return index == LOGPIXELSX || index == LOGPIXELSY ? 96 : 8; }
QV_CAPI HICON CreateIcon(HINSTANCE, int, int, BYTE, BYTE, const void*, const void*) { return nullptr; }
QV_CAPI HICON LoadIcon(HINSTANCE, LPCSTR) { return nullptr; }
QV_CAPI BOOL DestroyIcon(HICON) { return TRUE; }
QV_CAPI BOOL ShowWindow(HWND, int) { return TRUE; }
QV_CAPI HBRUSH CreateSolidBrush(COLORREF) { return static_cast<HBRUSH>(new_object(2, nullptr)); }
QV_CAPI HPEN CreatePen(int, int, COLORREF) { return static_cast<HPEN>(new_object(3, nullptr)); }
QV_CAPI int FillRect(HDC, const RECT*, HBRUSH) { return 1; }
QV_CAPI HDC CreateCompatibleDC(HDC) { return reinterpret_cast<HDC>(static_cast<intptr_t>(7)); }
QV_CAPI BOOL DeleteDC(HDC) { return TRUE; }
QV_CAPI COLORREF SetBkColor(HDC, COLORREF) { return 0; }
QV_CAPI int SetBkMode(HDC, int) { return 1; }
QV_CAPI COLORREF SetTextColor(HDC, COLORREF) { return 0; }
QV_CAPI UINT SetTextAlign(HDC, UINT) { return 0; }
QV_CAPI BOOL MoveToEx(HDC, int, int, LPPOINT old) {
  if (old) *old = POINT{0, 0};
  return TRUE;
}
QV_CAPI BOOL LineTo(HDC, int, int) { return TRUE; }
QV_CAPI BOOL GetCurrentPositionEx(HDC, LPPOINT pos) {
  if (pos) *pos = POINT{0, 0};
  return TRUE;
}
QV_CAPI BOOL TextOut(HDC, int, int, LPCSTR, int) { return TRUE; }
QV_CAPI BOOL PatBlt(HDC, int, int, int, int, DWORD) { return TRUE; }
QV_CAPI BOOL Rectangle(HDC, int, int, int, int) { return TRUE; }
QV_CAPI void InflateRect(LPRECT r, int dx, int dy) {
  r->left -= dx;
  r->top -= dy;
  r->right += dx;
  r->bottom += dy;
}
// Pictures: no page here has an image object, so these only have to link.
QV_CAPI BOOL DrawIcon(HDC, int, int, HICON) { return TRUE; }
QV_CAPI BOOL BitBlt(HDC, int, int, int, int, HDC, int, int, DWORD) { return TRUE; }
QV_CAPI BOOL StretchBlt(HDC, int, int, int, int, HDC, int, int, int, int, DWORD) { return TRUE; }
QV_CAPI int StretchDIBits(HDC, int, int, int, int, int, int, int, int, const void*, const BITMAPINFO*, UINT, DWORD) {
  return 0;
}
QV_CAPI HBITMAP CreateCompatibleBitmap(HDC, int, int) { return nullptr; }
QV_CAPI HPALETTE SelectPalette(HDC, HPALETTE, BOOL) { return nullptr; }
QV_CAPI UINT RealizePalette(HDC) { return 0; }
QV_CAPI LPVOID GlobalLock(HGLOBAL) { return nullptr; }
QV_CAPI BOOL GlobalUnlock(HGLOBAL) { return TRUE; }
QV_CAPI HGLOBAL GlobalFree(HGLOBAL) { return nullptr; }
void CHtmlImage::Draw(HDC, HPALETTE, const RECT&) {}
HGLOBAL CHtmlImage::ToPackedDib(HPALETTE) { return nullptr; }
const uint8_t* DibBits(const void*) { return nullptr; }
