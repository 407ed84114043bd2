#include "net.h"

#include <windows.h>

#include <cstring>

namespace hsqapi {

namespace {
BOOL PASCAL keep_quit_hook() {
  MSG m;
  if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) return FALSE;
  if (m.message == WM_QUIT) {
    PostQuitMessage(static_cast<int>(m.wParam));
    WSACancelBlockingCall();
    return FALSE;
  }
  TranslateMessage(&m);
  DispatchMessage(&m);
  return TRUE;
}
}  // namespace

QuitKeepingHook::QuitKeepingHook() : previous_(WSASetBlockingHook(reinterpret_cast<FARPROC>(&keep_quit_hook))) {}

QuitKeepingHook::~QuitKeepingHook() {
  if (previous_) WSASetBlockingHook(previous_);
}

SOCKET connect_host(const std::string& host, u_short port) {
  if (host.empty()) return INVALID_SOCKET;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = inet_addr(host.c_str());
  if (a.sin_addr.s_addr == INADDR_NONE) {
    hostent* h = gethostbyname(host.c_str());
    if (!h || h->h_length != 4 || !h->h_addr_list[0]) return INVALID_SOCKET;
    std::memcpy(&a.sin_addr, h->h_addr_list[0], 4);
  }
  SOCKET sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock == INVALID_SOCKET) return sock;
  if (connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    closesocket(sock);
    return INVALID_SOCKET;
  }
  return sock;
}

}  // namespace hsqapi
