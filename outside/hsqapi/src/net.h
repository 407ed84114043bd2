// Connections over the WinSock layer shared by the telnet sessions and the mail delivery.
#pragma once

#include <winsock.h>

#include <string>

namespace hsqapi {

// A blocking TCP connection to host (dotted address or name) and port, or INVALID_SOCKET.
// The caller holds a WSAStartup.
SOCKET connect_host(const std::string& host, u_short port);

}  // namespace hsqapi
