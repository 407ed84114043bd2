// What tests use to steer and inspect the WinSock module (implemented in libwinsock).
#pragma once

#include <win/types.h>

namespace platform::testing {

// WSAStartup negotiates within [lowest, highest] (low byte major, high byte minor; both 1.1
// unless a test changes them): a request below lowest fails with WSAVERNOTSUPPORTED, any other
// request is granted min(request, highest). (0, 0) restores 1.1 and 1.1.
QV_EXPORT void set_winsock_versions(WORD lowest, WORD highest);
// Unmatched WSAStartup calls of the running task.
QV_EXPORT int winsock_startup_count();
// Sockets open in the desktop.
QV_EXPORT int winsock_open_sockets();
// Whether the socket's registration with the scheduler holds its read event now (the handle is a
// SOCKET): a look that reports readiness while FD_READ waits for its recv drops it, the recv
// puts it back.
QV_EXPORT bool winsock_watches_reads(unsigned long long socket);
// Name lookups started and not yet handed back to the loop (finished, failed or cancelled).
QV_EXPORT int winsock_lookups_in_flight();
// Pins the name gethostname answers (an empty text puts the machine's name back), so a test
// of a library that derives addresses from the computer's name sees a known one.
QV_EXPORT void set_host_name(const char* name);

}  // namespace platform::testing
