// The selectable document: the current selection range and the list of live ranges, traversal
// of the element tree in document order, and the comparison of two elements' order.
#include <htmlview/selection.h>

CSelectableDocument::CSelectableDocument(CQVURL* url, BOOL source_flag, CQVPNotifyError* sink)
    : CHtmlDocument(url, source_flag, sink) {}

CSelectableDocument::~CSelectableDocument() {
  // The range takes itself out of the item list and its highlight out of the highlight list.
  delete m_currentSelection;
  m_currentSelection = nullptr;
  m_items.RemoveAll();
}

CHtmlElement* CSelectableDocument::GetFirstChild(CHtmlElement* element) {
  return element ? element->GetFirstChildLink() : nullptr;
}

CHtmlElement* CSelectableDocument::GetNextElement(CHtmlElement* element) {
  if (!element) return nullptr;
  if (CHtmlElement* child = element->GetFirstChildLink()) return child;
  for (CHtmlElement* a = element; a; a = a->GetParentLink()) {
    if (CHtmlElement* s = GetNextSibling(a)) return s;
  }
  return nullptr;
}

CHtmlElement* CSelectableDocument::GetPrevElement(CHtmlElement* element) {
  if (!element) return nullptr;
  CHtmlElement* s = GetPreviousSibling(element);
  if (!s) return element->GetParentLink();
  // Down the previous sibling's last children to its deepest last descendant.
  for (CHtmlElement* c = s->GetFirstChildLink(); c; c = s->GetFirstChildLink()) {
    s = c;
    while (CHtmlElement* n = GetNextSibling(s)) s = n;
  }
  return s;
}

CHtmlElement* CSelectableDocument::GetPreviousSibling(CHtmlElement* element) {
  if (!element) return nullptr;
  CHtmlElement* parent = element->GetParentLink();
  // The element list holds the tree in pre-order, so the element before this one is its
  // previous sibling or lies inside it: climbing to this element's level finds the sibling
  // without walking every sibling from the first (pages with thousands of top-level runs).
  CHtmlElement* before = CHtmlDocument::GetPrevElement(element);
  if (before == parent && parent && parent->GetFirstChildLink() == element) return nullptr;
  for (CHtmlElement* q = before; q; q = q->GetParentLink()) {
    if (q->GetParentLink() == parent) {
      if (GetNextSibling(q) == element) return q;
      break;
    }
  }
  // Links that do not match the list: walk the siblings from the first.
  CHtmlElement* c = parent ? parent->GetFirstChildLink() : CHtmlDocument::GetFirstElement();
  for (; c; c = GetNextSibling(c)) {
    if (c == element) return nullptr;
    if (GetNextSibling(c) == element) return c;
  }
  return nullptr;
}

const std::unordered_map<CHtmlElement*, uint32_t>& CSelectableDocument::OrderIndex() {
  if (m_orderCount != GetElementCount()) {
    m_order.clear();
    m_order.reserve(GetElementCount());
    uint32_t n = 0;
    for (CHtmlElement* e = CHtmlDocument::GetFirstElement(); e; e = GetNextElement(e)) {
      if (!m_order.emplace(e, n++).second) break;  // a loop in the links: stop numbering
    }
    m_orderCount = GetElementCount();
  }
  return m_order;
}

int CSelectableDocument::CompareDocumentOrder(CHtmlElement* a, CHtmlElement* b) {
  if (a == b) return 0;
  if (!a || !b) return a ? 1 : -1;
  const auto& order = OrderIndex();
  auto ia = order.find(a), ib = order.find(b);
  if (ia != order.end() && ib != order.end()) return ia->second < ib->second ? 1 : -1;
  return CompareByWalk(a, b);
}

int CSelectableDocument::CompareByWalk(CHtmlElement* a, CHtmlElement* b) {
  if (a == b) return 0;
  if (!a || !b) return a ? 1 : -1;
  auto depth = [](CHtmlElement* e) {
    int d = 0;
    for (CHtmlElement* p = e->GetParentLink(); p; p = p->GetParentLink()) ++d;
    return d;
  };
  int da = depth(a), db = depth(b);
  CHtmlElement* x = a;
  CHtmlElement* y = b;
  while (da > db) { x = x->GetParentLink(); --da; }
  while (db > da) { y = y->GetParentLink(); --db; }
  if (x == y) return depth(a) > depth(b) ? -1 : 1;
  while (x->GetParentLink() != y->GetParentLink()) {
    x = x->GetParentLink();
    y = y->GetParentLink();
  }
  for (CHtmlElement* s = GetNextSibling(x); s; s = GetNextSibling(s)) {
    if (s == y) return 1;
  }
  return -1;
}

void CSelectableDocument::AddItem(CHtmlSelectionRange* range) {
  if (range) m_items.AddTail(range);
}

BOOL CSelectableDocument::RemoveItem(CHtmlSelectionRange* range) {
  POSITION p = m_items.Find(range);
  if (!p) return FALSE;
  m_items.RemoveAt(p);
  return TRUE;
}

CHtmlSelectionRange* CSelectableDocument::GetItem(int n) const {
  if (n < 1 || n > m_items.GetCount()) return nullptr;
  POSITION p = m_items.FindIndex(n - 1);
  return p ? static_cast<CHtmlSelectionRange*>(m_items.GetAt(p)) : nullptr;
}

BOOL CHtmlSelection::IsBefore(const CHtmlSelection& other, CSelectableDocument* document) const {
  if (m_element == other.m_element) return m_offset < other.m_offset;
  return document && document->CompareDocumentOrder(m_element, other.m_element) == 1;
}
