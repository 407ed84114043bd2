// A stand-in for the URL launching library: OpenUrl remembers the URL in
// C:\TEMP\OPENURL.TXT and answers 1.
#include <platform/module.h>
#include <win/kernel.h>

#include <cstdio>
#include <cstring>

QV_CAPI WORD OpenUrl(LPCSTR url) {
  HFILE f = _lcreat("C:\\TEMP\\OPENURL.TXT", 0);
  if (f == HFILE_ERROR) return 0;
  _lwrite(f, url, static_cast<UINT>(strlen(url)));
  _lclose(f);
  return 1;
}

namespace {
const platform::ModuleInfo kModule = {
    "QVURLKIT", nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
};
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace
