// The asynchronous socket: an echo client and server driven only by the event handlers,
// connects by address and by name, attachment errors, address texts and error texts.
#include "sockets_fixture.h"

#include <cstring>
#include <memory>

using namespace qvstest;

namespace {

class SocketTest : public SocketsTest {};

// Echoes what it receives.
class EchoPeer : public Recorder {
 public:
  void ONRECEIVE(int error) override {
    // Bypasses the Recorder level, whose handler can read the data itself (see read_in_receive),
    // so the bytes are left for the RECEIVE below.
    CQVWINSOCK::ONRECEIVE(error);
    char buf[4096];
    int n = RECEIVE(buf, sizeof buf, 0);
    if (n > 0) SEND(buf, n, 0);
  }
};

// Owns the accepted sockets through peers, so they live as long as the server object. A peer whose
// ACCEPT fails is destroyed at the end of the handler.
class EchoServer : public Recorder {
 public:
  void ONACCEPT(int error) override {
    Recorder::ONACCEPT(error);
    auto peer = std::make_unique<EchoPeer>();
    if (ACCEPT(*peer, nullptr, nullptr)) peers.push_back(std::move(peer));
  }
  std::vector<std::unique_ptr<EchoPeer>> peers;
};

}  // namespace

TEST_F(SocketTest, EchoClientAndServerThroughEventsOnly) {
  EchoServer server;
  unsigned port = listen_on_loopback(server);
  ASSERT_NE(port, 0u);
  Recorder client;
  ASSERT_EQ(client.CREATE(), 1);
  client.on_call = [&](const Call& c) {
    // The connect handler sends the text, so nothing goes out before the connection stands; arg 0
    // means it succeeded.
    if (c.what == "connect" && c.arg == 0) client.SEND("hello, echo", 11, 0);
  };
  int r = client.CONNECT("127.0.0.1", port);
  // A connect on a non-blocking socket may finish at once or be pending, and both are fine.
  EXPECT_TRUE(r == 1 || WSAGetLastError() == WSAEWOULDBLOCK);
  // TCP keeps no message boundaries, so the 11 bytes may come back in several pieces; the wait is
  // for the total.
  ASSERT_TRUE(pump_until([&] { return client.received.size() >= 11; }));
  EXPECT_EQ(client.received, "hello, echo");
  EXPECT_EQ(client.count("connect"), 1);
  ASSERT_EQ(server.peers.size(), 1u);
  EXPECT_EQ(CQVWINSOCK::FROMHANDLE(server.peers[0]->GETSOCKETHANDLE()), server.peers[0].get());
  client.CLOSE();
  ASSERT_TRUE(pump_until([&] { return server.peers[0]->count("close") == 1; }));
}

TEST_F(SocketTest, ConnectByNameResolvesFirst) {
  Recorder server;
  unsigned port = listen_on_loopback(server);
  ASSERT_NE(port, 0u);
  Recorder client;
  ASSERT_EQ(client.CREATE(), 1);
  // Unlike a dotted address, a name can't connect at once: the call returns 0 with WSAEWOULDBLOCK
  // and the connect follows when the lookup is done.
  EXPECT_EQ(client.CONNECT("localhost", port), 0);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  // Nothing has been pumped yet, so the resolving handler must have run inside CONNECT itself.
  ASSERT_EQ(client.count("resolving"), 1);
  ASSERT_TRUE(pump_until([&] { return client.count("connect") == 1; }));
  std::vector<std::string> order;
  for (const Call& c : client.calls) order.push_back(c.what);
  // Guards the indexing below. More than three calls are allowed, since other events may follow
  // the connect.
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], "resolving");
  EXPECT_EQ(order[1], "resolved");
  EXPECT_EQ(order[2], "connect");
  EXPECT_EQ(client.calls[2].arg, 0);
}

TEST_F(SocketTest, AttachAndDetachRefuseWithTheLibraryCodes) {
  Recorder s;
  EXPECT_EQ(s.ATTACH(INVALID_SOCKET, 0), 0);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(s.DETACH(), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), QVWSAE_NOTCREATED);
  EXPECT_EQ(s.ASYNCSELECT(FD_READ), 0);
  EXPECT_EQ(WSAGetLastError(), QVWSAE_NOTCREATED);
  SOCKET raw = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(raw, INVALID_SOCKET);
  EXPECT_EQ(s.ATTACH(raw, -1), 1);  // -1: the event selection is left alone
  // The object already holds a handle, so even the same one is refused, and the existing
  // attachment stays intact.
  EXPECT_EQ(s.ATTACH(raw, -1), 0);
  EXPECT_EQ(WSAGetLastError(), QVWSAE_ALREADYCREATED);
  EXPECT_EQ(s.CREATE(), 0);
  EXPECT_EQ(WSAGetLastError(), QVWSAE_ALREADYCREATED);
  EXPECT_EQ(CQVWINSOCK::FROMHANDLE(raw), &s);
  // DETACH hands the open handle back to the caller, which is why the test closes it itself at the
  // end.
  EXPECT_EQ(s.DETACH(), raw);
  EXPECT_EQ(CQVWINSOCK::FROMHANDLE(raw), nullptr);
  EXPECT_EQ(WSAGetLastError(), QVWSAE_NOTCREATED);
  closesocket(raw);
}

TEST_F(SocketTest, CallsWithoutTaskRecordGiveNotInitialised) {
  // Neither a socket object nor QVWINSOCKINIT has made a record for this task. The error therefore
  // differs from the QVWSAE_NOTCREATED that an unknown handle gives when a record exists.
  EXPECT_EQ(CQVWINSOCK::FROMHANDLE(5), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST_F(SocketTest, IoctlZeroesTheArgumentExceptForNonBlocking) {
  Recorder s;
  ASSERT_EQ(s.CREATE(0, SOCK_DGRAM, 0, "127.0.0.1"), 1);
  // Starts non-zero so that the 0 checked below must have been written by the call. FIONBIO takes
  // its argument as input, so there the 1 has to survive.
  u_long n = 12345;
  EXPECT_EQ(s.IOCTL(FIONREAD, &n), 1);
  EXPECT_EQ(n, 0u);
  u_long on = 1;
  EXPECT_EQ(s.IOCTL(FIONBIO, &on), 1);
  EXPECT_EQ(on, 1u);
}

TEST_F(SocketTest, StringToSockAddrTakesNumbersOnly) {
  struct Case {
    const char* text;
    int broadcast;
    int ok;
    uint32_t address;
  };
  const Case cases[] = {
      {nullptr, 0, 1, 0},
      {"127.0.0.1", 0, 1, 0x0100007Fu},
      {"10.1.2.3", 1, 1, 0x0302010Au},
      {"255.255.255.255", 1, 1, 0xFFFFFFFFu},
      {"255.255.255.255", 0, 0, 0},
      {"localhost", 0, 0, 0},  // a name is never looked up here
      {"not an address", 1, 0, 0},
  };
  // The static calls below involve no socket object that would hold the task's record, so it is
  // held by hand until the matching QVWINSOCKTERM.
  ASSERT_EQ(QVWINSOCKINIT(nullptr), 1);
  for (const Case& c : cases) {
    sockaddr_in a;
    // Clears the error left by the row before, so that the WSAEFAULT checked below belongs to this
    // row.
    WSASetLastError(0);
    EXPECT_EQ(CQVWINSOCK::QVSTRINGTOSOCKADDR(c.text, 80, a, c.broadcast), c.ok) << (c.text ? c.text : "NULL");
    if (c.ok) {
      EXPECT_EQ(a.sin_family, AF_INET);
      EXPECT_EQ(a.sin_port, htons(80));
      EXPECT_EQ(a.sin_addr.s_addr, c.address);
    } else {
      EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    }
  }
  sockaddr_in in;
  std::memset(&in, 0, sizeof in);
  in.sin_port = htons(8080);
  in.sin_addr.s_addr = 0x0100007Fu;
  char text[8];
  unsigned size = sizeof text, port = 0;
  EXPECT_EQ(CQVWINSOCK::QVSOCKADDRTOIPSTRING(in, text, size, port), 1);
  EXPECT_STREQ(text, "127.0.0");  // cut to the buffer
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(port, 8080u);
  EXPECT_EQ(QVWINSOCKTERM(), 1);
}

TEST_F(SocketTest, BindToBroadcastTextFails) {
  Recorder s;
  EXPECT_EQ(s.CREATE(0, SOCK_DGRAM, 0, "255.255.255.255"), 0);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  // The failed CREATE leaves no half-made socket behind in the object.
  EXPECT_EQ(s.GETSOCKETHANDLE(), INVALID_SOCKET);
}

TEST_F(SocketTest, ErrorTextsByCode) {
  // Texts are compared exactly, including the double space for 10043. Codes without a text of
  // their own, zero and negative ones among them, give Other.
  const std::pair<int, const char*> cases[] = {
      {10060, "The attempt to connect timed out"},
      {10093, "QVWinsockInit should be called first"},
      {10201, "Socket already created for this object"},
      {10202, "Socket has not been created for this object"},
      {10043, "The specified port is  not supported"},
      {11004, "Valid name, no data record of requested type"},
      {10063, "Other"},
      {10046, "Other"},
      {0, "Other"},
      {-5, "Other"},
  };
  for (const auto& c : cases) EXPECT_STREQ(CQVWINSOCK::GETERRORSTRING(c.first), c.second) << c.first;
  // A caller that needs a text after the next GETERRORSTRING call has to copy it: here first ends
  // up showing the text for 10055.
  const char* first = CQVWINSOCK::GETERRORSTRING(10004);
  const char* second = CQVWINSOCK::GETERRORSTRING(10055);
  EXPECT_EQ(first, second);  // one buffer, overwritten
  EXPECT_STREQ(first, "No buffer space is available");
}

TEST_F(SocketTest, DatagramsByTextAddress) {
  Recorder a, b;
  // Only a selects FD_READ, because only a waits for an event; b just sends.
  ASSERT_EQ(a.CREATE(0, SOCK_DGRAM, FD_READ, "127.0.0.1"), 1);
  ASSERT_EQ(b.CREATE(0, SOCK_DGRAM, 0, "127.0.0.1"), 1);
  char text[32];
  unsigned size = sizeof text, port = 0;
  ASSERT_EQ(a.GETSOCKNAME(text, size, port), 1);
  ASSERT_EQ(b.SENDTO("ping", 4, port, "127.0.0.1", 0), 4);
  // Set before pumping, so the handler leaves the datagram in the socket for the RECEIVEFROM
  // below.
  a.read_in_receive = false;
  ASSERT_TRUE(pump_until([&] { return a.count("receive") >= 1; }));
  char buf[16];
  char from[32];
  unsigned from_size = sizeof from, from_port = 0;
  EXPECT_EQ(a.RECEIVEFROM(buf, sizeof buf, from, from_size, from_port, 0), 4);
  EXPECT_STREQ(from, "127.0.0.1");
  // b was bound to port 0, so the system chose its port and the test can just check that it isn't
  // zero.
  EXPECT_NE(from_port, 0u);
}
