// What the engine needs from the layer, for the fuzz programs only: text comparison, the code
// page's lead bytes, and stand-ins for modules, screen metrics, regions and files.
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
QV_CAPI BOOL GetTextMetrics(HDC, LPTEXTMETRIC) { return FALSE; }
QV_CAPI HRGN CreatePolygonRgn(const POINT*, int, int) { return nullptr; }
QV_CAPI BOOL PtInRegion(HRGN, int, int) { return FALSE; }
QV_CAPI BOOL DeleteObject(HGDIOBJ) { return TRUE; }
QV_CAPI HFILE _lopen(LPCSTR, int) { return HFILE_ERROR; }
QV_CAPI UINT _lread(HFILE, void*, UINT) { return 0; }
QV_CAPI HFILE _lclose(HFILE) { return 0; }
