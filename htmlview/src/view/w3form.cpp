// The form handles: one per form of the shown document, made by the view document and deleted
// with it.
#include "w3form_impl.h"

#include "w3view_impl.h"

#include <afxole.h>
#include <htmlview/forms.h>

CQVW3FORM::CQVW3FORM() = default;
CQVW3FORM::~CQVW3FORM() = default;

CW3FORM::CW3FORM(CW3VIEW* view, CHtmlLinkElement* form) : m_view(view), m_form(form) {}

CW3FORM::~CW3FORM() {
  if (m_auto) m_auto->Release();
}

int CW3FORM::REQUESTSUBMIT() const {
  if (!m_form || !m_form->GetURL()) return 0;
  if (m_view) m_view->SubmitForm(const_cast<CW3FORM*>(this), m_form, nullptr, 0, 0);
  return 1;
}

const CQVURL* CW3FORM::GETURL() const { return m_form ? m_form->GetURL() : nullptr; }

const CQVSTRING& CW3FORM::GETMETHOD() const {
  static const char* const kMethods[] = {"GET", "POST", "PUT", "HEAD"};
  const WORD method = m_form ? m_form->GetMethod() : 0;
  m_method = method >= 1 && method <= 3 ? kMethods[method] : kMethods[0];
  return m_method;
}

const CQVSTRING& CW3FORM::GETURLENCODEDBODY() const {
  m_body = "";
  if (m_form) BuildFormBody(m_form, m_body, nullptr, 0, 0);
  return m_body;
}

IDispatch* CW3FORM::GETAUTOOBJECT() const { return m_auto; }

void CW3FORM::SETAUTOOBJECT(IDispatch* object) {
  if (m_auto && m_auto != object) m_auto->Release();
  m_auto = object;
}

// ---------------------------------------------------------------------------------------------
// The façade.

CFRW3FORM::CFRW3FORM(CQVW3VIEW* view, CHtmlLinkElement* form)
    : m_pForm(new CW3FORM(static_cast<CW3VIEW*>(view), form)) {}
CFRW3FORM::~CFRW3FORM() { delete m_pForm; }
int CFRW3FORM::REQUESTSUBMIT() const { return m_pForm->REQUESTSUBMIT(); }
const CQVURL* CFRW3FORM::GETURL() const { return m_pForm->GETURL(); }
const CQVSTRING& CFRW3FORM::GETMETHOD() const { return m_pForm->GETMETHOD(); }
const CQVSTRING& CFRW3FORM::GETURLENCODEDBODY() const { return m_pForm->GETURLENCODEDBODY(); }
IDispatch* CFRW3FORM::GETAUTOOBJECT() const { return m_pForm->GETAUTOOBJECT(); }
void CFRW3FORM::SETAUTOOBJECT(IDispatch* object) { m_pForm->SETAUTOOBJECT(object); }
