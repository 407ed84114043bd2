// The control windows of form fields: thin wrappers of the framework's button, edit, list box
// and combo box that offer every keystroke to the field's document before the control sees it.
#pragma once

#include <afxwin.h>
#include <htmlview/element.h>

// The styling hook called on every new field window. No styling library is ever loaded, so it
// does nothing and answers 0.
QV_EXPORT int SubclassFieldControl(HWND hwnd);

// Offers a key message to the document of the control's element: non-zero when the document
// used the key (the control must not see it).
QV_EXPORT LRESULT OfferFieldKey(CHtmlElement* element, UINT message, UINT key, UINT repeat, UINT flags);

#define QV_DECLARE_FIELD_CONTROL(name, base)                  \
  class QV_EXPORT name : public base {                        \
    DECLARE_DYNAMIC(name)                                     \
   public:                                                    \
    explicit name(CHtmlElement* element) : m_element(element) {} \
    ~name() override;                                         \
    CHtmlElement* GetElement() const { return m_element; }    \
    void OnChar(UINT key, UINT repeat, UINT flags);           \
    void OnKeyDown(UINT key, UINT repeat, UINT flags);        \
    void OnKeyUp(UINT key, UINT repeat, UINT flags);          \
                                                              \
   private:                                                   \
    CHtmlElement* m_element;                                  \
    DECLARE_MESSAGE_MAP()                                     \
  };

QV_DECLARE_FIELD_CONTROL(CQVHTMLButtonControl, CButton)
QV_DECLARE_FIELD_CONTROL(CQVHTMLEditControl, CEdit)
QV_DECLARE_FIELD_CONTROL(CQVHTMLListControl, CListBox)
QV_DECLARE_FIELD_CONTROL(CQVHTMLComboControl, CComboBox)
