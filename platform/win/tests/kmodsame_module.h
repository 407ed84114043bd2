// The body of the test modules KMODSAMEA and KMODSAMEB: each exports its start and exit routines
// under the names every suite module uses (LIBMAIN, WEP) and logs them with its own name; its
// descriptor must reach its own, also when the other module is linked into the same program.
#pragma once

#include <platform/module.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#define KMODSAME_MODULE(NAME, ID_FN, ID)                                                              \
  namespace {                                                                                         \
  void log_event(const std::string& event) {                                                          \
    const char* old = std::getenv("QV_KMOD_EVENTS");                                                  \
    setenv("QV_KMOD_EVENTS", ((old ? old : "") + event + ";").c_str(), 1);                            \
  }                                                                                                   \
  }                                                                                                   \
  QV_CAPI BOOL LIBMAIN(HINSTANCE, WORD, WORD, LPSTR) {                                                \
    log_event("LibMain:" NAME);                                                                       \
    return TRUE;                                                                                      \
  }                                                                                                   \
  QV_CAPI int WEP(int) {                                                                              \
    log_event("WEP:" NAME);                                                                           \
    return 1;                                                                                         \
  }                                                                                                   \
  QV_CAPI int ID_FN() { return ID; }                                                                  \
  namespace {                                                                                         \
  const platform::ExportEntry kExports[] = {                                                          \
      {1, #ID_FN, reinterpret_cast<void*>(&ID_FN)},                                                   \
      {2, "LIBMAIN", reinterpret_cast<void*>(&LIBMAIN)},                                              \
      {3, "WEP", reinterpret_cast<void*>(&WEP)},                                                      \
  };                                                                                                  \
  const platform::ModuleInfo kModule = {NAME,    &LIBMAIN, &WEP,    nullptr, kExports, QV_ARRAY_LEN(kExports), \
                                        nullptr, 0,        nullptr, 0};                               \
  platform::ModuleRegistrar g_registrar(&kModule);                                                    \
  }
