// Selections on laid-out pages with the layer's real fonts: hit testing down to the character,
// table cells kept apart, document order, caret metrics, ranges and their repaint rectangles,
// the highlight's answers, and real selections painted (PNGs) and read back as text.
#include "selection_fixture.h"

#include <htmlview/text.h>

#include <memory>
#include <vector>

using selfix::SelPage;

namespace {

struct Rects {
  CPtrList list;
  ~Rects() { Clear(); }
  void Clear() {
    while (!list.IsEmpty()) delete static_cast<RECT*>(list.RemoveHead());
  }
  int Count() const { return list.GetCount(); }
  RECT At(int i) const { return *static_cast<RECT*>(list.GetAt(list.FindIndex(i))); }
};

POINT Pt(int x, int y) { return POINT{x, y}; }

}  // namespace

TEST(HtmlSelectionHitTest, CharacterBoundariesOfATextRunAndAnImage) {
  SelPage<> p("<p>abcdefgh <img width=40 height=20> tail</p>");
  CHtmlTextElement* run = p.Text("abcdefgh");
  ASSERT_NE(run, nullptr);
  const int y = SelPage<>::MidY(run);
  // Halfway between two boundaries goes to the right one; one pixel left of halfway to the left.
  int checked = 0;
  for (int i = 1; i <= run->GetLength(); ++i) {
    const int a = p.Prefix(run, i - 1), b = p.Prefix(run, i);
    if ((a + b) % 2 != 0 || b - a < 2) continue;
    CHtmlElement* e = nullptr;
    int32_t offset = -1;
    ASSERT_TRUE(HitTestText(p.dc, y, run->GetLeft() + (a + b) / 2, &e, &offset, &p.doc));
    EXPECT_EQ(e, run);
    EXPECT_EQ(offset, i) << "halfway into character " << i;
    ASSERT_TRUE(HitTestText(p.dc, y, run->GetLeft() + (a + b) / 2 - 1, &e, &offset, &p.doc));
    EXPECT_EQ(offset, i - 1);
    ++checked;
  }
  EXPECT_GT(checked, 0);
  CHtmlElement* e = nullptr;
  int32_t offset = -1;
  ASSERT_TRUE(HitTestText(p.dc, y, run->GetLeft() - 3, &e, &offset, &p.doc));
  EXPECT_EQ(e, run);
  EXPECT_EQ(offset, 0);
  CHtmlTextElement* tail = p.Text("tail");
  ASSERT_TRUE(HitTestText(p.dc, SelPage<>::MidY(tail), tail->GetRight() + 40, &e, &offset, &p.doc));
  EXPECT_EQ(e, tail);
  EXPECT_EQ(offset, 4);

  CHtmlElement* img = p.Tag(HTML_IMG);
  ASSERT_NE(img, nullptr);
  ASSERT_GT(img->GetSize().cx, 10);
  ASSERT_TRUE(HitTestText(p.dc, SelPage<>::MidY(img), img->GetRight() - 3, &e, &offset, &p.doc));
  EXPECT_EQ(e, img);
  EXPECT_EQ(offset, 1);
  ASSERT_TRUE(HitTestText(p.dc, SelPage<>::MidY(img), img->GetLeft() + 3, &e, &offset, &p.doc));
  EXPECT_EQ(e, img);
  EXPECT_EQ(offset, 0);

  // SetPositionFromPoint keeps what HitTestText found.
  CHtmlSelection pos;
  ASSERT_TRUE(SetPositionFromPoint(p.dc, y, run->GetLeft() - 3, pos, &p.doc));
  EXPECT_EQ(pos.GetElement(), run);
  EXPECT_EQ(pos.GetOffset(), 0);
}

TEST(HtmlSelectionHitTest, AnEmptyPageFindsNothing) {
  SelPage<> p("");
  CHtmlElement* e = reinterpret_cast<CHtmlElement*>(1);
  int32_t offset = 5;
  EXPECT_FALSE(HitTestText(p.dc, 10, 10, &e, &offset, &p.doc));
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(offset, 0);
  CHtmlSelection pos;
  EXPECT_FALSE(SetPositionFromPoint(p.dc, 10, 10, pos, &p.doc));
  EXPECT_EQ(pos.GetElement(), nullptr);
}

TEST(HtmlSelectionHitTest, TableCellsKeepTheirElementsApart) {
  // The second cell is three lines tall, so the first cell reaches far below its one word.
  SelPage<> p("<table border=1 cellspacing=12 cellpadding=2><tr><td>aa</td>"
              "<td>b1<br>b2<br>b3</td></tr></table><p>after</p>");
  CHtmlElement* aa = p.Text("aa");
  CHtmlElement* b3 = p.Text("b3");
  CHtmlElement* td1 = p.Tag(HTML_TD, 0);
  CHtmlElement* td2 = p.Tag(HTML_TD, 1);
  ASSERT_TRUE(aa && b3 && td1 && td2);
  // A cell's box takes in its share of the spacing around it, so neighbouring boxes overlap
  // over the gap between the cells' visible frames.
  RECT c1 = GetCellRect(td1, &p.doc), c2 = GetCellRect(td2, &p.doc);
  ASSERT_LT(c2.left, c1.right);
  ASSERT_GT(c2.left, aa->GetLeft());
  // A point inside the first cell, outside the second's box, level with "b3" and so nearer to it
  // by the search's measure (rows first).
  const int y = SelPage<>::MidY(b3);
  const int x = c2.left - 1;
  ASSERT_LT(y, c1.bottom);
  ASSERT_GT(y, aa->GetBottom());
  EXPECT_EQ(HitTest(y, x, &p.doc), aa);
  CHtmlDistance cand, best;
  EXPECT_EQ(p.doc.FindNearestElement(y, x, &cand, &best), b3) << "the plain search takes the neighbour";
  // In the gap between the cells' frames both cells' elements compete by distance.
  const int gap_x = (aa->GetRight() + b3->GetLeft()) / 2;
  EXPECT_EQ(HitTest(y, gap_x, &p.doc), b3);
  EXPECT_EQ(HitTest(SelPage<>::MidY(aa), aa->GetRight() + 2, &p.doc), aa);
  EXPECT_EQ(HitTest(SelPage<>::MidY(aa), b3->GetLeft() - 2, &p.doc), p.Text("b2"));
  EXPECT_TRUE(IsPointInAnyCell(y, x, p.Tag(HTML_TABLE), &p.doc));
  EXPECT_FALSE(IsPointInAnyCell(c1.bottom + 40, x, p.Tag(HTML_TABLE), &p.doc));
  // Below the table, nothing is excluded: the nearest element wins.
  EXPECT_EQ(HitTest(p.Text("after")->GetTop() + 2, b3->GetLeft(), &p.doc), p.Text("after"));
  EXPECT_TRUE(IsInTableStructure(aa));
  EXPECT_FALSE(IsInTableStructure(p.Text("after")));
  EXPECT_EQ(GetFirstCell(p.Tag(HTML_TABLE), &p.doc), td1);
  EXPECT_EQ(GetNextCell(td1, p.Tag(HTML_TABLE), &p.doc), td2);
  EXPECT_EQ(GetNextCell(td2, p.Tag(HTML_TABLE), &p.doc), nullptr);
}

TEST(HtmlSelectionHitTest, TesterRanksAndExactness) {
  SelPage<> p("<p>x</p>");
  CTableHitTester t(&p.doc);
  EXPECT_EQ(t.GetRank(), HTR_CANDIDATE);
  EXPECT_EQ(t.m_dx, 32767);
  EXPECT_EQ(t.m_dy, 32767);
  EXPECT_TRUE(t.IsExact(32767));
  // A point far below a page taller than 16 bits: the distance saturates, it does not wrap.
  CHtmlElement* x = p.Text("x");
  t.Test(x->GetTop() + 100000, x->GetLeft(), x);
  EXPECT_EQ(t.m_dy, 32767);
  EXPECT_EQ(t.m_dx, 1);
  t.Test(SelPage<>::MidY(x), x->GetLeft(), x);
  EXPECT_TRUE(t.IsExact(1));
  CTableHitTester u(&p.doc);
  EXPECT_TRUE(t.IsBetter(u));
  EXPECT_FALSE(u.IsBetter(t));
  EXPECT_FALSE(t.IsBetter(t));  // a tie keeps the earlier element
  u.CopyFrom(t);
  EXPECT_EQ(u.Compare(t), 0);
}

TEST(HtmlSelectionOrder, CompareNavigateAndPositions) {
  SelPage<> p("<ul><li>one</li><li>two</li></ul><p>last</p>");
  CHtmlElement* ul = p.Tag(HTML_UL);
  CHtmlElement* one = p.Text("one");
  CHtmlElement* two = p.Text("two");
  ASSERT_TRUE(ul && one && two);
  EXPECT_EQ(p.doc.CompareDocumentOrder(ul, one), 1);
  EXPECT_EQ(p.doc.CompareDocumentOrder(one, ul), -1);
  EXPECT_EQ(p.doc.CompareDocumentOrder(one, one), 0);
  EXPECT_EQ(p.doc.CompareDocumentOrder(one, two), 1);
  EXPECT_EQ(p.doc.CompareDocumentOrder(two, one), -1);
  // The first child's predecessor is its parent; nothing follows the last element.
  CHtmlElement* li = p.Tag(HTML_LI);
  EXPECT_EQ(p.doc.GetFirstChild(li), one);
  EXPECT_EQ(p.doc.PreviousInDocumentOrder(one), li);
  EXPECT_EQ(p.doc.GetPreviousSibling(one), nullptr);
  CHtmlElement* last = p.doc.GetLastElement();
  EXPECT_EQ(p.doc.NextInDocumentOrder(last), nullptr);
  EXPECT_EQ(p.doc.PreviousInDocumentOrder(p.doc.GetFirstElement()), nullptr);
  // Walking forward and back visits the list in the same order.
  std::vector<CHtmlElement*> forward;
  for (CHtmlElement* e = p.doc.GetFirstElement(); e; e = p.doc.NextInDocumentOrder(e)) forward.push_back(e);
  EXPECT_EQ(forward.size(), p.doc.GetElementCount());
  std::vector<CHtmlElement*> back;
  for (CHtmlElement* e = last; e; e = p.doc.PreviousInDocumentOrder(e)) back.push_back(e);
  ASSERT_EQ(back.size(), forward.size());
  for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i], forward[forward.size() - 1 - i]);

  // The walk over the tree links agrees with the order index on every pair.
  for (size_t i = 0; i < forward.size(); ++i)
    for (size_t j = 0; j < forward.size(); ++j)
      ASSERT_EQ(p.doc.CompareByWalk(forward[i], forward[j]), i == j ? 0 : (i < j ? 1 : -1)) << i << " " << j;

  CHtmlSelection a, b;
  a.SetPosition(two, 2);
  b.SetPosition(two, 1);
  EXPECT_TRUE(b.IsBefore(a, &p.doc));
  EXPECT_FALSE(a.IsBefore(b, &p.doc));
  b.SetPosition(one, 3);
  EXPECT_TRUE(b.IsBefore(a, &p.doc));  // another element: document order, not offsets
  CHtmlSelection c(a);
  EXPECT_TRUE(c.IsSamePosition(a));
  EXPECT_FALSE(c.IsSamePosition(b));
}

TEST(HtmlSelectionMetrics, TextRunImageAndRule) {
  SelPage<> p("<p>abcdef <img width=30 height=25></p><hr><p>z</p>");
  CHtmlTextElement* run = p.Text("abcdef");
  POINT pt{};
  SIZE sz{};
  GetPositionMetrics(p.dc, &pt, &sz, run, 3, &p.doc);
  EXPECT_EQ(pt.x, run->GetLeft() + p.Prefix(run, 3));
  EXPECT_EQ(pt.y, run->GetTop());
  EXPECT_EQ(sz.cx, 0);
  EXPECT_EQ(sz.cy, p.doc.GetBaseFont(0)->GetAscent());
  CHtmlElement* img = p.Tag(HTML_IMG);
  GetPositionMetrics(p.dc, &pt, &sz, img, 0, &p.doc);
  EXPECT_EQ(pt.x, img->GetLeft());
  EXPECT_EQ(sz.cy, img->GetSize().cy);
  GetPositionMetrics(p.dc, &pt, &sz, img, 1, &p.doc);
  EXPECT_EQ(pt.x, img->GetRight());
  EXPECT_EQ(pt.y, img->GetTop());
  // A rule is as tall as a line of the default font, not its own two pixels.
  CHtmlElement* hr = p.Tag(HTML_HR);
  ASSERT_NE(hr, nullptr);
  GetPositionMetrics(p.dc, &pt, &sz, hr, 0, &p.doc);
  EXPECT_EQ(sz.cy, p.doc.GetBaseFont(0)->GetHeight());
  EXPECT_NE(sz.cy, hr->GetSize().cy);
}

TEST(HtmlSelectionRange, CreateExtendShrinkAndClear) {
  SelPage<> p("<p>alpha beta gamma delta</p><p>second line words</p>");
  CHtmlTextElement* alpha = p.Text("alpha");
  CHtmlTextElement* gamma = p.Text("gamma");
  CHtmlTextElement* delta = p.Text("delta");
  CHtmlTextElement* words = p.Text("words");
  const int y = SelPage<>::MidY(alpha);
  EXPECT_FALSE(ClearSelection(&p.doc));
  POINT start = Pt(alpha->GetLeft() + 1, y);
  Rects r;
  ASSERT_EQ(ExtendSelection(p.dc, start, Pt(gamma->GetRight() - 1, y), &r.list, &p.doc), HSEL_CHANGED);
  CHtmlSelectionRange* range = p.doc.GetCurrentSelection();
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->GetLevelCount(), 1);
  EXPECT_EQ(p.doc.GetItemCount(), 1);
  EXPECT_EQ(p.doc.GetItem(1), range);
  EXPECT_EQ(p.doc.GetItem(2), nullptr);
  ASSERT_EQ(r.Count(), 1);
  EXPECT_EQ(r.At(0).left, alpha->GetLeft());
  EXPECT_EQ(r.At(0).right, gamma->GetRight() + 2);
  r.Clear();

  // Only the end moves: the one rectangle runs from the old end to the new end.
  ASSERT_EQ(ExtendSelection(p.dc, start, Pt(delta->GetRight() - 1, y), &r.list, &p.doc), HSEL_CHANGED);
  ASSERT_EQ(r.Count(), 1);
  EXPECT_EQ(r.At(0).left, gamma->GetLeft());
  EXPECT_EQ(r.At(0).right, delta->GetRight() + 2);
  EXPECT_EQ(p.doc.GetCurrentSelection(), range);
  r.Clear();
  // Down to the next line and back: the end stretch both ways, start untouched.
  ASSERT_EQ(ExtendSelection(p.dc, start, Pt(words->GetRight() - 1, SelPage<>::MidY(words)), &r.list, &p.doc),
            HSEL_CHANGED);
  ASSERT_EQ(r.Count(), 1);
  EXPECT_EQ(r.At(0).top, delta->GetTop());
  EXPECT_EQ(r.At(0).bottom, words->GetBottom());
  EXPECT_EQ(range->GetEnd()->GetElement(), words);
  r.Clear();

  // Dragging back over the start leaves an empty range that stays current.
  ASSERT_EQ(ExtendSelection(p.dc, start, start, &r.list, &p.doc), HSEL_CHANGED);
  EXPECT_EQ(p.doc.GetCurrentSelection(), range);
  EXPECT_TRUE(range->GetStart()->IsSamePosition(*range->GetEnd()));
  EXPECT_EQ(range->GetStart()->GetElement(), alpha);

  POINT a{}, b{};
  EXPECT_TRUE(GetSelectionEndPoints(p.dc, &a, &b, &p.doc));
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, alpha->GetTop());

  EXPECT_TRUE(ClearSelection(&p.doc));
  EXPECT_EQ(p.doc.GetCurrentSelection(), nullptr);
  EXPECT_EQ(p.doc.GetItemCount(), 0);
  EXPECT_EQ(p.doc.GetSelectionCount(), 0);
  EXPECT_FALSE(ClearSelection(&p.doc));
  EXPECT_FALSE(GetSelectionEndPoints(p.dc, &a, &b, &p.doc));
  // A point that finds nothing changes nothing.
  SelPage<> empty("");
  EXPECT_EQ(ExtendSelection(empty.dc, start, start, &r.list, &empty.doc), HSEL_UNCHANGED);
  EXPECT_EQ(empty.doc.GetCurrentSelection(), nullptr);
}

TEST(HtmlSelectionRange, RangeRectOfAnEmptyPositionAppendsNothing) {
  SelPage<> p("<p>word</p>");
  CHtmlSelection empty, word;
  word.SetPosition(p.Text("word"), 0);
  Rects r;
  EXPECT_FALSE(GetRangeRect(empty, word, &r.list, &p.doc));
  EXPECT_FALSE(GetRangeRect(word, empty, &r.list, &p.doc));
  EXPECT_EQ(r.Count(), 0);
  EXPECT_TRUE(GetRangeRect(word, word, &r.list, &p.doc));
  EXPECT_EQ(r.Count(), 1);
}

namespace {
class OtherHighlight : public CHtmlHighlight {};
}  // namespace

TEST(HtmlSelectionHighlight, AnswersAboutTheRange) {
  SelPage<> p("<body text=#102030 bgcolor=#F0E0D0><p>one two three four</p>"
              "<table><tr><td>left</td><td>right</td></tr></table></body>");
  OtherHighlight other;
  p.doc.AddSelection(&other);
  CHtmlTextElement* two = p.Text("two");
  CHtmlTextElement* four = p.Text("four");
  const int y = SelPage<>::MidY(two);
  ASSERT_TRUE(ExtendSelection(p.dc, Pt(four->GetLeft() + p.Prefix(four, 2), y),
                              Pt(two->GetLeft() + p.Prefix(two, 1), y), nullptr, &p.doc));
  CHtmlSelectionHighlight* h = p.doc.GetCurrentSelection()->GetHighlight();
  // The new highlight is at the front of the list.
  ASSERT_EQ(p.doc.GetSelectionCount(), 2);
  EXPECT_EQ(p.doc.GetSelection(1), h);
  EXPECT_EQ(p.doc.GetSelection(2), &other);
  // Colours from the page; the painter shows the foreground as the highlight.
  EXPECT_EQ(h->m_foreground, 0x302010u);
  EXPECT_EQ(h->m_background, 0xD0E0F0u);
  EXPECT_EQ(h->m_boxFlag, 1);
  EXPECT_EQ(h->m_flags, 1);
  // The points came in reverse order: the range is ordered.
  EXPECT_EQ(h->GetStartElement(), two);
  EXPECT_EQ(h->GetEndElement(), four);
  EXPECT_EQ(h->GetStartOffset(), 1);
  EXPECT_EQ(h->GetEndOffset(), 2);
  EXPECT_TRUE(h->Contains(two));
  EXPECT_TRUE(h->Contains(four));
  EXPECT_TRUE(h->Contains(p.Text("three")));
  EXPECT_FALSE(h->Contains(p.Text("one")));
  EXPECT_FALSE(h->Contains(p.Text("left")));
  EXPECT_FALSE(h->Contains(p.Tag(HTML_P)));  // not a leaf
  EXPECT_EQ(h->NextSelected(two), p.Text("three"));
  EXPECT_EQ(h->NextSelected(four), nullptr);
  // Narrowed at both ends to the positions' x.
  RECT r2 = h->GetSelectedRect(two, p.dc);
  EXPECT_EQ(r2.left, two->GetLeft() + p.Prefix(two, 1));
  EXPECT_EQ(r2.right, two->GetRight());
  EXPECT_EQ(r2.top, two->GetTop());
  RECT r4 = h->GetSelectedRect(four, p.dc);
  EXPECT_EQ(r4.left, four->GetLeft());
  EXPECT_EQ(r4.right, four->GetLeft() + p.Prefix(four, 2));
  RECT r3 = h->GetSelectedRect(p.Text("three"), p.dc);
  EXPECT_EQ(r3.left, p.Text("three")->GetLeft());
  // Joining boxes: not across cells, within one cell or outside tables yes.
  EXPECT_FALSE(h->SameContainer(p.Text("left"), p.Text("right")));
  EXPECT_TRUE(h->SameContainer(two, four));
  EXPECT_TRUE(h->SameContainer(two, p.Text("left")));
  EXPECT_FALSE(h->SameContainer(two, two));
  EXPECT_FALSE(h->SameContainer(nullptr, two));
  EXPECT_TRUE(ClearSelection(&p.doc));
  EXPECT_EQ(p.doc.GetSelectionCount(), 1);
  EXPECT_EQ(p.doc.GetSelection(1), &other);
  p.doc.RemoveSelection(&other);
}

TEST(HtmlSelectionHighlight, DefaultsWithoutPageColoursAndAfterTheDocument) {
  auto p = std::make_unique<SelPage<>>("<p>plain words</p>");
  CHtmlTextElement* w = p->Text("words");
  ASSERT_TRUE(ExtendSelection(p->dc, Pt(w->GetLeft(), SelPage<>::MidY(w)), Pt(w->GetRight(), SelPage<>::MidY(w)),
                              nullptr, &p->doc));
  CHtmlSelectionHighlight* h = p->doc.GetCurrentSelection()->GetHighlight();
  EXPECT_EQ(h->m_foreground, 0x000000u);
  EXPECT_EQ(h->m_background, 0xFFFFFFu);
  EXPECT_EQ(h->m_background2, 0xFFFFFFu);
  // The document destroys its range (and the range its highlight) with itself; ASan checks.
  p.reset();
}

namespace {

// Selects from the first character of `from` to the end of `to` and paints.
template <typename Page>
void SelectAndPaint(Page& p, CHtmlTextElement* from, CHtmlTextElement* to) {
  ASSERT_TRUE(from && to);
  ASSERT_TRUE(ExtendSelection(p.dc, Pt(from->GetLeft(), Page::MidY(from)), Pt(to->GetRight() + 1, Page::MidY(to)),
                              nullptr, &p.doc));
  p.Paint();
}

// How many pixels of a box have the colour.
template <typename Page>
int Count(Page& p, RECT r, COLORREF c) {
  int n = 0;
  for (int x = r.left; x < r.right; ++x)
    for (int y = r.top; y < r.bottom; ++y)
      if (p.At(x, y) == c) ++n;
  return n;
}

}  // namespace

TEST(HtmlSelectionPaint, AcrossParagraphsInInverseVideo) {
  SelPage<> p("<body text=#000000 bgcolor=#FFFFFF><p>first paragraph words</p><p>second one here</p>"
              "<p>third untouched</p></body>");
  CHtmlTextElement* paragraph = p.Text("paragraph");
  SelectAndPaint(p, p.Text("paragraph"), p.Text("one"));
  p.Save("selection-paragraphs.png");
  // Inside a selected run the background is the text colour and the glyphs the page's.
  RECT pr = paragraph->GetElementRect();
  EXPECT_GT(Count(p, pr, 0x000000), Count(p, pr, 0xFFFFFF));
  EXPECT_GT(Count(p, pr, 0xFFFFFF), 0) << "the glyphs show in the background colour";
  // An unselected run stays mostly background.
  RECT fr = p.Text("first")->GetElementRect();
  EXPECT_GT(Count(p, fr, 0xFFFFFF), Count(p, fr, 0x000000));
  // The gap between two selected words of a line is filled.
  CHtmlTextElement* words = p.Text("words");
  EXPECT_EQ(p.At((paragraph->GetRight() + words->GetLeft()) / 2, SelPage<>::MidY(words)), 0x000000u);
  // Between the lines of two paragraphs nothing is filled, nor right of the last word of a line.
  CHtmlTextElement* second = p.Text("second");
  EXPECT_EQ(p.At(words->GetRight() + 5, SelPage<>::MidY(words)), 0xFFFFFFu);
  EXPECT_EQ(p.At(second->GetLeft() + 2, (words->GetBottom() + second->GetTop()) / 2), 0xFFFFFFu);
  // Not past the end: "here" is not selected.
  RECT hr = p.Text("here")->GetElementRect();
  EXPECT_GT(Count(p, hr, 0xFFFFFF), Count(p, hr, 0x000000));
  CQVSTRING text;
  GetSelectionText(text, FALSE, &p.doc);
  // The first line keeps its column: it is padded with spaces up to where the selection starts.
  std::string got = text.GetString();
  const size_t first = got.find_first_not_of(' ');
  EXPECT_GT(first, 0u);
  EXPECT_EQ(got.substr(first), "paragraph words\r\n\r\nsecond one");
}

TEST(HtmlSelectionPaint, AListAndATable) {
  SelPage<> p("<ul><li>apple pie</li><li>banana split</li></ul>"
              "<table cellspacing=16><tr><td>cell one</td><td>cell two</td></tr></table><p>end</p>");
  SelectAndPaint(p, p.Text("pie"), p.Text("two"));
  p.Save("selection-list-table.png");
  CHtmlTextElement* banana = p.Text("banana");
  CHtmlTextElement* split = p.Text("split");
  EXPECT_EQ(p.At((banana->GetRight() + split->GetLeft()) / 2, SelPage<>::MidY(banana)), 0x000000u);
  // Within a cell the gap is filled, between the two cells it is not.
  CHtmlTextElement* one = p.Text("one");
  CHtmlTextElement* cell2 = p.Text("cell", 1);
  CHtmlTextElement* cell1 = p.Text("cell", 0);
  ASSERT_TRUE(one && cell2 && cell1);
  EXPECT_EQ(p.At((cell1->GetRight() + one->GetLeft()) / 2, SelPage<>::MidY(one)), 0x000000u);
  ASSERT_GT(cell2->GetLeft(), one->GetRight() + 4);
  EXPECT_EQ(p.At((one->GetRight() + cell2->GetLeft()) / 2, SelPage<>::MidY(one)), 0xFFFFFFu);
  RECT er = p.Text("end")->GetElementRect();
  EXPECT_EQ(Count(p, er, 0x000000) < Count(p, er, 0xFFFFFF), true);
  CQVSTRING text;
  GetSelectionText(text, FALSE, &p.doc);
  std::string got = text.GetString();
  EXPECT_NE(got.find("pie"), std::string::npos);
  EXPECT_NE(got.find("banana split"), std::string::npos);
  EXPECT_NE(got.find("cell one"), std::string::npos);
  EXPECT_EQ(got.substr(got.size() - 8), "cell two");
  EXPECT_EQ(got.find("apple"), std::string::npos);
}

TEST(HtmlSelectionPaint, ImagesInvertOnlyWithTheInvertFlag) {
  SelPage<> p("<p>before <img width=40 height=30> after</p>");
  CHtmlElement* img = p.Tag(HTML_IMG);
  ASSERT_NE(img, nullptr);
  p.Paint();
  const int x = img->GetLeft() + img->GetSize().cx / 2, y = SelPage<>::MidY(img);
  const COLORREF plain = p.At(x, y);
  SelectAndPaint(p, p.Text("before"), p.Text("after"));
  p.Save("selection-image.png");
  EXPECT_EQ(p.At(x, y), (~plain) & 0xFFFFFFu);
  p.doc.GetCurrentSelection()->GetHighlight()->m_flags = 0;
  p.Paint();
  EXPECT_EQ(p.At(x, y), plain);
}

TEST(HtmlSelectionRange, PointsBelowSixteenBitsOnATallPage) {
  std::string html;
  for (int i = 0; i < 2600; ++i) html += "<p>line" + std::to_string(i) + " words</p>";
  SelPage<> p(html);
  CHtmlTextElement* far = p.Text("line2500");
  ASSERT_NE(far, nullptr);
  ASSERT_GT(far->GetTop(), 40000) << "the page must reach past 16-bit coordinates";
  CHtmlTextElement* words = p.Text("words", 2500);
  const int y = SelPage<>::MidY(far);
  Rects r;
  ASSERT_EQ(ExtendSelection(p.dc, Pt(far->GetLeft(), y), Pt(words->GetRight() + 1, y), &r.list, &p.doc), HSEL_CHANGED);
  CHtmlSelectionHighlight* h = p.doc.GetCurrentSelection()->GetHighlight();
  EXPECT_EQ(h->GetStartElement(), far);
  EXPECT_EQ(h->GetEndElement(), words);
  ASSERT_EQ(r.Count(), 1);
  EXPECT_EQ(r.At(0).top, far->GetTop());
  POINT a{}, b{};
  ASSERT_TRUE(GetSelectionEndPoints(p.dc, &a, &b, &p.doc));
  EXPECT_EQ(a.y, far->GetTop());
  CQVSTRING text;
  GetSelectionText(text, FALSE, &p.doc);
  EXPECT_STREQ(text.GetString(), "line2500 words");
}
