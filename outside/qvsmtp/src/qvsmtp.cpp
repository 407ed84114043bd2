// QVSMTP: Outbox date texts (written in UTC, read with the RFC 822 date reader) and the
// plug-in entries of the built-in "Internet Mail" support.
#include "qvsmtp.h"

#include <qvdates.h>

#include <platform/module.h>

#include <cstdint>
#include <cstring>

namespace {

// Copies text into buf of size bytes, cut to size - 1 characters; false for no room at all.
bool copy_cut(LPSTR buf, int size, const char* text) {
  if (!buf || size < 1) return false;
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  std::memcpy(buf, text, n);
  buf[n] = 0;
  return true;
}

}  // namespace

QV_CAPI const char* SMTPTimeToDateText(LONG seconds) {
  thread_local char buffer[64];
  std::string s = qvdates::format_date(seconds, false);
  if (s.empty() || s.size() >= sizeof(buffer)) return nullptr;
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return buffer;
}

QV_CAPI LONG SMTPDateTextToTime(const char* text) {
  if (!text) return -1;
  int64_t seconds = 0;
  if (!qvdates::parse_date(text, seconds)) return -1;
  // -1 itself stays "no date": a time one second before 1970 is not an Outbox time.
  if (seconds < INT32_MIN || seconds > INT32_MAX) return -1;
  return static_cast<LONG>(seconds);
}

QV_CAPI int XTPREGISTER(void) { return 1; }
QV_CAPI int XTPUNREGISTER(void) { return 1; }

QV_CAPI LONG XTPSENDMESSAGE(LPVOID, LPVOID, LPVOID, LPVOID, LPVOID, LPVOID, LPVOID) {
  return 0;  // the Outbox program delivers; nothing is sent from here
}

QV_CAPI void XTPABORTSENDMESSAGE(DWORD) {}

// The account is set up on the settings page (QVSMTPUI.DLL), not here.
QV_CAPI int XPTInstallForCurrUser(int, DWORD, HWND) { return 1; }
QV_CAPI int XPTChangeSettingsForCurrUser(LPCSTR, HWND) { return 1; }
QV_CAPI int XPTUninstallForCurrUser(LPCSTR, HWND) { return 1; }

QV_CAPI int XPTGetUIDllName(LPSTR buf, int size) { return copy_cut(buf, size, QVSMTP_UI_DLL) ? 1 : 0; }

QV_CAPI int XPTGetDllNameAndDesc(LPSTR name, LPSTR description) {
  if (!name || !description) return 0;
  copy_cut(name, 26, QVSMTP_SUPPORT_NAME);
  copy_cut(description, 126, QVSMTP_SUPPORT_DESC);
  return 1;
}

// Query 1: can the support send (yes); query 0: is it associated with the application (any
// named application: Internet mail serves them all); other queries: no.
QV_CAPI int XPTGlobalQuery(int query, LPCSTR application, LPVOID) {
  if (query == 1) return 1;
  if (query == 0) return application && *application ? 1 : 0;
  return 0;
}

QV_CAPI int XPTGetDefaultApp(LPSTR buf, int size) { return copy_cut(buf, size, QVSMTP_DEFAULT_APP) ? 1 : 0; }

namespace {

int smtp_wep(int) { return 1; }

#define QV_ENTRY(ordinal, fn) {ordinal, #fn, reinterpret_cast<void*>(&fn)}

const platform::ExportEntry kExports[] = {
    QV_ENTRY(150, SMTPTimeToDateText),
    QV_ENTRY(151, SMTPDateTextToTime),
    QV_ENTRY(0, XTPREGISTER),
    QV_ENTRY(0, XTPUNREGISTER),
    QV_ENTRY(0, XTPSENDMESSAGE),
    QV_ENTRY(0, XTPABORTSENDMESSAGE),
    QV_ENTRY(0, XPTInstallForCurrUser),
    QV_ENTRY(0, XPTChangeSettingsForCurrUser),
    QV_ENTRY(0, XPTUninstallForCurrUser),
    QV_ENTRY(0, XPTGetUIDllName),
    QV_ENTRY(0, XPTGetDllNameAndDesc),
    QV_ENTRY(0, XPTGlobalQuery),
    QV_ENTRY(0, XPTGetDefaultApp),
};

#undef QV_ENTRY

const platform::ModuleInfo kModule = {
    "QVSMTP", nullptr, &smtp_wep, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, nullptr, 0,
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
