// WSAAsyncSelect: the events of WinSock 1.1 as window messages, with their re-enabling rules,
// driving a loopback echo of 10 MB with back-pressure.
#include "winsock_fixture.h"

#include <platform/sched.h>

#include <cstring>
#include <string>
#include <vector>

using namespace wstest;

namespace {

class AsyncSelectTest : public WinsockTest {};

unsigned char pattern(size_t i) { return static_cast<unsigned char>((i * 131u + (i >> 9)) & 0xFF); }

// A server and a client in this one desktop, each driven only by its socket messages. The
// server echoes what it reads but stops reading while more than kHigh bytes wait to go back,
// so both directions run into full buffers and have to wait for FD_WRITE.
TEST_F(AsyncSelectTest, EchoesTenMegabytesWithBackPressure) {
  constexpr size_t kTotal = 10u * 1024 * 1024;
  constexpr size_t kHigh = 256 * 1024;
  constexpr int kChunk = 64 * 1024;
  constexpr int kClientRead = 8 * 1024;

  struct Server {
    SOCKET listener = INVALID_SOCKET;
    SOCKET conn = INVALID_SOCKET;
    std::string out;
    bool read_held = false;
    bool peer_done = false;
    bool closed = false;
    int accepts = 0, reads = 0, writes = 0, closes = 0, would_blocks = 0, holds = 0;
    int errors = 0;
  } srv;
  struct Client {
    SOCKET s = INVALID_SOCKET;
    size_t sent = 0, received = 0, mismatches = 0;
    bool shut = false, done = false;
    int connects = 0, writes = 0, closes = 0, would_blocks = 0;
    int errors = 0;
  } cli;
  std::vector<char> buf(kChunk);

  std::function<void()> flush, read_some;
  flush = [&] {
    while (!srv.out.empty()) {
      int n = send(srv.conn, srv.out.data(), static_cast<int>(srv.out.size()), 0);
      if (n == SOCKET_ERROR) {
        if (WSAGetLastError() == WSAEWOULDBLOCK) {
          srv.would_blocks++;
        } else {
          srv.errors++;
        }
        break;
      }
      srv.out.erase(0, static_cast<size_t>(n));
    }
    if (srv.out.empty() && srv.peer_done && !srv.closed) {
      srv.closed = true;
      closesocket(srv.conn);
    }
  };
  read_some = [&] {
    if (srv.out.size() >= kHigh) {
      // Leave the data with WinSock: no recv, so no further FD_READ until we come back.
      srv.read_held = true;
      srv.holds++;
      return;
    }
    srv.read_held = false;
    int n = recv(srv.conn, buf.data(), kChunk, 0);
    if (n > 0) {
      srv.out.append(buf.data(), static_cast<size_t>(n));
    } else if (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) {
      srv.errors++;
    }
    flush();
  };

  HWND server_wnd = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg != WM_SOCKET) return DefWindowProc(h, msg, wp, lp);
    if (WSAGETSELECTERROR(lp) != 0) srv.errors++;
    switch (WSAGETSELECTEVENT(lp)) {
      case FD_ACCEPT:
        srv.accepts++;
        srv.conn = accept(srv.listener, nullptr, nullptr);
        break;
      case FD_READ:
        srv.reads++;
        read_some();
        break;
      case FD_WRITE:
        srv.writes++;
        flush();
        if (srv.read_held) read_some();
        break;
      case FD_CLOSE:
        srv.closes++;
        srv.peer_done = true;
        flush();
        break;
    }
    return 0;
  });
  HWND client_wnd = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg != WM_SOCKET) return DefWindowProc(h, msg, wp, lp);
    if (WSAGETSELECTERROR(lp) != 0) cli.errors++;
    switch (WSAGETSELECTEVENT(lp)) {
      case FD_CONNECT:
        cli.connects++;
        break;
      case FD_WRITE: {
        cli.writes++;
        std::vector<char> chunk(kChunk);
        while (cli.sent < kTotal) {
          size_t len = std::min<size_t>(kChunk, kTotal - cli.sent);
          for (size_t i = 0; i < len; i++) chunk[i] = static_cast<char>(pattern(cli.sent + i));
          int n = send(cli.s, chunk.data(), static_cast<int>(len), 0);
          if (n == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) {
              cli.would_blocks++;
            } else {
              cli.errors++;
            }
            break;
          }
          cli.sent += static_cast<size_t>(n);
        }
        if (cli.sent == kTotal && !cli.shut) {
          cli.shut = true;
          shutdown(cli.s, 1);
        }
        break;
      }
      case FD_READ: {
        // Small reads: the echo comes back slower than it is sent, so the server's queue
        // grows until it stops reading.
        int n = recv(cli.s, buf.data(), kClientRead, 0);
        for (int i = 0; i < n; i++) {
          if (static_cast<unsigned char>(buf[i]) != pattern(cli.received + i)) cli.mismatches++;
        }
        if (n > 0) cli.received += static_cast<size_t>(n);
        break;
      }
      case FD_CLOSE:
        cli.closes++;
        cli.done = true;
        break;
    }
    return 0;
  });
  windows_.push_back(server_wnd);
  windows_.push_back(client_wnd);

  u_short port = 0;
  srv.listener = listen_on_loopback(&port);
  ASSERT_NE(srv.listener, INVALID_SOCKET);
  // The accepted socket inherits this selection: FD_READ, FD_WRITE and FD_CLOSE included.
  ASSERT_EQ(WSAAsyncSelect(srv.listener, server_wnd, WM_SOCKET,
                           FD_ACCEPT | FD_READ | FD_WRITE | FD_CLOSE),
            0);
  cli.s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(cli.s, INVALID_SOCKET);
  ASSERT_EQ(WSAAsyncSelect(cli.s, client_wnd, WM_SOCKET, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE),
            0);
  sockaddr_in to = loopback(port);
  int rc = connect(cli.s, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ASSERT_TRUE(rc == 0 || WSAGetLastError() == WSAEWOULDBLOCK);

  ASSERT_TRUE(pump_until([&] { return cli.done; }, 120));
  pump_pending();

  EXPECT_EQ(cli.errors, 0);
  EXPECT_EQ(srv.errors, 0);
  EXPECT_EQ(cli.sent, kTotal);
  EXPECT_EQ(cli.received, kTotal);
  EXPECT_EQ(cli.mismatches, 0u);
  EXPECT_EQ(cli.connects, 1);
  EXPECT_EQ(srv.accepts, 1);
  EXPECT_EQ(cli.closes, 1);
  EXPECT_EQ(srv.closes, 1);
  // Back-pressure happened on both sides, and FD_WRITE came once after connecting and then
  // only after a send had been refused.
  EXPECT_GT(cli.would_blocks, 0);
  EXPECT_GT(srv.holds, 0);
  EXPECT_EQ(cli.writes, cli.would_blocks + 1);
  EXPECT_LE(srv.writes, srv.would_blocks + 1);
  EXPECT_GE(srv.writes, 1);
  closesocket(cli.s);
  closesocket(srv.listener);
}

// A connected pair whose server end is selected for the given events on the recorder.
class SelectedPairTest : public WinsockTest {
 protected:
  void open(long server_events) {
    connected_pair(&client_, &server_);
    ASSERT_EQ(WSAAsyncSelect(server_, recorder(), WM_SOCKET, server_events), 0);
  }
  void TearDown() override {
    if (client_ != INVALID_SOCKET) closesocket(client_);
    if (server_ != INVALID_SOCKET) closesocket(server_);
    WinsockTest::TearDown();
  }
  SOCKET client_ = INVALID_SOCKET;
  SOCKET server_ = INVALID_SOCKET;
};

TEST_F(SelectedPairTest, ThreeByteMessageReadOneByteAtATimeGivesThreeReads) {
  open(FD_READ);
  std::string got;
  on_notice_ = [&](const Notice& n) {
    if (n.low != FD_READ) return;
    char c;
    if (recv(server_, &c, 1, 0) == 1) got += c;
  };
  ASSERT_EQ(send(client_, "abc", 3, 0), 3);
  ASSERT_TRUE(pump_until([&] { return got.size() == 3; }));
  pump_pending();
  EXPECT_EQ(got, "abc");
  EXPECT_EQ(count(server_, FD_READ), 3);

  // Nothing more until more data comes; then exactly one notice for it.
  ASSERT_EQ(send(client_, "d", 1, 0), 1);
  ASSERT_TRUE(pump_until([&] { return got.size() == 4; }));
  pump_pending();
  EXPECT_EQ(count(server_, FD_READ), 4);
}

TEST_F(SelectedPairTest, UnreadDataGetsOneReadUntilRecvIsCalled) {
  open(FD_READ);
  ASSERT_EQ(send(client_, "hello", 5, 0), 5);
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_READ) == 1; }));
  pump_pending();
  EXPECT_EQ(count(server_, FD_READ), 1);
  // A peek counts as a recv: data remains, so FD_READ comes again at once.
  char buf[8];
  ASSERT_EQ(recv(server_, buf, 2, MSG_PEEK), 2);
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_READ) == 2; }));
  ASSERT_EQ(recv(server_, buf, sizeof buf, 0), 5);
  pump_pending();
  EXPECT_EQ(count(server_, FD_READ), 2);
  EXPECT_EQ(std::string(buf, 5), "hello");
}

// Data that arrives while FD_READ waits for its recv, taken whole by that recv: FD_READ comes
// again only for data after it; an end of the stream that went by unseen as well still gives
// FD_CLOSE.
TEST_F(SelectedPairTest, DataArrivingUnseenIsTakenByTheNextRecvWithoutAnotherRead) {
  open(FD_READ | FD_CLOSE);
  ASSERT_EQ(send(client_, "ab", 2, 0), 2);
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_READ) == 1; }));
  ASSERT_EQ(send(client_, "cd", 2, 0), 2);
  pump_pending();
  char buf[16];
  ASSERT_EQ(recv(server_, buf, sizeof buf, 0), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  pump_pending();
  EXPECT_EQ(count(server_, FD_READ), 1);
  ASSERT_EQ(send(client_, "e", 1, 0), 1);
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_READ) == 2; }));
  ASSERT_EQ(recv(server_, buf, sizeof buf, 0), 1);
  pump_pending();
  EXPECT_EQ(count(server_, FD_READ), 2);
  EXPECT_EQ(count(server_, FD_CLOSE), 0);
}

// A block read in pieces: each recv that leaves data behind brings FD_READ again, the one
// that takes the last byte does not; no read comes for nothing.
TEST_F(SelectedPairTest, BlockReadInPiecesGivesOneReadPerPieceAndNoneAfter) {
  open(FD_READ);
  std::string block(100000, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = (char)(i % 251);
  ASSERT_EQ(send(client_, block.data(), (int)block.size(), 0), (int)block.size());
  std::string got;
  int empty_reads = 0;
  on_notice_ = [&](const Notice& n) {
    if (n.low != FD_READ) return;
    char buf[10000];
    int r = recv(server_, buf, sizeof buf, 0);
    if (r > 0) got.append(buf, (size_t)r); else ++empty_reads;
  };
  ASSERT_TRUE(pump_until([&] { return got.size() == block.size(); }));
  pump_pending();
  EXPECT_TRUE(got == block);
  EXPECT_EQ(empty_reads, 0);
  EXPECT_EQ(count(server_, FD_READ), 10);
}

// Receives that get less than they ask for leave nothing behind, and later receives may skip
// asking the system what is left; one that fills its buffer must still bring FD_READ for the
// rest, and one that takes the last byte exactly must bring none. Each phase runs after short
// reads and again after full ones, so both ways of receiving meet every case.
TEST_F(SelectedPairTest, FullBufferAfterShortReadsStillGivesReadForTheRestAndNoneAfter) {
  open(FD_READ);
  constexpr int kBuf = 16;
  std::string got;
  int reads = 0, empty_reads = 0;
  on_notice_ = [&](const Notice& n) {
    if (n.low != FD_READ) return;
    ++reads;
    char buf[kBuf];
    int r = recv(server_, buf, kBuf, 0);
    if (r > 0) got.append(buf, (size_t)r); else ++empty_reads;
  };
  struct Phase {
    size_t bytes;  // sent at once
    int reads;     // FD_READ notices it brings
  };
  const Phase phases[] = {
      {2, 1}, {3, 1}, {4, 1},     // short reads
      {40, 3},                    // 16, 16 and 8
      {kBuf, 1},                  // exactly one buffer: nothing left
      {1, 1}, {2, 1}, {5, 1},     // short reads again
      {kBuf, 1},                  // exactly one buffer after short reads
      {2 * kBuf, 2},              // two whole buffers
      {3, 1},
  };
  std::string sent;
  int expected_reads = 0;
  for (const Phase& ph : phases) {
    std::string data(ph.bytes, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = (char)('a' + (sent.size() + i) % 26);
    ASSERT_EQ(send(client_, data.data(), (int)data.size(), 0), (int)data.size());
    sent += data;
    expected_reads += ph.reads;
    ASSERT_TRUE(pump_until([&] { return got.size() == sent.size(); })) << "after " << ph.bytes;
    pump_pending();
    EXPECT_EQ(reads, expected_reads) << "after " << ph.bytes;
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(empty_reads, 0);
  EXPECT_EQ(count(server_, FD_READ), expected_reads);
}

// Data waiting for its recv stays reported by every look at the descriptors: the first look
// that finds it while FD_READ waits drops the read event from the registration (so the loop
// does not spin on it), the recv puts it back, and the next look brings FD_READ for what the
// recv left behind; a recv that takes the rest exactly brings none.
TEST_F(SelectedPairTest, DataWaitingForItsRecvLeavesTheWatchUntilTheRecv) {
  open(FD_READ);
  ASSERT_EQ(send(client_, "hello", 5, 0), 5);
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_READ) == 1; }));
  for (int i = 0; i < 3; ++i) pump_pending();
  EXPECT_FALSE(platform::testing::winsock_watches_reads(server_));
  EXPECT_EQ(count(server_, FD_READ), 1);
  char buf[8];
  ASSERT_EQ(recv(server_, buf, 2, 0), 2);
  EXPECT_TRUE(platform::testing::winsock_watches_reads(server_));
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_READ) == 2; }));
  ASSERT_EQ(recv(server_, buf + 2, 3, 0), 3);
  EXPECT_EQ(std::string(buf, 5), "hello");
  for (int i = 0; i < 3; ++i) pump_pending();
  EXPECT_EQ(count(server_, FD_READ), 2);
  EXPECT_TRUE(platform::testing::winsock_watches_reads(server_));
}

// A recv that would block (the stream taken whole already) re-enables FD_READ without a notice
// for nothing: the next data brings exactly one FD_READ, and the end of the stream its FD_CLOSE.
TEST_F(SelectedPairTest, RecvThatWouldBlockReenablesReadAndClose) {
  open(FD_READ | FD_CLOSE);
  ASSERT_EQ(send(client_, "ab", 2, 0), 2);
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_READ) == 1; }));
  char buf[16];
  ASSERT_EQ(recv(server_, buf, sizeof buf, 0), 2);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(recv(server_, buf, sizeof buf, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  }
  pump_pending();
  EXPECT_EQ(count(server_, FD_READ), 1);
  ASSERT_EQ(send(client_, "c", 1, 0), 1);
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_READ) == 2; }));
  ASSERT_EQ(recv(server_, buf, sizeof buf, 0), 1);
  ASSERT_EQ(recv(server_, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  ASSERT_EQ(shutdown(client_, 1), 0);
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_CLOSE) == 1; }));
  pump_pending();
  EXPECT_EQ(count(server_, FD_READ), 2);
  EXPECT_EQ(count(server_, FD_CLOSE), 1);
}

TEST_F(SelectedPairTest, EndArrivingUnseenAfterDataStillGivesTheClose) {
  open(FD_READ | FD_CLOSE);
  ASSERT_EQ(send(client_, "ab", 2, 0), 2);
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_READ) == 1; }));
  ASSERT_EQ(send(client_, "cd", 2, 0), 2);
  ASSERT_EQ(shutdown(client_, 1), 0);
  pump_pending();
  char buf[16];
  ASSERT_EQ(recv(server_, buf, sizeof buf, 0), 4);
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_CLOSE) == 1; }));
  EXPECT_EQ(count(server_, FD_READ), 1);
}

TEST_F(SelectedPairTest, WriteComesOnlyAfterASendWouldHaveBlocked) {
  open(FD_WRITE);
  // Selecting a writable connection reports it once.
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_WRITE) == 1; }));
  ASSERT_EQ(send(server_, "x", 1, 0), 1);
  pump_pending();
  EXPECT_EQ(count(server_, FD_WRITE), 1);

  // Fill the connection until a send is refused; the client reads nothing yet.
  std::vector<char> chunk(64 * 1024, 'y');
  size_t queued = 1;
  for (;;) {
    int n = send(server_, chunk.data(), static_cast<int>(chunk.size()), 0);
    if (n == SOCKET_ERROR) {
      ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
      break;
    }
    queued += static_cast<size_t>(n);
  }
  pump_pending();
  EXPECT_EQ(count(server_, FD_WRITE), 1);

  // Drain everything at the client; room comes back and FD_WRITE with it, once.
  u_long on = 1;
  ASSERT_EQ(ioctlsocket(client_, FIONBIO, &on), 0);
  size_t drained = 0;
  ASSERT_TRUE(pump_until([&] {
    int n;
    while ((n = recv(client_, chunk.data(), static_cast<int>(chunk.size()), 0)) > 0) {
      drained += static_cast<size_t>(n);
    }
    return drained == queued && count(server_, FD_WRITE) == 2;
  }));
  pump_pending();
  EXPECT_EQ(count(server_, FD_WRITE), 2);
}

struct CloseCase {
  const char* name;
  bool abortive;
  int error;
};

class CloseTest : public SelectedPairTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, PeerCloseGivesOneCloseAfterTheData) {
  open(FD_READ | FD_CLOSE);
  std::string got;
  on_notice_ = [&](const Notice& n) {
    if (n.low != FD_READ) return;
    char buf[16];
    int r = recv(server_, buf, sizeof buf, 0);
    if (r > 0) got.append(buf, static_cast<size_t>(r));
  };
  if (GetParam().abortive) {
    linger lg = {1, 0};
    ASSERT_EQ(setsockopt(client_, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&lg), sizeof lg), 0);
  } else {
    ASSERT_EQ(send(client_, "bye", 3, 0), 3);
  }
  ASSERT_EQ(closesocket(client_), 0);
  client_ = INVALID_SOCKET;
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_CLOSE) == 1; }));
  // Another recv and a new selection do not bring the close again.
  char c;
  recv(server_, &c, 1, 0);
  ASSERT_EQ(WSAAsyncSelect(server_, recorder(), WM_SOCKET, FD_READ | FD_CLOSE), 0);
  pump_pending();
  std::vector<Notice> all = notices_for(server_);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(count(server_, FD_CLOSE), 1);
  EXPECT_EQ(all.back().low, FD_CLOSE);
  for (const Notice& n : all) {
    if (n.low == FD_CLOSE) {
      EXPECT_EQ(n.high, GetParam().error);
    }
  }
  if (!GetParam().abortive) {
    EXPECT_EQ(got, "bye");
  }
}

INSTANTIATE_TEST_SUITE_P(Closes, CloseTest,
                         ::testing::Values(CloseCase{"Graceful", false, 0},
                                           CloseCase{"Reset", true, WSAECONNRESET}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                           return info.param.name;
                         });

TEST_F(SelectedPairTest, CloseWithoutReadSelectedComesAtTheEndOfTheStream) {
  // No FD_READ in the selection: nobody reads through notices, so the close is news at once,
  // with the data still there to be read.
  open(FD_CLOSE);
  ASSERT_EQ(send(client_, "left", 4, 0), 4);
  ASSERT_EQ(shutdown(client_, 1), 0);
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_CLOSE) == 1; }));
  char buf[8];
  EXPECT_EQ(recv(server_, buf, sizeof buf, 0), 4);
  EXPECT_EQ(recv(server_, buf, sizeof buf, 0), 0);
  pump_pending();
  EXPECT_EQ(notices_for(server_).size(), 1u);
}

TEST_F(SelectedPairTest, CloseWaitsUntilTheDataIsRead) {
  open(FD_READ | FD_CLOSE);
  ASSERT_EQ(send(client_, "data", 4, 0), 4);
  ASSERT_EQ(shutdown(client_, 1), 0);
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_READ) == 1; }));
  pump_pending();
  EXPECT_EQ(count(server_, FD_CLOSE), 0);  // data first
  char buf[8];
  ASSERT_EQ(recv(server_, buf, 2, 0), 2);
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_READ) == 2; }));
  EXPECT_EQ(count(server_, FD_CLOSE), 0);
  ASSERT_EQ(recv(server_, buf, sizeof buf, 0), 2);
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_CLOSE) == 1; }));
  pump_pending();
  EXPECT_EQ(count(server_, FD_READ), 2);
  EXPECT_EQ(notices_for(server_).back().low, FD_CLOSE);
}

TEST_F(AsyncSelectTest, EndingTaskClosesItsSocketsAndDropsItsLookups) {
  int before = platform::testing::winsock_open_sockets();
  char buf[MAXGETHOSTSTRUCT];
  HWND wnd = recorder();
  bool opened = false;
  platform::start_task(
      [&, wnd] {
        WSADATA d;
        WSAStartup(0x0101, &d);
        opened = socket(AF_INET, SOCK_STREAM, 0) != INVALID_SOCKET &&
                 WSAAsyncGetHostByName(wnd, WM_LOOKUP, "localhost", buf, sizeof buf) != nullptr;
        // Ends without closesocket or WSACleanup.
      },
      nullptr, "careless");
  ASSERT_TRUE(pump_until([&] { return opened; }));
  ASSERT_TRUE(pump_until([] { return platform::testing::winsock_lookups_in_flight() == 0; }));
  pump_pending();
  EXPECT_EQ(platform::testing::winsock_open_sockets(), before);
  EXPECT_TRUE(notices_.empty());
}

TEST_F(AsyncSelectTest, ConnectToClosedPortReportsRefusal) {
  // A port nobody listens on: bind one, note it, close it.
  u_short port = 0;
  SOCKET l = listen_on_loopback(&port);
  ASSERT_NE(l, INVALID_SOCKET);
  closesocket(l);

  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(WSAAsyncSelect(s, recorder(), WM_SOCKET, FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE), 0);
  sockaddr_in to = loopback(port);
  int rc = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
  if (rc == SOCKET_ERROR && WSAGetLastError() == WSAECONNREFUSED) {
    GTEST_SKIP() << "refused at once";
  }
  ASSERT_EQ(rc, SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  ASSERT_TRUE(pump_until([&] { return count(s, FD_CONNECT) == 1; }));
  pump_pending();
  std::vector<Notice> all = notices_for(s);
  ASSERT_EQ(all.size(), 1u);  // no FD_WRITE, no FD_CLOSE
  EXPECT_EQ(all[0].high, WSAECONNREFUSED);
  int err = 0, len = sizeof err;
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len), 0);
  EXPECT_EQ(err, WSAECONNREFUSED);
  closesocket(s);
}

TEST_F(AsyncSelectTest, AcceptReenablesAcceptNotice) {
  u_short port = 0;
  SOCKET l = listen_on_loopback(&port);
  ASSERT_EQ(WSAAsyncSelect(l, recorder(), WM_SOCKET, FD_ACCEPT), 0);
  SOCKET c1 = socket(AF_INET, SOCK_STREAM, 0), c2 = socket(AF_INET, SOCK_STREAM, 0);
  u_long on = 1;
  ioctlsocket(c1, FIONBIO, &on);
  ioctlsocket(c2, FIONBIO, &on);
  sockaddr_in to = loopback(port);
  connect(c1, reinterpret_cast<sockaddr*>(&to), sizeof to);
  connect(c2, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ASSERT_TRUE(pump_until([&] { return count(l, FD_ACCEPT) == 1; }));
  pump_pending();
  EXPECT_EQ(count(l, FD_ACCEPT), 1);

  SOCKET a1 = accept(l, nullptr, nullptr);
  ASSERT_NE(a1, INVALID_SOCKET);
  ASSERT_TRUE(pump_until([&] { return count(l, FD_ACCEPT) == 2; }));
  sockaddr_in from;
  int len = sizeof from;
  SOCKET a2 = accept(l, reinterpret_cast<sockaddr*>(&from), &len);
  ASSERT_NE(a2, INVALID_SOCKET);
  EXPECT_EQ(len, static_cast<int>(sizeof from));
  EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  pump_pending();
  EXPECT_EQ(count(l, FD_ACCEPT), 2);

  // The accepted sockets took the listener's selection (FD_ACCEPT only) and are non-blocking.
  char c;
  EXPECT_EQ(recv(a1, &c, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  u_long off = 0;
  EXPECT_EQ(ioctlsocket(a1, FIONBIO, &off), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  for (SOCKET s : {a1, a2, c1, c2, l}) closesocket(s);
}

TEST_F(SelectedPairTest, OutOfBandByteGivesOobNotice) {
  open(FD_OOB | FD_READ);
  u_long at_mark = 0;
  ASSERT_EQ(ioctlsocket(server_, SIOCATMARK, &at_mark), 0);
  EXPECT_EQ(at_mark, static_cast<u_long>(TRUE));
  ASSERT_EQ(send(client_, "!", 1, MSG_OOB), 1);
  ASSERT_TRUE(pump_until([&] { return count(server_, FD_OOB) == 1; }));
  ASSERT_EQ(ioctlsocket(server_, SIOCATMARK, &at_mark), 0);
  EXPECT_EQ(at_mark, static_cast<u_long>(FALSE));
  char c = 0;
  ASSERT_EQ(recv(server_, &c, 1, MSG_OOB), 1);
  EXPECT_EQ(c, '!');
  ASSERT_EQ(ioctlsocket(server_, SIOCATMARK, &at_mark), 0);
  EXPECT_EQ(at_mark, static_cast<u_long>(TRUE));
  pump_pending();
  EXPECT_EQ(count(server_, FD_OOB), 1);
}

TEST_F(AsyncSelectTest, DatagramSocketGetsReadAndWrite) {
  SOCKET a = socket(AF_INET, SOCK_DGRAM, 0), b = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any = loopback(0);
  ASSERT_EQ(bind(a, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  sockaddr_in a_addr;
  int len = sizeof a_addr;
  ASSERT_EQ(getsockname(a, reinterpret_cast<sockaddr*>(&a_addr), &len), 0);
  ASSERT_EQ(WSAAsyncSelect(a, recorder(), WM_SOCKET, FD_READ | FD_WRITE), 0);
  ASSERT_TRUE(pump_until([&] { return count(a, FD_WRITE) == 1; }));
  ASSERT_EQ(sendto(b, "one", 3, 0, reinterpret_cast<sockaddr*>(&a_addr), sizeof a_addr), 3);
  ASSERT_EQ(sendto(b, "two", 3, 0, reinterpret_cast<sockaddr*>(&a_addr), sizeof a_addr), 3);
  std::vector<std::string> got;
  on_notice_ = [&](const Notice& n) {
    if (n.low != FD_READ) return;
    char buf[8];
    int r = recvfrom(a, buf, sizeof buf, 0, nullptr, nullptr);
    if (r > 0) got.emplace_back(buf, static_cast<size_t>(r));
  };
  ASSERT_TRUE(pump_until([&] { return got.size() == 2; }));
  pump_pending();
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(count(a, FD_READ), 2);
  closesocket(a);
  closesocket(b);
}

}  // namespace
