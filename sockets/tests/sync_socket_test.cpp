// The blocking-style socket: connect, receive, time-out, cancel from a paint handler, and
// other sockets' events kept until the call returns. Real time, short time-outs.
#include "sockets_fixture.h"

#include <cstring>

using namespace qvstest;

namespace {

class SyncTest : public SocketsTest {};

// A listener (plain WinSock) and a blocking-style client connected to it, the accepted end
// in *server.
void connect_pair(CQVSYNCWINSOCK& client, SOCKET* server) {
  SOCKET l = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(l, INVALID_SOCKET);
  sockaddr_in a;
  ASSERT_EQ(CQVWINSOCK::QVSTRINGTOSOCKADDR("127.0.0.1", 0, a, 0), 1);
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(l, 5), 0);
  int len = sizeof a;
  // The bind used port 0; this puts the port the system chose into the address that CONNECT uses.
  getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  ASSERT_EQ(client.CREATE(), 1);
  // The listen queue completes the connection, so a blocking connect can return before accept is
  // called on this same thread.
  ASSERT_EQ(client.CONNECT(reinterpret_cast<sockaddr*>(&a), sizeof a), 1);
  *server = accept(l, nullptr, nullptr);
  ASSERT_NE(*server, INVALID_SOCKET);
  closesocket(l);
}

LRESULT paint_proc(HWND h, UINT m, WPARAM w, LPARAM l);
// The socket whose call paint_proc cancels; while it is nullptr the window just paints.
CQVSYNCWINSOCK* g_cancel_target = nullptr;

LRESULT paint_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint validates the window; without it WM_PAINT would keep coming back.
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    if (g_cancel_target) g_cancel_target->CANCELBLOCKINGCALL();
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

}  // namespace

TEST_F(SyncTest, ConnectReceiveTimeoutAndPeerClose) {
  CQVSYNCWINSOCK client;
  SOCKET server = INVALID_SOCKET;
  connect_pair(client, &server);
  ASSERT_NE(server, INVALID_SOCKET);
  ASSERT_EQ(send(server, "abc", 3, 0), 3);
  char buf[16];
  EXPECT_EQ(client.RECEIVE(buf, sizeof buf, 0), 3);
  client.SETTIMEOUT(200, 0);
  EXPECT_EQ(client.RECEIVE(buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  // A time-out ends only the one call; the connection still carries data afterwards.
  EXPECT_EQ(client.SEND("xyz", 3, 0), 3);
  EXPECT_EQ(recv(server, buf, sizeof buf, 0), 3);
  closesocket(server);
  // The long limit separates the outcomes: the peer's close gives 0, a time-out would give
  // SOCKET_ERROR.
  client.SETTIMEOUT(5000, 0);
  EXPECT_EQ(client.RECEIVE(buf, sizeof buf, 0), 0);  // the close ends the wait
}

TEST_F(SyncTest, TimeoutIsOneValueForAllKindsAndClamped) {
  CQVSYNCWINSOCK s;
  EXPECT_EQ(s.GETTIMEOUT(1), 5000u);
  // Set under kind 2 and read under kind 9, since the kinds share one value. 70000 is held at
  // 65535 and does not wrap to 4464.
  s.SETTIMEOUT(70000, 2);
  EXPECT_EQ(s.GETTIMEOUT(9), 65535u);
  // Both ways of switching the socket to event or non-blocking mode are refused with WSAEFAULT.
  EXPECT_EQ(s.ASYNCSELECT(FD_READ), 0);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  u_long on = 1;
  EXPECT_EQ(s.IOCTL(FIONBIO, &on), 0);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(SyncTest, CancelFromPaintHandlerEndsTheWait) {
  CQVSYNCWINSOCK client;
  SOCKET server = INVALID_SOCKET;
  connect_pair(client, &server);
  WNDCLASS wc;
  std::memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = paint_proc;
  wc.lpszClassName = "QvsPaintCancel";
  RegisterClass(&wc);
  HWND w = CreateWindow("QvsPaintCancel", "", WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // Set only once the window exists, so a paint during its creation cancels nothing.
  g_cancel_target = &client;
  // The test does not pump by itself, so this paint is handled by the wait inside RECEIVE, which
  // is where the cancel has to arrive.
  InvalidateRect(w, nullptr, TRUE);
  char buf[8];
  EXPECT_EQ(client.RECEIVE(buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINTR);
  EXPECT_EQ(client.ISBLOCKING(), 0);
  g_cancel_target = nullptr;
  DestroyWindow(w);
  UnregisterClass("QvsPaintCancel", nullptr);
  closesocket(server);
}

TEST_F(SyncTest, OtherSocketsEventsComeAfterTheCall) {
  CQVSYNCWINSOCK client;
  SOCKET server = INVALID_SOCKET;
  connect_pair(client, &server);
  Recorder other;
  // The event mask is 0, so the event posted below should be the only one that reaches this
  // socket.
  ASSERT_EQ(other.CREATE(0, SOCK_DGRAM, 0, "127.0.0.1"), 1);
  bool during_wait = false;
  // Notes at the moment of delivery whether the client is still inside its blocking call.
  other.on_call = [&](const Call&) { during_wait = client.ISBLOCKING() != 0; };
  // Posted before RECEIVE, so the event is already queued when the wait begins.
  post_event(other.GETSOCKETHANDLE(), FD_WRITE, 0);
  // Nothing to read: the receive waits (and times out), meeting the other socket's event.
  client.SETTIMEOUT(300, 0);
  char buf[4];
  EXPECT_EQ(client.RECEIVE(buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  EXPECT_EQ(other.count("send"), 1);  // delivered before the call returned...
  EXPECT_FALSE(during_wait);          // ...but not while it waited
  closesocket(server);
}

TEST_F(SyncTest, ConnectHonoursItsTimeout) {
  CQVSYNCWINSOCK client;  // starts WinSock for the plain calls below
  // A listener whose accept queue is full leaves further connects pending.
  SOCKET l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a;
  ASSERT_EQ(CQVWINSOCK::QVSTRINGTOSOCKADDR("127.0.0.1", 0, a, 0), 1);
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(l, 0), 0);
  int len = sizeof a;
  getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<SOCKET> fillers;
  // Four connects against a backlog of 0 are meant to fill the queue. They are non-blocking so
  // that a pending one does not hold up the test, and their results are ignored for the same
  // reason.
  for (int i = 0; i < 4; i++) {
    SOCKET f = socket(AF_INET, SOCK_STREAM, 0);
    u_long on = 1;
    ioctlsocket(f, FIONBIO, &on);
    connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  pump_pending();
  ASSERT_EQ(client.CREATE(), 1);
  client.SETTIMEOUT(300, 0);
  int r = client.CONNECT(reinterpret_cast<sockaddr*>(&a), sizeof a);
  // Saved before the closesocket calls, which may change the last error.
  int err = WSAGetLastError();
  for (SOCKET f : fillers) closesocket(f);
  closesocket(l);
  // Some stacks still take the connection, which leaves no time-out to check; the sockets are
  // closed before the skip.
  if (r == 1) GTEST_SKIP() << "the stack accepted the connection at once";
  EXPECT_EQ(err, WSAETIMEDOUT);
}
