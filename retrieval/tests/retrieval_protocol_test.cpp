// The protocol framework over a scripted connection: states, errors, queued sends, and
// framing on split and joined input (no byte lost, the rest kept in the receive buffer).
#include <retrieval/framers.h>
#include <retrieval/protocol.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Stands in for the socket with two strings: `inbound` holds what the peer has sent and not yet
// been read, `sent` holds what went out. Nothing runs by itself: the tests call HandleConnect,
// HandleReceive, HandleSend, HandleClose and HandleTimeout themselves, so each event comes at an
// exact point.
class ScriptedConnection : public CQVProtoConnection {
 public:
  using CQVProtoConnection::CQVProtoConnection;
  // A nonzero `open_error` both fails the call and becomes what LastError returns, so a test must
  // set it before Connect.
  int Open() override {
    ++opens;
    if (open_error) error = open_error;
    return open_error ? 1 : 0;
  }
  int CloseSocket() override {
    ++closes;
    return 0;
  }
  bool QueryWaiting(uint32_t& waiting) override {
    waiting = (uint32_t)inbound.size();
    return true;
  }
  // Takes at most `n` bytes and leaves the rest in `inbound`, as a socket would. A protocol that
  // stops reading therefore loses nothing here, and an empty `inbound` gives 0.
  int RawReceive(void* data, uint32_t n) override {
    n = std::min<uint32_t>(n, (uint32_t)inbound.size());
    memcpy(data, inbound.data(), n);
    inbound.erase(0, n);
    return (int)n;
  }
  // `accept` is a budget over all calls, not a limit for each one. With `accept` 5, a send of 11
  // bytes takes 5 and leaves 0, and the next call fails with would-block until the test raises the
  // budget. UINT32_MAX means no limit and is never reduced.
  int RawSend(const void* data, uint32_t n) override {
    ++send_calls;
    if (accept == 0) {
      error = QV_WSAEWOULDBLOCK;
      return -1;
    }
    uint32_t take = std::min(n, accept);
    if (accept != UINT32_MAX) accept -= take;
    sent.append(static_cast<const char*>(data), take);
    return (int)take;
  }
  int LastError() const override { return error; }
  // Only records which timers are armed. None of them expires by itself; a test plays the expiry
  // by calling HandleTimeout.
  void EnableTimer(unsigned kind) override { timers.insert(kind); }
  void DisableTimer(unsigned kind) override { timers.erase(kind); }
  void SetHardClose() override { hard_close = true; }
  bool GetPeer(CQVSTRING& address, unsigned& port) override {
    address = "127.0.0.1";
    port = GetPort();
    return true;
  }
  // Calls the receive handler even when `bytes` is empty, which the split tests rely on for cuts
  // at either end of the sample.
  void Arrive(const std::string& bytes) {
    inbound += bytes;
    HandleReceive(0);
  }

  std::string inbound, sent;
  uint32_t accept = UINT32_MAX;
  int error = 0, open_error = 0, opens = 0, closes = 0, send_calls = 0;
  std::set<unsigned> timers;
  bool hard_close = false;
};

// The factory hands its result back as a base pointer, so the scripted object is also left here
// for Proto to pick up. It names only the latest connection made.
ScriptedConnection* g_connection = nullptr;
CQVProtoConnection* MakeScripted(CQVProtocolBase* owner, const CQVSTRING& host, unsigned port) {
  g_connection = new ScriptedConnection(owner, host, port);
  return g_connection;
}

// `codes` and `winsock` grow together, so the same index in both belongs to one report. An error
// of another type is entered as -1 and 0.
class RecordingSink : public CQVPNotifyError {
 public:
  int Notify(const CQVError& error, int default_answer) override {
    auto* p = dynamic_cast<const CQVProtocolError*>(&error);
    codes.push_back(p ? p->GetProtocolCode() : -1);
    winsock.push_back(p ? p->GetWinsockError() : 0);
    return default_answer;
  }
  std::vector<int> codes, winsock;
};

class Owner : public CQVRequestOwner {
 public:
  // Copies the bytes into a string, so the record doesn't depend on the message buffer afterwards.
  // `answer` is what the protocol gets back: 1 lets delivery go on, 0 stops it after this message.
  int OnMessage(CQVBUFFER& message) override {
    messages.emplace_back(reinterpret_cast<const char*>(message.GetData()), message.GetLength());
    return answer;
  }
  void OnRequestDone() override { ++done; }
  // Joins the pieces so that a test can compare a body without depending on how the receives
  // happened to cut it.
  std::string Joined() const {
    std::string all;
    for (const auto& m : messages) all += m;
    return all;
  }
  std::vector<std::string> messages;
  int answer = 1;
  int done = 0;
};

// A header-and-body request the way an HTTP reply uses it: the header block ends the header
// phase, the body passes as it arrives and ends at the close.
class ReplyRequest : public CQVHeaderBodyRequest {
 public:
  // The header framer looks for the blank line. The body's flag framer starts at 0, because this
  // reply carries no length that could mark its end; Proto::OnClose raises the flag.
  ReplyRequest(CQVProtocolBase* protocol, CQVRequestOwner* owner, std::vector<std::string>* headers)
      : CQVHeaderBodyRequest(protocol, owner), headers_(headers) {
    SetFramer(CQVHeaderFramer("\r\n\r\n"));
    SetBodyFramer(CQVFlagFramer(0));
    SetMode(1);
  }
  // A nonzero answer from the base means no whole header block is there yet, so nothing is
  // recorded. Once there is one, the header phase must be switched off, or a blank line inside the
  // body would be looked for as the end of another header.
  int SplitHeader(CQVBUFFER& buffer, CQVSTRING& header) override {
    if (CQVHeaderBodyRequest::SplitHeader(buffer, header) != 0) return 1;
    headers_->push_back(header.GetString());
    line_end = static_cast<CQVHeaderFramer*>(GetFramer())->GetLineEnd().GetString();
    SetHeaderPhase(0);
    return 0;
  }
  // Builds a fresh request from the same pointers: a clone reports to the same owner and the same
  // `headers_` list as its prototype, while its `line_end` starts empty.
  CQVProtocolRequest* Clone() const override { return new ReplyRequest(m_protocol, m_owner, headers_); }
  std::string line_end;

 private:
  // Not owned: the list belongs to the test and must outlive the prototype and its clones.
  std::vector<std::string>* headers_;
};

class Proto : public CQVProtocolClient {
 public:
  // Relies on the base constructor calling MakeScripted, so that `g_connection` is this object's
  // own connection when the body runs. Another Proto made later doesn't change `connection`.
  explicit Proto(const CQVProtocolRequest& prototype) : CQVProtocolClient("peer", 8080, prototype, MakeScripted) {
    connection = g_connection;
  }
  // The flag has to go up before the base handles the close: at 0 the flag framer answers -1 (not
  // complete), at 1 it answers the full length. Requests without a header-and-body form or a flag
  // framer go straight to the base.
  int OnClose(int error) override {
    // As the HTTP layer does: the body ends at the close.
    if (auto* r = dynamic_cast<CQVHeaderBodyRequest*>(GetCurrentRequest())) {
      if (auto* f = dynamic_cast<CQVFlagFramer*>(r->GetBodyFramer())) f->SetFlag(1);
    }
    return CQVProtocolClient::OnClose(error);
  }
  void OnSendComplete() override { ++send_completes; }
  ScriptedConnection* connection;
  int send_completes = 0;
};

class RetrievalProtocolTest : public ::testing::Test {
 protected:
  // Takes the protocol from its start to connected and checks that the connect timer is armed only
  // in between. A failed ASSERT here leaves only this helper, not the calling test.
  void Connect(Proto& p) {
    p.GetErrorRef().Set(&sink);
    ASSERT_EQ(p.Connect(), 0);
    EXPECT_EQ(p.GetConnectionState(), QVCONN_CONNECTING);
    EXPECT_TRUE(p.connection->timers.count(QVTIMER_CONNECT));
    p.connection->HandleConnect(0);
    EXPECT_EQ(p.GetConnectionState(), QVCONN_CONNECTED);
    EXPECT_FALSE(p.connection->timers.count(QVTIMER_CONNECT));
  }
  RecordingSink sink;
  Owner owner;
};


TEST_F(RetrievalProtocolTest, ReplyFramedAtEverySplitPointLosesNoByte) {
  const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
  // The body holds a blank line of its own, so a framer that went on looking for header ends would
  // cut it there.
  const std::string body = "first line\r\n\r\nsecond part after a blank line";
  const std::string sample = header + body;
  // Runs to `sample.size()` inclusive, so the first and last rounds have one empty arrival, and
  // the rounds between also cut inside each "\r\n\r\n".
  for (size_t cut = 0; cut <= sample.size(); ++cut) {
    std::vector<std::string> headers;
    Owner o;
    Proto p(ReplyRequest(nullptr, &o, &headers));
    Connect(p);
    p.connection->Arrive(sample.substr(0, cut));
    p.connection->Arrive(sample.substr(cut));
    // The close is what completes the body and brings the single OnRequestDone.
    p.connection->HandleClose(0);
    ASSERT_EQ(headers, std::vector<std::string>{header}) << "cut " << cut;
    EXPECT_EQ(o.Joined(), body) << "cut " << cut;
    EXPECT_EQ(o.done, 1) << "cut " << cut;
    EXPECT_EQ(p.GetConnectionState(), QVCONN_DISCONNECTED);
  }
  // The sink is shared by all rounds, so an error reported at any cut shows up here.
  EXPECT_TRUE(sink.codes.empty());
}

TEST_F(RetrievalProtocolTest, BareLineFeedHeaderSwitchesTheLineEnd) {
  std::vector<std::string> headers;
  ReplyRequest prototype(nullptr, &owner, &headers);
  Proto p(prototype);
  Connect(p);
  // The header ends at the bare "\n\n". The later "\r\n\r\n" belongs to the body and must come
  // through unchanged, although it is the terminator the framer was built with.
  p.connection->Arrive("HTTP/1.0 404 Not Found\nServer: x\n\nmissing\r\n\r\n");
  p.connection->HandleClose(0);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0], "HTTP/1.0 404 Not Found\nServer: x\n\n");
  EXPECT_EQ(static_cast<ReplyRequest*>(p.GetCurrentRequest())->line_end, "\n");
  EXPECT_EQ(owner.Joined(), "missing\r\n\r\n");
}

TEST_F(RetrievalProtocolTest, DelimitedMessagesSplitAndJoinedKeepTheRest) {
  const std::string sample = "* OK ready\r\na1 OK done\r\n* 3 EXISTS\r\n";
  for (size_t cut = 0; cut <= sample.size(); ++cut) {
    Owner o;
    Proto p(CQVProtocolRequest(nullptr, &o, CQVDelimiterFramer("\r\n")));
    Connect(p);
    p.connection->Arrive(sample.substr(0, cut));
    // The tail joins the second arrival, so one receive may hold up to three whole lines and a
    // partial one. The whole lines go out one by one, delimiter included, and "a2 partial" waits
    // in the buffer.
    p.connection->Arrive(sample.substr(cut) + "a2 partial");
    EXPECT_EQ(o.messages, (std::vector<std::string>{"* OK ready\r\n", "a1 OK done\r\n", "* 3 EXISTS\r\n"})) << cut;
    EXPECT_EQ(std::string(p.GetReceiveBuffer().GetString()), "a2 partial");
    // Completes the kept tail: the owner gets one line made from two receives, and the buffer ends
    // empty.
    p.connection->Arrive(" line\r\n");
    EXPECT_EQ(o.messages.back(), "a2 partial line\r\n");
    EXPECT_EQ(p.GetReceiveBuffer().GetLength(), 0u);
  }
}

TEST_F(RetrievalProtocolTest, CountFramerWaitsForTheWholeCountAcrossReceives) {
  Proto p(CQVProtocolRequest(nullptr, &owner, CQVCountFramer(10)));
  Connect(p);
  p.connection->Arrive("0123");
  p.connection->Arrive("4567");  // 8 bytes held in all: not yet 10
  EXPECT_TRUE(owner.messages.empty());
  // 8 bytes held and 6 new make 14: ten go out as one message, and the last four stay for the
  // next.
  p.connection->Arrive("89abcd");
  EXPECT_EQ(owner.messages, std::vector<std::string>{"0123456789"});
  EXPECT_EQ(std::string(p.GetReceiveBuffer().GetString()), "abcd");
}

TEST_F(RetrievalProtocolTest, OwnerThatStopsReceivingKeepsTheRestUntilResumed) {
  owner.answer = 0;
  Proto p(CQVProtocolRequest(nullptr, &owner, CQVDelimiterFramer("\n")));
  Connect(p);
  // The owner answers 0 to "one\n", so the other two lines are held back although they arrived in
  // the same receive.
  p.connection->Arrive("one\ntwo\nthree\n");
  EXPECT_EQ(owner.messages, std::vector<std::string>{"one\n"});
  EXPECT_FALSE(p.IsReceiving());
  p.connection->Arrive("four\n");  // stays in the socket
  p.connection->HandleClose(0);    // held back with it
  EXPECT_EQ(p.GetConnectionState(), QVCONN_CONNECTED);
  // Must be set before receiving resumes, or the first message delivered would stop it again.
  owner.answer = 1;
  // Resuming delivers the held lines first, then the data left in the socket, and only then
  // carries out the close. Closing earlier would lose "four\n".
  p.SetReceiving(1);
  EXPECT_EQ(owner.messages, (std::vector<std::string>{"one\n", "two\n", "three\n", "four\n"}));
  EXPECT_EQ(p.GetConnectionState(), QVCONN_DISCONNECTED);
}

TEST_F(RetrievalProtocolTest, OverlongHeaderBlockFailsWith1006AndEndsTheConnection) {
  std::vector<std::string> headers;
  ReplyRequest prototype(nullptr, &owner, &headers);
  Proto p(prototype);
  Connect(p);
  static_cast<CQVHeaderBodyRequest*>(p.GetCurrentRequest())->SetMaxHeaderLength(20000);
  std::string junk(9000, 'x');
  // The limit of 20000 is passed by the third piece (9000, 18000, 27000). The state check ends the
  // loop there, so no data is pushed into a connection that has already failed.
  for (int i = 0; i < 4 && p.GetConnectionState() == QVCONN_CONNECTED; ++i) p.connection->Arrive(junk);
  EXPECT_EQ(sink.codes, std::vector<int>{QVPROTO_ERR_PARSE});
  EXPECT_EQ(p.GetConnectionState(), QVCONN_DISCONNECTED);
  EXPECT_TRUE(p.connection->hard_close);
  EXPECT_TRUE(headers.empty());
  EXPECT_EQ(p.GetReceiveBuffer().GetLength(), 0u);
}

TEST_F(RetrievalProtocolTest, PushQueuesBehindUnsentDataInsteadOfDroppingIt) {
  Proto p(CQVProtocolRequest(nullptr, &owner, CQVFramer()));
  Connect(p);
  p.connection->accept = 5;
  // 5 of 11 bytes go out and 6 stay queued; the next send adds its 2 behind them, making 8. Send
  // answers 1 while data is left queued, and 0 below, where everything goes out at once.
  EXPECT_EQ(p.Send("hello world", 11), 1);
  EXPECT_EQ(p.connection->GetPendingLength(), 6u);
  EXPECT_EQ(p.Send("!!", 2), 1);
  EXPECT_EQ(p.connection->GetPendingLength(), 8u);
  p.connection->accept = UINT32_MAX;
  // Plays the socket's "writable" event, which sends the queue in its original order and then
  // reports completion once.
  p.connection->HandleSend(0);
  EXPECT_EQ(p.connection->sent, "hello world!!");
  EXPECT_EQ(p.send_completes, 1);
  EXPECT_TRUE(sink.codes.empty());  // a full socket buffer is not an error
  // More than one raw send carries: 32767 bytes, then 7233. The scripted connection takes whatever
  // it is given here, so the split comes from the sending side.
  std::string big(40000, 'b');
  p.connection->sent.clear();
  p.connection->send_calls = 0;
  EXPECT_EQ(p.Send(big.data(), (uint32_t)big.size()), 0);
  EXPECT_EQ(p.connection->send_calls, 2);  // 32767 and the rest
  EXPECT_EQ(p.connection->sent, big);
  EXPECT_EQ(p.send_completes, 1);  // not called for data that went out at once
}

TEST_F(RetrievalProtocolTest, SendTextQueuesThroughWouldBlockAndStartsTheReceiveTimeout) {
  Proto p(CQVProtocolRequest(nullptr, &owner, CQVFramer()));
  p.GetErrorRef().Set(&sink);
  // The sink is set by hand above because this call comes before Connect: a send while
  // disconnected must be reported, and must put nothing on the wire.
  EXPECT_EQ(p.SendText("GET / HTTP/1.0"), 1);  // disconnected
  EXPECT_EQ(sink.codes, std::vector<int>{QVPROTO_ERR_STATE});
  EXPECT_TRUE(p.connection->sent.empty());
  sink.codes.clear();
  Connect(p);
  p.connection->accept = 4;
  // Only "GET " fits. The other 12 of 16 bytes, the added line end among them, are queued, yet the
  // answer is 0: unlike Send, SendText counts queued text as success.
  EXPECT_EQ(p.SendText("GET / HTTP/1.0"), 0);
  EXPECT_TRUE(p.connection->timers.count(QVTIMER_RECEIVE));
  p.connection->accept = UINT32_MAX;
  p.connection->HandleSend(0);
  EXPECT_EQ(p.connection->sent, "GET / HTTP/1.0\r\n");
  EXPECT_STREQ(p.GetLastSentText(), "GET / HTTP/1.0");
  // Any arrival answers the wait, so the receive timer is taken down.
  p.connection->Arrive("x");
  EXPECT_FALSE(p.connection->timers.count(QVTIMER_RECEIVE));
  EXPECT_TRUE(sink.codes.empty());
}

TEST_F(RetrievalProtocolTest, StatesTransitionsAndTheirReports) {
  Proto p(CQVProtocolRequest(nullptr, &owner, CQVFramer()));
  Connect(p);
  EXPECT_STREQ(p.GetStateText(), "Connected");
  EXPECT_STREQ(p.GetPeerAddress(), "127.0.0.1");
  EXPECT_EQ(p.Connect(), 0);  // 4 to 1 is not legal: reported, and tried all the same
  EXPECT_EQ(sink.codes, std::vector<int>{QVPROTO_ERR_STATE});
  EXPECT_EQ(p.connection->opens, 2);
  sink.codes.clear();
  // From the connecting state these two steps are legal, so the one code checked below can come
  // only from the jump after them.
  p.SetConnectionState(QVCONN_RESOLVING);
  p.SetConnectionState(QVCONN_RESOLVED);
  p.SetConnectionState(QVCONN_CONNECTED);  // 3 to 4: reported, carried out
  EXPECT_EQ(sink.codes, std::vector<int>{QVPROTO_ERR_STATE});
  EXPECT_EQ(p.GetConnectionState(), QVCONN_CONNECTED);
  sink.codes.clear();
  p.connection->Arrive("kept");
  owner.answer = 0;
  p.ClearReceiveBuffer();
  EXPECT_EQ(sink.codes, std::vector<int>{QVPROTO_ERR_STATE});
  EXPECT_STREQ(CQVProtocolBase::GetErrorText(1011),
               "Timed-out: response to a request or notification about an event was not received in the expected time span");
  EXPECT_STREQ(CQVProtocolBase::GetErrorText(1009), "Unkown error");
  // A code outside the known range gets the same text as 1000.
  EXPECT_STREQ(CQVProtocolBase::GetErrorText(2000), CQVProtocolBase::GetErrorText(1000));
}

TEST_F(RetrievalProtocolTest, AbortIsAHardCloseWithoutReportsOrDelivery) {
  // With its flag at 0 this framer holds the data back, so there is something undelivered for
  // Abort to discard.
  Proto p(CQVProtocolRequest(nullptr, &owner, CQVFlagFramer(0)));
  Connect(p);
  p.GetCurrentRequest()->SetBusy(1);
  p.SetBusyState(1);
  p.connection->Arrive("undelivered");
  p.Abort();
  EXPECT_EQ(p.GetConnectionState(), QVCONN_DISCONNECTED);
  EXPECT_TRUE(p.connection->hard_close);
  EXPECT_TRUE(sink.codes.empty());
  EXPECT_TRUE(owner.messages.empty());
  EXPECT_FALSE(p.GetCurrentRequest()->IsBusy());
  EXPECT_EQ(p.GetBusyState(), 0);
  p.GetCurrentRequest()->SetBusy(1);
  p.Abort();  // in state 6 only the busy request is cleared
  EXPECT_FALSE(p.GetCurrentRequest()->IsBusy());
  // Clearing the busy mark leaves a trace: WasBusy still tells that the request had been in use.
  EXPECT_TRUE(p.GetCurrentRequest()->WasBusy());
}

TEST_F(RetrievalProtocolTest, TimeoutsReport1011AndEndTheConnection) {
  for (unsigned kind : {QVTIMER_CONNECT, QVTIMER_RECEIVE}) {
    RecordingSink s;
    Proto p(CQVProtocolRequest(nullptr, &owner, CQVFramer()));
    p.GetErrorRef().Set(&s);
    p.Connect();
    // The connect timeout has to fire while still connecting, the receive timeout once connected,
    // so only the second kind completes the connect.
    if (kind == QVTIMER_RECEIVE) p.connection->HandleConnect(0);
    p.connection->HandleTimeout(kind);
    EXPECT_EQ(s.codes, std::vector<int>{QVPROTO_ERR_TIMEOUT}) << kind;
    EXPECT_EQ(p.GetConnectionState(), QVCONN_DISCONNECTED) << kind;
  }
}

TEST_F(RetrievalProtocolTest, ConnectFailuresReport1003) {
  {
    Proto p(CQVProtocolRequest(nullptr, &owner, CQVFramer()));
    p.GetErrorRef().Set(&sink);
    // Failure inside Open itself: Connect answers 1 at once, and the socket error travels through
    // LastError into the report.
    p.connection->open_error = 10061;
    EXPECT_EQ(p.Connect(), 1);
    EXPECT_EQ(p.GetConnectionState(), QVCONN_DISCONNECTED);
    EXPECT_EQ(sink.codes, std::vector<int>{QVPROTO_ERR_CONNECT});
    EXPECT_EQ(sink.winsock, std::vector<int>{10061});
  }
  sink.codes.clear();
  {
    Proto p(CQVProtocolRequest(nullptr, &owner, CQVFramer()));
    p.GetErrorRef().Set(&sink);
    p.Connect();
    // Here Open succeeds and the failure comes later with the connect event.
    p.connection->HandleConnect(10061);  // refused: the socket is closed first
    EXPECT_EQ(p.connection->closes, 1);
    EXPECT_EQ(p.GetConnectionState(), QVCONN_DISCONNECTED);
    EXPECT_EQ(sink.codes, std::vector<int>{QVPROTO_ERR_CONNECT});
  }
  // Without a socket library bound, a connection cannot open.
  CQVProtocolClient unbound{CQVProtocolRequest(nullptr, &owner, CQVFramer())};
  RecordingSink s;
  unbound.GetErrorRef().Set(&s);
  EXPECT_STREQ(unbound.GetHost(), "dummy");
  EXPECT_EQ(unbound.GetPort(), 8889u);
  // The default factory's connection fails with 10050 in place of a real socket error, and the
  // client reports it like any other connect failure.
  EXPECT_EQ(unbound.Connect(), 1);
  EXPECT_EQ(s.codes, std::vector<int>{QVPROTO_ERR_CONNECT});
  EXPECT_EQ(s.winsock, std::vector<int>{10050});
}

TEST_F(RetrievalProtocolTest, BusyRequestAskedToBeBusyAgainReports1005) {
  Proto p(CQVProtocolRequest(nullptr, &owner, CQVFramer()));
  p.GetErrorRef().Set(&sink);
  p.GetCurrentRequest()->SetBusy(1);
  // The request isn't connected to anything yet; the second call alone causes the report, so there
  // is exactly one code.
  p.GetCurrentRequest()->SetBusy(1);
  EXPECT_EQ(sink.codes, std::vector<int>{QVPROTO_ERR_STATE});
}

// Frame answers the length of the message before its terminator, or -1 while the message is
// incomplete. GetTerminatorLength tells how many bytes to skip after it.
TEST(RetrievalFramers, AnswersOfEachKind) {
  CQVBUFFER four("abcd", TRUE), ten("0123456789", TRUE), empty;
  CQVCountFramer count(10);
  EXPECT_EQ(count.Frame(four), -1);
  EXPECT_EQ(count.Frame(ten), 10);
  std::unique_ptr<CQVFramer> clone(count.Clone());
  EXPECT_EQ(clone->Frame(four), -1);

  CQVDelimiterFramer crlf("\r\n");
  EXPECT_EQ(crlf.Frame(empty), -1);
  // An empty delimiter matches at once, even in an empty buffer: 0 is a complete message of no
  // length, unlike the -1 above.
  EXPECT_EQ(CQVDelimiterFramer("").Frame(empty), 0);
  CQVBUFFER line("ab\r\ncd", TRUE);
  // In "ab\r\ncd" the message is 2 bytes and the terminator 2 more, which leaves "cd" as the
  // carry.
  EXPECT_EQ(crlf.Frame(line), 2);
  EXPECT_EQ(crlf.GetTerminatorLength(), 2);
  EXPECT_STREQ(crlf.GetCarry(), "cd");

  CQVHeaderFramer lf("\r\n\r\n");
  CQVBUFFER bare("A: b\n\nbody\r\n\r\n", TRUE);
  // The earlier blank line wins: "\n\n" at offset 4 ends the header, though the configured
  // "\r\n\r\n" stands further on. The line end and terminator length follow what was found.
  EXPECT_EQ(lf.Frame(bare), 4);
  EXPECT_STREQ(lf.GetLineEnd(), "\n");
  EXPECT_EQ(lf.GetTerminatorLength(), 2);
  // Without the reset the framer would still carry the bare line feed it took from the last
  // buffer.
  lf.Reset();
  CQVBUFFER full("A: b\r\n\r\nx\n\n", TRUE);
  EXPECT_EQ(lf.Frame(full), 4);
  EXPECT_STREQ(lf.GetLineEnd(), "\r\n");
  EXPECT_EQ(lf.GetTerminatorLength(), 4);

  CQVFlagFramer flag;
  EXPECT_EQ(flag.Frame(four), -1);
  flag.SetFlag(1);
  EXPECT_EQ(flag.Frame(four), 4);
  flag.Reset();
  EXPECT_EQ(flag.Frame(four), -1);
  CQVFramer base;
  // The plain framer has no end mark: whatever is in the buffer is one message.
  EXPECT_EQ(base.Frame(four), 4);
}

}  // namespace
