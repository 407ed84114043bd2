/*
 * Drives a request and reply protocol over an event-driven socket. Socket events enter through the
 * connection's Handle methods, which pass them to the owning protocol. Received bytes collect in
 * m_receive and go to the current request through DeliverBuffered; outgoing bytes go through Push
 * and wait in m_pending until the socket takes them. A close by the peer and an Abort both end in
 * OnClose, which drains the socket before it disconnects. A callback may destroy the protocol, so
 * the longer paths hold a CQVLiveness guard and test it before they touch a member again.
 */
#include <retrieval/protocol.h>

#include <cstring>

namespace {

// Indexed by error code minus 1000, so the order must follow the codes; entry 0 also answers for
// codes out of range.
const char* const kErrorTexts[] = {
    "PlaceHolder for zero index - this error does not exist and indicates an internal error",
    "Error when sending",
    "Error when receiving",
    "Error when connecting",
    "Error when disconnect",
    "Wrong protocol or connection state for the requested transaction or request",
    "Error when parsing: data supplied by the other side is of unexpected format",
    "Error early close issued which was not expected",
    "Busy: an action was requested that can't be completed because protocol instance is busy waiting for a response",
    "Unkown error",
    "Internal error",
    "Timed-out: response to a request or notification about an event was not received in the expected time span",
    "Out of Memory",
    "The argument passed to a function was not in the correct format or in specified range",
    "The protocol reply to a request indicates that there was an error in the reply",
    "Authentication failed",
};

const char* const kStateTexts[] = {
    "PlaceHolder  for zero index - this state does not exist and indicates an internal error",
    "Connecting",
    "Resolving Host",
    "Resolved Host",
    "Connected",
    "Disconnecting",
    "Disconnected",
};

// The numbers are the indexes of kStateTexts. SetConnectionState reports a step that is not listed
// here but still takes it.
bool LegalTransition(int from, int to) {
  switch (from) {
    case QVCONN_CONNECTING: return to == 2 || to == 4 || to == 5 || to == 6;
    case QVCONN_RESOLVING: return to == 3 || to == 6;
    case QVCONN_RESOLVED: return to == 1;
    case QVCONN_CONNECTED: return to == 5 || to == 6;
    case QVCONN_DISCONNECTING: return to == 6;
    case QVCONN_DISCONNECTED: return to == 1 || to == 4;
    default: return false;
  }
}

constexpr int kWsaeNetDown = 10050;
constexpr int kWsaeTimedOut = 10060;
// The most bytes handed to one RawSend: 70000 pending bytes go out as 32767, 32767 and 4466.
constexpr uint32_t kSendChunk = 32767;

// The connection of a protocol made while no socket library is bound: it cannot open.
class UnboundConnection : public CQVProtoConnection {
 public:
  using CQVProtoConnection::CQVProtoConnection;
  // The nonzero result sends Connect down its failure path, while CloseSocket answers 0 so that
  // Disconnect still reaches the disconnected state.
  int Open() override { return 1; }
  int CloseSocket() override { return 0; }
  bool QueryWaiting(uint32_t& waiting) override {
    waiting = 0;
    return true;
  }
  int RawReceive(void*, uint32_t) override { return -1; }
  int RawSend(const void*, uint32_t) override { return -1; }
  int LastError() const override { return kWsaeNetDown; }
  void EnableTimer(unsigned) override {}
  void DisableTimer(unsigned) override {}
  void SetHardClose() override {}
  bool GetPeer(CQVSTRING&, unsigned&) override { return false; }
};

// Read by Init only, so a later change leaves the connections of existing protocols as they are.
QVConnectionFactory g_defaultFactory = nullptr;

}  // namespace

// ---------------------------------------------------------------- CQVProtoConnection

CQVProtoConnection::CQVProtoConnection(CQVProtocolBase* owner, const CQVSTRING& host, unsigned port)
    : m_host(host), m_port((WORD)port), m_owner(owner) {}

CQVProtoConnection::~CQVProtoConnection() { delete m_pending; }

// A failed query also gives 0, so callers take it as nothing waiting. Nothing is touched after the
// report, since its receiver may destroy the owner and this connection with it.
uint32_t CQVProtoConnection::BytesWaiting() {
  uint32_t waiting = 0;
  if (!QueryWaiting(waiting)) {
    if (m_owner) m_owner->ReportError(QVPROTO_ERR_UNKNOWN, LastError());
    return 0;
  }
  return waiting;
}

int CQVProtoConnection::ReceiveInto(CQVBUFFER& buffer) {
  // One read of up to the receive size straight into the buffer's free space: no count is
  // asked for first (a would-block answer says there was nothing), and a read that does not
  // fill its space tells the socket that everything waiting was taken.
  uint32_t n = m_recvSize;
  // The extra byte leaves room for the NUL that GetString writes behind the data, and the 64-bit
  // sum keeps a large length from wrapping past the check.
  uint64_t need = (uint64_t)buffer.GetLength() + n + 1;
  if (need > UINT32_MAX || !buffer.Reserve((uint32_t)need)) {
    if (m_owner) m_owner->ReportError(QVPROTO_ERR_MEMORY, 0);
    return 1;
  }
  int got = RawReceive(buffer.GetData() + buffer.GetLength(), n);
  if (got <= 0) return 1;
  buffer.SetLength(buffer.GetLength() + (uint32_t)got);
  return 0;
}

// Sends past the m_pending queue, so the rest of a short send is left to the caller; complete is 1
// only when the whole length was taken.
int CQVProtoConnection::SendData(const void* data, uint32_t length, int& complete) {
  int sent = RawSend(data, length);
  if (sent == -1 && m_owner) m_owner->ReportError(QVPROTO_ERR_SEND, LastError());
  complete = sent >= 0 && (uint32_t)sent == length;
  return sent;
}

void CQVProtoConnection::SendChunks() {
  while (m_pending && !m_pending->Complete()) {
    uint32_t unsent = m_pending->data.GetLength() - m_pending->sent;
    uint32_t chunk = unsent < kSendChunk ? unsent : kSendChunk;
    int sent = RawSend(m_pending->data.GetData() + m_pending->sent, chunk);
    if (sent < 0) {
      int error = LastError();
      // Would-block is no failure: the rest stays in m_pending and HandleSend goes on with it at
      // the next send event.
      if (error != QV_WSAEWOULDBLOCK) {
        m_sendFailed = TRUE;
        if (m_owner) m_owner->ReportError(QVPROTO_ERR_SEND, error);
      }
      return;
    }
    if (sent == 0) return;
    m_pending->sent += (uint32_t)sent;
  }
}

// Returns 0 when everything went out at once and 1 when bytes remain, whether merely queued or
// stopped by an error; m_sendFailed tells the two apart. The data is copied, so the caller may
// free it on return.
int CQVProtoConnection::Push(const void* data, uint32_t length) {
  if (m_pending && !m_pending->Complete()) {
    // Queue behind what is still waiting; what already went out is dropped from the record.
    m_pending->data.RemoveLeft(m_pending->sent);
    // The offset counts from the start of data, which has just moved: of 1000 bytes with 400 sent,
    // 600 remain, and a push of 200 makes 800 to send from offset 0.
    m_pending->sent = 0;
    if (!m_pending->data.Append(data, length)) {
      m_sendFailed = TRUE;
      if (m_owner) m_owner->ReportError(QVPROTO_ERR_MEMORY, 0);
      return 1;
    }
  } else {
    delete m_pending;
    m_pending = new PendingSend{CQVBUFFER(data, length, TRUE), 0};
  }
  SendChunks();
  if (m_pending->Complete()) {
    delete m_pending;
    m_pending = nullptr;
    return 0;
  }
  return 1;
}

// The owner still gets OnSendComplete although the bytes were dropped, so whoever waits for the
// send is released. The record is cleared first because that callback may push again.
void CQVProtoConnection::CancelPendingSend() {
  if (m_pending == nullptr) return;
  delete m_pending;
  m_pending = nullptr;
  OnPush();
}

// Unlike CancelPendingSend, this drops the bytes without telling the owner.
void CQVProtoConnection::DiscardPendingSend() {
  delete m_pending;
  m_pending = nullptr;
}

uint32_t CQVProtoConnection::GetPendingLength() const {
  return m_pending ? m_pending->data.GetLength() - m_pending->sent : 0;
}

void CQVProtoConnection::HandleReceive(int error) {
  DisableTimer(QVTIMER_RECEIVE);
  if (m_owner == nullptr) return;
  CQVLiveness::Guard guard(m_owner->Liveness());
  if (error) m_owner->ReportError(QVPROTO_ERR_RECEIVE, error);
  // The read is tried even after an error, so bytes that arrived before it still reach the
  // request.
  if (guard.alive()) m_owner->ProcessReceivedData(error);
}

void CQVProtoConnection::HandleSend(int error) {
  if (m_owner == nullptr) return;
  CQVLiveness::Guard guard(m_owner->Liveness());
  if (m_pending) {
    SendChunks();
    if (!guard.alive()) return;
    if (m_pending && m_pending->Complete()) {
      delete m_pending;
      // Cleared before OnPush, so that a Push from the callback starts a record of its own.
      m_pending = nullptr;
      OnPush();
      if (!guard.alive()) return;
    }
  }
  m_owner->OnSend(error);
}

void CQVProtoConnection::HandleConnect(int error) {
  DisableTimer(QVTIMER_CONNECT);
  // Comes before the owner check because a failed socket has to be closed even when no protocol is
  // attached.
  if (error) CloseSocket();
  if (m_owner == nullptr) return;
  CQVLiveness::Guard guard(m_owner->Liveness());
  if (error) m_owner->ReportError(QVPROTO_ERR_CONNECT, error);
  if (guard.alive()) m_owner->OnConnectResult(error);
}

int CQVProtoConnection::HandleClose(int error) {
  if (m_owner == nullptr) return 0;
  CQVLiveness::Guard guard(m_owner->Liveness());
  if (error) m_owner->ReportError(QVPROTO_ERR_DISCONNECT, error);
  if (!guard.alive()) return 0;
  if (m_owner->IsReceiving()) return m_owner->OnClose(error);
  // While receiving is off the close is only noted; SetReceiving carries it out once the held data
  // has been delivered.
  m_closePending = 1;
  return 0;
}

void CQVProtoConnection::HandleHostResolved() {
  if (m_owner) m_owner->OnHostResolved();
}

void CQVProtoConnection::HandleResolvingHost() {
  if (m_owner) m_owner->OnResolvingHost();
}

int CQVProtoConnection::HandleTimeout(unsigned kind) { return m_owner ? m_owner->OnTimeout(kind) : 0; }

void CQVProtoConnection::OnPush() {
  if (m_owner) m_owner->OnSendComplete();
}

// ---------------------------------------------------------------- CQVProtocolBase

void CQVProtocolBase::SetDefaultConnectionFactory(QVConnectionFactory factory) { g_defaultFactory = factory; }

CQVProtocolBase::CQVProtocolBase(const CQVSTRING& host, unsigned port, const CQVProtocolRequest& prototype,
                                 QVConnectionFactory factory) {
  Init(host, port, prototype, factory);
}

CQVProtocolBase::CQVProtocolBase(const CQVProtocolRequest& prototype, QVConnectionFactory factory) {
  Init("dummy", 8889, prototype, factory);
}

// The sink is set before the connection is made, so an error reported from then on has a receiver.
// The prototype is cloned, and the protocol owns and deletes the clone.
void CQVProtocolBase::Init(const CQVSTRING& host, unsigned port, const CQVProtocolRequest& prototype,
                           QVConnectionFactory factory) {
  m_lineEnd = "\r\n";
  m_defaultSink = new DefaultSink();
  m_errorRef.Set(m_defaultSink);
  m_request = prototype.Clone();
  m_request->SetProtocol(this);
  if (factory == nullptr) factory = g_defaultFactory;
  m_connection = factory ? factory(this, host, port) : nullptr;
  // Keeps m_connection non-null, which the other methods rely on without a check.
  if (m_connection == nullptr) m_connection = new UnboundConnection(this, host, port);
  m_receive.SetLength(0);
}

CQVProtocolBase::~CQVProtocolBase() {
  // Abort still needs the request, the connection and the sink, so it must run before the deletes.
  // The derived part is already gone here, so no override in a derived class is reached.
  if (m_state != QVCONN_DISCONNECTED) Abort();
  delete m_request;
  delete m_connection;
  delete m_defaultSink;
}

const char* CQVProtocolBase::GetErrorText(int code) {
  if (code < 1000 || code > 1015) return kErrorTexts[0];
  return kErrorTexts[code - 1000];
}

const char* CQVProtocolBase::GetStateText() const {
  if (m_state < 1 || m_state > 6) return kStateTexts[0];
  return kStateTexts[m_state];
}

void CQVProtocolBase::ReportError(int code, int winsock_error) {
  CQVProtocolError error(code, winsock_error);
  m_errorRef.Notify(error, 0);
}

// Takes ownership of a heap request and deletes the one before it. Passing the current request
// again is ignored, as it would otherwise be deleted while in use.
void CQVProtocolBase::SetCurrentRequest(CQVProtocolRequest* request) {
  if (request == nullptr || request == m_request) return;
  delete m_request;
  m_request = request;
  m_request->SetProtocol(this);
}

int CQVProtocolBase::SetConnectionState(int state) {
  // An abort may skip steps, such as going from resolving straight to disconnecting, so it is not
  // reported as a state error.
  if (!LegalTransition(m_state, state) && !m_aborting) ReportError(QVPROTO_ERR_STATE, 0);
  m_state = (int16_t)state;
  return OnStateChanged(state);
}

// A result of 0 means only that the attempt has started; its outcome arrives later through
// OnConnectResult or the connect timer.
int CQVProtocolBase::Connect() {
  m_value = 0;
  m_statusText = "";
  CQVLiveness::Guard guard(m_live);
  SetConnectionState(QVCONN_CONNECTING);
  if (!guard.alive()) return 1;
  if (m_connection->Open() != 0) {
    // Read before Disconnect, because closing the socket can replace the last error.
    int error = m_connection->LastError();
    Disconnect();
    if (guard.alive()) ReportError(QVPROTO_ERR_CONNECT, error);
    return 1;
  }
  m_connection->EnableTimer(QVTIMER_CONNECT);
  return 0;
}

int CQVProtocolBase::Disconnect() {
  int result = m_connection->CloseSocket();
  // Bytes queued for this connection must not go out on the next one.
  m_connection->DiscardPendingSend();
  m_connection->SetClosePending(0);
  if (result != 0) {
    ReportError(QVPROTO_ERR_DISCONNECT, m_connection->LastError());
  } else {
    // Only a successful close changes the state; after a failed one during an abort, OnClose calls
    // ForceDisconnected.
    SetConnectionState(QVCONN_DISCONNECTED);
  }
  return result;
}

void CQVProtocolBase::Abort() {
  if (m_request->IsBusy()) m_request->SetBusy(0);
  if (m_state == QVCONN_DISCONNECTED || m_state == QVCONN_DISCONNECTING) return;
  // Makes OnClose throw received data away instead of delivering it, pass over a receiving stop
  // and keep state errors quiet; OnClose resets it at its end.
  m_aborting = 1;
  m_connection->DisableTimer(QVTIMER_RECEIVE);
  m_connection->DisableTimer(QVTIMER_CONNECT);
  m_connection->SetHardClose();
  CQVLiveness::Guard guard(m_live);
  OnClose(0);
  if (guard.alive()) OnAbort();
}

int CQVProtocolBase::Send(const void* data, uint32_t length) { return m_connection->Push(data, length); }

void CQVProtocolBase::SetBusyState(int busy) {
  int16_t value = (int16_t)busy;
  if (value == m_busy) return;
  m_busy = value;
  OnBusy(busy);
}

// Hands m_receive to the current request message by message until it is empty, holds no whole
// message or receiving is switched off. The request is fetched anew each round because a delivery
// may replace it.
void CQVProtocolBase::DeliverBuffered() {
  if (m_delivering) return;  // the delivery under way goes on with what is left
  m_delivering = true;
  CQVLiveness::Guard guard(m_live);
  while (m_receive.GetLength() > 0 && m_receiving) {
    CQVProtocolRequest* request = m_request;
    uint32_t before = m_receive.GetLength();
    int has = request->HasMessage(m_receive);
    // m_delivering is left set on this path because the object that holds it no longer exists.
    if (!guard.alive()) return;
    if (!has) break;
    if (m_receive.GetLength() == 0) break;  // the request gave up the connection
    request->Deliver(m_receive);
    if (!guard.alive()) return;
    // Without this test a request that takes nothing would loop forever. A new request gets its
    // turn even when the length is unchanged, since it may read the same bytes differently.
    if (request == m_request && m_receive.GetLength() >= before) break;  // nothing was taken
  }
  m_delivering = false;
}

void CQVProtocolBase::SetReceiving(int on) {
  m_receiving = (int16_t)(on != 0);
  if (!m_receiving) return;
  if (m_state != QVCONN_CONNECTED && m_state != QVCONN_DISCONNECTING) return;
  CQVLiveness::Guard guard(m_live);
  DeliverBuffered();
  if (!guard.alive() || !m_receiving) return;
  // A held close goes before a plain read because OnClose drains the socket itself. The flag is
  // cleared first, as OnClose sets it again if receiving stops during the delivery.
  if (m_connection->IsClosePending()) {
    m_connection->SetClosePending(0);
    OnClose(0);
  } else if (m_connection->BytesWaiting() > 0) {
    ProcessReceivedData(0);
  }
}

void CQVProtocolBase::ForceDisconnected() {
  if (m_state != QVCONN_DISCONNECTED) {
    if (!m_aborting) ReportError(QVPROTO_ERR_STATE, 0);
    m_state = QVCONN_DISCONNECTED;
    OnStateChanged(QVCONN_DISCONNECTED);
  }
  // Must follow the state change, since ClearReceiveBuffer refuses to work in any other state than
  // disconnected.
  ClearReceiveBuffer();
}

void CQVProtocolBase::ClearReceiveBuffer() {
  if (m_state != QVCONN_DISCONNECTED) {
    ReportError(QVPROTO_ERR_STATE, 0);
    return;
  }
  m_receive.SetLength(0);
}

void CQVProtocolBase::SetHost(const CQVSTRING& host) {
  ClearReceiveBuffer();
  m_connection->SetHost(host);
}

CQVSTRING CQVProtocolBase::GetHost() const { return m_connection->GetHost(); }
unsigned CQVProtocolBase::GetPort() const { return m_connection->GetPort(); }
void CQVProtocolBase::SetPort(unsigned port) { m_connection->SetPort(port); }

void CQVProtocolBase::OnConnectResult(int error) {
  if (error) {
    SetConnectionState(QVCONN_DISCONNECTED);
    return;
  }
  SetConnectionState(QVCONN_CONNECTED);
  CQVSTRING address;
  unsigned port = 0;
  if (m_connection->GetPeer(address, port)) {
    m_peerAddress = address;
    // From here on GetPort gives the port of the peer actually reached, while the host stays as it
    // was set.
    SetPort(port);
  }
}

void CQVProtocolBase::OnHostResolved() {
  // Two steps, because the only legal way on from resolved is back to connecting.
  SetConnectionState(QVCONN_RESOLVED);
  SetConnectionState(QVCONN_CONNECTING);
}

void CQVProtocolBase::OnResolvingHost() { SetConnectionState(QVCONN_RESOLVING); }

int CQVProtocolBase::ProcessReceivedData(int /*error*/) {
  // Bytes stay in the socket while receiving is off; SetReceiving asks for them when it is
  // switched on again.
  if (!m_receiving) return 0;
  CQVLiveness::Guard guard(m_live);
  if (m_connection->ReceiveInto(m_receive) != 0) {
    // Nothing read: a failure only when the socket says so (an empty read at the peer's
    // close is not one).
    int error = m_connection->LastError();
    if (error != 0 && error != QV_WSAEWOULDBLOCK) ReportError(QVPROTO_ERR_RECEIVE, error);
  }
  if (guard.alive()) DeliverBuffered();
  return 0;
}

void CQVProtocolBase::OnSend(int /*error*/) {}

int CQVProtocolBase::OnClose(int /*error*/) {
  if (!m_aborting && !m_receiving) {
    // Received data is held back: the close waits with it until receiving resumes.
    m_connection->SetClosePending(1);
    return 0;
  }
  CQVLiveness::Guard guard(m_live);
  // A close that was held back comes through here a second time, and disconnecting to
  // disconnecting would be reported as illegal.
  if (m_state != QVCONN_DISCONNECTING) SetConnectionState(QVCONN_DISCONNECTING);
  if (!guard.alive()) return 0;
  // Takes everything the socket still holds, since it is closed below. A read that adds nothing
  // ends the loop, which would otherwise spin on the same waiting count.
  for (;;) {
    uint32_t waiting = m_connection->BytesWaiting();
    if (!guard.alive()) return 0;
    if (waiting == 0) break;
    uint32_t before = m_receive.GetLength();
    if (m_connection->ReceiveInto(m_receive) != 0 || m_receive.GetLength() == before) {
      ReportError(QVPROTO_ERR_RECEIVE, m_connection->LastError());
      if (!guard.alive()) return 0;
      break;
    }
  }
  if (!m_aborting) {
    // Delivered even when empty: a body that ends at the close completes here.
    m_request->Deliver(m_receive);
    if (!guard.alive()) return 0;
    DeliverBuffered();
    if (!guard.alive()) return 0;
    // The request stopped receiving in the middle of the data, so the socket stays open and the
    // state stays disconnecting until SetReceiving calls OnClose again.
    if (!m_receiving && m_receive.GetLength() > 0) {
      m_connection->SetClosePending(1);
      return 0;
    }
  }
  m_receive.SetLength(0);
  if (m_request->IsBusy()) m_request->SetBusy(0);
  if (!guard.alive()) return 0;
  Disconnect();
  if (!guard.alive()) return 0;
  if (m_aborting) {
    // Disconnect leaves the state alone when the socket fails to close, but an aborted protocol
    // has to end up disconnected before the request hears of it.
    ForceDisconnected();
    if (!guard.alive()) return 0;
    m_request->OnAborted();
  }
  m_aborting = 0;
  SetBusyState(0);
  return 0;
}

int CQVProtocolBase::OnTimeout(unsigned /*kind*/) { return 0; }

int CQVProtocolBase::SendText(const CQVSTRING& text) {
  if (m_state != QVCONN_CONNECTED) {
    ReportError(QVPROTO_ERR_STATE, 0);
    return 1;
  }
  m_lastSent = text;
  m_value = 0;
  m_statusText = "";
  CQVBUFFER line(text.GetString(), TRUE);
  line.Append(m_lineEnd.GetString(), (uint32_t)m_lineEnd.GetLength());
  // Drops a failure left by an earlier send, so that the check after Push sees only this one.
  // Push's own result will not do, as it is 1 for queued bytes too.
  m_connection->TakeSendFailed();
  CQVLiveness::Guard guard(m_live);
  m_connection->Push(line.GetData(), line.GetLength());
  if (!guard.alive() || m_connection->TakeSendFailed()) return 1;
  // Started only once the line was sent or queued; HandleReceive stops it when an answer arrives.
  m_connection->EnableTimer(QVTIMER_RECEIVE);
  return 0;
}

// ---------------------------------------------------------------- CQVProtocolClient

CQVProtocolClient::~CQVProtocolClient() = default;

// The base class ignores timeouts, whereas a client reports a late connect or reply and gives up
// the connection. Other timer kinds do nothing.
int CQVProtocolClient::OnTimeout(unsigned kind) {
  if (kind == QVTIMER_CONNECT || kind == QVTIMER_RECEIVE) {
    ReportError(QVPROTO_ERR_TIMEOUT, kWsaeTimedOut);
    Abort();
  }
  return 0;
}
