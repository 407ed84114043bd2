// Test stand-in for the URL library QVURLKIT: its answers come from the environment
// (SKV_URLKIT_DEFAULT, SKV_URLKIT_DRIFTGLASS, SKV_URLKIT_OPEN: "1" or "0") and every URL it is
// handed is appended to SKV_URLKIT_OPENED, so tests see what the launcher asked for.
#include <platform/module.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {
bool env_on(const char* name, bool def) {
  const char* v = std::getenv(name);
  return v ? std::string(v) == "1" : def;
}
}  // namespace

QV_CAPI WORD OPENURL(LPCSTR url) {
  const char* old = std::getenv("SKV_URLKIT_OPENED");
  std::string all = old ? old : "";
  all += std::string(url ? url : "") + "\n";
  setenv("SKV_URLKIT_OPENED", all.c_str(), 1);
  return env_on("SKV_URLKIT_OPEN", true) ? 1 : 0;
}
QV_CAPI WORD ISDEFAULTBROWSER() { return env_on("SKV_URLKIT_DEFAULT", false) ? 1 : 0; }
QV_CAPI WORD ISDEFAULTBROWSERDRIFTGLASS() { return env_on("SKV_URLKIT_DRIFTGLASS", true) ? 1 : 0; }

namespace {
const platform::ExportEntry kExports[] = {
    {0, "OpenUrl", reinterpret_cast<void*>(&OPENURL)},
    {0, "IsDefaultBrowser", reinterpret_cast<void*>(&ISDEFAULTBROWSER)},
    {0, "IsDefaultBrowserDriftglass", reinterpret_cast<void*>(&ISDEFAULTBROWSERDRIFTGLASS)},
};
const platform::ModuleInfo kInfo = {"QVURLKIT", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                    nullptr, 0, nullptr, 0};
platform::ModuleRegistrar kRegistrar(&kInfo);
}  // namespace
