// One running transfer of a view: where its bytes come from (a buffer in memory, a local file
// or a protocol client), and where they go (the view's new document, or an image loader). The
// request is the first target of its document input; a document's request holds the input
// after every step and the view's timer releases it again, so parsing and layout go at the
// timer's pace. A page's picture is not held: its bytes go to the decoder as they arrive, and
// the end of one picture's transfer starts the next one waiting for a connection.
#pragma once

#include <retrieval/docclient.h>
#include <retrieval/docstream.h>
#include <retrieval/liveness.h>
#include <retrieval/qvstring.h>
#include <retrieval/url.h>

#include <cstdint>
#include <vector>

class CW3VIEW;
class CViewDocument;
class CViewImageLoader;
class CQVDATATARGET;

// The protocol codes the coordinator reports itself.
inline constexpr long kRetrievalRefused = 1013;       // a scheme the system lacks, a refused file:
inline constexpr long kRetrievalTooManyHops = 1014;   // a redirect chain longer than kMaxRedirects
inline constexpr int kMaxRedirects = 10;
// Connections a view holds open at once for pictures (browsers of the time used four); the
// rest wait their turn, so a page of thousands of pictures never runs out of descriptors.
inline constexpr size_t kMaxPictureConnections = 4;

// Whether a content type code is one of the image types the loader decodes.
int IsImageType(int code);

class CRetrievalRequest : public CQVStreamTarget {
 public:
  // A document request, optionally feeding an image loader.
  CRetrievalRequest(CW3VIEW* view, const CQVURL& url, CViewImageLoader* loader);
  // A form submission that sends body.
  CRetrievalRequest(CW3VIEW* view, const CQVURL& url, const CQVSTRING& body);
  // A request on a given input (null makes an owned one).
  CRetrievalRequest(CW3VIEW* view, const CQVURL& url, CQVDOCINPUT* input, int owns_input, CViewImageLoader* loader);
  // A request that shows a text already in memory.
  CRetrievalRequest(CW3VIEW* view, const CQVURL& url, CQVBUFFER* buffer);
  ~CRetrievalRequest() override;
  CRetrievalRequest(const CRetrievalRequest&) = delete;
  CRetrievalRequest& operator=(const CRetrievalRequest&) = delete;

  void OnBegin(CQVDOCSTREAM* stream) override;
  void OnHeaders(CQVDOCSTREAM* stream) override;
  void OnData(CQVDOCSTREAM* stream) override;
  void OnAbort(CQVDOCSTREAM* stream) override;
  void OnDone(CQVDOCSTREAM* stream) override;

  // Follows a "location" header: 1 when a new transfer replaced the old one.
  int Redirect(CHeaderList& headers);
  // Stops the transfer; keep_stream leaves the input running (only the loader is marked).
  void End(int keep_stream);
  // 0 once done; otherwise releases a held input (released tells whether one was) and 1.
  int Pump(bool* released = nullptr);

  const CQVURL& GetURL() const { return m_url; }
  CViewImageLoader* GetLoader() const { return m_pLoader; }
  CViewDocument* GetDocument() const { return m_pDocument; }
  BOOL IsDone() const { return m_bDone; }
  BOOL IsPlaceholder() const { return m_bPlaceholder; }
  int GetContentType() const { return m_nContentType; }
  CQVDOCINPUT* GetInput() const { return m_pInput; }
  // A picture's transfer waiting for a free connection, and one holding a connection.
  bool IsQueued() const { return m_bQueued; }
  bool HoldsConnection() const { return m_pClient && !m_bDone && !m_bQueued; }
  // Starts a queued transfer.
  void StartQueued();

 private:
  void Init(CW3VIEW* view, CViewImageLoader* loader);
  void OwnNewInput();
  void Start(const CQVSTRING* body);
  // Sets up a protocol client for the URL and starts it; false when none could be made.
  bool StartClient(const CQVSTRING* body);
  // Reports a failure of this request to the host and ends it.
  void Fail(long code, const char* text);
  // Drops the inputs and clients that a redirect replaced (their callbacks have returned).
  void FreeRetired();

  CQVURL m_url;
  int m_nContentType = 0;
  CQVDATATARGET* m_pSink = nullptr;
  CViewImageLoader* m_pLoader = nullptr;
  CViewDocument* m_pDocument = nullptr;
  CW3VIEW* m_pView = nullptr;
  CQVDOCINPUT* m_pInput = nullptr;
  int16_t m_bOwnsInput = 1;
  CQVDocClient* m_pClient = nullptr;
  int16_t m_bDone = 0;
  CQVBUFFER m_body;
  int16_t m_bPlaceholder = 0;
  int m_nHops = 0;
  bool m_bRedirecting = false;
  bool m_bQueued = false;
  // A page's picture (made with its image loader), not a document.
  bool m_bPicture = false;
  std::vector<CQVDOCINPUT*> m_retiredInputs;
  std::vector<CQVDocClient*> m_retiredClients;
  CQVLiveness m_live;
};

// The requests of a view, in the order they were made.
class CRequestList {
 public:
  CRequestList() = default;
  ~CRequestList() { DeleteAll(); }
  CRequestList(const CRequestList&) = delete;
  CRequestList& operator=(const CRequestList&) = delete;

  void Add(CRetrievalRequest* request);
  void Remove(CRetrievalRequest* request);
  // Deletes every request but keep (which stays in the list when it was there).
  void DeleteAll(CRetrievalRequest* keep = nullptr);
  CRetrievalRequest* Find(const char* url_text, bool with_loader) const;
  // Starts the queued picture transfers that the connection limit allows, then releases the
  // held inputs.
  int Pump(bool* released);
  // Starts the queued picture transfers that the connection limit allows; true when one was.
  bool StartQueued();
  void EndAll();
  size_t CountConnections() const;
  size_t GetCount() const { return m_items.size(); }
  CRetrievalRequest* GetAt(size_t i) const { return m_items[i]; }

 private:
  std::vector<CRetrievalRequest*> m_items;
};
