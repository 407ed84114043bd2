// Layout and painting: fonts, tag format rules, the formatter's geometry with the layer's real
// metrics, painting into a memory DC (saved as PNG), the band index and hit testing.
#include "selection_fixture.h"

#include <htmlview/images/loader.h>
#include <htmlview/document.h>
#include <htmlview/layout.h>
#include <htmlview/table.h>
#include <platform/gdi_internal.h>
#include <platform/testing.h>
#include <win/gdi.h>
#include <win/paint.h>

#include <gtest/gtest.h>

#include "../src/images/tests/bmp_fixture.h"
#include "../src/layout/table_stats.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Hands the text over in one block as the loader would. With finish false the page stays open, so
// a caller feeding slices has to end the data itself.
void Feed(CHtmlDocument& doc, const std::string& text, bool finish = true) {
  CQVBUFFER block(text.data(), static_cast<uint32_t>(text.size()), FALSE);
  doc.ONPROCESSDATA(block);
  if (finish) doc.ONENDDATA();
}

// A memory DC with a screen-compatible bitmap selected.
struct Canvas {
  // The screen DC is kept for the whole life of the canvas, since it serves as the model for both
  // the memory DC and the bitmap. The field old holds the bitmap that was selected before, which
  // has to go back in at the end.
  HDC screen;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  int width, height;
  Canvas(int w, int h) : width(w), height(h) {
    screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, w, h);
    old = SelectObject(dc, bitmap);
    // The white start matters: several tests count pixels that are not white as ink.
    RECT r{0, 0, w, h};
    HBRUSH white = CreateSolidBrush(0xFFFFFF);
    FillRect(dc, &r, white);
    DeleteObject(white);
  }
  ~Canvas() {
    // The order is needed: a bitmap cannot be deleted while it is selected in a DC, so the old one
    // goes back first, and the screen DC is released last.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
  }
  // Reads the bitmap itself and not through the DC, so x and y are bitmap pixels even while a
  // window origin is set. The result is a COLORREF, with red in the low byte: 0x0000FF is red and
  // 0xFF0000 is blue.
  COLORREF At(int x, int y) const {
    auto s = platform::bitmap_surface(bitmap);
    return platform::colorref_of_rgb(s->pixel(x, y));
  }
  void Save(const std::string& name) const {
    // The pictures are for looking at and go to the folder named by the variable, or to "qvlayout"
    // in the temporary folder. A picture that cannot be written fails the test.
    const char* dir = getenv("QV_LAYOUT_PNG_DIR");
    std::string folder = dir ? dir : (std::filesystem::temp_directory_path() / "qvlayout").string();
    std::filesystem::create_directories(folder);
    auto s = platform::bitmap_surface(bitmap);
    EXPECT_TRUE(platform::save_surface_png(*s, folder + "/" + name));
  }
};

// A document laid out once on a canvas of the same size. The constructor's order is fixed: the
// page is fed and ended, its pictures get their sizes, and then comes the layout that uses those
// sizes. Painting is a separate step, so a test may change the document between the two.
struct Page {
  CHtmlDocument doc{nullptr, FALSE, nullptr};
  Canvas canvas;
  explicit Page(const std::string& html, int width = 800, int height = 600) : canvas(width, height) {
    Feed(doc, html);
    GivePicturesTheirSizes();
    RECT r{0, 0, width, height};
    doc.Layout(canvas.dc, &r, TRUE, TRUE);
  }
  void Paint() {
    RECT band{0, 0, canvas.width, canvas.height};
    // The document's own Paint is given the same band afterwards, so text and rules come to lie
    // over the background.
    PaintBackground(&doc, canvas.dc, 0, 0, SIZE{canvas.width, canvas.height});
    doc.Paint(canvas.dc, &band);
  }
  // Walks the document in order and answers match number nth, counting from 0, or null when there
  // are fewer. The count goes down on a match alone, because && stops before nth-- otherwise.
  CHtmlElement* Find(std::function<bool(CHtmlElement*)> pred, int nth = 0) {
    for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e))
      if (pred(e) && nth-- == 0) return e;
    return nullptr;
  }
  // Compares a whole run, which in ordinary text is one word: "two words" has to be looked up as
  // "two" and as "words".
  CHtmlElement* Text(const std::string& word, int nth = 0) {
    return Find([&](CHtmlElement* e) {
      if (e->GetCode() != HTML_TEXT) return false;
      auto* t = static_cast<CHtmlTextElement*>(e);
      return std::string(t->GetText(), t->GetLength()) == word;
    }, nth);
  }
  CHtmlElement* Tag(WORD code, int nth = 0) {
    return Find([&](CHtmlElement* e) { return e->GetCode() == code && !e->IsEndTag(); }, nth);
  }
  // These pages lay out pictures that have arrived: each image gets a loaded image object of
  // the size its attributes give (without one it would show its 32 by 32 state icon).
  void GivePicturesTheirSizes() { selfix::GivePicturesTheirSizes(doc); }
  int Space() { return doc.GetBaseFont(0)->GetSpaceWidth(); }
  int LineHeight() { return doc.GetBaseFont(0)->GetHeight(); }
};

// Measures a text as the formatter's font would draw it. The font must be in the DC while the
// extent is taken, and the DC gets its former font back.
SIZE Extent(HDC dc, CHtmlFont* font, const char* text) {
  HFONT prev = nullptr;
  font->Select(dc, &prev);
  SIZE s{0, 0};
  GetTextExtentPoint(dc, text, static_cast<int>(strlen(text)), &s);
  font->Restore(dc, prev);
  return s;
}

}  // namespace

TEST(HtmlFonts, SizeTableStepsByThreeAroundTheNormalHeight) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  // The normal height stands at index 2 and each step is 3, taken away from zero for larger sizes:
  // -16 gives -13 and -10 below it and -19 to -28 above. The sign of the given height is kept
  // throughout.
  doc.BuildSizeTable(-16);
  // The pointer is fetched once and read again after the later calls, so the table must be rebuilt
  // in place.
  const int16_t* t = doc.GetSizeTable();
  EXPECT_EQ(std::vector<int>(t, t + 7), (std::vector<int>{-10, -13, -16, -19, -22, -25, -28}));
  doc.BuildSizeTable(12);
  EXPECT_EQ(std::vector<int>(t, t + 7), (std::vector<int>{6, 9, 12, 15, 18, 21, 24}));
  // A height of 0 gives no sign or size to work from; the first entry is then 6, the same as for a
  // normal height of 12.
  doc.BuildSizeTable(0);
  EXPECT_EQ(t[0], 6);
}

TEST(HtmlFonts, GetFontSharesClampsAndNeverUnderlinesThePlatformFont) {
  Canvas c(10, 10);
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  doc.InitStyles(c.dc);
  // Ten base fonts exist before a page asks for a font, and the counts below go on from there.
  ASSERT_EQ(doc.GetFontCount(), 10u);
  CHtmlFont* base = doc.GetBaseFont(0);
  LOGFONT system{};
  GetObject(GetStockObject(SYSTEM_FONT), sizeof system, &system);
  EXPECT_EQ(base->GetLogFont()->lfHeight, system.lfHeight);
  EXPECT_TRUE(doc.GetBaseFont(2)->IsLinkFont());
  EXPECT_FALSE(doc.GetBaseFont(0)->IsLinkFont());
  CHtmlFont* bold = doc.GetFont(base, HFS_ITALIC, 0, FALSE, FALSE, 0, FALSE);
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(bold->GetLogFont()->lfItalic, 1);
  // The same request a second time must answer the same object and add nothing to the list, so the
  // count goes from 10 to 11 and stays there.
  EXPECT_EQ(doc.GetFont(base, HFS_ITALIC, 0, FALSE, FALSE, 0, FALSE), bold);
  EXPECT_EQ(doc.GetFontCount(), 11u);
  // Sizes outside the table are held at its ends: 9 takes the last entry, index 6, and -5 takes
  // the first.
  CHtmlFont* seven = doc.GetFont(base, 0, 9, FALSE, TRUE, 0, FALSE);
  EXPECT_EQ(seven->GetLogFont()->lfHeight, doc.GetSizeTable()[6]);
  CHtmlFont* one = doc.GetFont(base, 0, -5, TRUE, TRUE, 0, FALSE);
  EXPECT_EQ(one->GetLogFont()->lfHeight, doc.GetSizeTable()[0]);
  // The underline is a property of the CHtmlFont and is kept out of the platform font. The line is
  // painted separately, which lets it run on through the gaps between words.
  CHtmlFont* under = doc.GetFont(base, HFS_UNDERLINE, 0, FALSE, FALSE, 0, FALSE);
  EXPECT_TRUE(under->IsUnderline());
  LOGFONT made{};
  GetObject(under->GetHandle(), sizeof made, &made);
  EXPECT_EQ(made.lfUnderline, 0);
  // The colour is part of what makes a font distinct, so a red version of the base font is a new
  // object even with the same face and size.
  CHtmlFont* red = doc.GetFont(base, 0, 0, FALSE, FALSE, 0x0000FF, TRUE);
  EXPECT_EQ(red->m_color, 0x0000FFu);
  EXPECT_NE(red, base);
  // Defaults and icons.
  EXPECT_EQ(doc.GetDefaultColor(3), 0xFF0000u);
  EXPECT_TRUE(doc.GetState() & HDS_UNDERLINE_LINKS);
  EXPECT_EQ(doc.GetStateIcon(3), nullptr);
  // The icon is made once and then kept: the second request has to give the same handle.
  HICON one_icon = doc.GetStateIcon(1);
  EXPECT_NE(one_icon, nullptr);
  EXPECT_EQ(doc.GetStateIcon(1), one_icon);
}

TEST(HtmlFonts, GetFontWithoutABaseFontAnswersNullAndAppendsNothing) {
  // InitStyles has not run, so there is no base font to derive from. The call has to fail before
  // it stores anything.
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  EXPECT_EQ(doc.GetFont(nullptr, HFS_BOLD, 0, FALSE, FALSE, 0, FALSE), nullptr);
  EXPECT_EQ(doc.GetFontCount(), 0u);
}

TEST(HtmlTagFormat, RowsForListsHeadingsFloatsAndTabs) {
  Page p("<ul><li>a<ul><li>b</ul></ul><dl><dd>x</dl><h2>h</h2><img width=5 height=5 align=left>"
         "<img width=5 height=5 align=middle><b>q</b>");
  CHtmlFormatter f(p.canvas.dc, &p.doc, nullptr, 800);
  // One record serves all the calls, so anything a call fails to reset shows up in the next check.
  // After the first H2 call it holds base font 5, and the following call must leave null there.
  TAGFORMAT r;
  // The third argument says whether the end tag is meant, and the fourth whether this is the
  // element's first layout.
  GetTagFormat(&f, p.Tag(HTML_UL, 0), FALSE, TRUE, r);
  EXPECT_EQ(r.flags, 0x8009);
  EXPECT_EQ(r.indent, 30);
  GetTagFormat(&f, p.Tag(HTML_UL, 1), FALSE, TRUE, r);
  EXPECT_EQ(r.flags, 0x8001);  // nested: no half-line spacing, still indents
  // The end of the nested list takes back the indent that its start pushed; the two must pair up
  // or the margin would drift.
  GetTagFormat(&f, p.Tag(HTML_UL, 1), TRUE, TRUE, r);
  EXPECT_EQ(r.flags, 0x0004);
  EXPECT_EQ(r.flags2, TF2_POP_INDENT);
  // A definition list does not move the margin by itself. The DD inside it does, by 45 against the
  // 30 of an ordinary list.
  GetTagFormat(&f, p.Tag(HTML_DL), FALSE, TRUE, r);
  EXPECT_EQ(r.flags & TF_PUSH_INDENT, 0);
  GetTagFormat(&f, p.Tag(HTML_DD), FALSE, TRUE, r);
  EXPECT_EQ(r.indent, 45);
  GetTagFormat(&f, p.Tag(HTML_LI), FALSE, TRUE, r);
  EXPECT_EQ(r.flags, 0x0801);
  GetTagFormat(&f, p.Tag(HTML_H2), FALSE, TRUE, r);
  EXPECT_EQ(r.flags, 0x0029);
  EXPECT_EQ(r.font, p.doc.GetBaseFont(5));
  GetTagFormat(&f, p.Tag(HTML_H2), FALSE, FALSE, r);
  EXPECT_EQ(r.flags2, TF2_PUSH_FONT);  // the push still counts on a later layout
  EXPECT_EQ(r.font, nullptr);
  GetTagFormat(&f, p.Tag(HTML_IMG, 0), FALSE, TRUE, r);
  EXPECT_EQ(r.flags, 0x0201);
  GetTagFormat(&f, p.Tag(HTML_IMG, 1), FALSE, TRUE, r);
  EXPECT_EQ(r.flags, 0);
  GetTagFormat(&f, p.Tag(HTML_B), FALSE, FALSE, r);
  EXPECT_EQ(r.flags2, 0);  // inline styles set nothing on a later layout
  GetTagFormat(&f, p.Tag(HTML_HR == 0 ? 0 : HTML_B), FALSE, TRUE, r);
  EXPECT_EQ(r.flags2, TF2_PUSH_FONT);
  int h = -1, v = -1;
  GetElementSpacing(&f, p.Tag(HTML_IMG, 0), h, v);
  // The picture at the left margin has no hspace attribute and gets one space width beside it, so
  // text does not touch it. The picture set in the middle of the line gets none.
  EXPECT_EQ(h, f.GetSpaceWidth());
  EXPECT_EQ(v, 0);
  GetElementSpacing(&f, p.Tag(HTML_IMG, 1), h, v);
  EXPECT_EQ(h, 0);
}

TEST(HtmlFormatter, ZeroWidthAndEmptyDocumentsLayOutNothing) {
  Canvas c(50, 50);
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  // Left and right are both 10, so there is no width to lay out in. The second call has a good
  // rectangle but no content. Both answer 0 and leave no formatter behind.
  RECT zero{10, 0, 10, 100};
  EXPECT_EQ(doc.Layout(c.dc, &zero, TRUE, TRUE), 0);
  RECT r{0, 0, 50, 50};
  EXPECT_EQ(doc.Layout(c.dc, &r, TRUE, TRUE), 0);
  EXPECT_EQ(doc.GetFormatter(), nullptr);
}

TEST(HtmlFormatter, ParagraphSpacingCollapsesAndTheFirstAddsNothing) {
  Page p("<p>one</p><p>two</p>");
  CHtmlElement* one = p.Text("one");
  CHtmlElement* two = p.Text("two");
  ASSERT_TRUE(one && two);
  // The page margins are 15 above and 10 at the left. The first paragraph starts exactly there,
  // without its own spacing on top.
  EXPECT_EQ(one->GetTop(), 15);
  EXPECT_EQ(one->GetLeft(), 10);
  const int h = p.LineHeight();
  // The end of one paragraph and the start of the next both ask for half a line, but half a line
  // is added once: with a line height of 16 the second text stands at 15 + 16 + 8 = 39.
  EXPECT_EQ(two->GetTop(), 15 + h + h / 2);
  EXPECT_TRUE(p.doc.GetState() & HDS_LAYOUT_COMPLETE);
  printf("line height %d, space %d, 'one' at (%d,%d) size %d x %d, 'two' at y %d\n", h, p.Space(),
         one->GetLeft(), one->GetTop(), static_cast<int>(one->GetSize().cx), static_cast<int>(one->GetSize().cy), static_cast<int>(two->GetTop()));
}

TEST(HtmlFormatter, WordsWrapAndAWordWiderThanTheLineSticksOut) {
  // The word of 200 letters cannot fit in 300 pixels. It gets a line of its own, starts at the
  // margin and runs past the right edge, and the text after it goes on below.
  Page p("aaa bbb ccc " + std::string(200, 'w') + " ddd", 300);
  CHtmlElement* a = p.Text("aaa");
  CHtmlElement* wide = p.Text(std::string(200, 'w'));
  CHtmlElement* d = p.Text("ddd");
  EXPECT_EQ(wide->GetLeft(), 10);
  EXPECT_GT(wide->GetTop(), a->GetTop());
  EXPECT_GT(wide->GetRight(), 300);
  EXPECT_EQ(d->GetLeft(), 10);
  EXPECT_GT(d->GetTop(), wide->GetTop());
}

TEST(HtmlFormatter, NarrowestAndWidestLayouts) {
  Canvas c(10, 10);
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Feed(doc, "alpha beta gamma");
  doc.InitStyles(c.dc);
  // The width -1 asks for the narrowest layout, which breaks at every chance, and -2 below asks
  // for the widest, which does not wrap. These two are what a table needs to know about the
  // content of a cell.
  CHtmlFormatter narrow(c.dc, &doc, nullptr, -1);
  ASSERT_TRUE(narrow.Format(c.dc));
  SIZE alpha = Extent(c.dc, doc.GetBaseFont(0), "alpha");
  SIZE gamma = Extent(c.dc, doc.GetBaseFont(0), "gamma");
  SIZE all = Extent(c.dc, doc.GetBaseFont(0), "alpha beta gamma");
  const int h = doc.GetBaseFont(0)->GetHeight();
  // With one word to a line the widest word sets the width, and the margins add 10 on either side.
  // The three lines stand between margins of 15.
  EXPECT_EQ(narrow.GetTotalWidth(), 10 + std::max(alpha.cx, gamma.cx) + 10);
  EXPECT_EQ(narrow.GetTotalHeight(), 15 + 3 * h + 15);
  CHtmlFormatter wide(c.dc, &doc, nullptr, -2);
  ASSERT_TRUE(wide.Format(c.dc));
  // On one line the whole text is measured as one string, so the spaces between the words have to
  // add up exactly.
  EXPECT_EQ(wide.GetTotalWidth(), 10 + all.cx + 10);
  EXPECT_EQ(wide.GetTotalHeight(), 15 + h + 15);
}

TEST(HtmlFormatter, TabMovesToTheNextMultipleOfEightSpaces) {
  Page p("<pre>x<tab>y</pre>");
  CHtmlElement* y = p.Text("y");
  ASSERT_NE(y, nullptr);
  const int step = 8 * p.doc.GetBaseFont(1)->GetSpaceWidth();
  CHtmlElement* x = p.Text("x");
  int after_x = x->GetRight();
  // The tab stops are counted from the left margin at 10. With a space 8 wide the step is 64, and
  // an "x" that ends at 18 gives ((18 - 10) / 64 + 1) * 64 + 10 = 74.
  EXPECT_EQ(y->GetLeft(), ((after_x - 10) / step + 1) * step + 10);
}

TEST(HtmlFormatter, LeftFloatMovesTheMarginAndIsReleasedBelowIt) {
  Page p("<img width=100 height=40 hspace=5 align=left>word<br>" + std::string(30, 'x') +
         "<br clear=left>after");
  CHtmlElement* img = p.Tag(HTML_IMG);
  CHtmlElement* word = p.Text("word");
  // The margin of 10 and the hspace of 5 put the picture at 15. It is 100 wide and has 5 more on
  // its right, so the text beside it begins at 15 + 100 + 5 = 120.
  EXPECT_EQ(img->GetLeft(), 15);
  EXPECT_EQ(word->GetLeft(), 120);
  CHtmlElement* after = p.Text("after");
  EXPECT_EQ(after->GetLeft(), 10);
  // The break with clear=left moves below the picture before it goes on, and the left margin is
  // back at 10 by then.
  EXPECT_GE(after->GetTop(), img->GetBottom());
}

TEST(HtmlFormatter, The33rdNestedListDoesNotIndentAndItsEndPopsNothing) {
  // The indents are kept on a stack with room for 32. The 33rd list finds it full and stays where
  // the 32nd was, at 10 + 32 * 30 = 970. The page is 2000 wide so that nothing wraps at that
  // depth.
  std::string html;
  for (int i = 0; i < 33; ++i) html += "<ul><li>L" + std::to_string(i);
  for (int i = 0; i < 33; ++i) html += "</ul>";
  // If the end of the 33rd list popped an indent that was never pushed, the margin would be wrong
  // here.
  html += "<ul><li>again</ul>";
  Page p(html, 2000);
  EXPECT_EQ(p.Text("L31")->GetLeft(), 10 + 32 * 30);
  EXPECT_EQ(p.Text("L32")->GetLeft(), 10 + 32 * 30);
  // After all lists closed the margin is back at 10: the next list indents by one step.
  EXPECT_EQ(p.Text("again")->GetLeft(), 10 + 30);
}

TEST(HtmlFormatter, CenterShiftsTheLineByHalfTheFreeWidth) {
  Page p("<center>mid</center>", 400);
  CHtmlElement* mid = p.Text("mid");
  const int w = mid->GetSize().cx;
  // The free width is what remains between the line's end and the right margin. A word 30 wide on
  // this page leaves 400 - 10 - 40 = 350, and half of that moves it from 10 to 185.
  EXPECT_EQ(mid->GetLeft(), 10 + (400 - 10 - (10 + w)) / 2);
}

TEST(HtmlFormatter, PagesFedInSlicesLayOutLikeOnePiece) {
  std::string html = "<h1>Title</h1><p>alpha <b>beta</b> gamma</p><ul><li>one<li>two</ul><hr><p>end of it";
  Page whole(html);
  Canvas c(800, 600);
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  RECT r{0, 0, 800, 600};
  // Seven bytes at a time cut through tags and words. A layout follows each slice, with the third
  // argument FALSE so that it goes on from the last state instead of starting over.
  for (size_t at = 0; at < html.size(); at += 7) {
    Feed(doc, html.substr(at, 7), false);
    doc.Layout(c.dc, &r, FALSE, TRUE);
  }
  doc.ONENDDATA();
  doc.Layout(c.dc, &r, FALSE, TRUE);
  EXPECT_TRUE(doc.GetState() & HDS_LAYOUT_COMPLETE);
  CHtmlElement* a = whole.doc.GetFirstElement();
  CHtmlElement* b = doc.GetFirstElement();
  // Both trees are walked in step. The two null checks after the loop show that neither document
  // has elements left over.
  for (; a && b; a = whole.doc.GetNextElement(a), b = doc.GetNextElement(b)) {
    EXPECT_EQ(a->GetCode(), b->GetCode());
    EXPECT_EQ(a->GetLeft(), b->GetLeft());
    EXPECT_EQ(a->GetTop(), b->GetTop());
    EXPECT_EQ(a->GetSize().cx, b->GetSize().cx);
  }
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(doc.GetLayoutHeight(), whole.doc.GetLayoutHeight());
}

namespace {
// Counts calls of Measure on text runs across the documents that use CountingText, so it is set to
// 0 just before the layout under test.
int g_measures = 0;
class CountingText : public CHtmlTextElement {
 public:
  CountingText(CHtmlDocument* d, WORD code) : CHtmlTextElement(d, code, FALSE) {}
  SIZE Measure(HDC dc, int width) override {
    ++g_measures;
    return CHtmlTextElement::Measure(dc, width);
  }
};
// The document makes its own text elements, so overriding this one method is enough to have the
// parser build counting runs.
class CountingDocument : public CHtmlDocument {
 public:
  CountingDocument() : CHtmlDocument(nullptr, FALSE, nullptr) {}
  CHtmlElement* CreateTextElement(WORD code, const char* text, WORD length) override {
    auto* e = new CountingText(this, code);
    e->SetText(text, length);
    return e;
  }
};
}  // namespace

TEST(HtmlFormatter, AWidthChangeMeasuresNothingAgainAndReusesFonts) {
  CountingDocument doc;
  Feed(doc, "<p>alpha <b>beta</b> gamma delta epsilon zeta eta theta</p><hr>");
  Canvas c(800, 600);
  RECT wide{0, 0, 800, 600};
  g_measures = 0;
  doc.Layout(c.dc, &wide, TRUE, TRUE);
  // One call for each of the eight words.
  EXPECT_EQ(g_measures, 8);
  CHtmlElement* theta = nullptr;
  CHtmlElement* beta = nullptr;
  CHtmlElement* hr = nullptr;
  for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e)) {
    if (e->GetCode() == HTML_HR) hr = e;
    if (e->GetCode() != HTML_TEXT) continue;
    std::string t(static_cast<CHtmlTextElement*>(e)->GetText(), static_cast<CHtmlTextElement*>(e)->GetLength());
    if (t == "theta") theta = e;
    if (t == "beta") beta = e;
  }
  ASSERT_TRUE(theta && beta && hr);
  // The place, font and font count of the wide layout are noted here, because the narrow layout
  // changes the same elements in place.
  const int32_t top800 = theta->GetTop();
  CHtmlFont* bold = beta->GetFont();
  const size_t fonts = doc.GetFontCount();
  // At 120 pixels the text has to wrap, so "theta" moves down, yet the stored sizes of the runs
  // are still right: the size of a word does not depend on the page width.
  RECT narrow{0, 0, 120, 600};
  doc.Layout(c.dc, &narrow, TRUE, TRUE);
  EXPECT_EQ(g_measures, 8);  // text runs keep their sizes
  EXPECT_GT(theta->GetTop(), top800);
  EXPECT_EQ(beta->GetFont(), bold);
  EXPECT_EQ(doc.GetFontCount(), fonts);
  EXPECT_EQ(hr->GetSize().cx, 120 - 10 - 10);  // rules measure on every layout
}

namespace {
// Base fonts as a view document sets them from its settings: a plain face for text, a fixed
// face, and six heading sizes.
class ViewFontsDocument : public CHtmlDocument {
 public:
  // The ordinary constructor is enough; the fonts are replaced when the document sets up its
  // styles, which calls the virtual InitFonts.
  ViewFontsDocument() : CHtmlDocument(nullptr, FALSE, nullptr) {}
  void InitFonts(HDC dc) override {
    // The base class fills all ten places first. The calls below replace 0, 1, 2 and 4 to 9, and
    // place 3 keeps the font from the base class.
    CHtmlDocument::InitFonts(dc);
    auto make = [&](int index, int height, int weight, const char* face) {
      auto* lf = new LOGFONT{};
      lf->lfHeight = height;
      lf->lfWeight = weight;
      // The record starts out zeroed and one byte less than the field is copied, so even a face
      // name that is too long stays terminated.
      strncpy(lf->lfFaceName, face, LF_FACESIZE - 1);
      SetBaseFont(index, new CHtmlFont(lf, 0, 0xFFFFFF, index == 2, FALSE));
    };
    make(0, -16, 400, "Arial");
    make(1, -16, 400, "Courier New");
    make(2, -16, 400, "Arial");
    const int heights[6] = {-32, -26, -21, -18, -16, -13};
    // The headings from H1 to H6 take the places 4 to 9, from 32 pixels down to 13.
    for (int i = 0; i < 6; ++i) make(4 + i, heights[i], 700, "Arial");
    // The table behind the size attribute of FONT is built from the same height of 16 as the new
    // text font. It would otherwise still follow the font that was replaced.
    BuildSizeTable(-16);
  }
};
}  // namespace

TEST(HtmlPaint, ViewFontsPageSavesPng) {
  ViewFontsDocument doc;
  Feed(doc, "<h1>Heading one</h1><h2>Heading two</h2><h3>Heading three</h3><p>Body text with "
            "<b>bold</b>, <i>italic</i>, <u>underlined</u> and <tt>fixed pitch</tt> words, "
            "<font size=+2 color=green>larger green</font> and <a href=\"http://x/\">a link of "
            "three words</a>.</p><ul><li>bullet one<li>bullet two<ul><li>nested</ul></ul>"
            "<ol><li>first<li>second</ol><hr width=50% align=center><pre>pre  formatted\n  text</pre>"
            "<table border cellpadding=3 bgcolor=#F0F0D0><caption>A caption</caption>"
            "<tr><th>Col A<th>Col B<th>Col C<tr><td rowspan=2>tall<td>b1<td>c1<tr><td colspan=2>wide</table>");
  Canvas c(800, 600);
  RECT r{0, 0, 800, 600};
  doc.Layout(c.dc, &r, TRUE, TRUE);
  PaintBackground(&doc, c.dc, 0, 0, SIZE{800, 600});
  doc.Paint(c.dc, &r);
  c.Save("viewfonts.png");
  EXPECT_TRUE(doc.GetState() & HDS_LAYOUT_COMPLETE);
  // The first run of the page belongs to the H1, so it must have base font 4, and its line must be
  // taller than plain text.
  CHtmlElement* first = nullptr;
  for (CHtmlElement* e = doc.GetFirstElement(); e && !first; e = doc.GetNextElement(e))
    if (e->GetCode() == HTML_TEXT) first = e;
  EXPECT_EQ(first->GetFont(), doc.GetBaseFont(4));
  EXPECT_GT(first->GetSize().cy, doc.GetBaseFont(0)->GetHeight());
}

TEST(HtmlPaint, PageWithHeadingsListsRulesAndLinksPaintsAndSavesPng) {
  Page p("<body><h1>Heading one</h1><h3>A smaller heading</h3>"
         "<p>Plain text with <b>bold</b>, <i>italic</i> and <a href=\"http://x/\">two words</a> linked."
         "<ul><li>first bullet<li>second bullet</ul><ol><li>number one<li>number two</ol>"
         "<hr><hr noshade size=4><hr width=50% align=center>"
         "<p><font color=red size=5>Big red</font> and <tt>fixed pitch</tt>.</p>");
  p.Paint();
  p.canvas.Save("page.png");
  // The link's two words share one underline two below the baseline.
  CHtmlElement* two = p.Text("two");
  CHtmlElement* words = p.Text("words");
  ASSERT_TRUE(two && words);
  // The underline is placed from the baseline, which is the run's top plus the ascent of its font,
  // and not from the bottom of the box.
  const int baseline = two->GetTop() + two->GetFont()->GetAscent();
  // A point between the two words, where no letter can colour it. Blue there shows that the line
  // goes on through the gap, and the pixel one lower shows that it is one pixel thick at this
  // place.
  const int gap_x = (two->GetRight() + words->GetLeft()) / 2;
  EXPECT_EQ(p.canvas.At(gap_x, baseline + 2), 0xFF0000u);
  EXPECT_EQ(p.canvas.At(two->GetLeft() + 1, baseline + 2), 0xFF0000u);
  EXPECT_NE(p.canvas.At(gap_x, baseline + 3), 0xFF0000u);
  // Engraved rule: shadow on top, the white-page highlight at the bottom.
  CHtmlElement* hr = p.Tag(HTML_HR);
  // The colours are the border colours for a white page, which the next test checks by themselves.
  EXPECT_EQ(p.canvas.At(hr->GetLeft() + 5, hr->GetTop()), 0x707070u);
  EXPECT_EQ(p.canvas.At(hr->GetLeft() + 5, hr->GetTop() + hr->GetSize().cy - 1), 0xD8D8D8u);
  // The bullet marker is drawn left of the item's text.
  CHtmlElement* li = p.Tag(HTML_LI);
  EXPECT_LT(li->GetLeft(), p.Text("first")->GetLeft());
}

TEST(HtmlPaint, RuleRectAndBorderColours) {
  Page p("<hr width=50% align=center><hr width=120 align=right><body bgcolor=#000000>");
  // A strip 400 wide. Half of it is 200, which centred runs from 100 to 300. The rule of 120
  // pixels at the right edge starts at 400 - 120 = 280.
  RECT r{0, 0, 400, 2};
  RECT half = GetRuleRect(r, p.Tag(HTML_HR, 0));
  EXPECT_EQ(half.left, 100);
  EXPECT_EQ(half.right, 300);
  RECT right = GetRuleRect(r, p.Tag(HTML_HR, 1));
  EXPECT_EQ(right.left, 280);
  EXPECT_EQ(right.right, 400);
  COLORREF shadow, highlight;
  CHtmlDocument white(nullptr, FALSE, nullptr);
  GetBorderColors(&white, shadow, highlight);
  EXPECT_EQ(shadow, 0x707070u);
  EXPECT_EQ(highlight, 0xD8D8D8u);
  // On a white page a white highlight could not be seen, so it is a light grey there. On this grey
  // background the highlight is pure white.
  white.SetDefaultColor(2, 0xC0C0C0);
  GetBorderColors(&white, shadow, highlight);
  EXPECT_EQ(highlight, 0xFFFFFFu);
}

TEST(HtmlPaint, ListMarkers) {
  Page p("<ul><li>a</ul><ol><li>b<li>c</ol>");
  char buf[16];
  // The answer is the number of bytes written, and the checks compare just that many. The marker
  // is the bullet character and two spaces.
  EXPECT_EQ(GetListMarker(p.Tag(HTML_LI, 0), buf), 3);
  EXPECT_EQ(std::string(buf, 3), std::string("\x95  "));
  // Item 2 of the page is the second of the ordered list: its number counts within its own list,
  // so it is "2. " and not "3. ".
  EXPECT_EQ(GetListMarker(p.Tag(HTML_LI, 2), buf), 3);
  EXPECT_EQ(std::string(buf, 3), "2. ");
  // With this option the bullet is a double-byte character, so the marker is two bytes and two
  // spaces, four in all.
  p.doc.SetLanguageOptions(HDL_WRAP_DOUBLE_BYTE);
  EXPECT_EQ(GetListMarker(p.Tag(HTML_LI, 0), buf), 4);
  EXPECT_EQ(std::string(buf, 4), std::string("\x81\x9c  "));
}

TEST(HtmlPaint, ScaleToDeviceSaturates) {
  Canvas c(4, 4);
  // A screen-compatible DC has the screen's own resolution, so sizes pass through unchanged until
  // they leave the range of 16 bits.
  SIZE s = ScaleToDevice(c.dc, SIZE{100, 200});
  EXPECT_EQ(s.cx, 100);
  EXPECT_EQ(s.cy, 200);
  SIZE big = ScaleToDevice(c.dc, SIZE{70000, -70000});
  EXPECT_EQ(big.cx, 32767);
  EXPECT_EQ(big.cy, -32768);
}

TEST(HtmlHitTest, NoBandIndexUnderThreeBandsAndGapsBetweenWords) {
  Page p("aaa <span>bbb</span>", 800, 600);
  // The page is shorter than three bands, so no index is built and the hit tests below search
  // without one.
  EXPECT_EQ(p.doc.GetBandCount(), 0);
  CHtmlElement* a = p.Text("aaa");
  CHtmlElement* b = p.Text("bbb");
  const int y = a->GetTop() + 2;
  EXPECT_EQ(p.doc.HitTest(a->GetLeft() + 1, y), a);
  const int gap = b->GetLeft() - a->GetRight();
  ASSERT_GT(gap, 0);
  // In a gap of one pixel the tested point would be right beside the first word, so the check is
  // made for two pixels or more.
  if (gap >= 2) {
    // The gap before a word counts as part of that word, so a pointer moving along the line does
    // not fall between two words.
    EXPECT_EQ(p.doc.HitTest(b->GetLeft() - 1, y), b);
  }
  EXPECT_EQ(p.doc.HitTest(2000, y), nullptr);
}

TEST(HtmlHitTest, GapRulesThreeAndFivePixels) {
  Page p("<img width=20 height=20><img width=20 height=20>", 800, 600);
  CHtmlElement* one = p.Tag(HTML_IMG, 0);
  CHtmlElement* two = p.Tag(HTML_IMG, 1);
  // Place the second 10 pixels to the right of the first on the same line.
  two->SetX(static_cast<int16_t>(one->GetRight() + 10));
  const int y = one->GetTop() + 5;
  // On the right side a point up to three pixels away still counts for the element, and on the
  // left side up to five. The gap of 10 leaves room to test both without overlap.
  EXPECT_EQ(p.doc.HitTest(one->GetRight() + 3, y), one);
  EXPECT_EQ(p.doc.HitTest(two->GetLeft() - 5, y), two);
  // With a gap of 30 the middle is 15 away from either picture, beyond both limits, so nothing is
  // found.
  two->SetX(static_cast<int16_t>(one->GetRight() + 30));
  EXPECT_EQ(p.doc.HitTest(one->GetRight() + 15, y), nullptr);
}

TEST(HtmlHitTest, BandIndexOnATallPageAndNearestElement) {
  std::string html;
  for (int i = 0; i < 200; ++i) html += "<p>line" + std::to_string(i) + "</p>";
  Page p(html, 800, 300);
  ASSERT_GE(p.doc.GetBandCount(), 3);
  // A band is as high as the layout rectangle, here 300, and the part at the bottom gets a band
  // too: a page 4000 high would have 4000 / 300 + 1 = 14.
  EXPECT_EQ(p.doc.GetBandCount(), p.doc.GetLayoutHeight() / 300 + 1);
  CHtmlElement* e = p.doc.GetBandEntry(2);
  ASSERT_NE(e, nullptr);
  // Band 2 begins at y = 600. Its entry must reach below that line, since a search that starts
  // from it may not skip an element that shows in the band.
  EXPECT_GT(e->GetBottom(), 600);
  CHtmlElement* target = p.Text("line150");
  EXPECT_EQ(p.doc.HitTest(target->GetLeft() + 1, target->GetTop() + 1), target);
  CHtmlDistance c, b;
  // This method takes y before x, the other way round from HitTest.
  EXPECT_EQ(p.doc.FindNearestElement(target->GetTop() + 1, target->GetRight() + 50, &c, &b), target);
  EXPECT_EQ(b.m_dy, 1);
  // A distance of 1 means that the point is level with the element, as in dy. The right edge is
  // one past the last column, so 50 beyond it is 51 from the last column, and dx is 52.
  EXPECT_EQ(b.m_dx, 1 + 51);  // 1 + the distance from the box's last column
}

TEST(HtmlHitTest, DistanceSaturatesAndHitTestCharEdges) {
  Page p("abcdef");
  auto* t = static_cast<CHtmlTextElement*>(p.Text("abcdef"));
  CHtmlDistance d;
  // The point is farther away than 16 bits can express in both directions. The values must stop at
  // 32767, as a wrapped one could look like a near element.
  d.Measure(2000000, 100000, t);
  EXPECT_EQ(d.m_dy, 32767);
  EXPECT_EQ(d.m_dx, 32767);
  HFONT prev = nullptr;
  // Character positions are measured in the DC given, so the run's font has to be selected there
  // first.
  t->GetFont()->Select(p.canvas.dc, &prev);
  SIZE ab{0, 0}, abc{0, 0};
  GetTextExtentPoint(p.canvas.dc, "ab", 2, &ab);
  GetTextExtentPoint(p.canvas.dc, "abc", 3, &abc);
  EXPECT_EQ(t->HitTestChar(p.canvas.dc, 0), 0);
  // An x equal to the width is just past the last character and answers 0, the same as the very
  // start.
  EXPECT_EQ(t->HitTestChar(p.canvas.dc, t->GetSize().cx), 0);
  // One pixel past "ab" lies in the letter "c". With FALSE the answer is the left edge of that
  // letter, counted from the start of the run. With TRUE it is the right edge, counted back from
  // the end of the run, and so it is negative here.
  EXPECT_EQ(t->HitTestCharEdge(p.canvas.dc, ab.cx + 1, FALSE), ab.cx);
  EXPECT_EQ(t->HitTestCharEdge(p.canvas.dc, ab.cx + 1, TRUE), abc.cx - t->GetSize().cx);
  t->GetFont()->Restore(p.canvas.dc, prev);
}

TEST(HtmlKinsoku, TablesHoldTheirCharactersByteForByte) {
  // The lengths are taken with strlen, so they also show that no zero byte cuts a table short.
  EXPECT_EQ(strlen(GetLineEndProhibitedTable()), 36u);
  EXPECT_EQ(strlen(GetLineStartProhibitedTable()), 72u);
  struct Case { const char* text; BOOL end_prohibited; BOOL start_prohibited; };
  // The check looks at the first character of the text and ignores what follows. A double-byte
  // character is compared as a pair: a lone first byte 81 matches nothing, and neither does an
  // empty text.
  const Case cases[] = {
      {"$5", 1, 0}, {"(a", 1, 0}, {"\\", 1, 0}, {"\x81\x75x", 1, 0}, {"\x81\x92", 1, 0},
      {"!", 0, 1}, {"?", 0, 1}, {"\x81\x42", 0, 1}, {"\x81\x8D", 0, 1}, {"\xDF", 0, 1},
      {"a", 0, 0}, {"\x81", 0, 0}, {"\x81\x76", 0, 1}, {"", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLineEndProhibited(c.text), c.end_prohibited) << c.text;
    EXPECT_EQ(IsLineStartProhibited(c.text), c.start_prohibited) << c.text;
  }
}

namespace {
// The line tops of the runs that the test below looks for; -1 means that the page has no such run.
struct Wrapped {
  int32_t open_top, word_top, first_top, bang_top;
};
// The text runs of a page laid out at a width, with their line tops, in document order.
std::vector<std::pair<std::string, int32_t>> TextTops(WORD options, const std::string& html, int width) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  // The options are set before the page is fed, because they also decide how the tokenizer cuts
  // double-byte text into runs.
  doc.SetLanguageOptions(options);
  Feed(doc, html);
  Canvas c(width, 200);
  RECT r{0, 0, width, 200};
  doc.Layout(c.dc, &r, TRUE, FALSE);
  std::vector<std::pair<std::string, int32_t>> runs;
  for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e)) {
    if (e->GetCode() != HTML_TEXT) continue;
    auto* t = static_cast<CHtmlTextElement*>(e);
    runs.emplace_back(std::string(t->GetText(), t->GetLength()), e->GetTop());
  }
  return runs;
}
Wrapped LayOutBrackets(WORD options, const std::string& html, int width) {
  // The runs are told apart by their text, so a page may hold each of these words once at most; a
  // second one would overwrite the first.
  Wrapped w{-1, -1, -1, -1};
  for (const auto& [t, top] : TextTops(options, html, width)) {
    if (t == "(") w.open_top = top;
    if (t == "wwwwwwwwww") w.word_top = top;
    if (t == "aaa") w.first_top = top;
    if (t == "!") w.bang_top = top;
  }
  return w;
}
}  // namespace

TEST(HtmlKinsoku, AnOpeningCharacterMovesWithTheWordAndAClosingOneOverhangs) {
  // The widths of the pages are worked out from the real font, so the test does not depend on
  // which font the machine has.
  Canvas probe(10, 10);
  CHtmlDocument metrics(nullptr, FALSE, nullptr);
  metrics.InitStyles(probe.dc);
  const int aaa = Extent(probe.dc, metrics.GetBaseFont(0), "aaa (").cx;
  const int width = 10 + aaa + 20 + 10;  // room for "aaa (" but not for the long word
  // With the rules on, an opening bracket may not end a line, so it moves down with the word that
  // follows. Without them it stays behind on the first line, where there is room for it.
  Wrapped on = LayOutBrackets(HDL_FORMATTER, "aaa ( wwwwwwwwww", width);
  EXPECT_EQ(on.first_top, 15);
  EXPECT_GT(on.open_top, 15);
  EXPECT_EQ(on.open_top, on.word_top);
  Wrapped off = LayOutBrackets(0, "aaa ( wwwwwwwwww", width);
  EXPECT_EQ(off.open_top, 15);
  EXPECT_GT(off.word_top, 15);
  // "!" that does not fit stays at the end of the line with the rules on, wraps without them.
  const int exact = 10 + Extent(probe.dc, metrics.GetBaseFont(0), "aaa").cx + 2 + 10;
  // The width has two pixels to spare after "aaa", too little for a space and the mark.
  EXPECT_EQ(LayOutBrackets(HDL_FORMATTER, "aaa !", exact).bang_top, 15);
  EXPECT_GT(LayOutBrackets(0, "aaa !", exact).bang_top, 15);
}

#include <htmlview/table.h>

namespace {
// A table of cells holding fixed-size images, so the minimum and maximum widths are known.
std::string ImageCell(int w) { return "<td><img width=" + std::to_string(w) + " height=10></td>"; }
}  // namespace

TEST(HtmlTable, AttributeCases) {
  // The four tables give border without a value, as a number, as 0 and as a word. The first cell
  // has spans that make no sense, and a name.
  Page p("<table border width=50%><tr><td colspan=0 rowspan=-1 name=here>x</table>"
         "<table border=3 width=200 cellspacing=\"\" cellpadding=-3><tr><td>y</table>"
         "<table border=0 cellspacing=0><tr><td>z</table><table border=rows><tr><td>w</table>");
  auto* t1 = static_cast<CHtmlTableElement*>(p.Tag(HTML_TABLE, 0));
  auto* t2 = static_cast<CHtmlTableElement*>(p.Tag(HTML_TABLE, 1));
  auto* t3 = static_cast<CHtmlTableElement*>(p.Tag(HTML_TABLE, 2));
  auto* t4 = static_cast<CHtmlTableElement*>(p.Tag(HTML_TABLE, 3));
  EXPECT_EQ(t1->GetFrameKind(), 5);
  EXPECT_FALSE(t1->IsWidthInPixels());
  EXPECT_EQ(t1->GetWidthValue(), 50);
  EXPECT_EQ(t2->GetFrameKind(), 5);
  EXPECT_EQ(t2->GetBorderWidth(), 3);
  EXPECT_TRUE(t2->IsWidthInPixels());
  // An empty cellspacing falls back to 2, and yet a negative cellpadding is kept as -3.
  EXPECT_EQ(t2->GetCellSpacing(), 2);
  EXPECT_EQ(t2->GetCellPadding(), -3);
  EXPECT_EQ(t3->GetFrameKind(), 0);
  EXPECT_EQ(t3->GetCellSpacing(), 0);
  EXPECT_EQ(t4->GetFrameKind(), 3);
  // A table that sets no border colours gets the highlight and shadow of a white page.
  EXPECT_EQ(t1->m_borderColorLight, 0x00D8D8D8u);
  EXPECT_EQ(t1->m_borderColorDark, 0x00707070u);
  auto* cell = static_cast<CHtmlTableCellElement*>(p.Tag(HTML_TD, 0));
  // A span of 0 or below counts as 1, so each cell takes up at least one place in the grid.
  EXPECT_EQ(cell->GetColSpan(), 1);
  EXPECT_EQ(cell->GetRowSpan(), 1);
  EXPECT_EQ(cell->m_bgColor, HTML_COLOR_UNSET);
  EXPECT_EQ(p.doc.FindAnchor("here"), cell);
}

TEST(HtmlTable, TheTwoColumnExampleAtThreeWidths) {
  // Minimums 40 and 60, maximums 100 and 300, cellspacing 2, cellpadding 1, border on.
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Feed(doc, "<table border><tr><td>a<td>b</table>");
  CHtmlTableElement* t = nullptr;
  for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e))
    if (e->GetCode() == HTML_TABLE && !e->IsEndTag()) t = static_cast<CHtmlTableElement*>(e);
  ASSERT_NE(t, nullptr);
  // What a column costs beside its content: the padding on both sides, 2 * 1, the cellspacing of
  // 2, and 2 for the border lines, which makes 6.
  const int H = t->Overhead();
  EXPECT_EQ(H, 6);
  // The fixed part of the table's width: the cost arises once more than there are columns, and the
  // padding falls away at the two outer edges, so 3 * 6 - 2 * 1 = 16.
  const int O = 3 * H - 2 * t->GetCellPadding();
  EXPECT_EQ(O, 16);
  struct Case { int avail; int first; int second; int width; };
  // With 1000 to fill, both columns get their maximum: 100 + 300 + 16 = 416. With 100 they keep
  // their minimums, and the table is 116 wide although that is too much. With 216 there are 200
  // for the columns, 100 above the minimums, shared by the ranges 60 and 240: 20 and 80 more, so
  // 60 and 140.
  for (const Case& c : {Case{1000, 100, 300, 416}, Case{100, 40, 60, 116}, Case{216, 60, 140, 216}}) {
    std::vector<CHtmlTableElement::Column> cols(2);
    cols[0].minWidth = 40;
    cols[0].maxWidth = 100;
    cols[1].minWidth = 60;
    cols[1].maxWidth = 300;
    CHtmlTableElement::DistributeWidths(cols, O, c.avail, 0);
    EXPECT_EQ(cols[0].width, c.first) << c.avail;
    EXPECT_EQ(cols[1].width, c.second) << c.avail;
    // This step sets each column's x and answers the total width. At 1000 the second column begins
    // at 5 + 100 + 6 = 111.
    EXPECT_EQ(CHtmlTableElement::PlaceColumns(cols, H, 1), c.width) << c.avail;
    EXPECT_EQ(cols[0].x, H - 1);
    EXPECT_EQ(cols[1].x, H - 1 + cols[0].width + H);
  }
  // The same through measuring: image cells of known widths give the columns' minimums.
  Canvas canvas(10, 10);
  doc.InitStyles(canvas.dc);
  SIZE s = t->Measure(canvas.dc, 1000);
  EXPECT_EQ(t->GetColumnCount(), 2);
  EXPECT_GT(s.cx, O);
}

TEST(HtmlTable, SpansCaptionsEmptyCellsAndRowsInsideTbody) {
  // The TD cells are numbered through the page: 0 and 1 hold the small pictures, 2 spans three
  // columns, 3 spans two rows and 4 is empty.
  Page p("<table border cellspacing=3><caption align=bottom>below</caption>"
         "<tr>" + ImageCell(30) + ImageCell(30) + "</tr><tr><td colspan=3><img width=300 height=10></td></tr>"
         "<tr><td rowspan=2>r</td><td></td></tr></table>"
         "<table><tbody><tr><td>hidden</td></tr></tbody></table><table width=100><tr></tr></table>");
  auto* t = static_cast<CHtmlTableElement*>(p.Tag(HTML_TABLE, 0));
  EXPECT_EQ(t->Overhead(), 2 * 1 + 4 + 2);  // odd spacing 3 counts as 4
  // The first row has two cells, but the span in the second row makes three columns. The rowspan
  // that reaches past the last row adds no fourth row.
  EXPECT_EQ(t->GetColumnCount(), 3);
  EXPECT_EQ(t->GetRowCount(), 3);
  auto* span = static_cast<CHtmlTableCellElement*>(p.Tag(HTML_TD, 2));
  EXPECT_EQ(span->GetColSpan(), 3);
  // The picture of 300 is wider than the columns would be by themselves, so they have to be
  // widened to hold the spanning cell.
  EXPECT_GE(span->GetSize().cx, 300);
  auto* empty = static_cast<CHtmlTableCellElement*>(p.Tag(HTML_TD, 4));
  EXPECT_TRUE(empty->IsEmpty());
  auto* rs = static_cast<CHtmlTableCellElement*>(p.Tag(HTML_TD, 3));
  EXPECT_EQ(rs->GetSize().cy, empty->GetSize().cy);  // finished in the last row
  CHtmlElement* below = p.Text("below");
  EXPECT_GT(below->GetTop(), rs->GetBottom() - 8);
  auto* nocols = static_cast<CHtmlTableElement*>(p.Tag(HTML_TABLE, 2));
  EXPECT_EQ(nocols->GetColumnCount(), 0);
  // No columns: the table measures as its overhead, (0 + 1) * H - 2 * padding, no division by 0.
  EXPECT_EQ(nocols->GetSize().cx, nocols->Overhead() - 2 * nocols->GetCellPadding());
  EXPECT_TRUE(p.doc.GetState() & HDS_LAYOUT_COMPLETE);
}

TEST(HtmlTable, HugeSpansStayBounded) {
  // The two spans ask for 60000 columns. The limit of 2000 keeps the grid's memory and time small,
  // whatever the page says.
  Page p("<table><tr><td colspan=30000>a</td><td colspan=30000>b</td></tr></table>");
  auto* t = static_cast<CHtmlTableElement*>(p.Tag(HTML_TABLE));
  EXPECT_EQ(t->GetColumnCount(), 2000);
}

TEST(HtmlTable, BorderedColouredTablePaintsItsCellLines) {
  Page p("<p>Before the table</p><table border bgcolor=#FFFFC0 cellpadding=4>"
         "<tr><th>Name</th><th>Value</th></tr><tr><td bgcolor=#C0E0FF>alpha</td><td>one</td></tr>"
         "<tr><td colspan=2 align=center>spanning both columns</td></tr></table><p>After");
  p.Paint();
  p.canvas.Save("table.png");
  auto* th = static_cast<CHtmlTableCellElement*>(p.Tag(HTML_TH));
  auto* t = static_cast<CHtmlTableElement*>(p.Tag(HTML_TABLE));
  ASSERT_GT(t->GetSize().cx, 0);
  // Light line along the top of row 1, at the outer rectangle (cell box shrunk by the padding).
  EXPECT_EQ(p.canvas.At(th->GetLeft() + 4 + 2, th->GetTop() + 4), 0xD8D8D8u);
  // The first header cell's inner fill is the table's background.
  const int H = t->Overhead();
  // The page writes #FFFFC0 with red first and a COLORREF has blue on top, so the same pale yellow
  // reads 0xC0FFFF here.
  EXPECT_EQ(p.canvas.At(th->GetLeft() + H + 1, th->GetTop() + H + 1), 0xC0FFFFu);
}

namespace {
// Builds depth tables, one inside the other. The innermost row has two cells, and the loop of end
// tags closes the second of them and then one outer cell for each level.
std::string Nested(int depth) {
  std::string html;
  for (int i = 0; i < depth; ++i) html += "<table border><tr><td>";
  html += "cell <b>one</b></td><td>two";
  for (int i = 0; i < depth; ++i) html += "</td></tr></table>";
  return html;
}
}  // namespace

TEST(HtmlTable, NestedTablesLayOutInBoundedTimeAndMatchTheirGeometry) {
  // Deep nesting beyond the limit lays out as nothing instead of recursing without bound.
  Page deep(Nested(200));
  EXPECT_TRUE(deep.doc.GetState() & HDS_LAYOUT_COMPLETE);
  // The cached narrowest and widest widths give the same geometry as measuring afresh.
  Page p(Nested(6));
  // The rectangles are copied, so they can be compared by position with those of a second document
  // laid out from the same text and at the same size.
  std::vector<RECT> first;
  for (CHtmlElement* e = p.doc.GetFirstElement(); e; e = p.doc.GetNextElement(e)) first.push_back(e->GetElementRect());
  CHtmlDocument fresh(nullptr, FALSE, nullptr);
  Feed(fresh, Nested(6));
  RECT r{0, 0, 800, 600};
  fresh.Layout(p.canvas.dc, &r, TRUE, TRUE);
  size_t i = 0;
  for (CHtmlElement* e = fresh.GetFirstElement(); e; e = fresh.GetNextElement(e), ++i) {
    ASSERT_LT(i, first.size());
    RECT a = first[i], b = e->GetElementRect();
    EXPECT_TRUE(EqualRect(&a, &b)) << i;
  }
}

namespace {
// The benchmark's shape: a table of rows of words, inside depth - 1 bordered one-cell tables.
std::string NestedGrid(int depth, int rows, int cols) {
  // The grid is built first and then wrapped from the inside out, so depth 1 is the bare grid and
  // depth 3 has two tables around it.
  std::string s = "<table>";
  for (int r = 0; r < rows; ++r) {
    s += "<tr>";
    for (int c = 0; c < cols; ++c) s += "<td>words in cell " + std::to_string(c) + "</td>";
    s += "</tr>";
  }
  s += "</table>";
  for (int d = 1; d < depth; ++d) s = "<table border=1><tr><td>" + s + "</td></tr></table>";
  return "<html><body>" + s + "</body></html>";
}
// Formatter runs over cell contents for one layout of a page from the start.
uint64_t CellLayouts(const std::string& html, int width = 1024) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Feed(doc, html);
  // Layout needs a DC for its font metrics alone, so the memory DC keeps its default bitmap.
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  RECT r{0, 0, width, 768};
  // The counter runs on over the whole program, so the count of one layout is the difference
  // before and after.
  const uint64_t before = htmlview::CellContentLayouts();
  doc.Layout(dc, &r, TRUE, TRUE);
  const uint64_t n = htmlview::CellContentLayouts() - before;
  EXPECT_TRUE(doc.GetState() & HDS_LAYOUT_COMPLETE);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return n;
}
// Switches the reuse of measuring layouts off for a scope. The destructor switches it on again
// even when an ASSERT leaves the test early, so later tests are not slowed down or changed.
struct ReuseOff {
  ReuseOff() { htmlview::SetReuseMeasuringLayouts(false); }
  ~ReuseOff() { htmlview::SetReuseMeasuringLayouts(true); }
};
// Everything a layout leaves on the elements of a page: places, sizes, lines, placed flags,
// cell grid positions and empty marks.
struct Geometry {
  RECT rect;
  int32_t line;
  bool placed;
  int16_t column, row;
  bool empty;
  bool operator==(const Geometry& o) const {
    return EqualRect(&rect, &o.rect) && line == o.line && placed == o.placed && column == o.column &&
           row == o.row && empty == o.empty;
  }
};
std::vector<Geometry> LaidOut(const std::string& html, int width, int32_t* height) {
  Page p(html, width, 400);
  EXPECT_TRUE(p.doc.GetState() & HDS_LAYOUT_COMPLETE);
  *height = p.doc.GetLayoutHeight();
  std::vector<Geometry> out;
  for (CHtmlElement* e = p.doc.GetFirstElement(); e; e = p.doc.GetNextElement(e)) {
    // The flag is reduced to a bool before it is stored, so two records compare equal whatever bit
    // it is. Grid position and empty mark stay 0 and false for elements that are not cells.
    Geometry g{e->GetElementRect(), e->GetSecondY(), (e->GetFlags() & HEF_PLACED) != 0, 0, 0, false};
    if (auto* c = dynamic_cast<CHtmlTableCellElement*>(e)) {
      g.column = c->m_column;
      g.row = c->m_row;
      g.empty = c->IsEmpty() != 0;
    }
    out.push_back(g);
  }
  return out;
}
}  // namespace

TEST(HtmlTable, NestedTablesLayTheirContentOutAFewTimesPerLevel) {
  // Each level adds a bounded number of layouts of cell contents: the innermost table's cells
  // are not laid out again for every level above them.
  std::vector<uint64_t> n;
  // The grid has 20 rows of 5, that is 100 cells, and n[depth - 1] is the count for that depth.
  for (int depth = 1; depth <= 10; ++depth) n.push_back(CellLayouts(NestedGrid(depth, 20, 5)));
  // The first level around the table measures it at its narrowest and widest (its 100 cells
  // twice more); each further level adds at most one more layout of them.
  EXPECT_LE(n[1] - n[0], 2 * 100u + 10u);
  // The 120 allow one layout of the 100 cells and some for the outer tables' own cells.
  for (int depth = 3; depth <= 10; ++depth) EXPECT_LE(n[depth - 1] - n[depth - 2], 120u) << depth;
  // Ten levels may cost two and a half times what the bare grid costs; doubling at each level
  // would make it hundreds of times.
  EXPECT_LE(n[9], n[0] * 5 / 2);
  // Laid out afresh at every level (about 200 more per level), the deep page costs far more.
  ReuseOff off;
  EXPECT_GT(CellLayouts(NestedGrid(10, 20, 5)), 3 * n[9]);
}

TEST(HtmlTable, ReusedMeasuringLayoutsGiveTheGeometryOfLayoutsDoneAfresh) {
  // The pages bring together what could make a kept size wrong: widths in per cent, pictures and
  // tables at the margins, captions, spans, nowrap, alignment and empty cells, with a table inside
  // a table in every page.
  const char* const pages[] = {
      "<table border><tr><td><table border><tr><td>a b c<td>dd ee</table><td>x y z</table>",
      "<table width=90%><tr><td width=30%><table border width=100%><tr><td>alpha beta gamma delta"
      "<td><table cellpadding=5><tr><td>one<td>two three four</table></table><td>tail words here</table>",
      "<table border><tr><td><img src=a.gif width=40 height=60 align=left>text beside the picture "
      "<table border><tr><td>inner words</table> after the inner table and more words to wrap</td>"
      "<td><table align=right border><tr><td>right float</table>words that flow left of it</table>",
      "<table border cellspacing=4><caption>The caption words</caption><tr><td colspan=2>"
      "<table border><tr><td rowspan=2>span<td>b<tr><td>c d e f</table><td>x<tr><td>p<td>q<td>"
      "<table><tr><td nowrap>no wrap in here at all</table></table>",
      "<center><table border><tr><td align=center><table border><tr><td align=right>r<br>rr<br>rrr"
      "</table><p>para<pre>pre  text</pre></table></center>",
      "<table><tr><td></td><td><table><tr><td></td></tr></table></td></tr></table><p>after",
      // The inner table's height decides whether the last line still starts beside the
      // picture, so its measuring sizes must be those of its layouts at each width.
      "<table border><tr><td><img src=a.gif width=40 height=100 align=left>x<table border><tr><td>"
      "one two three four five six</table>long words after the table that stay on one line</table>",
      "<table border><tr><td><img src=a.gif width=40 height=100 align=left>x<table border><tr><td>"
      "<table><tr><td>one two three four five six</table></table>long words after the tables</table>",
  };
  for (const char* page : pages) {
    // From a page with room to spare down to one of 60 pixels, where the columns are pressed to
    // their minimums.
    for (int width : {800, 240, 60}) {
      int32_t h_fast = 0, h_fresh = 0;
      std::vector<Geometry> fast = LaidOut(page, width, &h_fast);
      // Declared outside the block, because the block exists to end the scope of ReuseOff before
      // the comparison.
      std::vector<Geometry> fresh;
      {
        ReuseOff off;
        fresh = LaidOut(page, width, &h_fresh);
      }
      EXPECT_EQ(h_fast, h_fresh) << page << " at " << width;
      ASSERT_EQ(fast.size(), fresh.size());
      for (size_t i = 0; i < fast.size(); ++i) EXPECT_TRUE(fast[i] == fresh[i]) << page << " at " << width << ", element " << i;
    }
  }
  // The benchmark's shape, deep.
  for (int depth : {3, 10}) {
    int32_t h_fast = 0, h_fresh = 0;
    std::vector<Geometry> fast = LaidOut(NestedGrid(depth, 4, 3), 500, &h_fast);
    // The object is made after the fast layout and goes away at the end of the round, so the next
    // depth begins with reuse switched on again.
    ReuseOff off;
    std::vector<Geometry> fresh = LaidOut(NestedGrid(depth, 4, 3), 500, &h_fresh);
    EXPECT_EQ(h_fast, h_fresh);
    EXPECT_TRUE(fast == fresh) << depth;
  }
}

namespace {
// A highlight over a set of text runs, box-filled, that lets two runs join only inside the
// same table cell (or both outside any).
class TestHighlight : public CHtmlHighlight {
 public:
  std::vector<CHtmlElement*> runs;
  TestHighlight() {
    m_foreground = 0x0000FF;  // the highlight colour
    m_background = 0xFFFFFF;  // the selected text's colour
    m_box = RECT{-1, 0, -1, 0};
    m_boxFlag = 1;
  }
  // Painting asks this for each run, so a run counts as selected by being in the list and not by
  // lying between start and end.
  BOOL Contains(CHtmlElement* e) override { return std::find(runs.begin(), runs.end(), e) != runs.end(); }
  CHtmlElement* GetStartElement() override { return runs.front(); }
  CHtmlElement* GetEndElement() override { return runs.back(); }
  int32_t GetStartOffset() override { return 0; }
  int32_t GetEndOffset() override { return static_cast<CHtmlTextElement*>(runs.back())->GetLength(); }
  RECT GetSelectedRect(CHtmlElement* e, HDC) override { return e->GetElementRect(); }
  // The nearest cell around an element, or null outside any table. Two runs outside tables compare
  // as null with null, which counts as the same container.
  static CHtmlElement* Cell(CHtmlElement* e) {
    for (CHtmlElement* a = e->GetParent(); a; a = a->GetParent())
      if (a->GetCode() == HTML_TD || a->GetCode() == HTML_TH) return a;
    return nullptr;
  }
  BOOL SameContainer(CHtmlElement* a, CHtmlElement* b) override { return Cell(a) == Cell(b); }
};
}  // namespace

TEST(HtmlPaint, BoxSelectionFillsGapsBetweenWordsOfALineOnly) {
  Page p("<p>alpha beta<br>gamma</p><table><tr><td>left</td><td>right</td></tr></table>");
  TestHighlight h;
  // The runs are listed in document order, since the first and the last of them serve as start and
  // end of the highlight.
  for (const char* w : {"alpha", "beta", "gamma", "left", "right"}) h.runs.push_back(p.Text(w));
  p.doc.AddSelection(&h);
  p.Paint();
  p.canvas.Save("selection.png");
  CHtmlElement* alpha = p.Text("alpha");
  CHtmlElement* beta = p.Text("beta");
  CHtmlElement* gamma = p.Text("gamma");
  CHtmlElement* left = p.Text("left");
  CHtmlElement* right = p.Text("right");
  const int mid = alpha->GetTop() + alpha->GetSize().cy / 2;
  EXPECT_EQ(p.canvas.At((alpha->GetRight() + beta->GetLeft()) / 2, mid), 0x0000FFu);
  // Between the lines and between the two cells nothing is filled.
  // Nothing joins the end of one line to the next: right of "gamma", below "beta", stays white.
  ASSERT_GT(beta->GetRight() - 2, gamma->GetRight());
  EXPECT_EQ(p.canvas.At(beta->GetRight() - 2, gamma->GetTop() + gamma->GetSize().cy / 2), 0xFFFFFFu);
  ASSERT_GT(right->GetLeft(), left->GetRight());
  EXPECT_EQ(p.canvas.At((left->GetRight() + right->GetLeft()) / 2, left->GetTop() + left->GetSize().cy / 2),
            0xFFFFFFu);
  // The selected text is drawn on the highlight background.
  EXPECT_EQ(p.canvas.At(alpha->GetLeft(), mid), 0x0000FFu);
  // The highlight lives on the stack and is destroyed before the page, so it has to be taken out
  // of the document's list first.
  p.doc.RemoveSelection(&h);
}

TEST(HtmlPaint, LightTextPrintsBlackButStaysWhiteOnTheScreen) {
  const std::string html = "<body text=#FFFFFF bgcolor=#000080><p>white words here</p>";
  Page screen(html);
  screen.Paint();
  CHtmlElement* w = screen.Text("white");
  // The place of the word is taken from the screen page and used for both canvases. That holds
  // because both pages have the same text and size and so the same layout.
  auto count_white = [&](Page& p) {
    int n = 0;
    for (int x = w->GetLeft(); x < w->GetRight(); ++x)
      for (int y = w->GetTop(); y < w->GetBottom(); ++y)
        if (p.canvas.At(x, y) == 0xFFFFFFu) ++n;
    return n;
  };
  EXPECT_GT(count_white(screen), 10);
  Page print(html);
  // The bit is set after the layout, so it changes how the text is painted and not where it
  // stands.
  print.doc.SetStateBit(HDS_SCALED, TRUE);
  RECT band{0, 0, 800, 600};
  RECT all{0, 0, 800, 600};
  HBRUSH white = CreateSolidBrush(0xFFFFFF);
  FillRect(print.canvas.dc, &all, white);
  DeleteObject(white);
  // No background is painted here, so the paper stays white. White letters would leave no mark on
  // it, and the black pixels counted below show that the colour was replaced.
  print.doc.Paint(print.canvas.dc, &band);
  print.canvas.Save("print.png");
  int black = 0;
  for (int x = w->GetLeft(); x < w->GetRight(); ++x)
    for (int y = w->GetTop(); y < w->GetBottom(); ++y)
      if (print.canvas.At(x, y) == 0x000000u) ++black;
  EXPECT_GT(black, 10);
}

TEST(HtmlFormatter, AVeryLongPreformattedLineSaturatesInsteadOfWrappingX) {
  std::string line;
  // 4000 words on one line need far more than 32767 pixels, the largest x that an element can
  // store.
  for (int i = 0; i < 4000; ++i) line += "word" + std::to_string(i) + " ";
  Page p("<pre>" + line + "</pre><p>after</p>");
  std::vector<CHtmlElement*> runs;
  for (CHtmlElement* e = p.doc.GetFirstElement(); e; e = p.doc.GetNextElement(e))
    if (e->GetCode() == HTML_TEXT && e->GetParent() && e->GetParent()->GetCode() == HTML_PRE) runs.push_back(e);
  ASSERT_GT(runs.size(), 3u);
  for (size_t i = 1; i < runs.size(); ++i) {
    EXPECT_GE(runs[i]->GetLeft(), runs[i - 1]->GetLeft()) << i;  // never wraps to negative
    EXPECT_EQ(runs[i]->GetTop(), runs[0]->GetTop()) << i;       // one line
  }
  // Runs beyond the limit all stand at 32767. The text after the block must not suffer from that,
  // and the layout width still tells the true extent, since it is kept in more than 16 bits.
  EXPECT_EQ(runs.back()->GetLeft(), 32767);
  EXPECT_EQ(p.Text("after")->GetLeft(), 10);
  EXPECT_GT(p.doc.GetLayoutWidth(), 32767);
}

TEST(HtmlHitTest, ACellElementIsFoundBelowTheLinesOfTheCellBeforeIt) {
  Page p("<table><tr><td>a<br>b<br>c<br>d<br>e</td><td>x</td></tr></table>");
  CHtmlElement* x = p.Text("x");
  CHtmlElement* e = p.Text("e");
  ASSERT_TRUE(x && e);
  // x is centred in its cell: lines of the first cell start below it, and come first in the list.
  ASSERT_GT(e->GetSecondY(), x->GetTop() + 2);
  EXPECT_EQ(p.doc.HitTest(x->GetLeft() + 2, x->GetTop() + 2), x);
}

// Background images and Japanese text.

namespace {

// A loaded image of w by h whose pixel (x, y) is colour(x, y), decoded from a 24-bit BMP.
struct TileLoader : CHtmlImageLoader {
  // The loader asks for a DC while it decodes, so this one holds a screen DC from its making until
  // its end.
  explicit TileLoader(CHtmlImage* image) : CHtmlImageLoader(image) { dc = GetDC(nullptr); }
  ~TileLoader() override { ReleaseDC(nullptr, dc); }
  HDC GetDrawDC() override { return dc; }
  HDC dc;
};
// The picture goes through the real loader: the type first, then begin, data and end, as a
// download would arrive. The loader's reference is given up here, and the caller must call Release
// on the image.
CHtmlImage* Tile(int w, int h, const std::function<COLORREF(int, int)>& colour) {
  std::string bmp = bmp_fixture::Bmp24(w, h, colour);
  auto* image = new CHtmlImage;
  auto* loader = new TileLoader(image);
  loader->SetContentType(HTML_IMAGE_BMP);
  loader->ONBEGINDATA();
  CQVBUFFER block(bmp.data(), static_cast<uint32_t>(bmp.size()), FALSE);
  loader->ONPROCESSDATA(block);
  loader->ONENDDATA();
  loader->Release();
  return image;
}
// The tile has four different quarters: the left and right halves differ in red and blue, and the
// upper half has green. A shift in either direction therefore shows up as a wrong colour.
COLORREF TileColour(int x, int y) { return RGB(x < 10 ? 255 : 0, y < 5 ? 128 : 0, x < 10 ? 0 : 255); }

}  // namespace

TEST(HtmlPaint, BackgroundTilesFromTheFirstTileLeftOfTheBandInEveryRow) {
  CHtmlImage* tile = Tile(20, 10, TileColour);
  ASSERT_TRUE(tile->loaded);
  Page p("<body><p>words over a tiled background</p>");
  // The view's own picture is tiled when the page's colours and picture are not in use.
  p.doc.SetStateBit(HDS_PAGE_COLORS, FALSE);
  p.doc.SetViewBackgroundImage(tile);
  // The view scrolled three tiles and a bit right and down: the DC's origin is the band's.
  for (int32_t left : {60, 67, -13}) {
    // The band starts within a tile in both directions, since 23 is no multiple of the tile height
    // 10.
    const int32_t top = 23;
    // With this origin the document point (left, top) falls on bitmap pixel (0, 0), as in a
    // scrolled view. It is set back before pixels are compared and before the next round.
    SetWindowOrgEx(p.canvas.dc, left, top, nullptr);
    PaintBackground(&p.doc, p.canvas.dc, left, top, SIZE{800, 600});
    SetWindowOrgEx(p.canvas.dc, 0, 0, nullptr);
    int wrong = 0;
    for (int y = 0; y < 600; y += 7)
      for (int x = 0; x < 800; x += 3) {
        // The remainder in C++ is negative for a negative number, so 20 is added and the remainder
        // taken again: left = -13 and x = 0 give -13, then 7. Steps of 7 down and 3 across share
        // no factor with 10 and 20, so each place in the tile is tested.
        int dx = ((x + left) % 20 + 20) % 20, dy = ((y + top) % 10 + 10) % 10;
        if (p.canvas.At(x, y) != TileColour(dx, dy)) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << left;
  }
  SetWindowOrgEx(p.canvas.dc, 60, 0, nullptr);
  PaintBackground(&p.doc, p.canvas.dc, 60, 0, SIZE{800, 600});
  RECT band{60, 0, 860, 600};
  p.doc.Paint(p.canvas.dc, &band);
  SetWindowOrgEx(p.canvas.dc, 0, 0, nullptr);
  p.canvas.Save("background.png");
  // A one-pixel tile covers the band as well (through a larger pattern).
  CHtmlImage* dot = Tile(1, 1, [](int, int) { return RGB(10, 200, 30); });
  p.doc.SetViewBackgroundImage(dot);
  PaintBackground(&p.doc, p.canvas.dc, 5, 5, SIZE{800, 600});
  EXPECT_EQ(p.canvas.At(0, 0), RGB(10, 200, 30));
  EXPECT_EQ(p.canvas.At(799, 599), RGB(10, 200, 30));
  // An image that has not arrived yet is not tiled: the band is the background colour.
  dot->loaded = FALSE;
  PaintBackground(&p.doc, p.canvas.dc, 0, 0, SIZE{800, 600});
  EXPECT_EQ(p.canvas.At(400, 300), p.doc.GetBackgroundColor());
  // The document lets go of the picture before the test releases it, so it is not left holding a
  // deleted image.
  p.doc.SetViewBackgroundImage(nullptr);
  dot->Release();
  tile->Release();
}

TEST(HtmlPaint, PageBackgroundComesFromTheBodyWhenPageColoursAreInUse) {
  CHtmlImage* tile = Tile(20, 10, TileColour);
  CHtmlImage* other = Tile(4, 4, [](int, int) { return RGB(1, 2, 3); });
  Page p("<body background=tile.bmp><p>text</p>");
  auto* body = dynamic_cast<CHtmlImageElement*>(p.doc.GetBodyElement());
  ASSERT_NE(body, nullptr);
  // The page names a picture that nothing loads here, so the finished tile is put into the body
  // element by hand.
  body->SetImageObject(tile);
  p.doc.SetViewBackgroundImage(other);
  p.doc.SetStateBit(HDS_PAGE_COLORS, TRUE);
  PaintBackground(&p.doc, p.canvas.dc, 0, 0, SIZE{800, 600});
  // The tile is 20 wide, so pixel 25 shows its column 5. With the page's colours off, the same
  // pixel takes the colour of the view's picture.
  EXPECT_EQ(p.canvas.At(25, 2), TileColour(5, 2));
  p.doc.SetStateBit(HDS_PAGE_COLORS, FALSE);
  PaintBackground(&p.doc, p.canvas.dc, 0, 0, SIZE{800, 600});
  EXPECT_EQ(p.canvas.At(25, 2), RGB(1, 2, 3));
  p.doc.SetViewBackgroundImage(nullptr);
  // Both holders are emptied before the releases, the body as well as the view's setting.
  body->SetImageObject(nullptr);
  other->Release();
  tile->Release();
}

namespace {

// Shift_JIS text laid out on a code page 932 desktop.
struct JapaneseDesktop {
  // The code page is a global setting. The object has to come first in a test, before the document
  // and its fonts, and it sets the usual page back even when an ASSERT ends the test early.
  JapaneseDesktop() { platform::testing::set_code_page(932); }
  ~JapaneseDesktop() { platform::testing::set_code_page(1252); }
};

// The line tops of the runs "\x81\x42" (the ideographic full stop) and the text before it.
std::pair<int32_t, int32_t> FullStopLine(WORD options, const std::string& html, int width) {
  // The value before follows each run until the full stop is found, so it ends as the top of the
  // last run ahead of it. A pair of unequal tops means that the full stop stands on a line of its
  // own.
  int32_t stop = -1, before = -1;
  for (const auto& [s, top] : TextTops(options, html, width)) {
    if (s == "\x81\x42") stop = top;
    else if (stop < 0) before = top;
  }
  return {before, stop};
}

}  // namespace

TEST(HtmlKinsoku, AFullStopOnShiftJisTextOverhangsWithTheRulesAndWrapsWithoutThem) {
  JapaneseDesktop desktop;
  const WORD rules = HDL_WRAP_DOUBLE_BYTE | HDL_DOUBLE_BYTE_TEXT | HDL_FORMATTER;
  const WORD plain = HDL_WRAP_DOUBLE_BYTE | HDL_DOUBLE_BYTE_TEXT;
  // Hiragana a i u e o and the full stop.
  const std::string html = "<p>\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x81\x42</p>";
  // The widest page whose line cannot take the full stop without the rules.
  int width = 0;
  // The search goes down from a width where all fits, so the first width at which the full stop
  // wraps is the largest one. Finding it by trial keeps the test free of font sizes.
  for (int w = 400; w > 20; --w) {
    auto [before, stop] = FullStopLine(plain, html, w);
    if (stop > before) {
      width = w;
      break;
    }
  }
  ASSERT_GT(width, 0);
  auto [plain_before, plain_stop] = FullStopLine(plain, html, width);
  EXPECT_GT(plain_stop, plain_before);  // alone at the start of the next line
  auto [rule_before, rule_stop] = FullStopLine(rules, html, width);
  EXPECT_EQ(rule_stop, rule_before);  // hangs at the end of the last line of text
  // One pixel wider, both keep it on the line.
  auto [wide_before, wide_stop] = FullStopLine(plain, html, width + 1);
  // This shows that the width found is the exact limit, so the rule was tested where one pixel
  // decides.
  EXPECT_EQ(wide_stop, wide_before);
}

TEST(HtmlPaint, JapanesePageDrawsDoubleByteTextWithTheJapaneseFace) {
  JapaneseDesktop desktop;
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  doc.SetLanguageOptions(HDL_WRAP_DOUBLE_BYTE | HDL_DOUBLE_BYTE_TEXT | HDL_FORMATTER);
  Feed(doc, "<body><h2>\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x79\x81\x5B\x83\x57</h2>"  // nihongo no peeji
            "<p>\x82\xB1\x82\xEA\x82\xCD\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x95\xB6\x8F\xCD\x82\xC5\x82\xB7\x81\x42"
            " ASCII words and \xB6\xC0\xB6\xC5 half-width kana."
            "<ul><li>\x88\xEA\x82\xC2\x96\xDA<li>\x93\xF1\x82\xC2\x96\xDA</ul>");
  Canvas canvas(800, 300);
  RECT r{0, 0, 800, 300};
  doc.Layout(canvas.dc, &r, TRUE, TRUE);
  ASSERT_TRUE(doc.GetState() & HDS_LAYOUT_COMPLETE);
  PaintBackground(&doc, canvas.dc, 0, 0, SIZE{800, 300});
  doc.Paint(canvas.dc, &r);
  canvas.Save("japanese.png");
  TEXTMETRIC tm{};
  HFONT prev = nullptr;
  // The metrics come from the font that the DC really selected, so the character set shows what
  // the system gave and not what was asked for.
  doc.GetBaseFont(0)->Select(canvas.dc, &prev);
  GetTextMetrics(canvas.dc, &tm);
  doc.GetBaseFont(0)->Restore(canvas.dc, prev);
  EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);
  // Every double-byte character of the heading is one run with ink of its own.
  CHtmlElement* h2 = nullptr;
  for (CHtmlElement* e = doc.GetFirstElement(); e && !h2; e = doc.GetNextElement(e))
    if (e->GetCode() == HTML_H2 && !e->IsEndTag()) h2 = e;
  ASSERT_NE(h2, nullptr);
  int runs = 0;
  // The walk starts behind the heading's start tag and stops at the first element that is no text,
  // which is the end tag.
  for (CHtmlElement* e = doc.GetNextElement(h2); e && e->GetCode() == HTML_TEXT; e = doc.GetNextElement(e)) {
    ++runs;
    // A double-byte character missing from the face could come out very narrow or blank; the width
    // and the count of dark pixels guard against both.
    EXPECT_GE(e->GetSize().cx, 10);
    int ink = 0;
    for (int x = e->GetLeft(); x < e->GetRight(); ++x)
      for (int y = e->GetTop(); y < e->GetBottom(); ++y)
        if (canvas.At(x, y) != 0xFFFFFFu) ++ink;
    EXPECT_GT(ink, 10) << runs;
  }
  // The heading has 14 bytes, which make seven characters and so seven runs.
  EXPECT_EQ(runs, 7);
}

// A cell's alignment is the default of every block in it until a block sets its own, and
// comes back after that block.
TEST(HtmlCellAlignment, EveryBlockTakesTheCellsAlignmentUnlessItSetsItsOwn) {
  // The cases differ in what comes before the checked block: other headings, or a block with an
  // alignment of its own that is closed or left open.
  struct {
    const char* name;
    const char* cell;
    std::vector<std::pair<const char*, char>> words;  // word, and 'L'eft, 'C'entre or 'R'ight
  } cases[] = {
      {"headings then a paragraph", "<TD ALIGN=CENTER WIDTH=400><H1>a</H1><H2>b</H2><P>c",
       {{"a", 'C'}, {"b", 'C'}, {"c", 'C'}}},
      {"after a right heading", "<TD ALIGN=CENTER WIDTH=400><H3 ALIGN=RIGHT>r</H3><P>c<P>d",
       {{"r", 'R'}, {"c", 'C'}, {"d", 'C'}}},
      {"after a left paragraph", "<TD ALIGN=CENTER WIDTH=400><P ALIGN=LEFT>l</P><P>c</P>e",
       {{"l", 'L'}, {"c", 'C'}, {"e", 'C'}}},
      {"right cell", "<TD ALIGN=RIGHT WIDTH=400><H2>b</H2><P ALIGN=CENTER>m</P>t",
       {{"b", 'R'}, {"m", 'C'}, {"t", 'R'}}},
      {"left by default", "<TD WIDTH=400><H1>a</H1><P>c", {{"a", 'L'}, {"c", 'L'}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Border, padding and spacing are 0, so the cell's box and the room for its text nearly
    // coincide and the distances below can be small.
    Page page(std::string("<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0><TR>") + c.cell + "</TABLE>");
    CHtmlElement* td = page.Tag(HTML_TD);
    ASSERT_NE(td, nullptr);
    const int left = td->GetLeft(), right = td->GetLeft() + td->GetSize().cx;
    for (const auto& [word, side] : c.words) {
      SCOPED_TRACE(word);
      CHtmlElement* e = page.Text(word);
      ASSERT_NE(e, nullptr);
      // The free space on both sides of the word. The cell asks for a width of 400 and the words
      // are one letter long, so a word on the wrong side misses its limit by far.
      const int l = e->GetLeft() - left, r = right - (e->GetLeft() + e->GetSize().cx);
      if (side == 'L') {
        EXPECT_LT(l, 20);
      } else if (side == 'R') {
        EXPECT_LT(r, 20);
      } else {
        // Centring halves a whole number of pixels, so the two sides may differ a little.
        EXPECT_LE(std::abs(l - r), 4) << l << " " << r;
      }
    }
  }
}
