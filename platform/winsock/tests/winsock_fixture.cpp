/*
 * Gives each test window its own handler behind one shared window procedure, which finds the
 * handler in a map keyed by window handle. make_window leaves the handler in g_next, and the new
 * window's first message moves it into the map. WinsockTest builds its recorder window this way,
 * and its notices arrive while pump_until or pump_pending dispatches messages. SetUp and TearDown
 * pair WSAStartup with WSACleanup around each test.
 */
#include "winsock_fixture.h"

#include <chrono>
#include <cstring>
#include <map>

namespace wstest {

namespace {

std::map<HWND, Handler>& handlers() {
  static std::map<HWND, Handler> h;
  return h;
}
Handler g_next;

LRESULT test_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto it = handlers().find(hwnd);
  // The first message arrives while CreateWindow is still running, before make_window knows the
  // handle, so the window claims its handler here. An empty handler tests false and gets no entry,
  // which leaves the window to DefWindowProc.
  if (it == handlers().end() && g_next) {
    it = handlers().emplace(hwnd, std::move(g_next)).first;
    g_next = nullptr;
  }
  // The entry goes with the window's last message, since a later window could be given the same
  // handle value.
  if (msg == WM_NCDESTROY) {
    handlers().erase(hwnd);
    return DefWindowProc(hwnd, msg, wp, lp);
  }
  if (it != handlers().end() && it->second) return it->second(hwnd, msg, wp, lp);
  return DefWindowProc(hwnd, msg, wp, lp);
}

const char* kClass = "QvWinsockTestWindow";

constexpr UINT kGuardTimer = 0x7F01;

}  // namespace

HWND make_window(Handler handler) {
  WNDCLASS wc;
  std::memset(&wc, 0, sizeof wc);
  if (!GetClassInfo(nullptr, kClass, &wc)) {
    wc.lpfnWndProc = test_proc;
    wc.lpszClassName = kClass;
    wc.style = CS_GLOBALCLASS;
    RegisterClass(&wc);
  }
  g_next = std::move(handler);
  HWND h = CreateWindow(kClass, "winsock test", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                        nullptr, nullptr);
  // Drops a handler that no message claimed, as when creation fails, so that the next window
  // cannot take it.
  g_next = nullptr;
  return h;
}

bool pump_until(const std::function<bool()>& done, int guard_seconds) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
  // A periodic timer makes WaitMessage come back now and then, so the guard is looked at.
  HWND guard = make_window(nullptr);
  SetTimer(guard, kGuardTimer, 100, nullptr);
  MSG m;
  bool ok = true;
  while (!done()) {
    // Checked on every pass, so a steady stream of messages cannot outrun the guard. done() is
    // tested first, so a condition that already holds succeeds whatever the guard.
    if (std::chrono::steady_clock::now() > limit) {
      ok = false;
      break;
    }
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    } else {
      WaitMessage();
    }
  }
  KillTimer(guard, kGuardTimer);
  DestroyWindow(guard);
  return ok;
}

void pump_pending() {
  MSG m;
  // Tasks that run during Yield may post more messages, which the next round picks up.
  for (int i = 0; i < 64; i++) {
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    Yield();
  }
}

sockaddr_in loopback(u_short port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

SOCKET listen_on_loopback(u_short* port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in a = loopback(0);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 5) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  int len = sizeof a;
  // Binding to port 0 let the system choose a port; this reads back which one.
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return s;
}

void connected_pair(SOCKET* client, SOCKET* server) {
  u_short port = 0;
  SOCKET l = listen_on_loopback(&port);
  ASSERT_NE(l, INVALID_SOCKET);
  SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(c, INVALID_SOCKET);
  // A non-blocking connect, then a blocking accept: a loopback connection is queued at once.
  u_long on = 1;
  ASSERT_EQ(ioctlsocket(c, FIONBIO, &on), 0);
  sockaddr_in a = loopback(port);
  int rc = connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ASSERT_TRUE(rc == 0 || WSAGetLastError() == WSAEWOULDBLOCK);
  SOCKET s = accept(l, nullptr, nullptr);
  ASSERT_NE(s, INVALID_SOCKET);
  closesocket(l);
  // Settle the client's connection before it is used as a blocking socket.
  fd_set w;
  FD_ZERO(&w);
  FD_SET(c, &w);
  timeval tv = {5, 0};
  // Writable means the connect has finished; a result of 0 would mean five seconds passed without
  // it.
  ASSERT_EQ(select(0, nullptr, &w, nullptr, &tv), 1);
  u_long off = 0;
  ASSERT_EQ(ioctlsocket(c, FIONBIO, &off), 0);
  *client = c;
  *server = s;
}

void WinsockTest::SetUp() {
  WSADATA data;
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
}

void WinsockTest::TearDown() {
  // The recorder's handler captures this, so its window must go before the fixture does.
  for (HWND h : windows_) DestroyWindow(h);
  windows_.clear();
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(platform::testing::winsock_startup_count(), 0);
}

HWND WinsockTest::recorder() {
  if (recorder_) return recorder_;
  recorder_ = make_window([this](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_SOCKET || msg == WM_LOOKUP) {
      Notice n{msg, wp, LOWORD(lp), HIWORD(lp)};
      // Stored before the callback runs, so on_notice_ already finds the notice in notices_.
      notices_.push_back(n);
      if (on_notice_) on_notice_(n);
      return 0;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
  });
  windows_.push_back(recorder_);
  return recorder_;
}

std::vector<Notice> WinsockTest::notices_for(SOCKET s) const {
  std::vector<Notice> out;
  for (const Notice& n : notices_) {
    // Testing the message too keeps out a lookup whose handle happens to equal the socket's value.
    if (n.msg == WM_SOCKET && n.wparam == s) out.push_back(n);
  }
  return out;
}

int WinsockTest::count(SOCKET s, WORD event) const {
  int c = 0;
  for (const Notice& n : notices_for(s)) c += n.low == event;
  return c;
}

}  // namespace wstest
