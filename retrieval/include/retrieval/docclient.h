// The base of every protocol client that fetches or submits a document: the target URL, the
// input it reads a request body from and the output it writes the response into.
#pragma once

#include <retrieval/docstream.h>
#include <retrieval/url.h>

class QV_EXPORT CQVDocClient {
 public:
  explicit CQVDocClient(int default_scheme);
  CQVDocClient(const CQVDocClient&) = delete;
  CQVDocClient& operator=(const CQVDocClient&) = delete;
  virtual ~CQVDocClient();

  virtual void Retrieve() {}
  virtual void Submit() {}
  virtual void OnDocInputChanged() {}
  virtual void OnDocOutputChanged() {}
  // Nonzero accepts. With a text, parses it against the base with the default scheme into out.
  virtual int PrepareURL(const CQVURL* base, int scheme, CQVURL& out, const char* text);
  virtual void Reserved() {}
  virtual int SetProxy(int enable, const char* host, unsigned port, const char* user, const char* password);

  CQVDOCINPUT* GetDocInput() const { return m_input; }
  CQVDOCOUTPUT* GetDocOutput() const { return m_output; }
  CQVURL& GetURL() { return m_url; }
  void SetDocInput(CQVDOCINPUT* input);
  void CreateDocInput(int create);
  void SetDocOutput(CQVDOCOUTPUT* output);
  void CreateDocOutput(int create);
  int SetURL(const CQVURL& url);
  int SetURL(const CQVURL& base, const char* text);
  int SetURL(const char* text);
  int GetDefaultScheme() const { return m_defaultScheme; }
  void EndTransfer(CQVDocStatus* status);
  void Finish(CQVDocStatus* status);

 private:
  CQVURL m_url;
  CQVDOCINPUT* m_input = nullptr;
  int16_t m_ownsInput = 0;
  CQVDOCOUTPUT* m_output = nullptr;
  int16_t m_ownsOutput = 0;
  int16_t m_defaultScheme;
};
