// Connections over the WinSock layer shared by the telnet sessions and the mail delivery.
#pragma once

#include <winsock.h>

#include <string>

namespace hsqapi {

// A blocking TCP connection to host (dotted address or name) and port, or INVALID_SOCKET.
// The caller holds a WSAStartup.
SOCKET connect_host(const std::string& host, u_short port);

// While it lives, the task's blocking calls run a hook that keeps WM_QUIT: the default hook
// dispatches whatever it takes, so a WM_QUIT met inside a blocking call would be lost. The hook
// posts it again and cancels the call. The caller holds a WSAStartup.
class QuitKeepingHook {
 public:
  QuitKeepingHook();
  ~QuitKeepingHook();
  QuitKeepingHook(const QuitKeepingHook&) = delete;
  QuitKeepingHook& operator=(const QuitKeepingHook&) = delete;

 private:
  FARPROC previous_ = nullptr;
};

}  // namespace hsqapi
