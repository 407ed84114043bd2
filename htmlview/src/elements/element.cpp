// The element base class and the plain subclasses: construction from the tag code, cloning,
// the nesting and implicit-close rules, and what each class does when it is complete.
#include <htmlview/document.h>
#include <htmlview/element.h>
#include <htmlview/text.h>

namespace {

bool is_one_of(WORD code, std::initializer_list<WORD> codes) {
  for (WORD c : codes) {
    if (c == code) return true;
  }
  return false;
}

}  // namespace

CHtmlElement::CHtmlElement(CHtmlDocument* document, WORD code, BOOL end_tag)
    : m_code(code), m_document(document) {
  m_flags = static_cast<WORD>(HtmlTagStructure(code) | HEF_FLOW_NEUTRAL);
  if (end_tag) m_flags |= HEF_END_TAG;
  if (code == HTML_TEXTAREA) m_flags |= HEF_LITERAL;
  m_flags2 = HEF2_NEAREST;
}

CHtmlElement::CHtmlElement(const CHtmlElement& other)
    : CQVErrorReporter(),
      m_code(other.m_code),
      m_align(other.m_align),
      m_valign(other.m_valign),
      m_fontSize(other.m_fontSize),
      m_clearDistance(other.m_clearDistance),
      m_font(other.m_font),
      m_document(other.m_document),
      m_owner(other.m_owner),
      m_flags(static_cast<WORD>(other.m_flags & ~HEF_PLACED)),
      m_flags2(other.m_flags2),
      m_fontColor(other.m_fontColor),
      m_fontColor2(other.m_fontColor2) {
  if (other.m_name) m_name = new CQVSTRING(*other.m_name);
  if (other.m_attached) m_attached = other.m_attached->Clone();
}

CQVErrorReporter* CHtmlElement::Clone() const { return new CHtmlElement(*this); }

CHtmlElement::~CHtmlElement() {
  delete m_name;
  delete m_attached;
}

void CHtmlElement::SetName(const char* name) {
  if (!name || !*name) return;
  if (!m_name) m_name = new CQVSTRING;
  *m_name = name;
}

void CHtmlElement::SetAttached(CQVErrorReporter* object) {
  if (m_attached != object) delete m_attached;
  m_attached = object;
}

void CHtmlElement::SetSize(SIZE s) {
  m_width = static_cast<int16_t>(s.cx);
  m_height = static_cast<int16_t>(s.cy);
}

RECT CHtmlElement::GetElementRect() const {
  return RECT{GetLeft(), GetTop(), GetRight(), GetBottom()};
}

BOOL CHtmlElement::AcceptsParent(CHtmlElement* parent) {
  WORD need = 0;
  switch (m_code) {
    case HTML_AREA: need = HTML_MAP; break;
    case HTML_CAPTION: case HTML_TR: need = HTML_TABLE; break;
    case HTML_TD: case HTML_TH: need = HTML_TR; break;
    case HTML_FRAME: need = HTML_FRAMESET; break;
    default: return TRUE;
  }
  return parent && parent->GetCode() == need;
}

BOOL CHtmlElement::ClosesElement(CHtmlElement* open) {
  if (!open) return FALSE;
  const WORD oc = open->GetCode();
  const BOOL end = IsEndTag();
  const WORD nc = m_code;
  if (end && nc == oc) return TRUE;
  if (is_one_of(nc, {HTML_TABLE, HTML_TD, HTML_TH, HTML_TR}) &&
      !is_one_of(oc, {HTML_BODY, HTML_FORM, HTML_HTML, HTML_TABLE, HTML_TD, HTML_TH, HTML_TR,
                      HTML_CENTER, HTML_NOEMBED, HTML_NOFRAME, HTML_NOFRAMES, HTML_SCRIPT})) {
    return TRUE;
  }
  switch (oc) {
    case HTML_A:
      return !end && nc == HTML_A;
    case HTML_CAPTION:
      if (!end && is_one_of(nc, {HTML_COLW, HTML_HSPEC, HTML_TBODY, HTML_TD, HTML_TFOOT, HTML_TH,
                                 HTML_THEAD, HTML_TR, HTML_VSPEC}))
        return TRUE;
      return end && nc == HTML_TABLE;
    case HTML_DD: case HTML_DT: case HTML_LI:
      if (!end && is_one_of(nc, {HTML_DD, HTML_DT, HTML_LI})) return TRUE;
      return end && is_one_of(nc, {HTML_DIR, HTML_DL, HTML_MENU, HTML_OL, HTML_UL});
    case HTML_OPTION:
      if (!end && nc == HTML_OPTION) return TRUE;
      return end && nc == HTML_SELECT;
    case HTML_P:
      return is_one_of(nc, {HTML_BLOCKQUOTE, HTML_DD, HTML_DIR, HTML_DL, HTML_DT, HTML_FORM,
                            HTML_H1, HTML_H2, HTML_H3, HTML_H4, HTML_H5, HTML_H6, HTML_HR, HTML_LI,
                            HTML_MENU, HTML_OL, HTML_OPTION, HTML_P, HTML_PRE, HTML_TD, HTML_TH,
                            HTML_TR, HTML_UL, HTML_CENTER, HTML_NOFRAME, HTML_NOFRAMES});
    case HTML_TBODY: case HTML_TFOOT: case HTML_THEAD:
      if (end && nc == HTML_TABLE) return TRUE;
      return !end && is_one_of(nc, {HTML_TBODY, HTML_TFOOT, HTML_THEAD});
    case HTML_TD: case HTML_TH:
      if (end && nc == HTML_TABLE) return TRUE;
      if (is_one_of(nc, {HTML_TBODY, HTML_TFOOT, HTML_THEAD, HTML_TR})) return TRUE;
      return !end && is_one_of(nc, {HTML_TD, HTML_TH});
    case HTML_TR:
      if (end && nc == HTML_TABLE) return TRUE;
      if (is_one_of(nc, {HTML_TBODY, HTML_TFOOT, HTML_THEAD})) return TRUE;
      return !end && nc == HTML_TR;
    default:
      return FALSE;
  }
}

void CHtmlElement::OnElementClosed() {
  if (m_code == HTML_TITLE && !IsEndTag() && m_document) {
    CQVSTRING title;
    CollectText(title, TRUE, TRUE, this);
    m_document->OnTitle(title);
  }
}

BOOL CHtmlElement::IsReady() {
  if (m_code == HTML_A || m_code == HTML_FORM) return IsMarkedComplete();
  return TRUE;
}

SIZE CHtmlElement::Measure(HDC, int) { return SIZE{0, 0}; }
void CHtmlElement::OnPlaced(HDC) {}
void CHtmlElement::Draw(HDC, const RECT*, BOOL) {}
void CHtmlElement::OnDocumentFinished() {}
int CHtmlElement::HitTestChar(HDC, int) { return 0; }
int CHtmlElement::HasContent() { return 0; }
BOOL CHtmlElement::IsSelectable() { return m_code == HTML_TAB; }
void CHtmlElement::Hook14() {}
void CHtmlElement::Hook15() {}

WORD CHtmlElement::ParseOtherAttribute(const CQVSTRING& name, const CQVSTRING& value) {
  if (StrCompareNoCase(name, "name") == 0 || StrCompareNoCase(name, "id") == 0) {
    SetName(value);
    return 1;
  }
  ReportAttributeError();
  return 0;
}

void CHtmlElement::ReportAttributeError() {
  CQVError error(HTML_ERROR_ATTRIBUTE);
  if (m_document) m_document->GetErrorRef().Notify(error, 1);
}

// Text runs and forced line breaks.

CHtmlTextElement::CHtmlTextElement(CHtmlDocument* document, WORD code, BOOL end_tag)
    : CHtmlElement(document, code, end_tag) {}


void CHtmlTextElement::SetText(const char* text, WORD length) {
  if (!text || length == 0 || !GetDocument()) {
    m_text = nullptr;
    m_length = 0;
    return;
  }
  m_text = GetDocument()->StoreText(text, length);
  m_length = m_text ? length : 0;
}

// Param elements join the applet that encloses them.

CHtmlParamElement::CHtmlParamElement(CHtmlDocument* document, WORD code, BOOL end_tag)
    : CHtmlElement(document, code, end_tag) {}

void CHtmlParamElement::OnElementClosed() {
  CHtmlElement* parent = GetParent();
  if (parent && parent->GetCode() == HTML_APPLET && !IsEndTag()) {
    if (auto* applet = dynamic_cast<CHtmlAppletElement*>(parent)) applet->GetParams().push_back(this);
  }
}

CHtmlEmbedElement::CHtmlEmbedElement(CHtmlDocument* document, WORD code, BOOL end_tag)
    : CHtmlElement(document, code, end_tag) {}

CHtmlEmbedElement::~CHtmlEmbedElement() {
  delete[] m_pairs;
  if (GetDocument() && (GetDocument()->GetState() & HDS_OWN_URLS)) delete m_src;
}

SIZE CHtmlEmbedElement::Measure(HDC, int) { return SIZE{m_width, m_height}; }

CHtmlAppletElement::CHtmlAppletElement(CHtmlDocument* document, WORD code, BOOL end_tag)
    : CHtmlElement(document, code, end_tag) {}

CHtmlAppletElement::~CHtmlAppletElement() {
  if (GetDocument() && (GetDocument()->GetState() & HDS_OWN_URLS)) {
    delete m_codeBase;
    delete m_codeUrl;
  }
}

SIZE CHtmlAppletElement::Measure(HDC, int) { return SIZE{m_width, m_height}; }
