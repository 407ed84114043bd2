// Forms: resetting their fields, the URL-encoded body a submission sends, and the saved values
// of a document's fields.
#pragma once

#include <htmlview/document.h>
#include <retrieval/qvstring.h>

#include <vector>

QV_EXPORT void ResetForm(CHtmlLinkElement* form);
QV_EXPORT void BuildFormBody(CHtmlLinkElement* form, CQVSTRING& target, CHtmlFormField* submitter,
                             int x, int y);
// The fields of a form in document order (start tags of input, select and textarea).
QV_EXPORT std::vector<CHtmlFormField*> GetFormFields(CHtmlLinkElement* form);

class QV_EXPORT CHtmlFormState {
 public:
  CHtmlFormState();
  virtual ~CHtmlFormState();
  virtual int Save(CHtmlDocument* document);
  virtual int Restore(CHtmlDocument* document);
  virtual int IsSameDocument(const CHtmlFormState& other) const;

  const CHtmlStringList& GetList() const { return m_list; }
  const CQVSTRING& GetDocumentURL() const { return m_url; }

 private:
  CHtmlStringList m_list;
  CQVSTRING m_url;
};
