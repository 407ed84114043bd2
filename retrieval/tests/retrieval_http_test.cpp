// The HTTP/1.0 client against real peers on 127.0.0.1: a scripted server on a helper thread
// (exact request bytes, malformed and stalled replies, large bodies) and Python's http.server.
#include <retrieval/http.h>

#include <platform/peer_process.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <windows.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Each transfer test starts a peer, lets Make build a client whose output feeds the fixture's
// Consumer, calls Retrieve or Submit, and then runs PumpUntil until the consumer has seen its done
// step. The client makes progress through messages dispatched on the test's own thread, so a test
// that merely slept would see nothing happen. The scripted peer runs on a thread of its own and
// shares just the recorded request, under a mutex, and a few atomics. What the consumer collected
// is then compared with the reply, and the recorded request with the exact text expected. The last
// tests delete the client from inside its own callbacks and feed it NUL bytes in the headers.
extern char** environ;

namespace {

// ---------------------------------------------------------------- the message loop

LRESULT CALLBACK GuardProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// Handles the task's messages until done() holds; false when a generous real-time guard ran
// out first.
bool PumpUntil(const std::function<bool()>& done, int guard_seconds = 60) {
  // The steady clock keeps the guard independent of changes to the system time.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
  WNDCLASS wc;
  memset(&wc, 0, sizeof wc);
  // The window class outlives a single call, so later calls find it here and skip the
  // registration.
  if (!GetClassInfo(nullptr, "QvHttpTestGuard", &wc)) {
    wc.lpfnWndProc = GuardProc;
    wc.lpszClassName = "QvHttpTestGuard";
    wc.style = CS_GLOBALCLASS;
    RegisterClass(&wc);
  }
  HWND guard = CreateWindow("QvHttpTestGuard", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  // WaitMessage blocks until something is posted. The 50 ms timer makes sure it wakes regularly,
  // so done() and the time limit are checked again even when the client produces no messages at
  // all.
  SetTimer(guard, 0x7F02, 50, nullptr);
  MSG m;
  bool ok = true;
  // The condition is tested before the limit, so a transfer that finished during the last dispatch
  // counts as a success even if the guard time has just passed.
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) {
      ok = false;
      break;
    }
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessage(&m);
    } else {
      WaitMessage();
    }
  }
  KillTimer(guard, 0x7F02);
  DestroyWindow(guard);
  return ok;
}

// Runs the loop for a while of real time (to show that nothing happens meanwhile).
void PumpFor(int ms) {
  // The wait runs under PumpUntil's default guard of 60 seconds, so ms has to stay below 60000 for
  // the full time to be spent.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
}

// ---------------------------------------------------------------- a scripted server

std::string Lower(std::string s) {
  // The cast to unsigned char matters: tolower has undefined behaviour for negative values, which
  // a byte above 0x7F gives where char is signed.
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

// A single send may accept just part of the data, so the loop advances by what was taken.
// MSG_NOSIGNAL turns a peer that has gone away into an error return; without it SIGPIPE would end
// the whole test process.
bool SendAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    data += k;
    n -= (size_t)k;
  }
  return true;
}

// One connection at a time: reads a request (its header block and the body its
// Content-Length names), keeps its exact bytes, then plays the reply.
class ScriptedServer {
 public:
  // Tests fill this as an aggregate in the order bytes, close, play; an empty play ({}) means that
  // bytes is sent.
  struct Reply {
    std::string bytes;             // sent after the request was read
    bool close = true;             // close after sending; otherwise stall until stopped
    std::function<void(int)> play; // replaces bytes: writes the reply itself
  };

  // The socket is already listening when the constructor returns, so a client may connect at once,
  // even before the helper thread gets to accept. Port 0 lets the system pick a free port, and
  // getsockname reads back which one it was.
  explicit ScriptedServer(Reply reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(fd_, (sockaddr*)&a, sizeof a);
    listen(fd_, 4);
    socklen_t len = sizeof a;
    getsockname(fd_, (sockaddr*)&a, &len);
    port_ = ntohs(a.sin_port);
    // The thread is started in the constructor body and not in the initializer list, because
    // stop_, mutex_ and request_ are declared after thread_ and must exist before Run uses them.
    thread_ = std::thread([this] { Run(); });
  }
  // The order counts: the flag ends the polling loops, the join waits for the thread to leave, and
  // only then is the listening socket closed. Closed earlier, its number could be reused while Run
  // still polls it.
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  unsigned port() const { return port_; }
  // Returns a copy made under the lock, because the helper thread may be storing a request at the
  // same moment.
  std::string request() {
    std::lock_guard<std::mutex> lock(mutex_);
    return request_;
  }
  bool got_request() const { return got_request_; }
  int connections() const { return connections_; }

 private:
  // Polls in slices of 20 ms so that stop_ is noticed soon. A hangup or an error also counts as
  // readable; the recv or accept that follows then reports it. False means that the server is
  // being stopped.
  bool WaitReadable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, 20);
      if (r > 0) return true;
    }
    return false;
  }
  void Run() {
    while (!stop_) {
      if (!WaitReadable(fd_)) return;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      // Counted on accept, before a byte is read, so connections() == 0 shows that no connection
      // was taken up, not merely that no request came.
      ++connections_;
      Serve(c);
      ::close(c);
    }
  }
  // Collects the request until it is complete, publishes it, then replies. A client that closes in
  // the middle of its request makes this return early, and request_ keeps its former value.
  void Serve(int c) {
    std::string got;
    // npos means that the end of the header block has not been found yet, so the total length is
    // still unknown.
    size_t need = std::string::npos;
    char buf[65536];
    while (!stop_) {
      size_t end = got.find("\r\n\r\n");
      if (end != std::string::npos && need == std::string::npos) {
        size_t body = 0;
        std::string head = Lower(got.substr(0, end));
        // The leading line break makes the name match only at the start of a line. The searched
        // text is 17 characters long, hence the offset below; strtoul skips the blank before the
        // number. With the header block ending at offset 150 and a length of 20, need becomes 150
        // + 4 + 20 = 174. Without the field the body counts as empty.
        size_t at = head.find("\r\ncontent-length:");
        if (at != std::string::npos) body = strtoul(head.c_str() + at + 17, nullptr, 10);
        need = end + 4 + body;
      }
      // Bytes beyond the expected length that came with the last read stay in got, so a client
      // that sends too much fails the exact comparison.
      if (need != std::string::npos && got.size() >= need) break;
      if (!WaitReadable(c)) return;
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      got.append(buf, (size_t)n);
    }
    {
      // Stored before the first reply byte goes out, so a test that has seen the reply end can
      // read request() without waiting for the server.
      std::lock_guard<std::mutex> lock(mutex_);
      request_ = got;
    }
    got_request_ = true;
    if (reply_.play) {
      reply_.play(c);
    } else {
      SendAll(c, reply_.bytes.data(), reply_.bytes.size());
    }
    // Returning lets Run close the connection, which is what ends a reply body that has no
    // Content-Length.
    if (reply_.close) return;
    // Stall: keep the connection open until the client goes or the test ends.
    while (!stop_) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        // Anything the client still sends is thrown away; zero or a negative result means that it
        // closed or reset the connection.
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) return;
      }
    }
  }

  Reply reply_;
  int fd_ = -1;
  unsigned port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> got_request_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::string request_;
};

// ---------------------------------------------------------------- the consumer

// Reads the client's doc output the way a retrieval request does: an input attached to it,
// recording each step.
class Consumer : public CQVStreamTarget {
 public:
  // The input gets this object as its target, so the steps of the stream arrive in the overrides
  // below.
  Consumer() : input(this) {}
  void OnBegin(CQVDOCSTREAM*) override { ++begins; }
  void OnHeaders(CQVDOCSTREAM* stream) override {
    ++header_steps;
    headers = stream->GetHeaders().ToString().GetString();
    length = stream->GetLength();
  }
  // A step that comes while the input is held is counted before this step sets a hold of its own,
  // so data_while_held grows only when an earlier hold was not respected. The bytes are appended
  // with their length, so NUL bytes in a body survive. A step without a buffer still counts in
  // datas.
  void OnData(CQVDOCSTREAM* stream) override {
    ++datas;
    if (input.IsHeld()) ++data_while_held;
    CQVBUFFER* b = stream->GetBuffer();
    if (b) body.append(reinterpret_cast<const char*>(b->GetData()), b->GetLength());
    if (hold_on_data) input.Hold(1);
  }
  // Both codes stay 0 when the stream has no error status. An abort does not replace the done
  // step: the failure tests wait for dones and then expect exactly one abort.
  void OnAbort(CQVDOCSTREAM* stream) override {
    ++aborts;
    if (CQVDocStatus* status = stream->GetErrorStatus()) {
      protocol_error = status->GetProtocol();
      transport_error = status->GetTransport();
    }
  }
  void OnDone(CQVDOCSTREAM*) override { ++dones; }

  CQVDOCINPUT input;
  int begins = 0, header_steps = 0, datas = 0, aborts = 0, dones = 0, data_while_held = 0;
  int protocol_error = 0, transport_error = 0;
  uint32_t length = 0;
  bool hold_on_data = false;
  std::string headers, body;
};

// Members are destroyed in reverse order, so client_ goes before consumer_, whose input is
// attached to the client's output. Fresh keeps the same order by hand.
class HttpTest : public ::testing::Test {
 protected:
  void TearDown() override {
    client_.reset();
    MSG m;
    // Deletes the client first and then drains the queue, in several rounds with a Yield between
    // them, so that messages left over from this test are not dispatched in the next one.
    for (int i = 0; i < 8; i++) {
      while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
      Yield();
    }
  }
  // A client for the URL with its two streams, the consumer attached, as the retrieval code
  // sets one up.
  CQVHTTPClient* Make(const std::string& url) {
    CQVURL parsed(nullptr, url.c_str());
    CQVProtocolOptions options;
    CQVDocClient* part = CreateProtocol(parsed, options);
    EXPECT_NE(part, nullptr);
    // client_ owns the object from here on. The pointer returned below refers to the same object
    // and is valid only until client_ is reset, by Fresh, TearDown or a callback.
    client_.reset(part);
    part->CreateDocInput(1);
    part->CreateDocOutput(1);
    // Connects the two ends: what the client writes to its output arrives in the consumer's
    // OnHeaders, OnData and OnDone. It has to happen before the transfer starts, or the first
    // steps would be missed.
    consumer_->input.SetSource(part->GetDocOutput());
    return dynamic_cast<CQVHTTPClient*>(part);
  }
  bool Finished() const { return consumer_->dones > 0; }
  // For tests that run several transfers: gives the next one a consumer whose counters start at
  // zero. The old client is deleted first, while the consumer it feeds still exists.
  void Fresh() {
    client_.reset();
    consumer_ = std::make_unique<Consumer>();
  }
  // The numeric address avoids any name lookup.
  std::string Url(unsigned port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  platform::testing::TempDriveRoot root_;
  std::unique_ptr<Consumer> consumer_ = std::make_unique<Consumer>();
  std::unique_ptr<CQVDocClient> client_;
};

// The line sent when the client has a doc input whose agent was not set. Without a doc input a
// different agent line goes out, and before Accept instead of after it; a later test pins that
// down.
std::string Agent() { return "User-Agent: Mozilla/2.0 (compatible; Larch ActiveX; Win32)\r\n"; }

// ---------------------------------------------------------------- requests

TEST_F(HttpTest, GetSendsExactRequestAndDeliversBodyByLength) {
  ScriptedServer server({"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello", true, {}});
  CQVHTTPClient* c = Make(Url(server.port(), "/a/b.html?x=1"));
  c->Retrieve();
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
  std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  // The whole request is compared, so an added, missing or reordered header fails the test. The
  // port appears in Host because it is not 80.
  EXPECT_EQ(server.request(), "GET /a/b.html?x=1 HTTP/1.0\r\n" + host + "Accept: *\r\n" + Agent() + "\r\n");
  EXPECT_EQ(consumer_->body, "hello");
  EXPECT_EQ(consumer_->aborts, 0);
  EXPECT_EQ(consumer_->header_steps, 1);
  EXPECT_NE(consumer_->headers.find("Content-Type: text/html"), std::string::npos);
  EXPECT_EQ(c->GetHTTPRequest()->GetReplyCode(), 200);
  EXPECT_EQ(c->GetHTTPRequest()->GetReplyHeader().GetContentType(), 2);
  EXPECT_EQ(c->GetConnectionState(), QVCONN_DISCONNECTED);
}

// The name under .invalid can never be resolved, so the transfer can succeed only if the client
// connects to the proxy and leaves the origin's name alone.
TEST_F(HttpTest, ProxyRequestCarriesEscapedAbsoluteUrlAndOriginHost) {
  ScriptedServer proxy({"HTTP/1.0 200 OK\r\n\r\nvia proxy", true, {}});
  CQVHTTPClient* c = Make("http://origin.invalid/p q/\xC3\xA9?k=a b");
  ASSERT_EQ(c->SetProxy(1, "127.0.0.1", proxy.port(), "user", "secret"), 0);
  EXPECT_EQ(c->GetHost(), CQVSTRING("origin.invalid"));
  EXPECT_EQ(c->GetPort(), 80u);
  c->Retrieve();
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
  // The request line names port 80 explicitly while Host leaves it out. Each blank becomes %20 and
  // the two UTF-8 bytes C3 A9 become %C3%A9, while the ? and = of the query stay as they are. The
  // user and password given to SetProxy do not appear in this first request.
  EXPECT_EQ(proxy.request(), "GET http://origin.invalid:80/p%20q/%C3%A9?k=a%20b HTTP/1.0\r\nHost: origin.invalid\r\n"
                             "Accept: *\r\n" + Agent() + "\r\n");
  EXPECT_EQ(consumer_->body, "via proxy");
  EXPECT_EQ(c->GetPort(), 80u);  // the proxy's port did not become the server's
}

// POST announces a form content type and PUT sends none; otherwise the two requests differ in the
// method name alone.
TEST_F(HttpTest, PostAndPutSendHeadersBodyAndTheirOwnMethod) {
  struct Case {
    int method;
    std::string line;
    bool form_type;
  };
  for (const Case& k : {Case{QVHTTP_POST, "POST", true}, Case{QVHTTP_PUT, "PUT", false}}) {
    SCOPED_TRACE(k.line);
    Fresh();
    ScriptedServer server({"HTTP/1.0 201 Created\r\nContent-Length: 2\r\n\r\nok", true, {}});
    CQVHTTPClient* c = Make(Url(server.port(), "/form"));
    c->SetMethod(k.method);
    // The body is a local that stays in scope until the transfer has finished. Its text is 20
    // bytes long, the number expected in content-length below.
    CQVBUFFER body("name=a+b&value=12345", TRUE);
    c->GetDocInput()->SetBuffer(&body);
    c->Submit();
    ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
    std::string expect = k.line + " /form HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                         "\r\nAccept: *\r\n" + Agent() + "content-length: 20\r\n" +
                         (k.form_type ? "Content-Type: application/x-www-form-urlencoded\r\n" : "") +
                         "\r\nname=a+b&value=12345";
    EXPECT_EQ(server.request(), expect);
    EXPECT_EQ(consumer_->body, "ok");
  }
}

// Three megabytes are more than a socket normally accepts in one call, so the client has to keep
// the rest and go on when the socket can take more.
TEST_F(HttpTest, LargeRequestBodyIsQueuedThroughPartialSends) {
  std::string big(3 * 1024 * 1024, '\0');
  // 7 and 26 have no common factor, so the pattern runs through all 26 letters before it repeats:
  // a, h, o, v, c and so on (i = 4 gives 28 % 26 = 2, the letter c). It contains no line breaks,
  // so the first blank line found below is the end of the headers.
  for (size_t i = 0; i < big.size(); ++i) big[i] = (char)('a' + (i * 7) % 26);
  ScriptedServer server({"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", true, {}});
  CQVHTTPClient* c = Make(Url(server.port(), "/upload"));
  c->SetMethod(QVHTTP_PUT);
  CQVBUFFER body(big.data(), (uint32_t)big.size(), TRUE);
  c->GetDocInput()->SetBuffer(&body);
  c->Submit();
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
  std::string got = server.request();
  size_t end = got.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(got.substr(end + 4) == big);
  EXPECT_EQ(consumer_->aborts, 0);
}

// The reply announces 1000 bytes, sends none and stays open. A client that waited for the body or
// for the close would not finish properly, so it must know from its own method that the header
// block is the end. The announced length is still passed on to the consumer.
TEST_F(HttpTest, HeadEndsAtHeaderBlockWithoutWaitingForClose) {
  ScriptedServer server({"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n", false, {}});
  CQVHTTPClient* c = Make(Url(server.port(), "/"));
  c->SetMethod(QVHTTP_HEAD);
  c->Retrieve();
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }, 20));
  EXPECT_EQ(server.request().substr(0, 15), "HEAD / HTTP/1.0");
  EXPECT_EQ(consumer_->body, "");
  EXPECT_EQ(consumer_->aborts, 0);
  EXPECT_EQ(consumer_->length, 1000u);
}

// ---------------------------------------------------------------- replies

TEST_F(HttpTest, NotFoundIsDeliveredWithItsBody) {
  // An HTTP error code is a normal transfer, not an abort. The reply has no length, so the close
  // marks the end of the body.
  ScriptedServer server({"HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\nno such page", true, {}});
  CQVHTTPClient* c = Make(Url(server.port(), "/missing"));
  c->Retrieve();
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
  EXPECT_EQ(c->GetHTTPRequest()->GetReplyCode(), 404);
  EXPECT_EQ(c->GetHTTPRequest()->GetReplyText(), CQVSTRING("HTTP/1.0 404 Not Found"));
  EXPECT_EQ(consumer_->body, "no such page");
  EXPECT_EQ(consumer_->aborts, 0);
}

// Here two bare line feeds end the header block. The body has a mixed line ending of its own,
// which must come through byte for byte.
TEST_F(HttpTest, LineFeedOnlyHeadersAndBodyUntilClose) {
  ScriptedServer server({"HTTP/1.0 200 OK\nContent-Type: text/plain; charset=utf-8\nLocation: /x\n\nline one\r\n\nline two", true, {}});
  CQVHTTPClient* c = Make(Url(server.port(), "/lf"));
  c->Retrieve();
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
  EXPECT_EQ(consumer_->body, "line one\r\n\nline two");
  EXPECT_NE(consumer_->headers.find("Location: /x"), std::string::npos);
  EXPECT_EQ(c->GetHTTPRequest()->GetReplyHeader().GetContentType(), 1);
  EXPECT_EQ(c->GetHTTPRequest()->GetReplyHeader().GetLocation(), CQVSTRING("/x"));
  EXPECT_EQ(consumer_->aborts, 0);
}

// The 11 bytes after the announced 5 must be dropped, and the client must close by itself because
// the server does not.
TEST_F(HttpTest, BodyEndsAtContentLengthWhileServerStaysOpen) {
  ScriptedServer server({"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA BYTES", false, {}});
  CQVHTTPClient* c = Make(Url(server.port(), "/"));
  c->Retrieve();
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }, 20));
  EXPECT_EQ(consumer_->body, "hello");
  EXPECT_EQ(consumer_->aborts, 0);
  EXPECT_EQ(c->GetConnectionState(), QVCONN_DISCONNECTED);
}

// The reply breaks off at different places, for example after 9 of the 50 announced body bytes, or
// in the header block before its blank line. A close ends a body properly only when no length was
// announced.
TEST_F(HttpTest, CloseBeforeTheReplyEndsIsAnEarlyClose) {
  for (const char* reply : {"HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nonly part", "HTTP/1.0 200 OK\r\nServer: x", ""}) {
    SCOPED_TRACE(reply);
    Fresh();
    ScriptedServer server({reply, true, {}});
    Make(Url(server.port(), "/"));
    client_->Retrieve();
    ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
    EXPECT_EQ(consumer_->aborts, 1);
    EXPECT_EQ(consumer_->protocol_error, QVPROTO_ERR_EARLY_CLOSE);
  }
}

// The server keeps the connection open, so the error must come from reading the status line and
// not from a close. The long line has 13 + 260 = 273 characters; the numeric cases lie just
// outside 100 to 599 or, like 70000, do not fit into 16 bits.
TEST_F(HttpTest, MalformedStatusLinesEndTheTransferWithParseError) {
  const std::string long_line = "HTTP/1.0 200 " + std::string(260, 'x');
  for (const std::string& status : {long_line, std::string("HTTP/1.0 99 Low"), std::string("HTTP/1.0 600 High"),
                                    std::string("HTTP/1.0 70000 Wraps"), std::string("garbage"), std::string("")}) {
    SCOPED_TRACE(status.substr(0, 40));
    Fresh();
    ScriptedServer server({status + "\r\nContent-Length: 2\r\n\r\nhi", false, {}});
    Make(Url(server.port(), "/"));
    client_->Retrieve();
    ASSERT_TRUE(PumpUntil([&] { return Finished(); }, 20));
    EXPECT_EQ(consumer_->aborts, 1);
    EXPECT_EQ(consumer_->protocol_error, QVPROTO_ERR_PARSE);
    EXPECT_EQ(consumer_->body, "");
  }
}

TEST_F(HttpTest, LongestAcceptedStatusLineIs254Characters) {
  // "HTTP/1.0 200 " takes 13 characters, so 241 more make exactly 254, the upper edge of what is
  // accepted.
  std::string status = "HTTP/1.0 200 " + std::string(254 - 13, 'y');
  ASSERT_EQ(status.size(), 254u);
  ScriptedServer server({status + "\r\n\r\nfine", true, {}});
  Make(Url(server.port(), "/"));
  client_->Retrieve();
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
  EXPECT_EQ(consumer_->aborts, 0);
  EXPECT_EQ(consumer_->body, "fine");
}

TEST_F(HttpTest, TenMegabyteBodyArrivesWithoutLoss) {
  const size_t size = 10u * 1024 * 1024;
  // Computes the expected byte from its position, so no second copy of the body is needed. The low
  // byte after the shift is kept: i = 1 gives 2654435761 >> 13 = 324027, whose low byte is 187.
  auto byte_at = [](size_t i) { return (char)((i * 2654435761u) >> 13); };
  for (bool with_length : {true, false}) {
    SCOPED_TRACE(with_length);
    Fresh();
    ScriptedServer::Reply reply;
    // Captures locals by reference, which works because server is declared later in the same
    // scope: its destructor joins the thread before they go away. In the round without a length,
    // the default close = true ends the body.
    reply.play = [&](int fd) {
      std::string head = "HTTP/1.0 200 OK\r\n";
      if (with_length) head += "Content-Length: " + std::to_string(size) + "\r\n";
      head += "\r\n";
      SendAll(fd, head.data(), head.size());
      std::string chunk;
      for (size_t at = 0; at < size; at += chunk.size()) {
        chunk.clear();
        // Pieces of at most 50000 bytes: 10485760 bytes make 209 full pieces and a last one of
        // 35760.
        for (size_t i = at; i < size && chunk.size() < 50000; ++i) chunk.push_back(byte_at(i));
        if (!SendAll(fd, chunk.data(), chunk.size())) return;
      }
    };
    ScriptedServer server(reply);
    Make(Url(server.port(), "/big"));
    client_->Retrieve();
    ASSERT_TRUE(PumpUntil([&] { return Finished(); }, 120));
    // Must stop the test on a wrong size, since the loop below indexes the body up to size.
    ASSERT_EQ(consumer_->body.size(), size);
    bool same = true;
    for (size_t i = 0; i < size && same; ++i) same = consumer_->body[i] == byte_at(i);
    EXPECT_TRUE(same);
    EXPECT_EQ(consumer_->aborts, 0);
  }
}

TEST_F(HttpTest, HoldStopsSocketReadsAndReleaseResumesThem) {
  const size_t size = 600 * 1024;
  std::string body(size, '\0');
  // 251 is prime, so a lost or doubled block whose size is a power of two shifts the pattern and
  // shows up in the comparison.
  for (size_t i = 0; i < size; ++i) body[i] = (char)(i % 251);
  ScriptedServer server({"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + body, true, {}});
  CQVHTTPClient* c = Make(Url(server.port(), "/paced"));
  consumer_->hold_on_data = true;
  client_->Retrieve();
  int releases = 0;
  // Each round waits until a data step has set the hold or the transfer is over, checks that
  // nothing moves while held, and then releases.
  while (!Finished()) {
    ASSERT_TRUE(PumpUntil([&] { return Finished() || consumer_->input.IsHeld(); }));
    if (Finished()) break;
    int before = consumer_->datas;
    EXPECT_FALSE(c->IsReceiving());  // the socket is not read while the output is held
    // Only the first three holds are watched for 100 ms, which keeps the test short however many
    // pieces the body arrives in.
    if (releases < 3) PumpFor(100);  // held: nothing more may arrive
    EXPECT_EQ(consumer_->datas, before);
    ++releases;
    consumer_->input.Hold(0);
  }
  // However large the reads, the body came in more than one piece, so the hold was released
  // with bytes still to come: each release resumed the reads and no byte was lost or doubled.
  EXPECT_GE(releases, 1);
  // Every release answers a hold set by a data step, so there are at least as many data steps as
  // releases.
  EXPECT_GE(consumer_->datas, releases);
  EXPECT_EQ(consumer_->data_while_held, 0);
  EXPECT_TRUE(consumer_->body == body);
  EXPECT_EQ(consumer_->aborts, 0);
}

TEST_F(HttpTest, StalledServerTimesOutWith1011) {
  // No length, no further bytes and no close: only the client's own timeout can end this transfer.
  // What arrived before it is still delivered, ahead of the abort.
  ScriptedServer server({"HTTP/1.0 200 OK\r\n\r\nstart of body", false, {}});
  CQVHTTPClient* c = Make(Url(server.port(), "/slow"));
  c->SetTimeouts(5000, 1000);
  c->Retrieve();
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }, 30));
  EXPECT_EQ(consumer_->body, "start of body");
  EXPECT_EQ(consumer_->aborts, 1);
  EXPECT_EQ(consumer_->protocol_error, QVPROTO_ERR_TIMEOUT);
  EXPECT_EQ(c->GetConnectionState(), QVCONN_DISCONNECTED);
}

// ---------------------------------------------------------------- connections and URLs

TEST_F(HttpTest, RefusedConnectionEndsTheTransferWith1003) {
  // Binding to port 0 and closing again yields a port number that was free a moment ago, so a
  // connect to it is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, (sockaddr*)&a, sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, (sockaddr*)&a, &len);
  unsigned port = ntohs(a.sin_port);
  ::close(fd);  // nobody listens there now
  Make(Url(port, "/"));
  client_->Retrieve();
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
  EXPECT_EQ(consumer_->aborts, 1);
  EXPECT_EQ(consumer_->protocol_error, QVPROTO_ERR_CONNECT);
  EXPECT_NE(consumer_->transport_error, 0);
}

TEST_F(HttpTest, HostWithControlCharactersNeverReachesTheWire) {
  CQVURL bad(nullptr);
  EXPECT_FALSE(bad.Parse(nullptr, "http://evil\r\nX-Injected: 1/", 0));
  ScriptedServer server({"HTTP/1.0 200 OK\r\n\r\n", true, {}});
  CQVHTTPClient* c = Make(Url(server.port(), "/"));
  // Setting the host directly goes round the URL parser, which already rejected such a name above,
  // so this exercises the check in the client itself. The server really listens on that port: a
  // client that cut the name at the line break would connect and be counted.
  c->SetHost("127.0.0.1\r\nX-Injected: 1");
  c->Retrieve();
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
  EXPECT_EQ(consumer_->protocol_error, QVPROTO_ERR_CONNECT);
  EXPECT_EQ(server.connections(), 0);
}

// Through a proxy the server's host goes only into the request, never to the socket: a host
// with a line break, a blank or DEL is refused before anything is sent (it would have put a
// header of its own into the request).
TEST_F(HttpTest, ProxyModeRefusesServerHostWithControlCharactersBlanksOrDel) {
  for (const char* host : {"origin\r\nX-Injected: 1", "origin x", "origin\x7F", "origin\tx", ""}) {
    SCOPED_TRACE(host);
    Fresh();
    ScriptedServer proxy({"HTTP/1.0 200 OK\r\n\r\nvia proxy", true, {}});
    CQVHTTPClient* c = Make("http://origin.invalid/x");
    ASSERT_EQ(c->SetProxy(1, "127.0.0.1", proxy.port(), nullptr, nullptr), 0);
    c->SetHost(host);
    c->Retrieve();
    ASSERT_TRUE(PumpUntil([&] { return consumer_->aborts > 0 || Finished(); }));
    // The code differs from the direct case, which reports a connect error. Here the address to
    // connect to is the proxy's and is valid, so the bad name has to be caught as an argument.
    EXPECT_EQ(consumer_->protocol_error, QVPROTO_ERR_ARGUMENT);
    // Gives a connection made by mistake time to reach the proxy's thread before the count is
    // checked.
    PumpFor(50);
    EXPECT_EQ(proxy.connections(), 0);
    EXPECT_EQ(proxy.request().find("X-Injected"), std::string::npos);
  }
  // A plain host still goes through.
  Fresh();
  ScriptedServer proxy({"HTTP/1.0 200 OK\r\n\r\nvia proxy", true, {}});
  CQVHTTPClient* c = Make("http://origin.invalid/x");
  ASSERT_EQ(c->SetProxy(1, "127.0.0.1", proxy.port(), nullptr, nullptr), 0);
  c->SetHost("other.invalid");
  c->Retrieve();
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
  EXPECT_NE(proxy.request().find("\r\nHost: other.invalid\r\n"), std::string::npos);
  EXPECT_EQ(consumer_->body, "via proxy");
}

TEST_F(HttpTest, ClientStartedWithoutDocInputSendsDefaultHeaders) {
  ScriptedServer server({"HTTP/1.0 200 OK\r\n\r\nplain", true, {}});
  CQVHTTPClient* c = Make(Url(server.port(), "/"));
  // Takes away the input that Make created; this has to be done before Retrieve, which builds the
  // request.
  client_->CreateDocInput(0);
  c->Retrieve();
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
  EXPECT_EQ(server.request(), "GET / HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                  "\r\nUser-Agent: Mozilla/2.0 (compatible; Driftglass/5.1; Win32)\r\nAccept: *\r\n\r\n");
}

TEST_F(HttpTest, InputUserAgentIsKeptAndNoOtherAdded) {
  ScriptedServer server({"HTTP/1.0 200 OK\r\n\r\n", true, {}});
  Make(Url(server.port(), "/"));
  // The input's headers go out in the order in which they were set, and a value set here replaces
  // the default instead of standing beside it.
  client_->GetDocInput()->SetHeader("User-Agent", "Tester/1");
  client_->GetDocInput()->SetHeader("Accept", "text/html");
  client_->Retrieve();
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
  EXPECT_EQ(server.request(), "GET / HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                  "\r\nUser-Agent: Tester/1\r\nAccept: text/html\r\n\r\n");
}

TEST_F(HttpTest, FactoryAndProxySwitchingFollowTheConnectionState) {
  CQVProtocolOptions options;
  for (const char* text : {"mailto:a@b.c", "ftp://h/x", "file:///c:/x.txt"}) {
    CQVURL url(nullptr, text);
    EXPECT_EQ(CreateProtocol(url, options), nullptr) << text;
  }
  // The server stalls after its reply and no length is given, so the client remains connected
  // while the checks below run.
  ScriptedServer server({"HTTP/1.0 200 OK\r\n\r\n", false, {}});
  CQVHTTPClient* c = Make(Url(server.port(), "/x"));
  EXPECT_EQ(client_->GetURL().GetURLString(), CQVSTRING(Url(server.port(), "/x").c_str()));
  EXPECT_EQ(c->GetPreparedTarget(), CQVSTRING("/x"));
  EXPECT_EQ(c->SetProxyMode(0), 0);  // nothing changes
  c->Retrieve();
  ASSERT_TRUE(PumpUntil([&] { return consumer_->header_steps > 0; }));
  EXPECT_EQ(c->GetConnectionState(), QVCONN_CONNECTED);
  // The two calls report in opposite ways: SetProxyMode returns 0 when it is accepted and 1 when
  // refused, while SetURL returns 0 when refused. The mode has to be unchanged after the refusal,
  // and the same call succeeds once the client is disconnected.
  EXPECT_EQ(c->SetProxyMode(1), 1);
  EXPECT_EQ(c->GetProxyMode(), 0);
  CQVURL other(nullptr, "http://elsewhere.invalid/");
  EXPECT_EQ(client_->SetURL(other), 0);  // another host while connected is refused
  consumer_->input.EndTransfer();         // the consumer gives up: the connection is aborted
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
  EXPECT_EQ(c->GetConnectionState(), QVCONN_DISCONNECTED);
  EXPECT_EQ(c->SetProxyMode(1), 0);
  EXPECT_EQ(c->GetProxyMode(), 1);
}

// ---------------------------------------------------------------- Python's http.server

class PythonServer {
 public:
  // "Serving HTTP on 127.0.0.1 port 12345 (http://127.0.0.1:12345/) ..."
  explicit PythonServer(const std::string& folder)
      : process_({"python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder, "0"}) {
    // The final argument "0" lets Python choose a free port, so it has to be read from the first
    // line of output; -u makes that line arrive without waiting for a buffer to fill. " port " is
    // 6 characters long and strtoul stops at the blank after the digits. If the text is not found,
    // port_ stays 0, which the test checks for.
    const std::string& line = process_.first_line();
    size_t at = line.find(" port ");
    if (at != std::string::npos) port_ = (unsigned)strtoul(line.c_str() + at + 6, nullptr, 10);
  }
  unsigned port() const { return port_; }

 private:
  platform::testing::PeerProcess process_;
  unsigned port_ = 0;
};

TEST_F(HttpTest, FetchesFilesFromPythonHttpServer) {
  std::string folder = root_.host("www");
  std::filesystem::create_directories(folder);
  std::string page = "<html><body>";
  for (int i = 0; i < 20000; ++i) page += "line " + std::to_string(i) + "<br>\n";
  page += "</body></html>";
  // The temporary stream is closed at the end of this statement, so the page is completely written
  // before the server starts.
  std::ofstream(folder + "/index.html", std::ios::binary) << page;
  PythonServer python(folder);
  ASSERT_NE(python.port(), 0u) << "python3 -m http.server did not start";

  CQVHTTPClient* c = Make(Url(python.port(), "/index.html"));
  c->Retrieve();
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
  EXPECT_EQ(consumer_->aborts, 0);
  EXPECT_TRUE(consumer_->body == page);
  EXPECT_EQ(c->GetHTTPRequest()->GetReplyHeader().GetContentType(), 2);
  EXPECT_EQ(c->GetHTTPRequest()->GetReplyHeader().GetContentLength(), page.size());

  Fresh();
  // The path is escaped already; the server answers 404 with an error page, which must be
  // delivered as an ordinary body.
  c = Make(Url(python.port(), "/no%20such%20file.html"));
  c->Retrieve();
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
  EXPECT_EQ(c->GetHTTPRequest()->GetReplyCode(), 404);
  EXPECT_EQ(consumer_->aborts, 0);
  EXPECT_NE(consumer_->body.find("404"), std::string::npos);
}

}  // namespace

// ---------------------------------------------------------------- deleting the client from its callbacks

namespace {

// Deletes the client from inside one of its stream steps (or its error sink), as a consumer
// that is done with a transfer does.
enum class DeleteIn { kHeaders, kData, kDone, kAbort, kErrorSink };

// Each override lets the base class record the step first, because that reads from the stream, and
// deletes the client last; after Delete the stream must not be touched. No override matches
// kErrorSink: in that case the deletion comes from DeletingSink.
class DeletingConsumer : public Consumer {
 public:
  DeletingConsumer(DeleteIn where, std::unique_ptr<CQVDocClient>* client) : where_(where), client_(client) {}
  void OnHeaders(CQVDOCSTREAM* stream) override {
    Consumer::OnHeaders(stream);
    if (where_ == DeleteIn::kHeaders) Delete();
  }
  void OnData(CQVDOCSTREAM* stream) override {
    Consumer::OnData(stream);
    if (where_ == DeleteIn::kData) Delete();
  }
  void OnDone(CQVDOCSTREAM* stream) override {
    Consumer::OnDone(stream);
    if (where_ == DeleteIn::kDone) Delete();
  }
  void OnAbort(CQVDOCSTREAM* stream) override {
    Consumer::OnAbort(stream);
    if (where_ == DeleteIn::kAbort) Delete();
  }
  // Counts only a deletion that really happens. reset() clears the pointer before it destroys the
  // object, so a callback that arrives during the destruction finds it null and does not delete
  // twice.
  void Delete() {
    if (*client_) ++deleted;
    client_->reset();
  }
  int deleted = 0;

 private:
  DeleteIn where_;
  // Points at the fixture's own owner, so resetting it here is visible to the test as client_ ==
  // nullptr.
  std::unique_ptr<CQVDocClient>* client_;
};

// An error sink in front of the client's own: it deletes the client while the error is
// being reported.
class DeletingSink : public CQVPNotifyError {
 public:
  explicit DeletingSink(DeletingConsumer* consumer) : consumer_(consumer) {}
  // The client is gone once Delete returns, so nothing but the argument passed in is used
  // afterwards.
  int Notify(const CQVError&, int default_answer) override {
    consumer_->Delete();
    return default_answer;
  }

 private:
  DeletingConsumer* consumer_;
};

}  // namespace

// Each case deletes the client in one callback; ASan finds any touch of it afterwards.
TEST_F(HttpTest, ClientMayBeDeletedFromEveryCallback) {
  // The three replies lead to different endings: whole stops at its length, by_close at the close,
  // and early breaks off after 5 of 100 bytes and so leads to the error and the abort.
  const std::string whole = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  const std::string by_close = "HTTP/1.0 200 OK\r\n\r\nhello until the close";
  const std::string early = "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort";
  struct Case {
    const char* name;
    DeleteIn where;
    std::string reply;
  } cases[] = {
      {"headers", DeleteIn::kHeaders, whole},     {"data by length", DeleteIn::kData, whole},
      {"data by close", DeleteIn::kData, by_close}, {"done by length", DeleteIn::kDone, whole},
      {"done by close", DeleteIn::kDone, by_close}, {"abort at an early close", DeleteIn::kAbort, early},
      {"error sink", DeleteIn::kErrorSink, early},  {"error sink, bad status line", DeleteIn::kErrorSink, "junk\r\n\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Same order as Fresh, which cannot be used because the consumer has to be of the derived
    // type. The raw pointer seen keeps access to deleted after ownership moves into consumer_.
    client_.reset();
    auto consumer = std::make_unique<DeletingConsumer>(k.where, &client_);
    DeletingConsumer* seen = consumer.get();
    consumer_ = std::move(consumer);
    ScriptedServer server({k.reply, true, {}});
    CQVHTTPClient* c = Make(Url(server.port(), "/x"));
    DeletingSink sink(seen);
    if (k.where == DeleteIn::kErrorSink) c->GetErrorRef().Set(&sink);
    c->Retrieve();
    // Waits for the deletion and not for Finished(), since a client deleted in an earlier step may
    // never report done. From here on c dangles and must not be used.
    ASSERT_TRUE(PumpUntil([&] { return seen->deleted > 0; }));
    EXPECT_EQ(client_, nullptr);
    PumpFor(50);  // nothing left over may reach the deleted client
  }
}

// The header block is counted bytes: a NUL inside one field makes that field invalid (it is
// left out) and the fields after it still count; a NUL in the status line spoils the reply.
TEST_F(HttpTest, NulInsideAHeaderFieldDropsOnlyThatField) {
  {
    // The explicit count of 75 keeps the whole text; without it the string would end at the NUL.
    // It has to be adjusted whenever the literal changes: 65 bytes of headers with their blank
    // line, then 10 of body.
    std::string reply("HTTP/1.0 200 OK\r\nX-Bad: a\0b\r\nContent-Length: 5\r\nX-After: kept\r\n\r\nhelloEXTRA", 75);
    ScriptedServer server({reply, true, {}});
    CQVHTTPClient* c = Make(Url(server.port(), "/nul"));
    c->Retrieve();
    ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
    EXPECT_EQ(consumer_->body, "hello");  // the length after the NUL ended the body
    EXPECT_EQ(consumer_->aborts, 0);
    EXPECT_EQ(consumer_->headers.find("X-Bad"), std::string::npos);
    EXPECT_NE(consumer_->headers.find("X-After: kept"), std::string::npos);
    EXPECT_EQ(c->GetHTTPRequest()->GetReplyHeader().GetContentLength(), 5u);
  }
  Fresh();
  // The literal is split after \0 because the compiler would otherwise read \000 as one octal
  // escape and swallow both zeros of the reply code. The count of 41 includes the NUL.
  std::string bad_status("HTTP/1.0 2\0" "00 OK\r\nContent-Length: 2\r\n\r\nok", 41);
  ScriptedServer server({bad_status, true, {}});
  Make(Url(server.port(), "/nul"));
  client_->Retrieve();
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
  EXPECT_EQ(consumer_->aborts, 1);
  EXPECT_EQ(consumer_->protocol_error, QVPROTO_ERR_PARSE);
}
