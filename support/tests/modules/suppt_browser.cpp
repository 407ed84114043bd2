// Test stand-in for the launcher menu library's URL opener: ordinal 1006 appends
// "parent|url;" to SUPPT_BROWSED and answers SUPPT_BROWSE_RESULT (default 1).
#include <platform/module.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

QV_CAPI BOOL SUPPT_BROWSE(HWND parent, LPCSTR url) {
  const char* old = std::getenv("SUPPT_BROWSED");
  std::string all = old ? old : "";
  all += std::to_string(reinterpret_cast<uintptr_t>(parent)) + "|" + (url ? url : "") + ";";
  setenv("SUPPT_BROWSED", all.c_str(), 1);
  const char* r = std::getenv("SUPPT_BROWSE_RESULT");
  return r ? std::atoi(r) : 1;
}

namespace {
const platform::ExportEntry kExports[] = {
    {1006, "BROWSEURLWITHDEFAULTBROWSERORDRIFTGLASS", reinterpret_cast<void*>(&SUPPT_BROWSE)},
};
const platform::ModuleInfo kInfo = {"SKYVANEMENU", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                    nullptr, 0, nullptr, 0};
platform::ModuleRegistrar kRegistrar(&kInfo);
}  // namespace
