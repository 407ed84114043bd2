// Test module KMODSAMEA: exports its start and exit routines under the names every suite module
// uses (LIBMAIN, WEP); its descriptor must reach its own, also when another module that exports
// the same names is linked into the same program.
#include <platform/module.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {
void log_event(const std::string& event) {
  const char* old = std::getenv("QV_KMOD_EVENTS");
  setenv("QV_KMOD_EVENTS", ((old ? old : "") + event + ";").c_str(), 1);
}
}  // namespace

QV_CAPI BOOL LIBMAIN(HINSTANCE, WORD, WORD, LPSTR) {
  log_event("LibMain:KMODSAMEA");
  return TRUE;
}

QV_CAPI int WEP(int) {
  log_event("WEP:KMODSAMEA");
  return 1;
}

QV_CAPI int KMODSAMEAID() { return 'A'; }

namespace {
const platform::ExportEntry kExports[] = {
    {1, "KMODSAMEAID", reinterpret_cast<void*>(&KMODSAMEAID)},
    {2, "LIBMAIN", reinterpret_cast<void*>(&LIBMAIN)},
    {3, "WEP", reinterpret_cast<void*>(&WEP)},
};
const platform::ModuleInfo kModule = {"KMODSAMEA", &LIBMAIN, &WEP, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                      nullptr, 0, nullptr, 0};
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace
