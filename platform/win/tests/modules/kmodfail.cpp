// Test module KMODFAIL: while QV_KMODFAIL_REFUSE is set its start-up refuses, so loading it
// fails (otherwise it loads like any library, so a host that loads everything still can).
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

BOOL lib_main(HINSTANCE, WORD, WORD, LPSTR) {
  log_event("LibMain:KMODFAIL");
  return std::getenv("QV_KMODFAIL_REFUSE") ? FALSE : TRUE;
}

int wep(int exit_type) {
  log_event("WEP:KMODFAIL:" + std::to_string(exit_type));
  return 1;
}

const platform::ModuleInfo kInfo = {
    "KMODFAIL", lib_main, wep, nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
};

platform::ModuleRegistrar kRegistrar(&kInfo);

}  // namespace
