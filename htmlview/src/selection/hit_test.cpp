// From a point of the laid-out document to a selection position: the table-aware hit tester
// the nearest-element search ranks leaves with, the character under a point inside a text run,
// the caret point and height of a position, and the rectangle a range covers.
#include <htmlview/selection.h>

#include <algorithm>
#include <new>

namespace {

// Maps a point to an element and an offset in it, and maps a position back to a caret point and
// height. HitTest lets the document search for the nearest element, with CTableHitTester ranking
// candidates so that content of another cell does not win over the cell under the point.
// HitTestText then refines the found element to an offset, and SetPositionFromPoint stores that in
// a selection. Points are passed as y before x throughout, and code that measures text selects the
// run's font into the DC and restores the previous one afterwards.
bool is_table_structure(const CHtmlElement* e) {
  if (e->IsEndTag()) return false;
  const WORD c = e->GetCode();
  return c == HTML_CAPTION || c == HTML_TABLE || c == HTML_TD || c == HTML_TH || c == HTML_TR;
}

// A caption counts as a cell here, whereas rows and the table itself do not.
bool is_cell(const CHtmlElement* e) {
  if (e->IsEndTag()) return false;
  const WORD c = e->GetCode();
  return c == HTML_TD || c == HTML_TH || c == HTML_CAPTION;
}

// All four edges count as inside, so a point on an edge shared by two cells lies in both.
bool contains(const RECT& r, int32_t y, int32_t x) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

CHtmlFont* font_of(CHtmlElement* e, CSelectableDocument* doc) {
  if (e->GetFont()) return e->GetFont();
  return doc ? doc->GetBaseFont(0) : nullptr;
}

int extent(HDC dc, const char* text, int n) {
  SIZE s{0, 0};
  if (n > 0) GetTextExtentPoint(dc, text, n, &s);
  return static_cast<int>(s.cx);
}

// The first cell inside e's subtree (not e itself), going down first children and along next
// siblings.
CHtmlElement* first_cell_inside(CHtmlElement* e, CSelectableDocument* doc, int depth = 0) {
  // Bounds the recursion; cells nested deeper than this are not found.
  if (depth > 64) return nullptr;
  for (CHtmlElement* c = doc->GetFirstChild(e); c; c = doc->GetNextSibling(c)) {
    if (is_cell(c)) return c;
    if (c->GetCode() == HTML_TABLE) continue;  // a nested table's cells lie inside a cell
    if (CHtmlElement* f = first_cell_inside(c, doc, depth + 1)) return f;
  }
  return nullptr;
}

}  // namespace

// Table helpers.

BOOL IsInTableStructure(CHtmlElement* element) {
  if (!element) return FALSE;
  // The search starts at the parent, so a table that lies in no other table gives FALSE for
  // itself, while GetTableStructure would return it.
  for (CHtmlElement* a = element->GetParentLink(); a; a = a->GetParentLink())
    if (is_table_structure(a)) return TRUE;
  return FALSE;
}

CHtmlElement* GetTableStructure(CHtmlElement* element) {
  for (CHtmlElement* a = element; a; a = a->GetParentLink())
    if (is_table_structure(a)) return a;
  return nullptr;
}

RECT GetCellRect(CHtmlElement* element, CSelectableDocument* document) {
  if (!element) return RECT{0, 0, 0, 0};
  if (element->GetCode() != HTML_CAPTION || !document) return element->GetElementRect();
  // A caption's own box is not laid out: its visible content's bounding box stands for it.
  RECT r{32767, 32767, 0, 0};
  CHtmlElement* stop = nullptr;
  // Finds the first element after the caption's subtree: its next sibling, or that of the nearest
  // ancestor that has one. If there is none, the walk below runs to the end of the document.
  for (CHtmlElement* a = element; a && !stop; a = a->GetParentLink()) stop = document->GetNextSibling(a);
  for (CHtmlElement* e = document->GetNextElement(element); e && e != stop; e = document->GetNextElement(e)) {
    // Without selectable content the rectangle keeps left 32767 and right 0, so it contains no
    // point.
    if (!e->IsSelectable()) continue;
    r.left = std::min<LONG>(r.left, e->GetLeft());
    r.top = std::min<LONG>(r.top, e->GetTop());
    r.right = std::max<LONG>(r.right, e->GetRight());
    r.bottom = std::max<LONG>(r.bottom, e->GetBottom());
  }
  return r;
}

CHtmlElement* GetFirstCell(CHtmlElement* from, CSelectableDocument* document) {
  if (!from || !document) return nullptr;
  if (is_cell(from)) return from;
  return first_cell_inside(from, document);
}

CHtmlElement* GetNextCell(CHtmlElement* cell, CHtmlElement* table, CSelectableDocument* document) {
  if (!cell || !document) return nullptr;
  // The next cell among the siblings of the cell, then of its row, up to the table.
  for (CHtmlElement* a = cell; a && a != table; a = a->GetParentLink()) {
    for (CHtmlElement* s = document->GetNextSibling(a); s; s = document->GetNextSibling(s)) {
      // The table's end tag can stand among the siblings, and nothing after it belongs to this
      // table.
      if (s->IsEndTag() && s->GetCode() == HTML_TABLE) return nullptr;
      if (is_cell(s)) return s;
      if (s->GetCode() == HTML_TABLE) continue;
      if (CHtmlElement* f = first_cell_inside(s, document)) return f;
    }
  }
  return nullptr;
}

BOOL IsPointInAnyCell(int32_t y, int32_t x, CHtmlElement* table, CSelectableDocument* document) {
  if (!table || !document) return FALSE;
  for (CHtmlElement* c = GetFirstCell(table, document); c; c = GetNextCell(c, table, document)) {
    if (contains(GetCellRect(c, document), y, x)) return TRUE;
  }
  return FALSE;
}

// The hit tester.

void CTableHitTester::Test(int32_t y, int32_t x, CHtmlElement* element) {
  m_rank = HTR_CANDIDATE;
  if (IsInTableStructure(element)) {
    CHtmlElement* structure = GetTableStructure(element);
    // An element whose own cell holds the point gets the in-cell rank. If the point lies in
    // another cell of the same table, the element is excluded and never measured. If it lies in no
    // cell, the element stays an ordinary candidate.
    if (contains(GetCellRect(structure, m_document), y, x)) {
      m_rank = HTR_IN_OWN_CELL;
    } else {
      CHtmlElement* table = element->GetParentLink();
      while (table && (table->GetCode() != HTML_TABLE || table->IsEndTag())) table = table->GetParentLink();
      if (IsPointInAnyCell(y, x, table, m_document)) {
        m_dx = m_dy = 32767;
        m_rank = HTR_EXCLUDED;
        return;
      }
    }
  }
  CHtmlDistance::Measure(y, x, element);
}

int CTableHitTester::Compare(const CTableHitTester& other) const {
  // Rank decides before distance, so an element with a lower rank value wins even when it is
  // farther away.
  if (m_rank != other.m_rank) return m_rank < other.m_rank ? -1 : 1;
  if (IsNearer(other)) return -1;
  if (other.IsNearer(*this)) return 1;
  return 0;
}

BOOL CTableHitTester::IsNearerThan(const CHtmlDistance* best) const {
  // With no best yet, the first element measured is taken.
  if (!best) return TRUE;
  if (auto* b = dynamic_cast<const CTableHitTester*>(best)) return IsBetter(*b);
  return IsNearer(*best);
}

BOOL CTableHitTester::IsExact(int value) const {
  const bool both = m_dx == value && m_dy == value;
  switch (m_rank) {
    case HTR_IN_OWN_CELL: return both && value == 1;
    case 6: case 7: case HTR_CANDIDATE: return both;
    case HTR_EXCLUDED: return both && value == 32767;
    default: return FALSE;
  }
}

void CTableHitTester::CopyFrom(const CTableHitTester& other) {
  // The document pointer is not copied; each tester keeps its own for Test.
  m_dx = other.m_dx;
  m_dy = other.m_dy;
  m_rank = other.m_rank;
}

void CTableHitTester::Assign(const CHtmlDistance& other) {
  if (auto* o = dynamic_cast<const CTableHitTester*>(&other)) {
    CopyFrom(*o);
  } else {
    CHtmlDistance::Assign(other);
  }
}

// Hit testing.

CHtmlElement* HitTest(int32_t y, int32_t x, CSelectableDocument* document) {
  if (!document) return nullptr;
  CTableHitTester best(document), current(document);
  return document->FindNearestElement(y, x, &current, &best);
}

BOOL HitTestText(HDC dc, int32_t y, int32_t x, CHtmlElement** element, int32_t* offset,
                 CSelectableDocument* document) {
  CHtmlElement* e = HitTest(y, x, document);
  // Both results are cleared before the first failure return, so a caller that gets FALSE sees
  // null and 0.
  if (element) *element = nullptr;
  if (offset) *offset = 0;
  if (!e || !e->IsSelectable()) return FALSE;
  int32_t at = 0;
  const int32_t n = e->HasContent();
  if (e->GetCode() == HTML_TEXT) {
    auto* run = static_cast<CHtmlTextElement*>(e);
    CHtmlFont* font = font_of(e, document);
    // For text only x matters, so a point above or below the run still picks the character in its
    // column.
    if (x > e->GetRight()) {
      at = n;
    } else if (x < e->GetLeft() || n <= 0 || !font || !dc) {
      at = 0;
    } else {
      HFONT previous = nullptr;
      // Widths are measured with whatever font the DC holds, so the run's font must be selected
      // before any extent call.
      font->Select(dc, &previous);
      const int d = x - e->GetLeft();
      const char* text = run->GetText();
      // Prefix widths grow with i: the first i whose width reaches d is found by halving.
      int lo = 1, hi = n, first = n + 1;
      while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        if (extent(dc, text, mid) >= d) {
          first = mid;
          hi = mid - 1;
        } else {
          lo = mid + 1;
        }
      }
      if (first > n) {
        at = n;
      } else {
        // With w = 18 and before = 10, d = 14 is 4 from both and takes first, while d = 13 is 5
        // from w and 3 from before and takes first - 1.
        const int w = extent(dc, text, first);
        const int before = extent(dc, text, first - 1);
        at = w - d <= d - before ? first : first - 1;  // the nearer boundary, a tie to the right
      }
      font->Restore(dc, previous);
    }
  } else if (y < e->GetTop()) {
    at = 0;
  } else if (x > e->GetRight()) {
    at = n;
  } else if (x < e->GetLeft() || n <= 0) {
    at = 0;
  } else {
    // A non-text element has only a start and an end offset. With edges 10 and 30, x = 19 gives 0
    // and x = 20 gives n.
    at = x >= (e->GetLeft() + e->GetRight()) / 2 ? n : 0;
  }
  if (element) *element = e;
  if (offset) *offset = at;
  return TRUE;
}

BOOL SetPositionFromPoint(HDC dc, int32_t y, int32_t x, CHtmlSelection& position, CSelectableDocument* document) {
  CHtmlElement* e = nullptr;
  int32_t offset = 0;
  if (!HitTestText(dc, y, x, &e, &offset, document)) return FALSE;
  position.SetPosition(e, offset);
  return TRUE;
}

void GetPositionMetrics(HDC dc, POINT* point, SIZE* size, CHtmlElement* element, int32_t offset,
                        CSelectableDocument* document) {
  POINT p{0, 0};
  SIZE s{0, 0};
  if (element) {
    p.y = element->GetTop();
    CHtmlFont* font = element->GetCode() == HTML_TEXT ? font_of(element, document) : nullptr;
    if (font && dc) {
      auto* run = static_cast<CHtmlTextElement*>(element);
      HFONT previous = nullptr;
      font->Select(dc, &previous);
      // An offset outside the run is clamped, so the measurement never reads beyond its text.
      const int n = std::clamp<int32_t>(offset, 0, run->GetLength());
      p.x = element->GetLeft() + extent(dc, run->GetText(), n);
      TEXTMETRIC tm{};
      GetTextMetrics(dc, &tm);
      s.cy = tm.tmAscent;
      font->Restore(dc, previous);
    } else {
      // Any offset other than 0 puts the caret at the right edge.
      p.x = offset == 0 ? element->GetLeft() : element->GetRight();
      s.cy = std::abs(element->GetSize().cy);
      const WORD c = element->GetCode();
      // A rule or tab is as tall as a line of the default font, not its own drawn height.
      if ((c == HTML_HR || c == HTML_TAB) && document && document->GetBaseFont(0))
        s.cy = document->GetBaseFont(0)->GetHeight();
    }
  }
  if (point) *point = p;
  if (size) *size = s;
}

BOOL GetRangeRect(const CHtmlSelection& start, const CHtmlSelection& end, CPtrList* list,
                  CSelectableDocument* document) {
  CHtmlElement* first = start.GetElement();
  CHtmlElement* last = end.GetElement();
  if (!first || !last || !list || !document) return FALSE;
  // The box starts from the two end elements, so they count even if they are not selectable.
  int32_t left = first->GetLeft(), top = first->GetTop();
  int32_t right = last->GetRight(), bottom = last->GetBottom();
  // The end must not come before the start in document order, or the walk misses last and takes in
  // the rest of the document.
  for (CHtmlElement* e = first; e; e = document->NextInDocumentOrder(e)) {
    if (e->IsSelectable()) {
      left = std::min(left, e->GetLeft());
      top = std::min(top, e->GetTop());
      right = std::max(right, e->GetRight());
      bottom = std::max(bottom, e->GetBottom());
    }
    if (e == last) break;
  }
  // CPtrList does not free what it points to, so whoever empties the list must delete each RECT.
  RECT* r = new (std::nothrow) RECT{left, top, right + 2, bottom};
  if (!r) return FALSE;
  list->AddTail(r);
  return TRUE;
}
