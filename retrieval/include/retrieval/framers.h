// Message framers (where the first message in a buffer ends) and the requests that use them
// to hand complete messages from a protocol's receive buffer to the request's owner.
#pragma once

#include <retrieval/liveness.h>

#include <retrieval/qvstring.h>

class CQVProtocolBase;

class QV_EXPORT CQVFramer {
 public:
  CQVFramer() = default;
  virtual ~CQVFramer();
  // Length of the first complete message in the buffer (its terminator not counted), or -1
  // while it is incomplete.
  virtual int Frame(CQVBUFFER& buffer);
  virtual void Reset() {}
  virtual CQVFramer* Clone() const;
  virtual int GetTerminatorLength() const { return 0; }
};

class QV_EXPORT CQVFlagFramer : public CQVFramer {
 public:
  CQVFlagFramer() = default;
  explicit CQVFlagFramer(int flag) : m_flag((int16_t)(flag != 0)) {}
  int Frame(CQVBUFFER& buffer) override;
  void Reset() override { m_flag = 0; }
  CQVFramer* Clone() const override { return new CQVFlagFramer(m_flag); }
  void SetFlag(int flag) { m_flag = (int16_t)(flag != 0); }
  int GetFlag() const { return m_flag; }

 private:
  int16_t m_flag = 0;
};

// A message of a fixed number of bytes. The receive buffer keeps every byte not yet
// delivered, so the count is compared with the buffer's current length.
class QV_EXPORT CQVCountFramer : public CQVFramer {
 public:
  explicit CQVCountFramer(uint32_t count) : m_count(count) {}
  int Frame(CQVBUFFER& buffer) override;
  void Reset() override { m_seen = 0; }
  CQVFramer* Clone() const override { return new CQVCountFramer(m_count); }
  uint32_t GetCount() const { return m_count; }
  uint32_t GetSeen() const { return m_seen; }

 private:
  uint32_t m_count;
  uint32_t m_seen = 0;
};

class QV_EXPORT CQVDelimiterFramer : public CQVFramer {
 public:
  explicit CQVDelimiterFramer(const CQVSTRING& delimiter) : m_delimiter(delimiter) {}
  int Frame(CQVBUFFER& buffer) override;
  void Reset() override { m_carry = ""; }
  CQVFramer* Clone() const override { return new CQVDelimiterFramer(m_delimiter); }
  int GetTerminatorLength() const override { return m_delimiter.GetLength(); }
  const CQVSTRING& GetDelimiter() const { return m_delimiter; }
  // The last delimiter-length bytes of the last buffer framed.
  const CQVSTRING& GetCarry() const { return m_carry; }

 protected:
  void KeepCarry(CQVBUFFER& buffer);
  CQVSTRING m_delimiter;
  CQVSTRING m_carry;
};

// The end of a header block: the delimiter ("\r\n\r\n") or the same with every carriage
// return removed (two bare line feeds), whichever comes first.
class QV_EXPORT CQVHeaderFramer : public CQVDelimiterFramer {
 public:
  explicit CQVHeaderFramer(const CQVSTRING& delimiter) : CQVDelimiterFramer(delimiter), m_lineEnd("\r\n") {}
  int Frame(CQVBUFFER& buffer) override;
  void Reset() override;
  CQVFramer* Clone() const override { return new CQVHeaderFramer(m_delimiter); }
  int GetTerminatorLength() const override { return m_terminator.GetLength(); }
  const CQVSTRING& GetLineEnd() const { return m_lineEnd; }
  const CQVSTRING& GetTerminator() const { return m_terminator; }

 private:
  CQVSTRING m_terminator;
  CQVSTRING m_lineEnd;
};

// The object that interprets messages.
class QV_EXPORT CQVRequestOwner {
 public:
  virtual ~CQVRequestOwner();
  // 0 asks the protocol to stop receiving for now.
  virtual int OnMessage(CQVBUFFER& message) = 0;
  virtual void OnOwnerReserved() {}
  virtual void OnRequestDone() {}
};

class QV_EXPORT CQVProtocolRequest {
 public:
  CQVProtocolRequest(CQVProtocolBase* protocol, CQVRequestOwner* owner, const CQVFramer& framer);
  CQVProtocolRequest(const CQVProtocolRequest&) = delete;
  CQVProtocolRequest& operator=(const CQVProtocolRequest&) = delete;
  virtual ~CQVProtocolRequest();

  // Delivers the complete messages at the front of the receive buffer and removes exactly
  // the bytes it delivered; what follows them stays for the next call.
  virtual int Deliver(CQVBUFFER& buffer);
  virtual int HasMessage(CQVBUFFER& buffer);
  virtual CQVProtocolRequest* Clone() const;
  virtual void Complete();
  virtual void OnAborted() {}

  CQVRequestOwner* GetOwner() const { return m_owner; }
  CQVFramer* GetFramer() const { return m_framer; }
  CQVProtocolBase* GetProtocol() const { return m_protocol; }
  void SetProtocol(CQVProtocolBase* protocol) { m_protocol = protocol; }
  void SetFramer(const CQVFramer& framer);
  void SetMode(int mode) { m_mode = (int16_t)mode; }
  int GetMode() const { return m_mode; }
  BOOL IsBusy() const { return m_busy != 0; }
  BOOL WasBusy() const { return m_wasBusy != 0; }
  void SetBusy(int busy);
  // Clears the busy flag without telling anyone (used by the protocol while it closes).
  void ClearBusyQuietly() { m_busy = 0; }
  // Watched by the functions that call out to the owner or the protocol.
  const CQVLiveness& Liveness() const { return m_live; }

 protected:
  // Hands one message to the owner: 0 for an empty message or while receiving is off.
  int DeliverMessage(CQVBUFFER& message);
  // Cuts the first message (n bytes and its terminator) from the buffer and delivers it.
  int DeliverFramed(CQVBUFFER& buffer, int n, int terminator);

  CQVRequestOwner* m_owner;
  CQVFramer* m_framer;
  int16_t m_mode = 0;
  int16_t m_busy = 0;
  int16_t m_wasBusy = 0;
  CQVProtocolBase* m_protocol;
  CQVLiveness m_live;
};

class QV_EXPORT CQVHeaderBodyRequest : public CQVProtocolRequest {
 public:
  CQVHeaderBodyRequest(CQVProtocolBase* protocol, CQVRequestOwner* owner);
  ~CQVHeaderBodyRequest() override;

  int Deliver(CQVBUFFER& buffer) override;
  int HasMessage(CQVBUFFER& buffer) override;
  CQVProtocolRequest* Clone() const override;
  void Complete() override;
  void OnAborted() override;
  virtual int SplitHeader(CQVBUFFER& buffer, CQVSTRING& header);
  virtual int DeliverBody(CQVBUFFER& buffer);

  void SetBodyFramer(const CQVFramer& framer);
  CQVFramer* GetBodyFramer() const { return m_bodyFramer; }
  BOOL InHeaderPhase() const { return m_headerPhase != 0; }
  void SetHeaderPhase(int on) { m_headerPhase = (int16_t)on; }
  // A header block that grows past this many bytes without its end is refused (1006).
  void SetMaxHeaderLength(uint32_t n) { m_maxHeader = n; }
  uint32_t GetMaxHeaderLength() const { return m_maxHeader; }

 protected:
  void RestartHeaderPhase();

  CQVFramer* m_bodyFramer;
  int16_t m_headerPhase = 1;
  uint32_t m_maxHeader = 65534;
};
