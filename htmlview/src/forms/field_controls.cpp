// The four control window classes of form fields and the document's choice among them. Each
// routes WM_CHAR, WM_KEYDOWN and WM_KEYUP to the document first, so the document can use Tab,
// Enter and the like itself; the control's own handling runs only for keys the document leaves.
#include <htmlview/document.h>
#include <htmlview/field_controls.h>

int SubclassFieldControl(HWND) { return 0; }

LRESULT OfferFieldKey(CHtmlElement* element, UINT message, UINT key, UINT repeat, UINT flags) {
  CHtmlDocument* doc = element ? element->GetDocument() : nullptr;
  if (!doc) return 0;
  return doc->OnSpecialKey(static_cast<WORD>(message), static_cast<WORD>(key), static_cast<WORD>(repeat),
                           static_cast<WORD>(flags));
}

#define QV_IMPLEMENT_FIELD_CONTROL(name, base)                                          \
  IMPLEMENT_DYNAMIC(name, base)                                                         \
  BEGIN_MESSAGE_MAP(name, base)                                                         \
  ON_WM_CHAR()                                                                          \
  ON_WM_KEYDOWN()                                                                       \
  ON_WM_KEYUP()                                                                         \
  END_MESSAGE_MAP()                                                                     \
  name::~name() { DestroyWindow(); }                                                    \
  void name::OnChar(UINT key, UINT repeat, UINT flags) {                                \
    if (!OfferFieldKey(m_element, WM_CHAR, key, repeat, flags)) Default();              \
  }                                                                                     \
  void name::OnKeyDown(UINT key, UINT repeat, UINT flags) {                             \
    if (!OfferFieldKey(m_element, WM_KEYDOWN, key, repeat, flags)) Default();           \
  }                                                                                     \
  void name::OnKeyUp(UINT key, UINT repeat, UINT flags) {                               \
    if (!OfferFieldKey(m_element, WM_KEYUP, key, repeat, flags)) Default();             \
  }

QV_IMPLEMENT_FIELD_CONTROL(CQVHTMLButtonControl, CButton)
QV_IMPLEMENT_FIELD_CONTROL(CQVHTMLEditControl, CEdit)
QV_IMPLEMENT_FIELD_CONTROL(CQVHTMLListControl, CListBox)
QV_IMPLEMENT_FIELD_CONTROL(CQVHTMLComboControl, CComboBox)

CWnd* CHtmlDocument::CreateFieldControl(CHtmlFormField* field) {
  if (!field) return nullptr;
  switch (field->GetFieldType()) {
    case HTML_FIELD_SUBMIT:
    case HTML_FIELD_RESET:
    case HTML_FIELD_CHECKBOX:
    case HTML_FIELD_RADIO:
    case HTML_FIELD_CONFIGURE:
    case HTML_FIELD_DOWNLOAD:
      return new CQVHTMLButtonControl(field);
    case HTML_FIELD_TEXT:
    case HTML_FIELD_PASSWORD:
    case HTML_FIELD_TEXTAREA:
      return new CQVHTMLEditControl(field);
    case HTML_FIELD_SELECT:
      if (field->GetFieldFlags() & HFF_MULTIPLE) return new CQVHTMLListControl(field);
      return new CQVHTMLComboControl(field);
    default:
      return nullptr;
  }
}
