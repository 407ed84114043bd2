// Blocking calls on blocking sockets: the desktop keeps running through the blocking hook, a
// call can be cancelled from inside the hook, and only one blocking call runs per task.
#include "winsock_fixture.h"

#include <platform/sched.h>

#include <cstring>
#include <string>

using namespace wstest;

namespace {

class BlockingTest : public WinsockTest {
 protected:
  void SetUp() override {
    WinsockTest::SetUp();
    connected_pair(&client_, &server_);
  }
  void TearDown() override {
    closesocket(client_);
    closesocket(server_);
    WinsockTest::TearDown();
  }
  SOCKET client_ = INVALID_SOCKET;
  SOCKET server_ = INVALID_SOCKET;
};

TEST_F(BlockingTest, RecvCancelledFromTimerInsideHook) {
  constexpr UINT kTimer = 7;
  int ticks = 0;
  BOOL blocking_seen = FALSE;
  int other_call_error = 0;
  int cancel_result = -2;
  HWND w = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg != WM_TIMER || wp != kTimer) return DefWindowProc(h, msg, wp, lp);
    ticks++;
    KillTimer(h, kTimer);
    blocking_seen = WSAIsBlocking();
    // Another WinSock call while this task blocks is refused.
    if (send(server_, "x", 1, 0) == SOCKET_ERROR) other_call_error = WSAGetLastError();
    cancel_result = WSACancelBlockingCall();
    return 0;
  });
  windows_.push_back(w);
  ASSERT_NE(SetTimer(w, kTimer, 30, nullptr), 0u);

  char buf[16];
  EXPECT_EQ(recv(client_, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINTR);
  EXPECT_EQ(ticks, 1);
  EXPECT_TRUE(blocking_seen);
  EXPECT_EQ(other_call_error, WSAEINPROGRESS);
  EXPECT_EQ(cancel_result, 0);
  EXPECT_FALSE(WSAIsBlocking());
  // Nothing to cancel now.
  EXPECT_EQ(WSACancelBlockingCall(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(BlockingTest, RecvWaitsWhileAnotherTaskSends) {
  bool peer_ran = false;
  SOCKET server = server_;
  platform::start_task(
      [&peer_ran, server] {
        WSADATA d;
        WSAStartup(0x0101, &d);
        peer_ran = true;
        send(server, "hello", 5, 0);
        WSACleanup();
      },
      nullptr, "sender");
  char buf[16];
  int n = recv(client_, buf, sizeof buf, 0);
  ASSERT_EQ(n, 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_TRUE(peer_ran);
}

TEST_F(BlockingTest, AcceptAndConnectBlockInTwoTasks) {
  u_short port = 0;
  SOCKET l = listen_on_loopback(&port);
  ASSERT_NE(l, INVALID_SOCKET);
  int peer_result = -2;
  int peer_error = 0;
  platform::start_task(
      [&, port] {
        WSADATA d;
        WSAStartup(0x0101, &d);
        SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = loopback(port);
        peer_result = connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (peer_result != 0) peer_error = WSAGetLastError();
        send(c, "ok", 2, 0);
        closesocket(c);
        WSACleanup();
      },
      nullptr, "connector");
  SOCKET a = accept(l, nullptr, nullptr);
  ASSERT_NE(a, INVALID_SOCKET);
  char buf[4];
  int got = 0;
  while (got < 2) {
    int n = recv(a, buf + got, 2 - got, 0);
    ASSERT_GT(n, 0);
    got += n;
  }
  EXPECT_EQ(std::string(buf, 2), "ok");
  // The peer closed: a blocking recv ends with 0.
  EXPECT_EQ(recv(a, buf, sizeof buf, 0), 0);
  EXPECT_EQ(peer_result, 0) << peer_error;
  closesocket(a);
  closesocket(l);
}

int g_hook_calls = 0;
BOOL counting_hook() {
  // A hook of the application's own: it is asked instead of the default one, and ends the
  // wait after a few rounds.
  if (++g_hook_calls == 3) WSACancelBlockingCall();
  return FALSE;
}

TEST_F(BlockingTest, OwnBlockingHookRunsInsteadOfTheDefault) {
  g_hook_calls = 0;
  FARPROC previous = WSASetBlockingHook(reinterpret_cast<FARPROC>(&counting_hook));
  ASSERT_NE(previous, nullptr);
  char c;
  EXPECT_EQ(recv(client_, &c, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINTR);
  EXPECT_EQ(g_hook_calls, 3);
  ASSERT_EQ(WSAUnhookBlockingHook(), 0);
  // Unhooked: the default hook is in place again.
  EXPECT_EQ(WSASetBlockingHook(previous), previous);
  EXPECT_EQ(WSASetBlockingHook(nullptr), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(BlockingTest, SelectWaitsForDataOrTimeout) {
  fd_set r;
  FD_ZERO(&r);
  FD_SET(client_, &r);
  timeval tv = {0, 20000};
  EXPECT_EQ(select(0, &r, nullptr, nullptr, &tv), 0);
  EXPECT_EQ(r.fd_count, 0u);

  SOCKET server = server_;
  platform::start_task(
      [server] {
        WSADATA d;
        WSAStartup(0x0101, &d);
        send(server, "z", 1, 0);
        WSACleanup();
      },
      nullptr, "late sender");
  FD_ZERO(&r);
  FD_SET(client_, &r);
  FD_SET(server_, &r);
  fd_set w;
  FD_ZERO(&w);
  FD_SET(server_, &w);
  // No time-out: waits, with the hook running, until the other task has sent.
  fd_set r_only = r;
  EXPECT_EQ(select(0, &r_only, nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(FD_ISSET(client_, &r_only));
  EXPECT_FALSE(FD_ISSET(server_, &r_only));
  timeval zero = {0, 0};
  EXPECT_EQ(select(0, &r, &w, nullptr, &zero), 2);
  EXPECT_TRUE(FD_ISSET(client_, &r));
  EXPECT_TRUE(FD_ISSET(server_, &w));
}

TEST_F(BlockingTest, BlockingSendTakesEverything) {
  // More than the buffers hold: the send waits (hook running) while another task reads.
  constexpr size_t kSize = 8u * 1024 * 1024;
  std::string data(kSize, '\0');
  for (size_t i = 0; i < kSize; i++) data[i] = static_cast<char>(i * 7);
  size_t received = 0;
  bool same = true;
  SOCKET server = server_;
  platform::start_task(
      [&, server] {
        WSADATA d;
        WSAStartup(0x0101, &d);
        std::vector<char> buf(65536);
        while (received < kSize) {
          int n = recv(server, buf.data(), static_cast<int>(buf.size()), 0);
          if (n <= 0) break;
          for (int i = 0; i < n; i++) same = same && buf[i] == data[received + i];
          received += static_cast<size_t>(n);
        }
        WSACleanup();
      },
      nullptr, "reader");
  EXPECT_EQ(send(client_, data.data(), static_cast<int>(kSize), 0), static_cast<int>(kSize));
  ASSERT_TRUE(pump_until([&] { return received == kSize; }));
  EXPECT_TRUE(same);
}

}  // namespace
