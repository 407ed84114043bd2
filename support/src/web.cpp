// The support web pages: each opener reads its address from support.sup (the "DefApp" section
// stands in for a missing or too short value) and hands it to the launcher menu library's URL
// opener, which is bound when a page is opened so the library loads without it.
#include "supp_internal.h"

#include <qvhelpers.h>

namespace {
typedef BOOL (*BrowseProc)(HWND parent, LPCSTR url);

DWORD open_page(LPCSTR section, LPCSTR key) {
  std::string sup = qvsupp::SupFilePath();
  if (sup.empty() || !qvsupp::FileExists(sup) || !key) return QVSUPP_BADSUP;
  std::string url = qvsupp::ReadProfile(sup, section ? section : "", key);
  if (url.size() < 3) url = qvsupp::ReadProfile(sup, "DefApp", key);
  if (url.size() < 3) return QVSUPP_BADSUP;
  HINSTANCE lib = LoadLibrary(QVSUPP_BROWSER_MODULE);
  if (reinterpret_cast<UINT_PTR>(lib) <= 32) return QVSUPP_NOBROWSER;
  auto browse = reinterpret_cast<BrowseProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(lib, MAKEINTRESOURCE(QVSUPP_BROWSER_ORDINAL))));
  BOOL opened = browse ? browse(GetDesktopWindow(), url.c_str()) : FALSE;
  FreeLibrary(lib);
  return opened ? QVSUPP_OK : QVSUPP_NOBROWSER;
}
}  // namespace

QV_CAPI DWORD QVSUPPWEBOPENURL(LPCSTR section, LPCSTR key) { return open_page(section, key); }
QV_CAPI DWORD QVSUPPWEBABOUTVELT(void) { return open_page("Global", "AboutURL"); }
QV_CAPI DWORD QVSUPPWEBREGISTER(void) { return open_page("Global", "RegisterURL"); }
QV_CAPI DWORD QVSUPPWEBONLINEDOC(LPCSTR section) { return open_page(section, "OnLineDocURL"); }
QV_CAPI DWORD QVSUPPWEBAPPFAQ(LPCSTR section) { return open_page(section, "FaqURL"); }
QV_CAPI DWORD QVSUPPWEBTECHSUPP(void) { return open_page("Global", "TechSupportURL"); }
