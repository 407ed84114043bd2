// What the parameter-file text needs beyond the header library, for the fuzz programs only
// (they build the sources on their own, with coverage, without the whole layer).
#include <platform/clock.h>
#include <platform/dosfile.h>
#include <platform/paths.h>
#include <platform/text.h>
#include <qvhelpers.h>
#include <qvsmtp.h>
#include <windows.h>

#include <cstdlib>

QV_CAPI LPVOID QV_MALLOC(LONG size) {
  if (size < 0) return nullptr;
  return std::calloc(1, static_cast<size_t>(size) + 1);
}
QV_CAPI void QV_FREE(LPVOID block) { std::free(block); }
QV_CAPI const char* SMTPTimeToDateText(LONG) { return "Tue, 05 Nov 1996 13:07:00 +0000"; }
// The address-form question is answered with OK.
QV_CAPI int MessageBox(HWND, LPCSTR, LPCSTR, UINT) { return IDOK; }
QV_CAPI HWND GetActiveWindow(void) { return nullptr; }

namespace platform {
int code_page() { return 1252; }
bool is_host_path(const char*) { return true; }
std::string dos_to_host(const char* name) { return name ? name : ""; }
bool write_file_atomically(const std::string&, const std::string&) { return false; }
int64_t desktop_time() { return 846853620; }
}  // namespace platform
