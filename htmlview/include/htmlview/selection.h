// Selections in a laid-out HTML document: the document class that keeps the current selection,
// positions (a leaf element and a character offset), document-order navigation, hit testing
// that keeps table cells apart, caret metrics, and the selection range with the highlight the
// painter asks which elements are selected and where.
#pragma once

#include <afxcoll.h>
#include <htmlview/document.h>
#include <htmlview/layout.h>
#include <win/gdi.h>
#include <win/types.h>

#include <cstdint>
#include <unordered_map>

class CHtmlSelectionRange;

// The document of a view that can select: it owns the current selection range and lists the
// live ranges. Its traversal follows the element tree's own links.
class QV_EXPORT CSelectableDocument : public CHtmlDocument {
 public:
  CSelectableDocument(CQVURL* url, BOOL source_flag, CQVPNotifyError* sink);
  ~CSelectableDocument() override;

  CHtmlElement* GetFirstChild(CHtmlElement* element) override;
  // Pre-order over the element tree (the names the selection code uses are the two below).
  CHtmlElement* GetNextElement(CHtmlElement* element) override;
  CHtmlElement* GetPrevElement(CHtmlElement* element) override;
  CHtmlElement* NextInDocumentOrder(CHtmlElement* element) { return GetNextElement(element); }
  CHtmlElement* PreviousInDocumentOrder(CHtmlElement* element) { return GetPrevElement(element); }

  CHtmlElement* GetPreviousSibling(CHtmlElement* element);
  // 1 when a comes before b (an element comes before everything inside it), -1 when after,
  // 0 for the same element.
  int CompareDocumentOrder(CHtmlElement* a, CHtmlElement* b);
  // The same answer from the tree links alone (depths, then siblings); used for elements the
  // order index does not hold.
  int CompareByWalk(CHtmlElement* a, CHtmlElement* b);

  CHtmlSelectionRange* GetCurrentSelection() const { return m_currentSelection; }
  void SetCurrentSelection(CHtmlSelectionRange* range) { m_currentSelection = range; }

  // The live selection ranges, counted from 1 (null beyond the count).
  void AddItem(CHtmlSelectionRange* range);
  BOOL RemoveItem(CHtmlSelectionRange* range);
  CHtmlSelectionRange* GetItem(int n) const;
  int GetItemCount() const { return m_items.GetCount(); }

 private:
  // The pre-order number of every element, rebuilt when elements were added; compares become
  // constant time on long pages.
  const std::unordered_map<CHtmlElement*, uint32_t>& OrderIndex();

  CHtmlSelectionRange* m_currentSelection = nullptr;
  CPtrList m_items{10};
  std::unordered_map<CHtmlElement*, uint32_t> m_order;
  size_t m_orderCount = static_cast<size_t>(-1);
};

// A position: a leaf element and a character offset (0 before its first character, its content
// length after its last). Empty: null and 0.
class QV_EXPORT CHtmlSelection : public CObject {
 public:
  CHtmlSelection() = default;
  CHtmlSelection(const CHtmlSelection& other) : CObject(), m_element(other.m_element), m_offset(other.m_offset) {}
  CHtmlSelection& operator=(const CHtmlSelection& other) {
    m_element = other.m_element;
    m_offset = other.m_offset;
    return *this;
  }

  CHtmlElement* GetElement() const { return m_element; }
  int32_t GetOffset() const { return m_offset; }
  void SetPosition(CHtmlElement* element, int32_t offset) {
    m_element = element;
    m_offset = offset;
  }
  BOOL IsSamePosition(const CHtmlSelection& other) const {
    return m_element == other.m_element && m_offset == other.m_offset;
  }
  BOOL IsBefore(const CHtmlSelection& other, CSelectableDocument* document) const;

 private:
  CHtmlElement* m_element = nullptr;
  int32_t m_offset = 0;
};

// Ranks of the table-aware hit tester.
enum : int16_t { HTR_IN_OWN_CELL = 5, HTR_CANDIDATE = 8, HTR_EXCLUDED = 32767 };

// Measures elements for the nearest-element search so that a point inside a table cell only
// finds elements of that cell.
class QV_EXPORT CTableHitTester : public CHtmlDistance {
 public:
  explicit CTableHitTester(CSelectableDocument* document) : m_document(document) {}

  // The slots of the distance measure: Test, (the base comparison), IsBetter, IsExact, CopyFrom.
  void Measure(int32_t y, int32_t x, CHtmlElement* element) override { Test(y, x, element); }
  BOOL IsNearerThan(const CHtmlDistance* best) const override;
  BOOL Equals(int value) const override { return IsExact(value); }
  void Assign(const CHtmlDistance& other) override;
  virtual int Compare(const CTableHitTester& other) const;  // <0 when this ranks better

  void Test(int32_t y, int32_t x, CHtmlElement* element);
  BOOL IsBetter(const CTableHitTester& best) const { return Compare(best) < 0; }
  BOOL IsExact(int value) const;
  void CopyFrom(const CTableHitTester& other);

  int16_t GetRank() const { return m_rank; }
  CSelectableDocument* GetDocument() const { return m_document; }

 private:
  CSelectableDocument* m_document;
  int16_t m_rank = HTR_CANDIDATE;
};

// Table helpers of the hit tester.
QV_EXPORT BOOL IsInTableStructure(CHtmlElement* element);
// The element itself when it is a caption, table, td, th or tr, else its nearest such ancestor.
QV_EXPORT CHtmlElement* GetTableStructure(CHtmlElement* element);
QV_EXPORT RECT GetCellRect(CHtmlElement* element, CSelectableDocument* document);
QV_EXPORT BOOL IsPointInAnyCell(int32_t y, int32_t x, CHtmlElement* table, CSelectableDocument* document);
QV_EXPORT CHtmlElement* GetFirstCell(CHtmlElement* from, CSelectableDocument* document);
QV_EXPORT CHtmlElement* GetNextCell(CHtmlElement* cell, CHtmlElement* table, CSelectableDocument* document);

// Hit testing and metrics; document coordinates, y before x.
QV_EXPORT CHtmlElement* HitTest(int32_t y, int32_t x, CSelectableDocument* document);
QV_EXPORT BOOL HitTestText(HDC dc, int32_t y, int32_t x, CHtmlElement** element, int32_t* offset,
                           CSelectableDocument* document);
QV_EXPORT BOOL SetPositionFromPoint(HDC dc, int32_t y, int32_t x, CHtmlSelection& position,
                                    CSelectableDocument* document);
QV_EXPORT void GetPositionMetrics(HDC dc, POINT* point, SIZE* size, CHtmlElement* element, int32_t offset,
                                  CSelectableDocument* document);
// Appends a new RECT (the caller frees it) bounding the range to list. FALSE, with nothing
// appended, when no rectangle could be made (an empty position, no memory): the caller then
// repaints everything.
QV_EXPORT BOOL GetRangeRect(const CHtmlSelection& start, const CHtmlSelection& end, CPtrList* list,
                            CSelectableDocument* document);

// ExtendSelection's answers: 0 nothing changed (a point found no position), 1 changed with every
// changed rectangle in the list, 2 changed but a rectangle could not be made (repaint all).
enum : BOOL { HSEL_UNCHANGED = 0, HSEL_CHANGED = 1, HSEL_REPAINT_ALL = 2 };

QV_EXPORT BOOL ExtendSelection(HDC dc, POINT first, POINT second, CPtrList* rects, CSelectableDocument* document);
QV_EXPORT BOOL ClearSelection(CSelectableDocument* document);
QV_EXPORT BOOL GetSelectionEndPoints(HDC dc, POINT* start, POINT* end, CSelectableDocument* document);

class CHtmlSelectionHighlight;

// One selection: a start and an end position (one level), its highlight at the front of the
// document's highlight list, and the document.
class QV_EXPORT CHtmlSelectionRange : public CObject {
 public:
  CHtmlSelectionRange(const CHtmlSelection& start, const CHtmlSelection& end, CSelectableDocument* document);
  CHtmlSelectionRange(const CHtmlSelectionRange&) = delete;
  CHtmlSelectionRange& operator=(const CHtmlSelectionRange&) = delete;
  ~CHtmlSelectionRange() override;

  int16_t GetLevelCount() const { return m_levels; }
  CHtmlSelection* GetStart() const { return static_cast<CHtmlSelection*>(m_starts.GetAt(0)); }
  CHtmlSelection* GetEnd() const { return static_cast<CHtmlSelection*>(m_ends.GetAt(0)); }
  CHtmlSelectionHighlight* GetHighlight() const { return m_highlight; }
  CSelectableDocument* GetDocument() const { return m_document; }

 private:
  int16_t m_levels = 1;
  CPtrArray m_starts;
  CPtrArray m_ends;
  CHtmlSelectionHighlight* m_highlight = nullptr;
  CSelectableDocument* m_document;
};

// What the painter asks about the document's first range.
class QV_EXPORT CHtmlSelectionHighlight : public CHtmlHighlight {
 public:
  explicit CHtmlSelectionHighlight(CSelectableDocument* document);
  BOOL Contains(CHtmlElement* element) override;
  CHtmlElement* NextSelected(CHtmlElement* element) override;
  CHtmlElement* GetStartElement() override;
  CHtmlElement* GetEndElement() override;
  RECT GetSelectedRect(CHtmlElement* element, HDC dc) override;
  BOOL SameContainer(CHtmlElement* a, CHtmlElement* b) override;
  int32_t GetStartOffset() override;
  int32_t GetEndOffset() override;
  ~CHtmlSelectionHighlight() override;

  CSelectableDocument* GetDocument() const { return m_document; }

 private:
  CHtmlSelectionRange* Range() const;
  CSelectableDocument* m_document;
};
