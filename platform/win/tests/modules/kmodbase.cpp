// Test module KMODBASE: a library that KMODLINKED links at load.
#include <platform/module.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

void log_event(const std::string& event) {
  const char* old = std::getenv("QV_KMOD_EVENTS");
  std::string all = old ? old : "";
  all += event + ";";
  setenv("QV_KMOD_EVENTS", all.c_str(), 1);
}

int g_started = 0;

BOOL lib_main(HINSTANCE, WORD, WORD, LPSTR) {
  ++g_started;
  log_event("LibMain:KMODBASE");
  return TRUE;
}

int wep(int exit_type) {
  log_event("WEP:KMODBASE:" + std::to_string(exit_type));
  return 1;
}

}  // namespace

// How many times this library has started since it was mapped (1 when started once).
QV_CAPI int KMODBASESTARTS() { return g_started; }

namespace {

const platform::ExportEntry kExports[] = {
    {1, "KMODBASESTARTS", reinterpret_cast<void*>(&KMODBASESTARTS)},
};

const platform::ModuleInfo kInfo = {
    "KMODBASE", lib_main, wep, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, nullptr, 0,
};

platform::ModuleRegistrar kRegistrar(&kInfo);

}  // namespace
