// QVSMTP: the date texts of the Outbox records and the built-in "Internet Mail" support as a
// transport plug-in. Delivery itself is the outside Outbox program's: the send entries decline.
// Module "QVSMTP"; 150 and 151 by ordinal, the plug-in entries by name (any case).
#pragma once

#include <win/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// 150: the date text of a time (seconds since 1970) in UTC, "Tue, 05 Nov 1996 13:07:00 +0000",
// in a buffer of the library (valid until the next call on this thread); null on failure.
QV_EXPORT const char* SMTPTimeToDateText(LONG seconds);
// 151: the time of a date text as 150 writes it (or any RFC 822 date); -1 when it cannot be
// read or does not fit in 32 bits.
QV_EXPORT LONG SMTPDateTextToTime(const char* text);

// Transport plug-in entries (names looked up without regard to case).
QV_EXPORT int XTPREGISTER(void);
QV_EXPORT int XTPUNREGISTER(void);
QV_EXPORT LONG XTPSENDMESSAGE(LPVOID a1, LPVOID a2, LPVOID a3, LPVOID a4, LPVOID a5, LPVOID a6, LPVOID a7);
QV_EXPORT void XTPABORTSENDMESSAGE(DWORD job);
QV_EXPORT int XPTInstallForCurrUser(int support_used, DWORD param, HWND owner);
QV_EXPORT int XPTChangeSettingsForCurrUser(LPCSTR transport, HWND owner);
QV_EXPORT int XPTUninstallForCurrUser(LPCSTR transport, HWND owner);
QV_EXPORT int XPTGetUIDllName(LPSTR buf, int size);
QV_EXPORT int XPTGetDllNameAndDesc(LPSTR name, LPSTR description);
QV_EXPORT int XPTGlobalQuery(int query, LPCSTR application, LPVOID reserved);
QV_EXPORT int XPTGetDefaultApp(LPSTR buf, int size);

// Texts the plug-in entries give.
#define QVSMTP_SUPPORT_NAME "Internet Mail"
#define QVSMTP_SUPPORT_DESC "Internet mail through an SMTP mail gateway"
#define QVSMTP_UI_DLL "QVSMTPUI.DLL"
#define QVSMTP_DEFAULT_APP "Mail"

#ifdef __cplusplus
}
#endif
