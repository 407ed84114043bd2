// A transport library for the manager's tests, built several times with different entry sets
// and answers (see CMakeLists.txt). Each load and each entry call is counted in C:\XPTLOG.INI,
// section = the module name, so a test sees what the manager loaded and called.
#include <platform/module.h>
#include <win/kernel.h>

#include <cstdio>
#include <cstring>

#ifndef XPT_UNINSTALL_RESULT
#define XPT_UNINSTALL_RESULT 1
#endif
#ifndef XPT_QUERY
#define XPT_QUERY 1
#endif
#ifndef XPT_CAN_SEND
#define XPT_CAN_SEND 1
#endif
#ifndef XPT_ASSOC_APP
#define XPT_ASSOC_APP ""
#endif

namespace {

constexpr const char* kLog = "C:\\XPTLOG.INI";

void count(const char* key) {
  UINT n = GetPrivateProfileInt(XPT_MODULE_NAME, key, 0, kLog);
  char text[16];
  std::snprintf(text, sizeof text, "%u", n + 1);
  WritePrivateProfileString(XPT_MODULE_NAME, key, text, kLog);
}

void note(const char* key, const char* value) { WritePrivateProfileString(XPT_MODULE_NAME, key, value, kLog); }

BOOL lib_main(HINSTANCE, WORD, WORD, LPSTR) {
  count("Loads");
  return TRUE;
}

}  // namespace

QV_CAPI int XTPREGISTER(void) { return 1; }
QV_CAPI int XTPUNREGISTER(void) { return 1; }
QV_CAPI LONG XTPSENDMESSAGE(LPVOID, LPVOID, LPVOID, LPVOID, LPVOID, LPVOID, LPVOID) { return 0; }
#ifndef XPT_NO_ABORT
QV_CAPI void XTPABORTSENDMESSAGE(DWORD) {}
#endif

QV_CAPI int XPTInstallForCurrUser(int support_used, DWORD param, HWND) {
  char text[48];
  std::snprintf(text, sizeof text, "%d %lu", support_used, static_cast<unsigned long>(param));
  note("Install", text);
  return 1;
}
QV_CAPI int XPTChangeSettingsForCurrUser(LPCSTR transport, HWND) {
  note("Change", transport ? transport : "");
  return 1;
}
QV_CAPI int XPTUninstallForCurrUser(LPCSTR transport, HWND) {
  note("Uninstall", transport ? transport : "");
  return XPT_UNINSTALL_RESULT;
}
QV_CAPI int XPTGetUIDllName(LPSTR buffer, int size) {
  count("UIName");
  std::snprintf(buffer, static_cast<size_t>(size), "%sUI.DLL", XPT_MODULE_NAME);
  return 1;
}
QV_CAPI int XPTGetDllNameAndDesc(LPSTR name, LPSTR description) {
  std::snprintf(name, 26, "%s", XPT_MODULE_NAME);
  std::snprintf(description, 126, "Test transport %s", XPT_MODULE_NAME);
  return 1;
}
#if XPT_QUERY == 1
QV_CAPI int XPTGlobalQuery(int query, LPCSTR application, LPVOID) {
  count(query == 1 ? "QuerySend" : "QueryAssoc");
  if (query == 1) return XPT_CAN_SEND;
  return application && *XPT_ASSOC_APP && lstrcmpi(application, XPT_ASSOC_APP) == 0 ? 1 : 0;
}
#endif
#if XPT_QUERY == 1 || XPT_QUERY == 2
QV_CAPI int XPTGetDefaultApp(LPSTR buffer, int size) {
  count("DefaultApp");
  std::snprintf(buffer, static_cast<size_t>(size), "%s", "Mail");
  return 1;
}
#endif

namespace {

#define QV_ENTRY(fn) {0, #fn, reinterpret_cast<void*>(&fn)}
const platform::ExportEntry kExports[] = {
    QV_ENTRY(XTPREGISTER),
    QV_ENTRY(XTPUNREGISTER),
    QV_ENTRY(XTPSENDMESSAGE),
#ifndef XPT_NO_ABORT
    QV_ENTRY(XTPABORTSENDMESSAGE),
#endif
    QV_ENTRY(XPTInstallForCurrUser),
    QV_ENTRY(XPTChangeSettingsForCurrUser),
    QV_ENTRY(XPTUninstallForCurrUser),
    QV_ENTRY(XPTGetUIDllName),
    QV_ENTRY(XPTGetDllNameAndDesc),
#if XPT_QUERY == 1
    QV_ENTRY(XPTGlobalQuery),
#endif
#if XPT_QUERY == 1 || XPT_QUERY == 2
    QV_ENTRY(XPTGetDefaultApp),
#endif
};
#undef QV_ENTRY

const platform::ModuleInfo kModule = {
    XPT_MODULE_NAME, lib_main, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, nullptr, 0,
};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
