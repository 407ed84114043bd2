#include <retrieval/framers.h>
#include <retrieval/protocol.h>

#include <cstring>
#include <string>

namespace {

int FindIn(const BYTE* data, uint32_t length, const char* what) {
  size_t wl = strlen(what);
  if (wl == 0) return 0;
  if (data == nullptr || wl > length) return -1;
  for (uint32_t i = 0; i + wl <= length; ++i) {
    if (data[i] == (BYTE)what[0] && memcmp(data + i, what, wl) == 0) return (int)i;
  }
  return -1;
}

std::string WithoutCR(const char* text) {
  std::string s;
  for (; *text; ++text) {
    if (*text != '\r') s += *text;
  }
  return s;
}

}  // namespace

CQVFramer::~CQVFramer() = default;
CQVRequestOwner::~CQVRequestOwner() = default;

int CQVFramer::Frame(CQVBUFFER& buffer) { return (int)buffer.GetLength(); }

CQVFramer* CQVFramer::Clone() const { return new CQVFramer(); }

int CQVFlagFramer::Frame(CQVBUFFER& buffer) { return m_flag ? (int)buffer.GetLength() : -1; }

int CQVCountFramer::Frame(CQVBUFFER& buffer) {
  m_seen = buffer.GetLength();
  return m_seen < m_count ? -1 : (int)m_count;
}

void CQVDelimiterFramer::KeepCarry(CQVBUFFER& buffer) {
  uint32_t dl = (uint32_t)m_delimiter.GetLength();
  uint32_t n = buffer.GetLength() < dl ? buffer.GetLength() : dl;
  std::string tail(reinterpret_cast<const char*>(buffer.GetData()) + (buffer.GetLength() - n), n);
  m_carry = tail.c_str();
}

int CQVDelimiterFramer::Frame(CQVBUFFER& buffer) {
  if (buffer.GetLength() == 0) return m_delimiter.IsEmpty() ? 0 : -1;
  // Offsets always count within this buffer: the protocol keeps every byte it has not
  // delivered, so a delimiter split over two receives is whole in the buffer.
  int at = FindIn(buffer.GetData(), buffer.GetLength(), m_delimiter);
  KeepCarry(buffer);
  return at;
}

void CQVHeaderFramer::Reset() {
  CQVDelimiterFramer::Reset();
  m_terminator = "";
  m_lineEnd = "\r\n";
}

int CQVHeaderFramer::Frame(CQVBUFFER& buffer) {
  if (m_terminator.IsEmpty()) {
    std::string bare = WithoutCR(m_delimiter);
    int full = FindIn(buffer.GetData(), buffer.GetLength(), m_delimiter);
    int lf = bare.empty() ? -1 : FindIn(buffer.GetData(), buffer.GetLength(), bare.c_str());
    if (full < 0 && lf < 0) return -1;
    if (full >= 0 && (lf < 0 || full <= lf)) {
      m_terminator = m_delimiter;
    } else {
      m_terminator = bare.c_str();
      if (bare != m_delimiter.GetString()) m_lineEnd = WithoutCR(m_lineEnd).c_str();
    }
  }
  return FindIn(buffer.GetData(), buffer.GetLength(), m_terminator);
}

// ---------------------------------------------------------------- CQVProtocolRequest

CQVProtocolRequest::CQVProtocolRequest(CQVProtocolBase* protocol, CQVRequestOwner* owner, const CQVFramer& framer)
    : m_owner(owner), m_framer(framer.Clone()), m_protocol(protocol) {}

CQVProtocolRequest::~CQVProtocolRequest() { delete m_framer; }

void CQVProtocolRequest::SetFramer(const CQVFramer& framer) {
  CQVFramer* copy = framer.Clone();
  delete m_framer;
  m_framer = copy;
}

int CQVProtocolRequest::HasMessage(CQVBUFFER& buffer) { return m_framer->Frame(buffer) != -1 ? 1 : 0; }

int CQVProtocolRequest::DeliverMessage(CQVBUFFER& message) {
  if (message.GetLength() == 0) return 0;
  if (m_protocol && !m_protocol->IsReceiving()) return 0;
  CQVLiveness::Guard guard(m_live);
  int answer = m_owner ? m_owner->OnMessage(message) : 1;
  if (!guard.alive()) return 0;
  if (answer == 0 && m_protocol) m_protocol->SetReceiving(0);
  return answer;
}

int CQVProtocolRequest::DeliverFramed(CQVBUFFER& buffer, int n, int terminator) {
  uint64_t take = (uint64_t)(n < 0 ? 0 : n) + (uint64_t)(terminator < 0 ? 0 : terminator);
  if (take > buffer.GetLength()) take = buffer.GetLength();
  CQVBUFFER message = buffer.ExtractLeft((uint32_t)take);
  return DeliverMessage(message);
}

int CQVProtocolRequest::Deliver(CQVBUFFER& buffer) {
  if (buffer.GetLength() == 0) return 0;
  if (m_protocol && !m_protocol->IsReceiving()) return 0;
  int n = m_framer->Frame(buffer);
  if (n == -1) return 0;
  CQVLiveness::Guard guard(m_live);
  int answer = DeliverFramed(buffer, n, m_framer->GetTerminatorLength());
  if (guard.alive()) m_framer->Reset();
  return answer;
}

CQVProtocolRequest* CQVProtocolRequest::Clone() const {
  return new CQVProtocolRequest(m_protocol, m_owner, *m_framer);
}

void CQVProtocolRequest::SetBusy(int busy) {
  if (busy && m_busy) {
    if (m_protocol) m_protocol->ReportError(1005, 0);
    return;
  }
  int16_t value = (int16_t)(busy != 0);
  if (value == m_busy) return;
  m_busy = value;
  if (value) m_wasBusy = 1;
  if (m_protocol && m_protocol->GetBusyNotification()) m_protocol->OnProtocolStateChanged(value);
}

void CQVProtocolRequest::Complete() {
  CQVProtocolRequest* current = m_protocol ? m_protocol->GetCurrentRequest() : nullptr;
  bool was_busy = current && current->IsBusy();
  m_busy = 0;
  CQVLiveness::Guard guard(m_live);
  if (m_owner) m_owner->OnRequestDone();
  if (!guard.alive()) return;
  current = m_protocol ? m_protocol->GetCurrentRequest() : nullptr;
  if (m_protocol && m_protocol->GetBusyNotification() && current && (bool)current->IsBusy() != was_busy) {
    m_protocol->OnProtocolStateChanged(current->IsBusy());
  }
}

// ---------------------------------------------------------------- CQVHeaderBodyRequest

CQVHeaderBodyRequest::CQVHeaderBodyRequest(CQVProtocolBase* protocol, CQVRequestOwner* owner)
    : CQVProtocolRequest(protocol, owner, CQVDelimiterFramer("\r\n\r\n")),
      m_bodyFramer(new CQVDelimiterFramer("\r\n\r\n")) {}

CQVHeaderBodyRequest::~CQVHeaderBodyRequest() { delete m_bodyFramer; }

void CQVHeaderBodyRequest::SetBodyFramer(const CQVFramer& framer) {
  CQVFramer* copy = framer.Clone();
  delete m_bodyFramer;
  m_bodyFramer = copy;
}

CQVProtocolRequest* CQVHeaderBodyRequest::Clone() const { return new CQVHeaderBodyRequest(m_protocol, m_owner); }

int CQVHeaderBodyRequest::HasMessage(CQVBUFFER& buffer) {
  if (m_headerPhase) {
    if (m_framer->Frame(buffer) != -1) return 1;
    if (buffer.GetLength() > m_maxHeader && m_protocol) {
      // A header block without an end within the limit is not a header block.
      CQVLiveness::Guard guard(m_live);
      m_protocol->ReportError(1006, 0);
      if (guard.alive()) m_protocol->Abort();
    }
    return 0;
  }
  if (m_mode == 1) return 1;
  return m_bodyFramer->Frame(buffer) != -1 ? 1 : 0;
}

int CQVHeaderBodyRequest::Deliver(CQVBUFFER& buffer) {
  CQVSTRING header;
  CQVLiveness::Guard guard(m_live);
  if (m_headerPhase) SplitHeader(buffer, header);
  if (guard.alive() && !m_headerPhase) DeliverBody(buffer);
  return 0;
}

int CQVHeaderBodyRequest::SplitHeader(CQVBUFFER& buffer, CQVSTRING& header) {
  if (!m_headerPhase) return 1;
  int n = m_framer->Frame(buffer);
  if (n == -1) return 1;
  CQVBUFFER block = buffer.ExtractLeft((uint32_t)n + (uint32_t)m_framer->GetTerminatorLength());
  header = block.GetString();
  return 0;
}

int CQVHeaderBodyRequest::DeliverBody(CQVBUFFER& buffer) {
  if (m_protocol && !m_protocol->IsReceiving()) return 0;
  int n = m_bodyFramer->Frame(buffer);
  if (n != -1) {
    CQVLiveness::Guard guard(m_live);
    DeliverFramed(buffer, n, m_bodyFramer->GetTerminatorLength());
    if (!guard.alive()) return 0;
    m_bodyFramer->Reset();
    Complete();
  } else if (buffer.GetLength() > 0) {
    DeliverFramed(buffer, (int)buffer.GetLength(), 0);
  }
  return 0;
}

void CQVHeaderBodyRequest::RestartHeaderPhase() {
  m_headerPhase = 1;
  m_framer->Reset();
}

void CQVHeaderBodyRequest::Complete() {
  RestartHeaderPhase();
  CQVProtocolRequest::Complete();
}

void CQVHeaderBodyRequest::OnAborted() { RestartHeaderPhase(); }
