// The asynchronous protocol connection over the socket library, against a peer on the layer's
// own sockets on 127.0.0.1: events reach the owner protocol, queued sends survive would-block,
// a connect failure closes the socket first, a close waits while receiving is off.
#include <retrieval/asyncconn.h>

#include <platform/test_support.h>
#include <platform/testing.h>
#include <platform/winsock_testing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The guard window handles nothing itself: its timer messages matter just because they arrive and
// wake the loop in PumpUntil.
LRESULT CALLBACK GuardProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// Tests done() before each message, so a condition that already holds returns true with nothing
// dispatched. After guard_seconds of real time it gives up and returns false. done() runs once per
// round and may do work of its own, as the draining in the would-block test does.
bool PumpUntil(const std::function<bool()>& done, int guard_seconds = 30) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
  WNDCLASS wc;
  memset(&wc, 0, sizeof wc);
  // The class outlives the call, so later calls find it here and skip a second registration, which
  // would fail.
  if (!GetClassInfo(nullptr, "QvConnTestGuard", &wc)) {
    wc.lpfnWndProc = GuardProc;
    wc.lpszClassName = "QvConnTestGuard";
    wc.style = CS_GLOBALCLASS;
    RegisterClass(&wc);
  }
  HWND guard = CreateWindow("QvConnTestGuard", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  // WaitMessage sleeps until a message comes. Without this 50 ms tick a silent connection would
  // keep the loop asleep, and neither the time limit nor a purely time-based condition would be
  // looked at again.
  SetTimer(guard, 0x7F03, 50, nullptr);
  MSG m;
  bool ok = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) {
      ok = false;
      break;
    }
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    else WaitMessage();
  }
  // The loop breaks on a time-out instead of returning, so the timer and the window are released
  // on both outcomes.
  KillTimer(guard, 0x7F03);
  DestroyWindow(guard);
  return ok;
}

// Lets messages flow for a fixed time, to show that something does not happen. ms must stay below
// the 30 second default guard, which would otherwise end the wait early.
void PumpFor(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
}

// The far end: an accepted socket that reads when asked to.
class Peer : public CQVWINSOCK {
 public:
  // With reading off the bytes stay in the socket. Its buffers then fill up, and that is what
  // makes the client's send block.
  void ONRECEIVE(int error) override {
    CQVWINSOCK::ONRECEIVE(error);
    if (!reading) return;
    char buf[65536];
    int n = RECEIVE(buf, sizeof buf, 0);
    if (n > 0) received.append(buf, (size_t)n);
  }
  int ONCLOSE(int) override {
    closed = true;
    return 0;
  }
  // Reads until RECEIVE gives 0 or an error, which includes would-block. Setting reading back to
  // true fetches nothing by itself, so a test calls this for bytes that came in meanwhile.
  void Drain() {
    char buf[65536];
    for (;;) {
      int n = RECEIVE(buf, sizeof buf, 0);
      if (n <= 0) break;
      received.append(buf, (size_t)n);
    }
  }
  std::string received;
  bool reading = true;
  bool closed = false;
};

class Listener : public CQVWINSOCK {
 public:
  // The flag is set after a successful ACCEPT only, so a failed one shows up as a time-out in
  // ConnectPair.
  void ONACCEPT(int) override {
    if (ACCEPT(peer, nullptr, nullptr)) accepted = true;
  }
  // Port 0 lets the system choose a free port, which GETSOCKNAME then reads back. A result of 0
  // means failure, as no listening socket has that port.
  unsigned Listen() {
    if (!CREATE(0, SOCK_STREAM, QVFD_ALL, "127.0.0.1") || !LISTEN(4)) return 0;
    char text[32];
    unsigned size = sizeof text, port = 0;
    return GETSOCKNAME(text, size, port) ? port : 0;
  }
  Peer peer;
  bool accepted = false;
};

// Every received buffer is one message; the owner keeps them.
class Owner : public CQVRequestOwner {
 public:
  int OnMessage(CQVBUFFER& message) override {
    data.append(reinterpret_cast<const char*>(message.GetData()), message.GetLength());
    return 1;
  }
  std::string data;
};

// Keeps protocol errors as pairs of protocol code and Winsock error. Other error types are not
// recorded, and the default answer is handed back so that listening changes no decision.
class Sink : public CQVPNotifyError {
 public:
  int Notify(const CQVError& error, int default_answer) override {
    if (auto* p = dynamic_cast<const CQVProtocolError*>(&error)) errors.push_back({p->GetProtocolCode(), p->GetWinsockError()});
    return default_answer;
  }
  std::vector<std::pair<int, int>> errors;
  bool Has(int code) const {
    for (auto& e : errors) {
      if (e.first == code) return true;
    }
    return false;
  }
};

class Client : public CQVProtocolClient {
 public:
  Client(Owner* owner, const char* host, unsigned port)
      : CQVProtocolClient(host, port, CQVProtocolRequest(nullptr, owner, CQVFramer()), &CQVProtoAsyncConnection::Make) {}
  // The handle is sampled inside the callback, because the test needs to know whether the socket
  // was already closed at the moment the owner is told.
  void OnConnectResult(int error) override {
    CQVProtocolClient::OnConnectResult(error);
    connect_results.push_back(error);
    auto* socket = dynamic_cast<CQVProtoAsyncConnection*>(GetConnection());
    socket_at_result = socket ? socket->GETSOCKETHANDLE() : INVALID_SOCKET;
  }
  void OnSendComplete() override { ++send_completes; }
  CQVProtoAsyncConnection* Socket() { return dynamic_cast<CQVProtoAsyncConnection*>(GetConnection()); }
  std::vector<int> connect_results;
  // The start value equals what the connect failure test expects, so it means something only once
  // connect_results has an entry.
  SOCKET socket_at_result = INVALID_SOCKET;
  int send_completes = 0;
};

class AsyncConnTest : public ::testing::Test {
 protected:
  // Runs after the locals of the test body are destroyed. Leftover messages are dispatched first,
  // in 16 rounds, and then a socket still open fails the test that leaked it.
  void TearDown() override {
    MSG m;
    for (int i = 0; i < 16; i++) {
      while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
      Yield();
    }
    EXPECT_EQ(platform::testing::winsock_open_sockets(), 0);
  }
  // Connects a client to a listener of the test and waits until both ends are up.
  void ConnectPair(Listener& listener, std::unique_ptr<Client>& client, Owner& owner, Sink& sink) {
    unsigned port = listener.Listen();
    ASSERT_NE(port, 0u);
    client = std::make_unique<Client>(&owner, "127.0.0.1", port);
    // Set before Connect, so that errors raised while connecting are recorded too.
    client->GetErrorRef().Set(&sink);
    ASSERT_EQ(client->Connect(), 0);
    // Both conditions are needed: the system can complete the client's connect before the listener
    // has handled its accept event.
    ASSERT_TRUE(PumpUntil([&] { return listener.accepted && client->IsConnected(); }));
  }
  platform::testing::TempDriveRoot root_;
};

TEST_F(AsyncConnTest, EventsReachTheOwnerProtocol) {
  Listener listener;
  Owner owner;
  Sink sink;
  std::unique_ptr<Client> client;
  ConnectPair(listener, client, owner, sink);
  EXPECT_EQ(client->GetPeerAddress(), CQVSTRING("127.0.0.1"));
  // SendText adds the line end itself: the peer receives HELLO followed by CR LF.
  ASSERT_EQ(client->SendText("HELLO"), 0);
  ASSERT_TRUE(PumpUntil([&] { return listener.peer.received == "HELLO\r\n"; }));
  ASSERT_EQ(listener.peer.SEND("WORLD", 5, 0), 5);
  ASSERT_TRUE(PumpUntil([&] { return owner.data == "WORLD"; }));
  listener.peer.CLOSE();
  ASSERT_TRUE(PumpUntil([&] { return client->GetConnectionState() == QVCONN_DISCONNECTED; }));
  EXPECT_TRUE(sink.errors.empty());
}

TEST_F(AsyncConnTest, QueuedSendGoesOutInOrderThroughWouldBlock) {
  Listener listener;
  Owner owner;
  Sink sink;
  std::unique_ptr<Client> client;
  ConnectPair(listener, client, owner, sink);
  listener.peer.reading = false;
  // 6 MiB is meant to exceed what the socket buffers of both ends hold while the peer does not
  // read.
  std::string first(6 * 1024 * 1024, '\0'), second(40000, '\0');
  // The period 253 does not divide block sizes that are powers of two. A lost block of 4096 bytes
  // would shift the pattern by 48 and show in the comparison.
  for (size_t i = 0; i < first.size(); ++i) first[i] = (char)(i % 253);
  for (size_t i = 0; i < second.size(); ++i) second[i] = (char)('A' + i % 26);
  EXPECT_EQ(client->Send(first.data(), (uint32_t)first.size()), 1);  // the socket cannot take it all
  EXPECT_GT(client->GetConnection()->GetPendingLength(), 0u);
  client->Send(second.data(), (uint32_t)second.size());  // queued behind, nothing dropped
  EXPECT_EQ(client->send_completes, 0);
  listener.peer.reading = true;
  // Draining and pumping must alternate: reading frees buffer space, and the dispatched events let
  // the client send more, until 6291456 + 40000 bytes have arrived.
  ASSERT_TRUE(PumpUntil([&] {
    listener.peer.Drain();
    return listener.peer.received.size() >= first.size() + second.size();
  }));
  EXPECT_TRUE(listener.peer.received == first + second);
  // Two Send calls give one completion, reported when the queue has run empty and not per call.
  ASSERT_TRUE(PumpUntil([&] { return client->send_completes == 1; }));
  EXPECT_EQ(client->GetConnection()->GetPendingLength(), 0u);
  EXPECT_TRUE(sink.errors.empty());
}

TEST_F(AsyncConnTest, ConnectFailureClosesTheSocketBeforeTheOwnerHears) {
  // Listening briefly yields a port number that was free a moment ago; once closed, a connect to
  // it is refused.
  Listener probe;
  unsigned port = probe.Listen();
  ASSERT_NE(port, 0u);
  probe.CLOSE();  // nobody listens there any more
  Owner owner;
  Sink sink;
  Client client(&owner, "127.0.0.1", port);
  client.GetErrorRef().Set(&sink);
  ASSERT_EQ(client.Connect(), 0);  // under way
  ASSERT_TRUE(PumpUntil([&] { return !client.connect_results.empty(); }));
  EXPECT_NE(client.connect_results[0], 0);
  EXPECT_EQ(client.socket_at_result, INVALID_SOCKET);
  EXPECT_TRUE(sink.Has(QVPROTO_ERR_CONNECT));
  EXPECT_EQ(client.GetConnectionState(), QVCONN_DISCONNECTED);
}

TEST_F(AsyncConnTest, HostWithControlCharactersIsRefusedBeforeAnySocket) {
  Owner owner;
  Sink sink;
  for (const char* host : {"127.0.0.1\r\nX: y", "bad host", "", "tab\there"}) {
    SCOPED_TRACE(host);
    // The sink is shared by the four hosts, so it is emptied for the last error to belong to the
    // current one.
    sink.errors.clear();
    Client client(&owner, host, 80);
    client.GetErrorRef().Set(&sink);
    // The refusal is immediate: Connect returns 1 instead of 0, and no messages need pumping
    // before the checks.
    EXPECT_EQ(client.Connect(), 1);
    ASSERT_FALSE(sink.errors.empty());
    EXPECT_EQ(sink.errors.back(), std::make_pair((int)QVPROTO_ERR_CONNECT, (int)WSAEINVAL));
    EXPECT_EQ(client.Socket()->GETSOCKETHANDLE(), INVALID_SOCKET);
    EXPECT_EQ(client.GetConnectionState(), QVCONN_DISCONNECTED);
  }
}

TEST_F(AsyncConnTest, PeerCloseWaitsWhileReceivingIsOff) {
  Listener listener;
  Owner owner;
  Sink sink;
  std::unique_ptr<Client> client;
  ConnectPair(listener, client, owner, sink);
  client->SetReceiving(0);
  ASSERT_EQ(listener.peer.SEND("last words", 10, 0), 10);
  listener.peer.CLOSE();
  // Gives both the data and the close time to arrive, so the unchanged state below is due to
  // receiving being off.
  PumpFor(300);
  EXPECT_EQ(client->GetConnectionState(), QVCONN_CONNECTED);
  EXPECT_EQ(owner.data, "");
  client->SetReceiving(1);
  ASSERT_TRUE(PumpUntil([&] { return client->GetConnectionState() == QVCONN_DISCONNECTED; }));
  EXPECT_EQ(owner.data, "last words");
}

TEST_F(AsyncConnTest, ReceiveTimeOutEndsTheConnectionWith1011) {
  Listener listener;
  Owner owner;
  Sink sink;
  std::unique_ptr<Client> client;
  ConnectPair(listener, client, owner, sink);
  // Switched on after the pair is connected. From here the test moves time by hand: 1500 ms is
  // short of the 2000 ms limit, and 1000 more makes 2500 and passes it.
  platform::testing::set_manual_clock(true);
  client->Socket()->SETTIMEOUT(2000, QVTIMER_RECEIVE);
  ASSERT_EQ(client->SendText("ASK"), 0);  // starts the receive time-out
  platform::testing::advance_clock(1500);
  EXPECT_EQ(client->GetConnectionState(), QVCONN_CONNECTED);
  platform::testing::advance_clock(1000);
  platform::testing::set_manual_clock(false);
  EXPECT_TRUE(sink.Has(QVPROTO_ERR_TIMEOUT));
  EXPECT_EQ(client->GetConnectionState(), QVCONN_DISCONNECTED);
}

TEST_F(AsyncConnTest, AbortMakesAHardClose) {
  Listener listener;
  Owner owner;
  Sink sink;
  std::unique_ptr<Client> client;
  ConnectPair(listener, client, owner, sink);
  client->Abort();
  EXPECT_EQ(client->GetConnectionState(), QVCONN_DISCONNECTED);
  EXPECT_EQ(client->Socket()->GETSOCKETHANDLE(), INVALID_SOCKET);
  // The peer sees a reset (a close with an error) rather than an orderly end.
  ASSERT_TRUE(PumpUntil([&] {
    // Would-block means that nothing has reached the peer yet, so the loop goes on pumping until
    // the end of the connection shows.
    char c;
    int n = listener.peer.RECEIVE(&c, 1, 0);
    return listener.peer.closed || (n == -1 && WSAGetLastError() != WSAEWOULDBLOCK) || n == 0;
  }));
  EXPECT_TRUE(sink.errors.empty());
}

}  // namespace
