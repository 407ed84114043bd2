// Element classes and attribute parsing: classes per code, nesting and close rules, title,
// list numbering, param, cloning, and the per-tag attribute rules.
#include "tree_dump.h"

#include <htmlview/document.h>
#include <htmlview/element.h>
#include <htmlview/text.h>

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace {

// Keeps the title text the parser hands to OnTitle, so a test can read it once parsing is over; a
// later title would replace an earlier one. Without a sink the document is built with a null error
// receiver.
class TitleDocument : public CHtmlDocument {
 public:
  explicit TitleDocument(CQVPNotifyError* sink = nullptr) : CHtmlDocument(nullptr, FALSE, sink) {}
  void OnTitle(const char* t) override { title = t; }
  std::string title;
};

// The first start-tag element of a code after parsing text.
template <typename T = CHtmlElement>
T* First(CHtmlDocument& doc, WORD code) {
  // The walk ends at the first start tag with this code. If that element is of another class than
  // T, the cast gives null and no later element is tried, so a null result means either no such
  // tag or the wrong class.
  for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e)) {
    if (e->GetCode() == code && !e->IsEndTag()) return dynamic_cast<T*>(e);
  }
  return nullptr;
}

// Feeds the text as a single block and then signals the end of data, so the tree is complete when
// this returns. The length is passed as a WORD, so a test text has to stay below 65536 bytes.
void Parse(CHtmlDocument& doc, const std::string& text) {
  doc.Parse(text.data(), static_cast<WORD>(text.size()));
  doc.ONENDDATA();
}

}  // namespace

TEST(HtmlElements, FactoryClassesByCode) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  // The types are compared exactly, not by inheritance: HTML_P has to give a CHtmlElement itself,
  // and a subclass there would fail the test.
  struct { WORD code; const std::type_info& type; } cases[] = {
      {HTML_A, typeid(CHtmlLinkElement)},   {HTML_FORM, typeid(CHtmlLinkElement)},
      {HTML_BODY, typeid(CHtmlImageElement)}, {HTML_IMG, typeid(CHtmlImageElement)},
      {HTML_H3, typeid(CHtmlBlockElement)}, {HTML_HR, typeid(CHtmlBlockElement)},
      {HTML_UL, typeid(CHtmlBlockElement)}, {HTML_INPUT, typeid(CHtmlFormField)},
      {HTML_OPTION, typeid(CHtmlFormField)}, {HTML_EMBED, typeid(CHtmlEmbedElement)},
      {HTML_APPLET, typeid(CHtmlAppletElement)}, {HTML_PARAM, typeid(CHtmlParamElement)},
      {HTML_P, typeid(CHtmlElement)}, {HTML_AREALINK, typeid(CHtmlLinkElement)},
  };
  for (const auto& c : cases) {
    // These elements are not put into the document's tree here, so the test deletes each one
    // itself.
    CHtmlElement* e = doc.CreateElement(c.code, FALSE, nullptr, nullptr, 0);
    ASSERT_NE(e, nullptr) << c.code;
    EXPECT_EQ(typeid(*e), c.type) << c.code;
    delete e;
  }
}

TEST(HtmlElements, NestingAndCloseRules) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  // The rules are asked of plain CHtmlElement objects, so the answers have to follow from the code
  // and the end flag, not from a subclass.
  auto make = [&](WORD code, BOOL end = FALSE) { return new CHtmlElement(&doc, code, end); };
  CHtmlElement* tbody = make(HTML_TBODY);
  CHtmlElement* table = make(HTML_TABLE);
  CHtmlElement* tr = make(HTML_TR);
  // A row is refused directly under a tbody and accepted under a table; having no parent at all
  // counts as refused.
  EXPECT_FALSE(tr->AcceptsParent(tbody));
  EXPECT_TRUE(tr->AcceptsParent(table));
  EXPECT_FALSE(tr->AcceptsParent(nullptr));
  // Each row reads: with `open` still open, does the tag `code` (an end tag if `end` is TRUE)
  // close it? So {HTML_P, HTML_UL, TRUE, TRUE} says that </ul> ends an open paragraph, while
  // {HTML_FORM, HTML_TD, FALSE, FALSE} says that a new cell leaves an open form open.
  struct { WORD open; WORD code; BOOL end; BOOL closes; } cases[] = {
      {HTML_P, HTML_H2, FALSE, TRUE},   {HTML_P, HTML_UL, TRUE, TRUE},   {HTML_P, HTML_HR, FALSE, TRUE},
      {HTML_P, HTML_B, FALSE, FALSE},   {HTML_P, HTML_IMG, FALSE, FALSE}, {HTML_LI, HTML_LI, FALSE, TRUE},
      {HTML_LI, HTML_UL, TRUE, TRUE},   {HTML_LI, HTML_P, FALSE, FALSE}, {HTML_B, HTML_TD, FALSE, TRUE},
      {HTML_FORM, HTML_TD, FALSE, FALSE}, {HTML_A, HTML_A, FALSE, TRUE}, {HTML_A, HTML_A, TRUE, TRUE},
      {HTML_OPTION, HTML_SELECT, TRUE, TRUE}, {HTML_TR, HTML_TD, FALSE, FALSE},
      {HTML_TD, HTML_TR, TRUE, TRUE},   {HTML_CAPTION, HTML_TR, FALSE, TRUE},
      {HTML_CAPTION, HTML_TABLE, TRUE, TRUE}, {HTML_THEAD, HTML_TBODY, FALSE, TRUE},
  };
  for (const auto& c : cases) {
    CHtmlElement* open = make(c.open);
    CHtmlElement* e = make(c.code, c.end);
    // The arriving tag is the object asked and the open element is the argument; swapping them
    // would test a different rule.
    EXPECT_EQ(e->ClosesElement(open), c.closes) << c.open << " by " << c.code << (c.end ? " end" : "");
    delete open;
    delete e;
  }
  delete tbody;
  delete table;
  delete tr;
}

TEST(HtmlElements, TitleListNumbersAndParams) {
  TitleDocument doc;
  // The list items have no end tags, so the numbering also depends on each <li> closing the one
  // before it. The line break inside the title has to come out as one space.
  Parse(doc, "<title>Two\nlines</title><ol><li>a<li>b<li>c</ol><ul><li>x</ul>"
             "<applet code=A.class><param name=k value=v></applet>");
  EXPECT_EQ(doc.title, "Two lines");
  int n = 0;
  for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e)) {
    if (e->GetCode() != HTML_LI || e->IsEndTag()) continue;
    auto* li = static_cast<CHtmlBlockElement*>(e);
    // The counter moves only for items directly under an <ol>, giving 1, 2, 3 for a, b, c. The
    // item under <ul> has to keep number 0 and no numbered flag.
    if (doc.GetParent(e)->GetCode() == HTML_OL) {
      EXPECT_EQ(li->GetItemNumber(), ++n);
      EXPECT_TRUE(li->GetBlockFlags() & HBF_NUMBERED);
    } else {
      EXPECT_EQ(li->GetItemNumber(), 0);
      EXPECT_FALSE(li->GetBlockFlags() & HBF_NUMBERED);
    }
  }
  // Guards against a loop that met no ordered items and so checked nothing.
  EXPECT_EQ(n, 3);
  auto* applet = First<CHtmlAppletElement>(doc, HTML_APPLET);
  ASSERT_NE(applet, nullptr);
  ASSERT_EQ(applet->GetParams().size(), 1u);
  // The applet collects its param elements, and the param itself is hidden.
  EXPECT_EQ(applet->GetParams()[0]->GetParamName(), CQVSTRING("k"));
  EXPECT_TRUE(applet->GetParams()[0]->IsHidden());
  // Text with a line break gives its first line when a single line is asked for.
  TitleDocument pre;
  Parse(pre, "<pre>first\nsecond</pre>");
  CQVSTRING line, all;
  // The third-from-last flag is what differs: TRUE stops at the line break, FALSE takes the whole
  // text, where the bare \n of the source comes out as \r\n.
  CollectText(line, TRUE, FALSE, First(pre, HTML_PRE));
  CollectText(all, FALSE, FALSE, First(pre, HTML_PRE));
  EXPECT_STREQ(line, "first");
  EXPECT_STREQ(all, "first\r\nsecond");
}

TEST(HtmlElements, CloneIsAPlainElement) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Parse(doc, "<img src=a.gif name=pic align=left>");
  auto* img = First<CHtmlImageElement>(doc, HTML_IMG);
  ASSERT_NE(img, nullptr);
  EXPECT_NE(img->GetImageURL(), nullptr);
  // Set before cloning so that the missing flag on the copy proves it is left behind, not merely
  // that it was never set.
  img->SetPlaced(TRUE);
  // Clone returns the base reporter type, so a cast is needed to reach the element. The copy of an
  // image is a plain CHtmlElement: code, alignment and name carry over, but the image class, the
  // placed flag and the parent do not. The caller deletes it.
  CQVErrorReporter* copy = img->Clone();
  auto* e = dynamic_cast<CHtmlElement*>(copy);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(typeid(*e), typeid(CHtmlElement));
  EXPECT_EQ(e->GetCode(), HTML_IMG);
  EXPECT_EQ(e->GetAlign(), HALIGN_LEFT);
  EXPECT_STREQ(*e->GetName(), "pic");
  // Different pointers with equal text show that the copy holds a name string of its own.
  EXPECT_NE(e->GetName(), img->GetName());
  EXPECT_FALSE(e->GetFlags() & HEF_PLACED);
  EXPECT_EQ(e->GetParent(), nullptr);
  delete copy;
}

TEST(HtmlElements, AttributeRules) {
  CountingSink sink;
  CHtmlDocument doc(nullptr, FALSE, &sink);
  Parse(doc,
        "<img src=a align=MIDDLE><img src=b align=sideways><p align=sideways>x</p>"
        "<br clear=10en><br clear=10><br clear=10px><br clear=0><br clear><br clear=all>"
        "<font size=+2>a</font><font size=-1>b</font><font size=3 color=red>c</font>"
        "<hr width=50%><hr width=50><hr width=0 size=5 noshade><textarea rows=0 cols=99999></textarea>"
        "<form>f</form><form method=Post>g</form><form method=delete>h</form>"
        "<embed src=e width=5 a=1 b=2 c=3><input size=70000 maxlength=-3 width=99999><img src=c hspace=40000 vspace=-40000 border=7>");
  // Elements are gathered per tag in document order, so an index below is the position of that tag
  // in the markup: imgs[2] is the <img src=c> at the very end. A tag inserted earlier in the text
  // shifts the indexes after it.
  std::vector<CHtmlElement*> imgs, brs, fonts, hrs, forms;
  for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e)) {
    if (e->IsEndTag()) continue;
    switch (e->GetCode()) {
      case HTML_IMG: imgs.push_back(e); break;
      case HTML_BR: brs.push_back(e); break;
      case HTML_FONT: fonts.push_back(e); break;
      case HTML_HR: hrs.push_back(e); break;
      case HTML_FORM: forms.push_back(e); break;
      default: break;
    }
  }
  ASSERT_EQ(imgs.size(), 3u);
  // Keywords match in any case, so MIDDLE works. An unknown keyword falls back by tag: baseline
  // for an image, none for a paragraph.
  EXPECT_EQ(imgs[0]->GetAlign(), HALIGN_MIDDLE);
  EXPECT_EQ(imgs[1]->GetAlign(), HALIGN_BASELINE);
  EXPECT_EQ(First(doc, HTML_P)->GetAlign(), HALIGN_NONE);
  ASSERT_EQ(brs.size(), 6u);
  // A number may carry a unit: 10en sets the en flag, while 10 and 10px both count as pixels. A
  // value of 0 sets neither unit flag, a bare clear also gives distance 0, and all sets left and
  // right together.
  EXPECT_EQ(brs[0]->GetClearDistance(), 10);
  EXPECT_TRUE(brs[0]->GetFlags() & HEF_CLEAR_EN);
  EXPECT_TRUE(brs[1]->GetFlags() & HEF_CLEAR_PIXELS);
  EXPECT_TRUE(brs[2]->GetFlags() & HEF_CLEAR_PIXELS);
  EXPECT_EQ(brs[3]->GetClearDistance(), 0);
  EXPECT_FALSE(brs[3]->GetFlags() & (HEF_CLEAR_EN | HEF_CLEAR_PIXELS));
  EXPECT_EQ(brs[4]->GetClearDistance(), 0);
  EXPECT_TRUE((brs[5]->GetFlags() & (HEF_CLEAR_LEFT | HEF_CLEAR_RIGHT)) == (HEF_CLEAR_LEFT | HEF_CLEAR_RIGHT));
  ASSERT_EQ(fonts.size(), 3u);
  // A sign makes the size relative, so +2 is stored as 2 with the flag and -1 as -1 with the flag,
  // whereas a plain 3 is absolute.
  EXPECT_EQ(fonts[0]->GetFontSize(), 2);
  EXPECT_TRUE(fonts[0]->GetFlags() & HEF_FONT_RELATIVE);
  EXPECT_EQ(fonts[1]->GetFontSize(), -1);
  EXPECT_TRUE(fonts[1]->GetFlags() & HEF_FONT_RELATIVE);
  EXPECT_EQ(fonts[2]->GetFontSize(), 3);
  EXPECT_FALSE(fonts[2]->GetFlags() & HEF_FONT_RELATIVE);
  EXPECT_TRUE(fonts[2]->GetFlags2() & HEF2_FONT_COLOR);
  EXPECT_EQ(fonts[2]->GetFontColor(), RGB(255, 0, 0));
  ASSERT_EQ(hrs.size(), 3u);
  auto* hr0 = static_cast<CHtmlBlockElement*>(hrs[0]);
  auto* hr1 = static_cast<CHtmlBlockElement*>(hrs[1]);
  auto* hr2 = static_cast<CHtmlBlockElement*>(hrs[2]);
  // 50% and 50 store the same number; HBF_WIDTH_PIXELS alone tells them apart, so the width must
  // be read together with that flag.
  EXPECT_EQ(hr0->GetWidth(), 50);
  EXPECT_FALSE(hr0->GetBlockFlags() & HBF_WIDTH_PIXELS);
  EXPECT_EQ(hr1->GetWidth(), 50);
  EXPECT_TRUE(hr1->GetBlockFlags() & HBF_WIDTH_PIXELS);
  EXPECT_EQ(hr2->GetWidth(), 0);
  EXPECT_EQ(hr2->GetHeight(), 5);
  // This rule has no size attribute, so 2 is the height used in its absence.
  EXPECT_EQ(hr1->GetHeight(), 2);
  EXPECT_TRUE(hr2->GetBlockFlags() & HBF_NO_SHADE);
  EXPECT_TRUE(hr0->GetFlags() & HEF_MEASURE_ALWAYS);
  EXPECT_EQ(hr0->GetAlign(), HALIGN_CENTER);
  auto* ta = First<CHtmlFormField>(doc, HTML_TEXTAREA);
  // rows=0 is not kept as zero rows but becomes 3.
  EXPECT_EQ(ta->GetRows(), 3);
  EXPECT_EQ(ta->GetCols(), 65535);  // saturated, not wrapped
  ASSERT_EQ(forms.size(), 3u);
  // A missing method means GET, Post matches in any case, and an unsupported word is kept apart as
  // OTHER instead of turning into GET.
  EXPECT_EQ(static_cast<CHtmlLinkElement*>(forms[0])->GetMethod(), HTML_METHOD_GET);
  EXPECT_EQ(static_cast<CHtmlLinkElement*>(forms[1])->GetMethod(), HTML_METHOD_POST);
  EXPECT_EQ(static_cast<CHtmlLinkElement*>(forms[2])->GetMethod(), HTML_METHOD_OTHER);
  auto* embed = First<CHtmlEmbedElement>(doc, HTML_EMBED);
  // The width is taken as the element's own attribute, so just a, b and c become pairs, in source
  // order. They are not counted as unknown attributes either, as the last check shows.
  ASSERT_EQ(embed->GetPairCount(), 3);
  EXPECT_STREQ(embed->GetPairs()[0].name, "a");
  EXPECT_STREQ(embed->GetPairs()[2].value, "3");
  EXPECT_EQ(embed->GetWidth(), 5);
  auto* input = First<CHtmlFormField>(doc, HTML_INPUT);
  // These values are held to 0..65535: 70000 and 99999 end at the top, and -3 ends at 0.
  EXPECT_EQ(input->GetFieldSize(), 65535);
  EXPECT_EQ(input->GetMaxLength(), 0);
  EXPECT_EQ(input->GetWidth(), 65535);
  auto* img = static_cast<CHtmlImageElement*>(imgs[2]);
  // The spacings are signed, so 40000 stops at 32767 and -40000 at -32768.
  EXPECT_EQ(img->GetHSpace(), 32767);
  EXPECT_EQ(img->GetVSpace(), -32768);
  EXPECT_EQ(img->GetBorder(), 7);
  // Unknown attributes: width=5 on embed is known; the p's align is known; nothing else here
  // is unknown, so no error 2 was reported.
  EXPECT_EQ(sink.counts[2], 0);
}

TEST(HtmlElements, UnknownAttributeReportedOnceAndHrefKept) {
  CountingSink sink;
  CHtmlDocument doc(nullptr, FALSE, &sink);
  CQVURL base(nullptr, CQVSTRING("http://h/dir/page.html"));
  CHtmlDocument based(&base, FALSE, &sink);
  Parse(based, "<a href=x.html foo=1>t</a>");
  // One unknown attribute, foo, gives one report of error 2, and the href before it is still used.
  EXPECT_EQ(sink.counts[2], 1);
  auto* a = First<CHtmlLinkElement>(based, HTML_A);
  ASSERT_NE(a->GetURL(), nullptr);
  // The relative name replaces page.html in the base path, and the resolved address spells out the
  // default port.
  EXPECT_STREQ(a->GetURL()->GetURLString(), "http://h:80/dir/x.html");
  // A base element changes what later links resolve against.
  Parse(doc, "");
  CHtmlDocument with_base(&base, FALSE, nullptr);
  Parse(with_base, "<base href=http://o/x/ target=main><a href=y>t</a>");
  EXPECT_STREQ(First<CHtmlLinkElement>(with_base, HTML_A)->GetURL()->GetURLString(), "http://o:80/x/y");
  EXPECT_STREQ(with_base.GetBaseTarget(), "main");
}

TEST(HtmlElements, BodyColours) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Parse(doc, "<body bgcolor=white text=#102030 link=abc>x</body>");
  EXPECT_TRUE(doc.GetState() & HDS_BG_COLOR);
  EXPECT_TRUE(doc.GetState() & HDS_TEXT_COLOR);
  // abc is not accepted as a colour, so its state bit stays clear, which is how a colour set by
  // the page is told from one that was not. Names and # values both work: #102030 splits into
  // 0x10, 0x20 and 0x30.
  EXPECT_FALSE(doc.GetState() & HDS_LINK_COLOR);
  EXPECT_EQ(doc.GetColor(HDC_BACKGROUND), RGB(255, 255, 255));
  EXPECT_EQ(doc.GetColor(HDC_TEXT), RGB(0x10, 0x20, 0x30));
  EXPECT_NE(doc.GetBodyElement(), nullptr);
  EXPECT_TRUE(doc.GetBodyElement()->IsHidden());
}
