// The selection range the document keeps while the user drags over the view: creating and
// extending it with only the changed rectangles collected for repainting, clearing it, its end
// points, and the highlight through which the painter asks what is selected.
#include <htmlview/selection.h>

#include <algorithm>
#include <vector>

CHtmlSelectionRange::CHtmlSelectionRange(const CHtmlSelection& start, const CHtmlSelection& end,
                                         CSelectableDocument* document)
    : m_document(document) {
  m_starts.Add(new CHtmlSelection(start));
  m_ends.Add(new CHtmlSelection(end));
  m_highlight = new CHtmlSelectionHighlight(document);
  if (document) {
    // The new highlight goes to the front of the document's highlight list.
    std::vector<CHtmlHighlight*> others;
    while (document->GetSelectionCount() > 0) {
      CHtmlHighlight* h = document->GetSelection(1);
      document->RemoveSelection(h);
      others.push_back(h);
    }
    document->AddSelection(m_highlight);
    for (CHtmlHighlight* h : others) document->AddSelection(h);
    document->AddItem(this);
  }
}

CHtmlSelectionRange::~CHtmlSelectionRange() {
  for (int i = 0; i < m_starts.GetSize(); ++i) delete static_cast<CHtmlSelection*>(m_starts.GetAt(i));
  for (int i = 0; i < m_ends.GetSize(); ++i) delete static_cast<CHtmlSelection*>(m_ends.GetAt(i));
  m_starts.RemoveAll();
  m_ends.RemoveAll();
  if (m_document) {
    m_document->RemoveItem(this);
    m_document->RemoveSelection(m_highlight);
    if (m_document->GetCurrentSelection() == this) m_document->SetCurrentSelection(nullptr);
  }
  delete m_highlight;
}

BOOL ExtendSelection(HDC dc, POINT first, POINT second, CPtrList* rects, CSelectableDocument* document) {
  if (!document) return HSEL_UNCHANGED;
  CHtmlSelection a, b;
  if (!SetPositionFromPoint(dc, first.y, first.x, a, document) ||
      !SetPositionFromPoint(dc, second.y, second.x, b, document))
    return HSEL_UNCHANGED;
  if (!a.IsBefore(b, document)) std::swap(a, b);
  BOOL answer = HSEL_CHANGED;
  auto add = [&](const CHtmlSelection& from, const CHtmlSelection& to) {
    if (rects && !GetRangeRect(from, to, rects, document)) answer = HSEL_REPAINT_ALL;
  };
  CHtmlSelectionRange* range = document->GetCurrentSelection();
  if (!range) {
    add(a, b);
    document->SetCurrentSelection(new CHtmlSelectionRange(a, b, document));
    return answer;
  }
  CHtmlSelection* start = range->GetStart();
  CHtmlSelection* end = range->GetEnd();
  if (!a.IsSamePosition(*start)) {
    if (a.IsBefore(*start, document)) add(a, *start);
    else add(*start, a);
    *start = a;
  }
  if (!b.IsSamePosition(*end)) {
    if (end->IsBefore(b, document)) add(*end, b);
    else add(b, *end);
    *end = b;
  }
  return answer;
}

BOOL ClearSelection(CSelectableDocument* document) {
  if (!document || !document->GetCurrentSelection()) return FALSE;
  CHtmlSelectionRange* range = document->GetCurrentSelection();
  document->SetCurrentSelection(nullptr);
  delete range;
  return TRUE;
}

BOOL GetSelectionEndPoints(HDC dc, POINT* start, POINT* end, CSelectableDocument* document) {
  CHtmlSelectionRange* range = document ? document->GetCurrentSelection() : nullptr;
  if (!range) return FALSE;
  SIZE size;
  GetPositionMetrics(dc, start, &size, range->GetStart()->GetElement(), range->GetStart()->GetOffset(), document);
  GetPositionMetrics(dc, end, &size, range->GetEnd()->GetElement(), range->GetEnd()->GetOffset(), document);
  return TRUE;
}

// The highlight.

CHtmlSelectionHighlight::CHtmlSelectionHighlight(CSelectableDocument* document) : m_document(document) {
  const WORD state = document ? document->GetState() : 0;
  m_foreground = (state & HDS_TEXT_COLOR) ? document->GetColor(HDC_TEXT) : m_defaultForeground;
  m_background = (state & HDS_BG_COLOR) ? document->GetColor(HDC_BACKGROUND) : m_defaultBackground;
  m_background2 = (state & HDS_BG_COLOR) ? document->GetColor(HDC_BACKGROUND) : m_defaultBackground2;
}

CHtmlSelectionHighlight::~CHtmlSelectionHighlight() = default;

CHtmlSelectionRange* CHtmlSelectionHighlight::Range() const {
  return m_document ? m_document->GetItem(1) : nullptr;
}

BOOL CHtmlSelectionHighlight::Contains(CHtmlElement* element) {
  CHtmlSelectionRange* r = Range();
  if (!r || !element || !element->IsSelectable()) return FALSE;
  const CHtmlSelection& s = *r->GetStart();
  const CHtmlSelection& e = *r->GetEnd();
  if (element == s.GetElement() || element == e.GetElement()) return TRUE;
  CHtmlSelection p;
  p.SetPosition(element, 0);
  if (s.IsBefore(e, m_document) || s.IsSamePosition(e)) return s.IsBefore(p, m_document) && p.IsBefore(e, m_document);
  return e.IsBefore(p, m_document) && p.IsBefore(s, m_document);
}

CHtmlElement* CHtmlSelectionHighlight::NextSelected(CHtmlElement* element) {
  CHtmlSelectionRange* r = Range();
  if (!r || !element || element == r->GetEnd()->GetElement()) return nullptr;
  for (CHtmlElement* e = m_document->NextInDocumentOrder(element); e; e = m_document->NextInDocumentOrder(e))
    if (e->IsSelectable()) return e;
  return nullptr;
}

CHtmlElement* CHtmlSelectionHighlight::GetStartElement() {
  CHtmlSelectionRange* r = Range();
  return r ? r->GetStart()->GetElement() : nullptr;
}

CHtmlElement* CHtmlSelectionHighlight::GetEndElement() {
  CHtmlSelectionRange* r = Range();
  return r ? r->GetEnd()->GetElement() : nullptr;
}

int32_t CHtmlSelectionHighlight::GetStartOffset() {
  CHtmlSelectionRange* r = Range();
  return r ? r->GetStart()->GetOffset() : -1;
}

int32_t CHtmlSelectionHighlight::GetEndOffset() {
  CHtmlSelectionRange* r = Range();
  return r ? r->GetEnd()->GetOffset() : -1;
}

RECT CHtmlSelectionHighlight::GetSelectedRect(CHtmlElement* element, HDC) {
  if (!element) return RECT{0, 0, 0, 0};
  RECT rect = element->GetElementRect();
  CHtmlSelectionRange* r = Range();
  if (!r) return rect;
  const CHtmlSelection* s = r->GetStart();
  const CHtmlSelection* e = r->GetEnd();
  if (e->IsBefore(*s, m_document)) std::swap(s, e);
  if (element != s->GetElement() && element != e->GetElement()) return rect;
  // Measured on the screen: the painting device may be a printer.
  HDC screen = GetDC(nullptr);
  POINT p{0, 0};
  SIZE size{0, 0};
  if (element == s->GetElement()) {
    GetPositionMetrics(screen, &p, &size, element, s->GetOffset(), m_document);
    rect.left = p.x;
  }
  if (element == e->GetElement()) {
    GetPositionMetrics(screen, &p, &size, element, e->GetOffset(), m_document);
    rect.right = p.x;
  }
  ReleaseDC(nullptr, screen);
  return rect;
}

BOOL CHtmlSelectionHighlight::SameContainer(CHtmlElement* a, CHtmlElement* b) {
  if (!Range() || !a || !b || a == b) return FALSE;
  CHtmlElement* ca = GetTableStructure(a);
  CHtmlElement* cb = GetTableStructure(b);
  if (!ca || !cb) return TRUE;
  return ca == cb;
}
