// The buffered socket: buffered send and receive with back-pressure, the drain at the peer's
// close, the buffer maxima and the state texts.
#include "sockets_fixture.h"

#include <memory>
#include <string>

using namespace qvstest;

namespace {

class BufferedTest : public SocketsTest {};

// closed_with stores the number of bytes still buffered when the close notice arrives. The start
// value -1 means no notice yet, so a close with an empty buffer (0) can be told apart from no
// close.
class Peer : public CQVBUFWINSOCK {
 public:
  void ONCLOSENOTIFY() override { closed_with = static_cast<long>(GETRECVSIZE()); }
  void ONCONNECTNOTIFY() override { connected = true; }
  long closed_with = -1;
  bool connected = false;
};

class Listener : public CQVBUFWINSOCK {
 public:
  void ONACCEPTNOTIFY() override {
    auto p = std::make_unique<Peer>();
    // The connection is accepted into the object before ownership moves. If ACCEPT fails, p is
    // destroyed here and peer stays null, which the tests treat as not connected yet.
    if (ACCEPT(*p, nullptr, nullptr)) peer = std::move(p);
  }
  std::unique_ptr<Peer> peer;
};

// Port 0 lets the system choose a free port, which GETSOCKNAME then reads back. The result 0
// therefore stands for failure of any of the three steps.
unsigned listen_buffered(Listener& l) {
  if (!l.CREATE(0, "127.0.0.1") || !l.LISTEN(5)) return 0;
  char text[32];
  unsigned size = sizeof text, port = 0;
  return l.GETSOCKNAME(text, size, port) ? port : 0;
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  // 7 and 26 share no factor, so the text runs through all 26 letters (a, h, o, v, c, ...) before
  // it repeats. Lost or swapped bytes then show up in a comparison, unless the shift is a multiple
  // of 26.
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

}  // namespace

TEST_F(BufferedTest, SendAndReceiveWithBackPressure) {
  Listener listener;
  unsigned port = listen_buffered(listener);
  ASSERT_NE(port, 0u);
  EXPECT_EQ(listener.GETSTATE(), CQVBUFWINSOCK::STATE_LISTENING);
  Peer client;
  ASSERT_EQ(client.CREATE(), 1);
  EXPECT_STREQ(client.GETSTATESTRING(), "Open");
  client.CONNECT("127.0.0.1", port);
  ASSERT_TRUE(pump_until([&] { return client.GETSTATE() == CQVBUFWINSOCK::STATE_CONNECTED && listener.peer; }));
  Peer& server = *listener.peer;
  EXPECT_EQ(server.GETMAXRECVBUFSIZE(), CQVBUFWINSOCK::DEFAULT_MAXBUFSIZE);
  // The limit has to be lowered before the client sends, or the server could buffer far more than
  // 4096 bytes.
  server.SETMAXRECVBUFSIZE(4096);
  const std::string data = pattern(256 * 1024);
  // SEND accepts all 262144 bytes at once although the server stops reading at 4096; what can't go
  // out yet counts in GETSENDSIZE.
  ASSERT_EQ(client.SEND(data.data(), static_cast<int>(data.size()), 0), static_cast<int>(data.size()));
  ASSERT_TRUE(pump_until([&] { return server.GETRECVSIZE() == 4096; }));
  // Handles messages still queued, so a read past the limit would show in the next check.
  pump_pending();
  EXPECT_EQ(server.GETRECVSIZE(), 4096u);  // reading stopped at the maximum
  u_long waiting = 0;
  EXPECT_EQ(server.IOCTL(FIONREAD, &waiting), 1);
  EXPECT_EQ(waiting, 4096u);
  std::string got;
  char buf[3000];
  EXPECT_EQ(server.RECEIVE(buf, 10, MSG_PEEK), 10);
  EXPECT_EQ(server.GETRECVSIZE(), 4096u);
  // The condition does the work: each call takes up to 3000 bytes, which makes room for the server
  // to read on. An empty buffer gives no positive count and is simply tried again after more
  // pumping.
  ASSERT_TRUE(pump_until([&] {
    int n = server.RECEIVE(buf, sizeof buf, 0);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    return got.size() >= data.size();
  }));
  EXPECT_TRUE(got == data);
  EXPECT_EQ(client.GETSENDSIZE(), 0u);
}

TEST_F(BufferedTest, PeerCloseDrainsPendingBytesFirst) {
  Listener listener;
  unsigned port = listen_buffered(listener);
  ASSERT_NE(port, 0u);
  Peer client;
  ASSERT_EQ(client.CREATE(), 1);
  client.CONNECT("127.0.0.1", port);
  ASSERT_TRUE(pump_until([&] { return client.GETSTATE() == CQVBUFWINSOCK::STATE_CONNECTED && listener.peer; }));
  const std::string data = pattern(20000);
  ASSERT_EQ(client.SEND(data.data(), static_cast<int>(data.size()), 0), 20000);
  // Waits until the client's own buffer is empty, so that CLOSE has no unsent bytes left in the
  // object.
  ASSERT_TRUE(pump_until([&] { return client.GETSENDSIZE() == 0; }));
  client.CLOSE();
  EXPECT_EQ(client.GETSTATE(), CQVBUFWINSOCK::STATE_CLOSED);
  ASSERT_TRUE(pump_until([&] { return listener.peer->closed_with >= 0; }));
  EXPECT_EQ(listener.peer->closed_with, 20000);
  EXPECT_EQ(listener.peer->GETSTATE(), CQVBUFWINSOCK::STATE_PEERCLOSING);
  EXPECT_STREQ(listener.peer->GETSTATESTRING(), "Peer is closing");
}

TEST_F(BufferedTest, SendBeyondTheMaximumStoresNothing) {
  Listener listener;
  unsigned port = listen_buffered(listener);
  ASSERT_NE(port, 0u);
  Peer client;
  ASSERT_EQ(client.CREATE(), 1);
  client.CONNECT("127.0.0.1", port);
  ASSERT_TRUE(pump_until([&] { return client.GETSTATE() == CQVBUFWINSOCK::STATE_CONNECTED; }));
  client.SETMAXSENDBUFSIZE(100);
  // 100 is raised to the lower bound of 1024, so the 1025 bytes below are one too many.
  EXPECT_EQ(client.GETMAXSENDBUFSIZE(), 1024u);
  std::string big(1025, 'x');
  EXPECT_EQ(client.SEND(big.data(), 1025, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOBUFS);
  // The refused SEND is all or nothing: not even the first 1024 bytes were kept.
  EXPECT_EQ(client.GETSENDSIZE(), 0u);
  EXPECT_EQ(client.SEND(big.data(), -1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(client.SEND(big.data(), 0, 0), 0);
  client.SETMAXSENDBUFSIZE(5u * 1024 * 1024 * 1024);
  EXPECT_EQ(client.GETMAXSENDBUFSIZE(), CQVBUFWINSOCK::LIMIT_MAXBUFSIZE);
  // Refused although the socket is created and connected, hence WSAEFAULT and not
  // QVWSAE_NOTCREATED.
  EXPECT_EQ(client.ASYNCSELECT(FD_READ), 0);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(BufferedTest, ReceiveWithoutDataAndStateTexts) {
  Peer s;
  char buf[4];
  EXPECT_EQ(s.RECEIVE(buf, 4, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), QVWSAE_NOTCREATED);
  EXPECT_EQ(s.SEND("x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), QVWSAE_NOTCREATED);
  // Without a socket the maximum reads 0; the accepted peer in the first test starts at
  // DEFAULT_MAXBUFSIZE.
  EXPECT_EQ(s.GETMAXRECVBUFSIZE(), 0u);
  EXPECT_STREQ(s.GETSTATESTRING(), "Closed");
}
