// The HTTP/1.0 client: one request on one connection at a time (GET, HEAD, POST or PUT, direct
// or through a proxy), its request headers and body read from the client's doc input, the
// reply headers and body written into its doc output. Built on the protocol framework with the
// asynchronous socket connection; CreateProtocol makes one for every http URL.
#pragma once

#include <retrieval/docclient.h>
#include <retrieval/docstream.h>
#include <retrieval/errors.h>
#include <retrieval/framers.h>
#include <retrieval/headerlist.h>
#include <retrieval/protocol.h>
#include <retrieval/qvstring.h>
#include <retrieval/url.h>

#include <cstdint>

class CQVHTTPClient;

enum : int { QVHTTP_GET = 1, QVHTTP_HEAD = 2, QVHTTP_POST = 3, QVHTTP_PUT = 4 };

// The options of CreateProtocol: nothing is read from them.
class QV_EXPORT CQVProtocolOptions {
 public:
  CQVProtocolOptions() = default;
  virtual ~CQVProtocolOptions();
};

// A new client for an http URL (its doc-client part, with the URL set); null for every other
// scheme.
QV_EXPORT CQVDocClient* CreateProtocol(const CQVURL& url, CQVProtocolOptions& options);

// The header block of a reply.
class QV_EXPORT CQVHTTPReplyHeader {
 public:
  CQVHTTPReplyHeader();
  // 1 for an empty text (nothing changes), else 0 with the list and the fields below filled.
  int Parse(const char* text, const char* line_end);
  void Clear();

  CHeaderList& GetList() { return m_list; }
  // The "content-length" value; 0 when absent. HasContentLength tells an absent one from 0.
  uint32_t GetContentLength() const { return m_contentLength; }
  BOOL HasContentLength() const { return m_hasLength; }
  const CQVSTRING& GetLocation() const { return m_location; }
  int GetContentType() const { return m_contentType; }

 private:
  CHeaderList m_list;
  uint32_t m_contentLength = 0;
  CQVSTRING m_location;
  int16_t m_contentType = 0;
  bool m_hasLength = false;
};

// Where the reply goes: the request's owner. The four data-target steps, plus the step for a
// complete header block.
class QV_EXPORT CQVHTTPReplySink : public CQVDATATARGET, public CQVRequestOwner {
 public:
  explicit CQVHTTPReplySink(CQVHTTPClient* client) : m_client(client) {}
  virtual ~CQVHTTPReplySink();
  int ONINIT() override { return 1; }
  int ONPROCESSDATA(CQVBUFFER& data) override;
  void ONBEGINDATA() override {}
  void ONENDDATA() override;
  virtual void ONHEADERSCOMPLETE(int reply_code);

  int OnMessage(CQVBUFFER& message) override { return ONPROCESSDATA(message); }
  void OnRequestDone() override { ONENDDATA(); }

 private:
  CQVHTTPClient* m_client;
};

// The request of the client: the header block (ended by "\r\n\r\n" or two bare line feeds),
// then the body, passed on as it arrives and ended by the reply's Content-Length, or by the
// server's close when the reply has none.
class QV_EXPORT CQVHTTPRequest : public CQVHeaderBodyRequest {
 public:
  CQVHTTPRequest(CQVProtocolBase* protocol, CQVHTTPReplySink* owner);
  ~CQVHTTPRequest() override;
  CQVProtocolRequest* Clone() const override;
  int SplitHeader(CQVBUFFER& buffer, CQVSTRING& header) override;
  int DeliverBody(CQVBUFFER& buffer) override;
  void OnAborted() override;
  // 0 when the status line of the block was read (code and text set), else 1 with code 0.
  int ParseStatusLine(const CQVSTRING& block, const char* line_end);

  // Readies the request for a new exchange (header phase, empty reply).
  void Reset();
  void SetReplyOwner(CQVHTTPReplySink* owner);
  int GetReplyCode() const { return m_replyCode; }
  const CQVSTRING& GetReplyText() const { return m_replyText; }
  void ClearReply() {
    m_replyCode = 0;
    m_replyText = "";
  }
  CQVHTTPReplyHeader& GetReplyHeader() { return m_replyHeader; }
  // Body bytes still expected by the Content-Length (meaningful while HasBodyLimit).
  BOOL HasBodyLimit() const { return m_limited; }
  uint32_t GetRemaining() const { return m_remaining; }
  // True from the header block's arrival until the body ended.
  BOOL InBody() const { return m_inBody; }

 private:
  CQVHTTPClient* Client() const;
  void EndBody();
  // Hands the first take bytes of the buffer to the owner and removes them from it; false
  // when the body ended meanwhile.
  bool DeliverPiece(CQVBUFFER& buffer, uint32_t take);

  CQVHTTPReplyHeader m_replyHeader;
  int16_t m_replyCode = 0;
  CQVSTRING m_replyText;
  bool m_limited = false;
  bool m_inBody = false;
  uint32_t m_remaining = 0;
};

// The client's error sink: ends both streams with a status block on every reported error but
// 1014.
class QV_EXPORT CQVHTTPErrorSink : public CQVPNotifyError {
 public:
  CQVHTTPErrorSink(CQVHTTPClient* client, CQVDocClient* doc_client) : m_client(client), m_docClient(doc_client) {}
  ~CQVHTTPErrorSink() override;
  int Notify(const CQVError& error, int default_answer) override;
  const CQVProtocolError& GetLastError() const { return m_last; }
  CQVDocStatus& GetStatus() { return m_status; }

 private:
  int16_t m_busy = 0;
  CQVProtocolError m_last{0, 0};
  CQVDocStatus m_status;
  CQVHTTPClient* m_client;
  CQVDocClient* m_docClient;
};

class QV_EXPORT CQVHTTPClient : public CQVProtocolClient, public CQVDocClient {
 public:
  // factory: the connection to use; null makes the asynchronous socket connection.
  explicit CQVHTTPClient(QVConnectionFactory factory = nullptr);
  ~CQVHTTPClient() override;

  // ---- protocol part
  void SetHost(const CQVSTRING& host) override;
  CQVSTRING GetHost() const override;
  unsigned GetPort() const override;
  void SetPort(unsigned port) override;
  void OnConnectResult(int error) override;
  int OnClose(int error) override;
  int ProcessReceivedData(int error) override;
  const char* GetReplyText() const override;
  // The composed text of the URL (it never carries a password).
  virtual CQVSTRING GetFullURLText() const;
  virtual void ReservedHTTP() {}

  // ---- doc-client part
  void Retrieve() override;
  void Submit() override;
  void OnDocInputChanged() override;
  void OnDocOutputChanged() override;
  int PrepareURL(const CQVURL* base, int scheme, CQVURL& out, const char* text) override;
  int SetProxy(int enable, const char* host, unsigned port, const char* user, const char* password) override;

  // ---- the client's own operations
  int SetProxyMode(int on);
  int GetProxyMode() const { return m_proxyMode; }
  int SetProxyHost(const char* host);
  int SetProxyPort(unsigned port);
  const CQVSTRING& GetProxyHost() const { return m_proxyHost; }
  unsigned GetProxyPort() const { return m_proxyPort; }
  int CheckConnectionTarget(const CQVURL* base, int scheme, CQVURL& out, const char* text);
  int GetMethod() const { return m_method; }
  void SetMethod(int method) { m_method = (int16_t)method; }
  void Start();
  void PerformRequest(const CQVSTRING& target);
  // In proxy mode the whole URL (scheme, host and port, escaped path and query), else the
  // stored request target.
  CQVSTRING GetRequestTarget() const;
  // Without a list: the default User-Agent and Accept lines. With one: those of the two it
  // lacks, then the list's lines.
  void BuildHeaderText(CHeaderList* list = nullptr);
  const CQVSTRING& GetHeaderText() const { return m_headerText; }
  void SetHeaderText(const char* text) { m_headerText = text; }
  CQVBUFFER& GetRequestBody() { return m_body; }
  const CQVSTRING& GetPreparedTarget() const { return m_preparedTarget; }
  const CQVSTRING& GetStoredTarget() const { return m_target; }
  CQVHTTPRequest* GetHTTPRequest() const;
  CQVHTTPErrorSink& GetErrorSink() { return m_errorSink; }
  // Lengths of the connect and receive time-outs of the connection (milliseconds).
  void SetTimeouts(unsigned long connect_ms, unsigned long receive_ms);
  // The exact bytes of the last request sent (line, headers, empty line and body).
  const CQVBUFFER& GetLastRequest() const { return m_lastRequest; }

 private:
  friend class CQVHTTPReplySink;
  friend class CQVHTTPRequest;
  friend class CQVHTTPErrorSink;

  class InputTarget : public CQVStreamTarget {
   public:
    explicit InputTarget(CQVHTTPClient* client) : m_client(client) {}
    void OnBegin(CQVDOCSTREAM* stream) override;
    void OnHeaders(CQVDOCSTREAM* stream) override;
    void OnData(CQVDOCSTREAM* stream) override;
    void OnAbort(CQVDOCSTREAM* stream) override;
    void OnDone(CQVDOCSTREAM* stream) override;

   private:
    CQVHTTPClient* m_client;
  };
  class OutputTarget : public CQVStreamTarget {
   public:
    explicit OutputTarget(CQVHTTPClient* client) : m_client(client) {}
    int OnHoldChanged(CQVDOCSTREAM* stream) override;
    void OnEndTransfer(CQVDOCSTREAM* stream) override;

   private:
    CQVHTTPClient* m_client;
  };

  void SendRequest();
  CQVSTRING HostHeaderValue() const;
  // The body ended by its length (or a reply without a body): the connection is closed
  // before the output hears of the end, so the client can take the next request at once.
  void CloseAfterBody();
  // Output steps of the reply sink.
  void OutputHeaders(int reply_code);
  int OutputData(CQVBUFFER& data);
  void OutputEnd();
  // Brings the output to its data state; false while it is held there.
  bool OutputReady();
  // Hands body bytes kept while the output was held to it; true when none is left.
  bool FlushHeld();

  // In this order: proxy mode, server host, proxy port, server port, proxy host, request
  // target, request body, header text, method.
  int16_t m_proxyMode = 0;
  CQVSTRING m_serverHost;
  WORD m_proxyPort = 80;
  WORD m_serverPort = 80;
  CQVSTRING m_proxyHost;
  CQVSTRING m_target;
  CQVBUFFER m_body;
  CQVSTRING m_headerText;
  int16_t m_method = QVHTTP_GET;

  InputTarget m_inputTarget;
  OutputTarget m_outputTarget;
  CQVHTTPReplySink m_sink;
  CQVHTTPErrorSink m_errorSink;
  CQVSTRING m_preparedTarget;
  CQVBUFFER m_collected;
  int16_t m_codeWord = 0;

  CQVBUFFER m_held;        // body bytes that arrived while the output was held
  bool m_endHeld = false;  // the end of the body came while bytes were still held
  bool m_sent = false;     // a request went out and its reply has not ended
  bool m_inConnectResult = false;
  bool m_inputAborted = false;
  CQVBUFFER m_lastRequest;
};
