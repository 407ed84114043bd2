// The retrieval coordinator: each request starts its transfer (buffer, file or protocol
// client, directly or through the shared proxy), follows redirects, decides what the response
// is (a page, a text, an image) and hands its bytes to the document or the image loader, and
// holds a document's stream after every step so that the view's timer paces it.
#include "retrieval_request.h"

#include "view_document.h"
#include "view_internal.h"
#include "w3view_impl.h"

#include <htmlview/images/loader.h>
#include <htmlview/w3notify.h>
#include <retrieval/http.h>
#include <retrieval/protocol.h>
#include <retrieval/qvfile.h>
#include <retrieval/trace.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The page shown for an image requested as a document: just that image. The URL goes into a
// quoted attribute, so the characters that could end it or start markup are written as
// entities; the parser gives back the same text.
std::string ImagePage(const char* url) {
  std::string page = "<img src='";
  for (const char* p = url; *p; ++p) {
    switch (*p) {
      case '&': page += "&amp;"; break;
      case '\'': page += "&#39;"; break;
      case '<': page += "&lt;"; break;
      case '>': page += "&gt;"; break;
      default: page += *p;
    }
  }
  return page + "'>";
}

}  // namespace

int IsImageType(int code) { return code == 10 || code == 12 || code == 20 || code == 21 ? 1 : 0; }

// ---------------------------------------------------------------------------------------------
// Construction.

CRetrievalRequest::CRetrievalRequest(CW3VIEW* view, const CQVURL& url, CViewImageLoader* loader) : m_url(url) {
  Init(view, loader);
  OwnNewInput();
  Start(nullptr);
}

CRetrievalRequest::CRetrievalRequest(CW3VIEW* view, const CQVURL& url, const CQVSTRING& body) : m_url(url) {
  Init(view, nullptr);
  OwnNewInput();
  Start(&body);
}

CRetrievalRequest::CRetrievalRequest(CW3VIEW* view, const CQVURL& url, CQVDOCINPUT* input, int owns_input,
                                     CViewImageLoader* loader)
    : m_url(url) {
  Init(view, loader);
  if (input) {
    m_pInput = input;
    m_bOwnsInput = static_cast<int16_t>(owns_input != 0);
    m_pInput->SetTarget(this);
  } else {
    OwnNewInput();
  }
  Start(nullptr);
}

CRetrievalRequest::CRetrievalRequest(CW3VIEW* view, const CQVURL& url, CQVBUFFER* buffer) : m_url(url) {
  Init(view, nullptr);
  OwnNewInput();
  m_pInput->SetBuffer(buffer);
  Start(nullptr);
}

void CRetrievalRequest::Init(CW3VIEW* view, CViewImageLoader* loader) {
  m_pView = view;
  if (loader) {
    m_bPicture = true;
    m_pLoader = loader;
    m_pLoader->AddRef();
    m_pSink = loader;
  }
}

void CRetrievalRequest::OwnNewInput() {
  m_pInput = new CQVDOCINPUT(nullptr, nullptr);
  m_bOwnsInput = 1;
  m_pInput->SetTarget(this);
}

CRetrievalRequest::~CRetrievalRequest() {
  if (m_pInput) {
    if (m_bOwnsInput) {
      delete m_pInput;
    } else if (m_pInput->GetTarget() == this) {
      // The view's own input serves the next request: it forgets this one, its source, its
      // buffer, its headers and the holds placed on it. (When a newer request has it already,
      // it is left alone.)
      m_pInput->SetTarget(nullptr);
      m_pInput->SetSource(nullptr);
      m_pInput->SetFile(nullptr);
      m_pInput->SetBuffer(nullptr);
      m_pInput->ClearHeaders();
      m_pInput->SetState(QVDOC_DONE);
      while (m_pInput->IsHeld()) m_pInput->Hold(0);
    }
  }
  delete m_pClient;
  FreeRetired();
  if (m_pLoader) m_pLoader->Release();
}

void CRetrievalRequest::FreeRetired() {
  for (CQVDOCINPUT* input : m_retiredInputs) delete input;
  m_retiredInputs.clear();
  for (CQVDocClient* client : m_retiredClients) delete client;
  m_retiredClients.clear();
}

// ---------------------------------------------------------------------------------------------
// Starting.

void CRetrievalRequest::Start(const CQVSTRING* body) {
  if (m_pInput->GetFile() || m_pInput->GetSource()) {
    m_pInput->Restart();
    return;
  }
  if (CQVBUFFER* buffer = m_pInput->GetBuffer()) {
    if (!m_pInput->GetHeaders().FindExact("content-length"))
      m_pInput->SetHeader("content-length", std::to_string(buffer->GetLength()).c_str());
    m_pInput->Restart();
    m_pView->SetBytesDone(0);
    m_pView->SetBytesTotal(0);
    return;
  }
  if (m_url.GetScheme() == QVURL_FILE) {
    m_pInput->SetFile(UrlPathToFileName(m_url.GetPath()));
    m_pInput->Restart();
    return;
  }
  if (m_pLoader && !body && m_pView->GetRequestList().CountConnections() >= kMaxPictureConnections) {
    m_bQueued = true;
    return;
  }
  if (!StartClient(body)) {
    std::string text = std::string("The ") + CQVURL::GetSchemeName(m_url.GetScheme()) + ": scheme cannot be retrieved";
    Fail(kRetrievalRefused, text.c_str());
  }
}

bool CRetrievalRequest::StartClient(const CQVSTRING* body) {
  CQVProtocolOptions options;
  CQVDocClient* client = CreateProtocol(m_url, options);
  if (!client) return false;
  m_pClient = client;
  // The view's own time-out bounds both the connect and every wait for data.
  if (auto* http = dynamic_cast<CQVHTTPClient*>(client); http && m_pView->GETTIMEOUT() > 0) {
    const long seconds = m_pView->GETTIMEOUT() < 86400 ? m_pView->GETTIMEOUT() : 86400;
    http->SetTimeouts(static_cast<unsigned long>(seconds) * 1000u, static_cast<unsigned long>(seconds) * 1000u);
  }
  const qvhtmlview::ProxySettings& proxy = qvhtmlview::Proxy();
  if (proxy.mode != 0) client->SetProxy(1, proxy.host, static_cast<unsigned short>(proxy.port), "", "");
  client->CreateDocInput(1);
  client->CreateDocOutput(1);
  m_pInput->SetSource(client->GetDocOutput());
  m_pInput->Restart();
  if (body) {
    m_body = static_cast<const char*>(*body);
    client->GetDocInput()->SetBuffer(&m_body);
    client->Submit();
  } else {
    client->Retrieve();
  }
  return true;
}

void CRetrievalRequest::StartQueued() {
  if (!m_bQueued) return;
  m_bQueued = false;
  if (!StartClient(nullptr)) {
    std::string text = std::string("The ") + CQVURL::GetSchemeName(m_url.GetScheme()) + ": scheme cannot be retrieved";
    Fail(kRetrievalRefused, text.c_str());
  }
}

void CRetrievalRequest::Fail(long code, const char* text) {
  CQVLiveness::Guard guard(m_live);
  QVTrace("%s", text);
  m_pView->ReportError(m_url, code, text);
  if (!guard.alive()) return;
  End(0);
  m_bDone = 1;
}

// ---------------------------------------------------------------------------------------------
// The stream's steps.

// A picture's bytes go to its decoder as they arrive (decoding a block is short, and the page
// is laid out again at the next tick anyway); held, every picture waited for a tick of the
// timer at its start and again at its data, so a page of many pictures took a tick per
// picture on each connection.
void CRetrievalRequest::OnBegin(CQVDOCSTREAM*) {
  if (!m_bPicture) m_pInput->Hold(1);
}

void CRetrievalRequest::OnHeaders(CQVDOCSTREAM* stream) {
  if (!m_pInput || stream != m_pInput) return;
  CQVLiveness::Guard guard(m_live);
  CHeaderList& headers = m_pInput->GetHeaders();
  if (Redirect(headers) || !guard.alive() || m_bDone) return;
  const char* type = headers.FindExact("content-type");
  const char* length = headers.FindExact("content-length");
  if (type)
    m_nContentType = GetTypeFromContentType(type);
  else
    m_nContentType = m_pLoader ? 0 : 2;
  uint32_t given = 0;
  if (ParseContentLength(length, given)) m_pView->AddBytesTotal(static_cast<long>(given));
  if (CQVW3NOTIFYBASE* notify = m_pView->GETNOTIFY()) {
    notify->ONUPDATERETRIEVAL();
    if (!guard.alive()) return;
  }
  if (m_pLoader) {
    if (IsImageType(m_nContentType)) {
      m_pLoader->SetContentType(static_cast<WORD>(m_nContentType));
    } else {
      m_pSink = nullptr;
      End(0);
    }
    if (m_pSink) m_pSink->ONBEGINDATA();
    return;
  }
  if (m_pView->m_bViewSource && m_nContentType == 2) m_nContentType = 1;
  if (IsImageType(m_nContentType)) {
    auto* image = new CHtmlImage;
    m_pLoader = new CViewImageLoader(image);
    image->Release();
    m_pLoader->SetContentType(static_cast<WORD>(m_nContentType));
    m_pSink = m_pLoader;
    m_pSink->ONBEGINDATA();
    m_bPlaceholder = 1;
    m_pView->LoadGeneratedDocument(ImagePage(m_url.GetURLString()).c_str());
    return;
  }
  if (m_nContentType == 1 || m_nContentType == 2) {
    m_pView->SetPlainText(m_nContentType == 1);
    m_pView->BeginDocument(this);
    if (!guard.alive()) return;
    m_pDocument = m_pView->GetDocument();
    m_pSink = m_pDocument;
    // The header's character set comes before any the page declares itself.
    if (m_pDocument && type) m_pDocument->SetDeclaredCharset(CHtmlDocument::CharsetOfContentType(type).c_str());
  } else {
    End(0);
  }
  if (m_pDocument && m_pView->GetSourceBuffer() != m_pInput->GetBuffer()) m_pView->GetSourceBuffer()->SetLength(0);
}

void CRetrievalRequest::OnData(CQVDOCSTREAM* stream) {
  if (!m_pInput || stream != m_pInput) return;
  CQVBUFFER* buffer = stream->GetBuffer();
  if (buffer && m_pDocument && m_pView->GETRETAINSOURCE()) {
    CQVBUFFER* source = m_pView->GetSourceBuffer();
    if (buffer != source && source->GetLength() + buffer->GetLength() < 0x7FFFu) source->Append(*buffer);
  }
  if (buffer && m_pSink) {
    CQVLiveness::Guard guard(m_live);
    m_pSink->ONPROCESSDATA(*buffer);
    if (m_pDocument) m_pDocument->m_bChanged = 1;
    m_pView->AddBytesDone(static_cast<long>(buffer->GetLength()));
    if (CQVW3NOTIFYBASE* notify = m_pView->GETNOTIFY()) notify->ONUPDATERETRIEVAL();
    if (!guard.alive()) return;
  }
  if (!m_bPicture) m_pInput->Hold(1);
}

void CRetrievalRequest::OnAbort(CQVDOCSTREAM* stream) {
  if (!m_pInput || stream != m_pInput || m_bRedirecting) return;
  CQVLiveness::Guard guard(m_live);
  CQVDocStatus* status = stream->GetErrorStatus();
  if (status && m_pView->GETNOTIFY()) {
    if (HINSTANCE module = CQVLOCRES::GETRESOURCEHANDLE()) status->LoadErrorTexts(module);
    CQVSTRING text;
    const int code = status->GetFirstError(&text);
    // Without a text of its own the entry is described by the protocol's text for its code.
    if (text.IsEmpty()) {
      const char* known = code >= 1000 && code <= 1015 ? CQVProtocolBase::GetErrorText(code) : nullptr;
      text = known ? known : (status->GetFile() ? "The local file cannot be read" : "The transfer failed");
    }
    QVTrace("%s", static_cast<const char*>(text));
    m_pView->ReportError(m_url, code, text);
    if (!guard.alive()) return;
  }
  if (m_pLoader)
    End(1);
  else if (m_pDocument)
    m_pDocument->Finish(nullptr);
}

void CRetrievalRequest::OnDone(CQVDOCSTREAM* stream) {
  if (!m_pInput || stream != m_pInput || m_bRedirecting) return;
  if (m_pSink) m_pSink->ONENDDATA();
  // The finished document is laid out whole once more: what the parser held back until the
  // end (an unclosed run of text) joins the layout.
  if (m_pDocument) m_pDocument->m_bChanged = m_pDocument->m_bRelayout = 1;
  m_bDone = 1;
  // The connection is free: the next picture waiting for one starts now, not at the next tick.
  if (m_bPicture) m_pView->GetRequestList().StartQueued();
}

// ---------------------------------------------------------------------------------------------
// Redirects, ending and pacing.

int CRetrievalRequest::Redirect(CHeaderList& headers) {
  const char* location = headers.FindExact("location");
  if (!location) return 0;
  // The location is taken relative to the URL that answered with it.
  CQVURL next(&m_url, CQVSTRING(location));
  std::string problem;
  long code = kRetrievalRefused;
  if (++m_nHops > kMaxRedirects) {
    code = kRetrievalTooManyHops;
    problem = "The page redirects more than " + std::to_string(kMaxRedirects) + " times";
  } else if (next.GetScheme() == QVURL_FILE && m_url.GetScheme() != QVURL_FILE) {
    problem = "A redirect to a local file is refused";
  } else if (next.GetScheme() != QVURL_HTTP) {
    problem = std::string("The ") + CQVURL::GetSchemeName(next.GetScheme()) + ": scheme cannot be retrieved";
  }
  if (!problem.empty()) {
    Fail(code, problem.c_str());
    return 1;
  }
  // The old transfer ends without reaching the document or the loader; its input and client
  // are freed once the callbacks running on them have returned.
  m_bRedirecting = true;
  CQVLiveness::Guard guard(m_live);
  m_pInput->EndTransfer();
  if (!guard.alive()) return 1;
  m_bRedirecting = false;
  m_bDone = 0;
  if (m_bOwnsInput) {
    m_retiredInputs.push_back(m_pInput);
  } else {
    m_pInput->SetTarget(nullptr);
    m_pInput->SetSource(nullptr);
  }
  if (m_pClient) m_retiredClients.push_back(m_pClient);
  m_pClient = nullptr;
  m_url = next;
  m_pInput = new CQVDOCINPUT(nullptr, nullptr);
  m_bOwnsInput = 1;
  m_pInput->SetTarget(this);
  if (!StartClient(nullptr)) Fail(kRetrievalRefused, "The redirect cannot be followed");
  return 1;
}

void CRetrievalRequest::End(int keep_stream) {
  if (m_pLoader && !(m_pLoader->GetFlags() & 1)) {
    if (CHtmlImage* image = m_pLoader->GetImage())
      if (!image->loaded) image->state = HTML_IMAGE_FAILED;
    m_pLoader->Finish(HTML_IMAGE_FAILED);
  }
  if (!m_pInput || m_bDone || keep_stream == 1) return;
  m_pInput->EndTransfer();
}

int CRetrievalRequest::Pump(bool* released) {
  FreeRetired();
  if (m_bDone) return 0;
  if (m_bQueued) return 1;
  if (m_pInput && m_pInput->IsHeld()) {
    if (released) *released = true;
    m_pInput->Hold(0);
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The view's list of requests.

void CRequestList::Add(CRetrievalRequest* request) {
  if (request) m_items.push_back(request);
}

void CRequestList::Remove(CRetrievalRequest* request) {
  for (auto it = m_items.begin(); it != m_items.end(); ++it)
    if (*it == request) {
      m_items.erase(it);
      delete request;
      return;
    }
}

void CRequestList::DeleteAll(CRetrievalRequest* keep) {
  std::vector<CRetrievalRequest*> items;
  items.swap(m_items);
  for (CRetrievalRequest* request : items) {
    if (request == keep)
      m_items.push_back(request);
    else
      delete request;
  }
}

CRetrievalRequest* CRequestList::Find(const char* url_text, bool with_loader) const {
  if (!url_text) return nullptr;
  for (CRetrievalRequest* request : m_items) {
    if (with_loader && !request->GetLoader()) continue;
    if (std::string(static_cast<const char*>(request->GetURL().GetURLString())) == url_text) return request;
  }
  return nullptr;
}

size_t CRequestList::CountConnections() const {
  size_t n = 0;
  for (CRetrievalRequest* request : m_items) n += request->HoldsConnection() ? 1 : 0;
  return n;
}

bool CRequestList::StartQueued() {
  bool started = false;
  size_t open = CountConnections();
  // Starting one may end another (a failure reported at once): walk by index.
  for (size_t i = 0; i < m_items.size() && open < kMaxPictureConnections; ++i) {
    if (!m_items[i]->IsQueued()) continue;
    m_items[i]->StartQueued();
    ++open;
    started = true;
  }
  return started;
}

int CRequestList::Pump(bool* released) {
  int busy = 0;
  if (StartQueued() && released) *released = true;
  // A pump may run a step that adds requests (a page's images): walk by index.
  for (size_t i = 0; i < m_items.size(); ++i) busy |= m_items[i]->Pump(released);
  return busy;
}

void CRequestList::EndAll() {
  for (size_t i = 0; i < m_items.size(); ++i) m_items[i]->End(0);
}
