#include <retrieval/docclient.h>

CQVDocClient::CQVDocClient(int default_scheme) : m_url(nullptr), m_defaultScheme((int16_t)default_scheme) {}

CQVDocClient::~CQVDocClient() {
  if (m_ownsInput) delete m_input;
  if (m_ownsOutput) delete m_output;
}

int CQVDocClient::PrepareURL(const CQVURL* base, int /*scheme*/, CQVURL& out, const char* text) {
  if (text == nullptr) return 1;
  return out.Parse(base, text, m_defaultScheme) ? 1 : 0;
}

int CQVDocClient::SetProxy(int, const char*, unsigned, const char*, const char*) { return 0; }

void CQVDocClient::SetDocInput(CQVDOCINPUT* input) {
  if (m_input != input && m_ownsInput) delete m_input;
  m_input = input;
  m_ownsInput = 0;
  if (m_input) m_input->SetURL(&m_url);
  OnDocInputChanged();
}

void CQVDocClient::CreateDocInput(int create) {
  if (create) {
    if (m_input == nullptr) {
      m_input = new CQVDOCINPUT();
      m_ownsInput = 1;
    }
  } else {
    if (m_ownsInput) delete m_input;
    m_input = nullptr;
    m_ownsInput = 0;
  }
  if (m_input) m_input->SetURL(&m_url);
  OnDocInputChanged();
}

void CQVDocClient::SetDocOutput(CQVDOCOUTPUT* output) {
  if (m_output != output && m_ownsOutput) delete m_output;
  m_output = output;
  m_ownsOutput = 0;
  if (m_output) m_output->SetURL(&m_url);
  OnDocOutputChanged();
}

void CQVDocClient::CreateDocOutput(int create) {
  if (create) {
    if (m_output == nullptr) {
      m_output = new CQVDOCOUTPUT();
      m_ownsOutput = 1;
    }
  } else {
    if (m_ownsOutput) delete m_output;
    m_output = nullptr;
    m_ownsOutput = 0;
  }
  if (m_output) m_output->SetURL(&m_url);
  OnDocOutputChanged();
}

int CQVDocClient::SetURL(const CQVURL& url) {
  CQVURL candidate(url);
  if (!PrepareURL(nullptr, url.GetScheme(), candidate, nullptr)) return 0;
  m_url = candidate;
  return 1;
}

int CQVDocClient::SetURL(const CQVURL& base, const char* text) {
  int scheme = SchemeFromPrefix(text);
  if (scheme == 0) scheme = base.GetScheme();
  if (scheme == 0) scheme = m_defaultScheme;
  CQVURL candidate(nullptr);
  if (!PrepareURL(&base, scheme, candidate, text)) return 0;
  m_url = candidate;
  return 1;
}

int CQVDocClient::SetURL(const char* text) {
  int scheme = SchemeFromPrefix(text);
  if (scheme == 0) scheme = m_defaultScheme;
  CQVURL candidate(nullptr);
  if (!PrepareURL(nullptr, scheme, candidate, text)) return 0;
  m_url = candidate;
  return 1;
}

void CQVDocClient::EndTransfer(CQVDocStatus* status) {
  if (m_input) m_input->EndTransfer(status);
  if (m_output) m_output->EndTransfer(status);
}

void CQVDocClient::Finish(CQVDocStatus* status) {
  if (m_input) m_input->Finish(status);
  if (m_output) m_output->Finish(status);
}
