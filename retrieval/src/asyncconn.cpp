/*
 * Joins the socket library's event-driven socket to the protocol framework's connection. Calls
 * come down from the protocol object through the primitives, which turn socket results into the
 * 0/1, true/false or -1 answers the framework expects. Socket events go the other way, from the ON
 * handlers to the Handle methods and on to the owner. Both directions share the socket handle and
 * m_lastError, which a failing primitive sets and a successful open, close, count, read or write
 * clears.
 */
#include <retrieval/asyncconn.h>

#include <climits>
#include <cstring>

CQVProtoAsyncConnection::CQVProtoAsyncConnection(CQVProtocolBase* owner, const CQVSTRING& host, unsigned port)
    : CQVWINSOCK(), CQVProtoConnection(owner, host, port) {
  SETTIMEOUT(kDefaultConnectTimeout, QVTIMER_CONNECT);
  SETTIMEOUT(kDefaultReceiveTimeout, QVTIMER_RECEIVE);
}

CQVProtoAsyncConnection::~CQVProtoAsyncConnection() {
  // The owner is going away with this object: no event may reach it from the close.
  m_owner = nullptr;
  if (GETSOCKETHANDLE() != INVALID_SOCKET) CQVWINSOCK::CLOSE();
}

CQVProtoConnection* CQVProtoAsyncConnection::Make(CQVProtocolBase* owner, const CQVSTRING& host, unsigned port) {
  return new CQVProtoAsyncConnection(owner, host, port);
}

void CQVProtoAsyncConnection::InstallAsDefault() { CQVProtocolBase::SetDefaultConnectionFactory(&Make); }

// Must run directly after the failing call, before another socket call can replace the thread's
// error code.
int CQVProtoAsyncConnection::Failed() {
  m_lastError = WSAGetLastError();
  return m_lastError;
}

int CQVProtoAsyncConnection::Open() {
  m_lastError = 0;
  const char* host = m_host.GetString();
  bool bad = host == nullptr || *host == '\0';
  // Read as unsigned so that bytes from 0x80 up pass; as signed chars they would be negative and
  // count as control characters. "my host" fails at its space (0x20).
  for (const unsigned char* p = (const unsigned char*)host; !bad && *p; ++p) {
    // A host reaches name lookup and the request's text; nothing but a plain name may pass.
    if (*p <= 0x20 || *p == 0x7F) bad = true;
  }
  if (bad) {
    m_lastError = WSAEINVAL;
    return 1;
  }
  if (GETSOCKETHANDLE() != INVALID_SOCKET) CQVWINSOCK::CLOSE();
  if (!CREATE(m_localPort, SOCK_STREAM, QVFD_ALL, nullptr)) {
    Failed();
    return 1;
  }
  if (CONNECT(host, m_port)) return 0;
  int error = Failed();
  // The connect is under way, which counts as success here; its outcome arrives later through
  // ONCONNECT.
  if (error == WSAEWOULDBLOCK) {
    m_lastError = 0;
    return 0;
  }
  // A failed connect leaves no socket behind.
  CQVWINSOCK::CLOSE();
  // Taken from the local copy, so the caller sees the connect's error whatever the close did.
  m_lastError = error;
  return 1;
}

int CQVProtoAsyncConnection::CloseSocket() {
  DISABLETIMER(QVTIMER_CONNECT);
  DISABLETIMER(QVTIMER_RECEIVE);
  CLOSE();
  m_lastError = 0;
  return 0;
}

bool CQVProtoAsyncConnection::QueryWaiting(uint32_t& waiting) {
  waiting = 0;
  u_long count = 0;
  if (GETSOCKETHANDLE() == INVALID_SOCKET) {
    // A connection without a socket has nothing waiting; that is no failure.
    m_lastError = 0;
    return true;
  }
  if (!IOCTL(FIONREAD, &count)) {
    Failed();
    return false;
  }
  m_lastError = 0;
  waiting = (uint32_t)count;
  return true;
}

int CQVProtoAsyncConnection::RawReceive(void* data, uint32_t length) {
  // The socket call takes an int: a length of 3000000000 would turn negative, so it is cut to
  // 2147483647 and the caller goes by the count returned.
  if (length > INT_MAX) length = INT_MAX;
  int got = RECEIVE(data, (int)length, 0);
  if (got < 0) {
    Failed();
    return -1;
  }
  m_lastError = 0;
  return got;
}

int CQVProtoAsyncConnection::RawSend(const void* data, uint32_t length) {
  if (length > INT_MAX) length = INT_MAX;
  int sent = SEND(data, (int)length, 0);
  if (sent < 0) {
    Failed();
    return -1;
  }
  m_lastError = 0;
  return sent;
}

void CQVProtoAsyncConnection::EnableTimer(unsigned kind) { ENABLETIMER(kind); }

void CQVProtoAsyncConnection::DisableTimer(unsigned kind) { DISABLETIMER(kind); }

void CQVProtoAsyncConnection::SetHardClose() {
  linger value;
  value.l_onoff = 1;
  value.l_linger = 0;
  SETSOCKOPT(SO_LINGER, &value, (int)sizeof value, SOL_SOCKET);
}

bool CQVProtoAsyncConnection::GetPeer(CQVSTRING& address, unsigned& port) {
  char text[20];
  memset(text, 0, sizeof text);
  unsigned size = sizeof text;
  port = 0;
  if (!GETPEERNAME(text, size, port)) {
    Failed();
    return false;
  }
  address = text;
  return true;
}

// Each handler forwards as its last act: the owner may delete the protocol (and with it this
// connection) from inside the call.

void CQVProtoAsyncConnection::ONRECEIVE(int error) {
  CQVWINSOCK::ONRECEIVE(error);
  HandleReceive(error);
}

void CQVProtoAsyncConnection::ONSEND(int error) { HandleSend(error); }

// Nothing to do, since this class only connects outwards and never listens.
void CQVProtoAsyncConnection::ONACCEPT(int) {}

void CQVProtoAsyncConnection::ONCONNECT(int error) {
  CQVWINSOCK::ONCONNECT(error);
  HandleConnect(error);
}

int CQVProtoAsyncConnection::ONCLOSE(int error) { return HandleClose(error); }

void CQVProtoAsyncConnection::ONHOSTRESOLVED() { HandleHostResolved(); }

void CQVProtoAsyncConnection::ONRESOLVINGHOST() { HandleResolvingHost(); }

int CQVProtoAsyncConnection::ONTIMEOUT(unsigned kind) { return HandleTimeout(kind); }

void CQVProtoAsyncConnection::ONPUSH() { CQVProtoConnection::OnPush(); }
