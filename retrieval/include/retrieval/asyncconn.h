// The socket of a protocol object: a CQVWINSOCK that opens a stream connection to the
// protocol's host and port, supplies the primitives the protocol framework's connection works
// with (reads, sends, the waiting count, time-outs, hard close, the peer's address) and turns
// every socket event into a call on its owner protocol.
//
// This header includes the socket library's header (and so <winsock.h>): a file that includes
// it must not include the system's socket headers.
#pragma once

#include <qvsockets.h>
#include <retrieval/protocol.h>

class QV_EXPORT CQVProtoAsyncConnection : public CQVWINSOCK, public CQVProtoConnection {
 public:
  // Lengths given to the socket's connect and receive time-outs when the connection is made.
  // A silent peer ends the retrieval with 1011 after them (the framework's client aborts).
  static constexpr unsigned long kDefaultConnectTimeout = 30000;
  static constexpr unsigned long kDefaultReceiveTimeout = 60000;

  CQVProtoAsyncConnection(CQVProtocolBase* owner, const CQVSTRING& host, unsigned port);
  ~CQVProtoAsyncConnection() override;

  // The factory to hand a protocol's constructor (or CQVProtocolBase::SetDefaultConnectionFactory).
  static CQVProtoConnection* Make(CQVProtocolBase* owner, const CQVSTRING& host, unsigned port);
  // Makes this class the connection of every protocol object built without a factory.
  static void InstallAsDefault();

  // ---- primitives of the framework's connection
  // CREATE on any local port with all six events, then CONNECT: 0 when under way or done, 1 on
  // failure (LastError tells why). A host text with control characters or blanks is refused
  // with WSAEINVAL before any socket is made.
  int Open() override;
  int CloseSocket() override;
  bool QueryWaiting(uint32_t& waiting) override;
  int RawReceive(void* data, uint32_t length) override;
  int RawSend(const void* data, uint32_t length) override;
  // The WinSock error of this connection's last failed primitive (0 after one that worked),
  // so an old error of another socket of the task is never taken for this one's.
  int LastError() const override { return m_lastError; }
  void EnableTimer(unsigned kind) override;
  void DisableTimer(unsigned kind) override;
  void SetHardClose() override;
  bool GetPeer(CQVSTRING& address, unsigned& port) override;

  // ---- socket events, forwarded to the owner
  void ONRECEIVE(int error) override;
  void ONSEND(int error) override;
  void ONACCEPT(int error) override;
  void ONCONNECT(int error) override;
  int ONCLOSE(int error) override;
  void ONHOSTRESOLVED() override;
  void ONRESOLVINGHOST() override;
  int ONTIMEOUT(unsigned kind) override;
  // Queued data went out in full on a later FD_WRITE: the owner's OnSendComplete.
  virtual void ONPUSH();
  void OnPush() override { ONPUSH(); }

 private:
  int Failed();
  int m_lastError = 0;
};
