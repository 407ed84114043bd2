// What the WinSock tests share: WinSock started in a temporary drive root, windows whose
// messages go to inline handlers, a message pump that waits for a condition, and loopback
// addresses.
#pragma once

#include <winsock.h>
#include <windows.h>
#include <platform/test_support.h>
#include <platform/winsock_testing.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace wstest {

constexpr UINT WM_SOCKET = WM_USER + 1;
constexpr UINT WM_LOOKUP = WM_USER + 2;

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// A window whose messages go to handler (DefWindowProc when it is empty).
HWND make_window(Handler handler);

// One posted WinSock notice.
struct Notice {
  UINT msg;
  WPARAM wparam;
  WORD low;   // event or buffer length
  WORD high;  // error
};

// Pumps the running task's messages (waiting, not spinning) until done() holds; false when a
// generous guard of real time ran out first, so a fault fails the test instead of hanging it.
bool pump_until(const std::function<bool()>& done, int guard_seconds = 60);
// Handles every message that is waiting now and lets the other tasks run.
void pump_pending();

sockaddr_in loopback(u_short port);
// A listening stream socket on 127.0.0.1 (any port); its port in *port.
SOCKET listen_on_loopback(u_short* port);
// A connected pair on 127.0.0.1: the client end, the accepted end (both blocking, no events).
void connected_pair(SOCKET* client, SOCKET* server);

class WinsockTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A window that records every WM_SOCKET and WM_LOOKUP notice in notices_, then calls
  // on_notice_ (when set).
  HWND recorder();
  std::vector<Notice> notices_for(SOCKET s) const;
  int count(SOCKET s, WORD event) const;

  platform::testing::TempDriveRoot root_;
  std::vector<Notice> notices_;
  std::function<void(const Notice&)> on_notice_;
  std::vector<HWND> windows_;
  HWND recorder_ = nullptr;
};

}  // namespace wstest
