// Test module KMODLINKED: links KMODBASE at load, so KMODBASE must start before it.
#include <platform/module.h>
#include <windows.h>

#include <cstdlib>
#include <string>

QV_CAPI int KMODBASESTARTS();

namespace {

void log_event(const std::string& event) {
  const char* old = std::getenv("QV_KMOD_EVENTS");
  std::string all = old ? old : "";
  all += event + ";";
  setenv("QV_KMOD_EVENTS", all.c_str(), 1);
}

int g_base_starts_seen = -1;

BOOL lib_main(HINSTANCE, WORD, WORD, LPSTR) {
  // The base library's start-up has run by now.
  g_base_starts_seen = KMODBASESTARTS();
  log_event("LibMain:KMODLINKED");
  return TRUE;
}

int wep(int exit_type) {
  log_event("WEP:KMODLINKED:" + std::to_string(exit_type));
  return 1;
}

}  // namespace

// What KMODBASESTARTS() gave when this library started.
QV_CAPI int KMODLINKEDSAWBASE() { return g_base_starts_seen; }

namespace {

const platform::ExportEntry kExports[] = {
    {1, "KMODLINKEDSAWBASE", reinterpret_cast<void*>(&KMODLINKEDSAWBASE)},
};

const platform::ModuleInfo kInfo = {
    "KMODLINKED", lib_main, wep, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, nullptr, 0,
};

platform::ModuleRegistrar kRegistrar(&kInfo);

}  // namespace
