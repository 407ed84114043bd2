// Test stand-in for the support library QVSUPP: each entry appends its name and arguments to
// SKV_SUPP_CALLS, so tests see which support command the launcher carried out.
#include <platform/module.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {
void record(const std::string& call) {
  const char* old = std::getenv("SKV_SUPP_CALLS");
  std::string all = old ? old : "";
  all += call + ";";
  setenv("SKV_SUPP_CALLS", all.c_str(), 1);
}
}  // namespace

QV_CAPI HWND QVSUPPHLBEGIN(WORD, HWND owner, LPCSTR app, LPCSTR, WORD first, DWORD flags, DWORD* result) {
  record("HLBegin:" + std::string(app ? app : "") + ":" + std::to_string(first) + ":" + std::to_string(flags));
  if (result) *result = 0;
  return owner;
}
QV_CAPI WORD QVSUPPUNREGISTER(HWND) {
  record("UnRegister");
  return 1;
}
QV_CAPI WORD QVSUPPWEBONLINEDOC(LPCSTR app) {
  record("OnLineDoc:" + std::string(app ? app : ""));
  return 1;
}
QV_CAPI WORD QVSUPPWEBAPPFAQ(LPCSTR app) {
  record("AppFAQ:" + std::string(app ? app : ""));
  return 1;
}
QV_CAPI WORD QVSUPPWEBTECHSUPP() {
  record("TechSupp");
  return 1;
}
QV_CAPI WORD QVSUPPWEBREGISTER() {
  record("Register");
  return 1;
}
QV_CAPI WORD QVSUPPWEBABOUTVELT() {
  record("AboutVELT");
  return 1;
}

namespace {
const platform::ExportEntry kExports[] = {
    {0, "QVSuppHLBegin", reinterpret_cast<void*>(&QVSUPPHLBEGIN)},
    {0, "QVSuppUnRegister", reinterpret_cast<void*>(&QVSUPPUNREGISTER)},
    {0, "QVSuppWebOnLineDoc", reinterpret_cast<void*>(&QVSUPPWEBONLINEDOC)},
    {0, "QVSuppWebAppFAQ", reinterpret_cast<void*>(&QVSUPPWEBAPPFAQ)},
    {0, "QVSuppWebTechSupp", reinterpret_cast<void*>(&QVSUPPWEBTECHSUPP)},
    {0, "QVSuppWebRegister", reinterpret_cast<void*>(&QVSUPPWEBREGISTER)},
    {0, "QVSuppWebAboutVELT", reinterpret_cast<void*>(&QVSUPPWEBABOUTVELT)},
};
const platform::ModuleInfo kInfo = {"QVSUPP", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                    nullptr, 0, nullptr, 0};
platform::ModuleRegistrar kRegistrar(&kInfo);
}  // namespace
