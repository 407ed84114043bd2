// The protocol framework: a protocol object owns one connection, keeps a connection state with
// checked transitions, gathers received bytes in a receive buffer and hands them to its current
// request, and reports every failure as a protocol error (1000-1015) to its error sink.
#pragma once

#include <retrieval/errors.h>
#include <retrieval/framers.h>
#include <retrieval/liveness.h>
#include <retrieval/qvstring.h>

#include <cstdint>

class CQVProtocolBase;

enum : int {
  QVPROTO_ERR_PLACEHOLDER = 1000,
  QVPROTO_ERR_SEND = 1001,
  QVPROTO_ERR_RECEIVE = 1002,
  QVPROTO_ERR_CONNECT = 1003,
  QVPROTO_ERR_DISCONNECT = 1004,
  QVPROTO_ERR_STATE = 1005,
  QVPROTO_ERR_PARSE = 1006,
  QVPROTO_ERR_EARLY_CLOSE = 1007,
  QVPROTO_ERR_BUSY = 1008,
  QVPROTO_ERR_UNKNOWN = 1009,
  QVPROTO_ERR_INTERNAL = 1010,
  QVPROTO_ERR_TIMEOUT = 1011,
  QVPROTO_ERR_MEMORY = 1012,
  QVPROTO_ERR_ARGUMENT = 1013,
  QVPROTO_ERR_REPLY = 1014,
  QVPROTO_ERR_AUTH = 1015,
};

enum : int {
  QVCONN_CONNECTING = 1,
  QVCONN_RESOLVING = 2,
  QVCONN_RESOLVED = 3,
  QVCONN_CONNECTED = 4,
  QVCONN_DISCONNECTING = 5,
  QVCONN_DISCONNECTED = 6,
};

// Time-out kinds of a connection.
enum : unsigned { QVTIMER_CONNECT = 1, QVTIMER_RECEIVE = 2 };

constexpr int QV_WSAEWOULDBLOCK = 10035;

// The socket side of a protocol object. The queued send, the reads into the receive buffer and
// the routing of socket events to the owner live here; a socket class supplies the primitives
// (the WinSock connection over the socket library implements them, tests use a scripted one).
class QV_EXPORT CQVProtoConnection {
 public:
  CQVProtoConnection(CQVProtocolBase* owner, const CQVSTRING& host, unsigned port);
  CQVProtoConnection(const CQVProtoConnection&) = delete;
  CQVProtoConnection& operator=(const CQVProtoConnection&) = delete;
  virtual ~CQVProtoConnection();

  // ---- primitives of the socket under the connection
  // Creates the socket and starts connecting: 0 when under way or done, 1 on failure.
  virtual int Open() = 0;
  virtual int CloseSocket() = 0;
  // Bytes waiting to be read; false when the count cannot be read.
  virtual bool QueryWaiting(uint32_t& waiting) = 0;
  // As recv/send: the count moved, or -1 with LastError() set.
  virtual int RawReceive(void* data, uint32_t length) = 0;
  virtual int RawSend(const void* data, uint32_t length) = 0;
  virtual int LastError() const = 0;
  virtual void EnableTimer(unsigned kind) = 0;
  virtual void DisableTimer(unsigned kind) = 0;
  // Makes the next close a hard close (SO_LINGER on with a time-out of 0).
  virtual void SetHardClose() = 0;
  // Dotted address and port of the peer.
  virtual bool GetPeer(CQVSTRING& address, unsigned& port) = 0;

  // ---- the connection's own operations
  uint32_t BytesWaiting();
  int ReceiveInto(CQVBUFFER& buffer);
  int SendData(const void* data, uint32_t length, int& complete);
  // Queued send: bytes not taken now go out as the socket allows (HandleSend). New data is
  // appended behind data still waiting. 1 while bytes remain queued, 0 when all went out.
  int Push(const void* data, uint32_t length);
  void CancelPendingSend();
  // Drops queued bytes without telling the owner (the connection they were meant for ended).
  void DiscardPendingSend();
  uint32_t GetPendingLength() const;
  // Set when a send failed for another reason than a full socket buffer; cleared by the call.
  BOOL TakeSendFailed() {
    BOOL failed = m_sendFailed;
    m_sendFailed = FALSE;
    return failed;
  }
  const CQVSTRING& GetHost() const { return m_host; }
  void SetHost(const CQVSTRING& host) { m_host = host; }
  unsigned GetPort() const { return m_port; }
  void SetPort(unsigned port) { m_port = (WORD)port; }
  uint32_t GetRecvSize() const { return m_recvSize; }
  BOOL IsClosePending() const { return m_closePending != 0; }
  void SetClosePending(int pending) { m_closePending = (int16_t)pending; }
  CQVProtocolBase* GetOwner() const { return m_owner; }

  // ---- socket events, called by the socket class with the event's error code
  void HandleReceive(int error);
  void HandleSend(int error);
  void HandleConnect(int error);
  int HandleClose(int error);
  void HandleHostResolved();
  void HandleResolvingHost();
  int HandleTimeout(unsigned kind);
  virtual void OnPush();

 protected:
  struct PendingSend {
    CQVBUFFER data;
    uint32_t sent = 0;
    bool Complete() const { return sent >= data.GetLength(); }
  };
  // Sends chunks of at most 32767 bytes while the socket takes them.
  void SendChunks();

  CQVSTRING m_host;
  WORD m_port;
  CQVProtocolBase* m_owner;
  // The most bytes one read takes: large enough that a fast transfer needs few reads.
  uint32_t m_recvSize = 256 * 1024;
  int16_t m_closePending = 0;
  PendingSend* m_pending = nullptr;
  WORD m_localPort = 0;
  BOOL m_sendFailed = FALSE;
};

// Makes the connection of a new protocol object.
typedef CQVProtoConnection* (*QVConnectionFactory)(CQVProtocolBase* owner, const CQVSTRING& host, unsigned port);

class QV_EXPORT CQVProtocolBase {
 public:
  CQVProtocolBase(const CQVSTRING& host, unsigned port, const CQVProtocolRequest& prototype,
                  QVConnectionFactory factory = nullptr);
  explicit CQVProtocolBase(const CQVProtocolRequest& prototype, QVConnectionFactory factory = nullptr);
  CQVProtocolBase(const CQVProtocolBase&) = delete;
  CQVProtocolBase& operator=(const CQVProtocolBase&) = delete;
  virtual ~CQVProtocolBase();

  // The factory used when a constructor is given none (the socket library's connection);
  // without one, connections fail to open with WSAENETDOWN.
  static void SetDefaultConnectionFactory(QVConnectionFactory factory);

  int Connect();
  int Disconnect();
  void Abort();
  int Send(const void* data, uint32_t length);
  int SetConnectionState(int state);
  int GetConnectionState() const { return m_state; }
  BOOL IsConnected() const { return m_state == QVCONN_CONNECTED; }
  void SetBusyState(int busy);
  int GetBusyState() const { return m_busy; }
  void SetReceiving(int on);
  BOOL IsReceiving() const { return m_receiving != 0; }
  void ForceDisconnected();
  void ClearReceiveBuffer();
  CQVProtocolRequest* GetCurrentRequest() const { return m_request; }
  // Replaces the current request (the protocol takes it over).
  void SetCurrentRequest(CQVProtocolRequest* request);
  CQVProtoConnection* GetConnection() const { return m_connection; }
  CQVBUFFER& GetReceiveBuffer() { return m_receive; }
  static const char* GetErrorText(int code);
  const char* GetStateText() const;
  // Builds a protocol error record and hands it to the error sink (default answer 0).
  void ReportError(int code, int winsock_error);
  CQVNotifyErrorRef& GetErrorRef() { return m_errorRef; }
  BOOL GetBusyNotification() const { return m_busyNotify != 0; }
  void SetBusyNotification(int on) { m_busyNotify = (int16_t)on; }
  BOOL IsAborting() const { return m_aborting != 0; }
  int32_t GetProtocolValue() const { return m_value; }
  void SetProtocolValue(int32_t value) { m_value = value; }
  const CQVSTRING& GetLastSentText() const { return m_lastSent; }
  const CQVSTRING& GetPeerAddress() const { return m_peerAddress; }
  const CQVSTRING& GetLineEnd() const { return m_lineEnd; }
  // Watched across every call that can reach a consumer: an error sink, a request owner or a
  // stream target may delete the protocol object from inside it.
  const CQVLiveness& Liveness() const { return m_live; }

  virtual void SetHost(const CQVSTRING& host);
  virtual CQVSTRING GetHost() const;
  virtual unsigned GetPort() const;
  virtual void SetPort(unsigned port);
  virtual void OnConnectResult(int error);
  virtual void OnHostResolved();
  virtual void OnResolvingHost();
  virtual int ProcessReceivedData(int error);
  virtual void OnSend(int error);
  virtual int OnClose(int error);
  virtual void OnAbort() {}
  virtual int OnTimeout(unsigned kind);
  virtual int SendText(const CQVSTRING& text);
  virtual const char* GetReplyText() const { return nullptr; }
  virtual const char* GetStatusText() const { return m_statusText; }
  virtual int OnProtocolStateChanged(int busy) { return busy; }
  virtual void OnSendComplete() {}
  virtual void ReservedNotify() {}
  virtual int OnStateChanged(int state) { return state; }
  virtual int OnBusy(int busy) { return busy; }

 protected:
  // Hands complete messages at the front of the receive buffer to the current request while
  // it takes them; bytes not delivered stay in the buffer.
  void DeliverBuffered();
  void SetStatusText(const char* text) { m_statusText = text; }

 private:
  class DefaultSink : public CQVPNotifyError {
   public:
    int Notify(const CQVError&, int default_answer) override { return default_answer; }
  };
  void Init(const CQVSTRING& host, unsigned port, const CQVProtocolRequest& prototype, QVConnectionFactory factory);

  CQVNotifyErrorRef m_errorRef;
  CQVProtoConnection* m_connection = nullptr;
  CQVBUFFER m_receive;
  int32_t m_value = 0;
  CQVSTRING m_statusText;
  int16_t m_state = QVCONN_DISCONNECTED;
  int16_t m_busy = 0;
  CQVProtocolRequest* m_request = nullptr;
  CQVSTRING m_lineEnd;
  DefaultSink* m_defaultSink = nullptr;
  int16_t m_receiving = 1;
  int16_t m_busyNotify = 0;
  int16_t m_aborting = 0;
  CQVSTRING m_lastSent;
  CQVSTRING m_peerAddress;
  bool m_delivering = false;
  CQVLiveness m_live;
};

class QV_EXPORT CQVProtocolClient : public CQVProtocolBase {
 public:
  CQVProtocolClient(const CQVSTRING& host, unsigned port, const CQVProtocolRequest& prototype,
                    QVConnectionFactory factory = nullptr)
      : CQVProtocolBase(host, port, prototype, factory) {}
  explicit CQVProtocolClient(const CQVProtocolRequest& prototype, QVConnectionFactory factory = nullptr)
      : CQVProtocolBase(prototype, factory) {}
  ~CQVProtocolClient() override;
  void OnConnectResult(int error) override { CQVProtocolBase::OnConnectResult(error); }
  void OnSend(int error) override { CQVProtocolBase::OnSend(error); }
  int OnClose(int error) override { return CQVProtocolBase::OnClose(error); }
  int OnStateChanged(int state) override { return CQVProtocolBase::OnStateChanged(state); }
  // A connect or receive time-out is reported as 1011 and ends the connection, so a silent
  // peer never leaves a retrieval waiting for ever.
  int OnTimeout(unsigned kind) override;
};
