// The document object: slicing, the text pool, completion, element list and tree operations,
// field navigation, offsets, the selection list and the language options.
#include "tree_dump.h"

#include <htmlview/document.h>
#include <htmlview/tokenizer.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordingDocument : public CHtmlDocument {
 public:
  RecordingDocument() : CHtmlDocument(nullptr, FALSE, nullptr) {}
  BOOL Parse(const char* text, WORD length) override {
    lengths.push_back(text ? length : 0);
    return CHtmlDocument::Parse(text, length);
  }
  std::vector<WORD> lengths;
};

void Feed(CHtmlDocument& doc, const std::string& text) {
  CQVBUFFER block(text.data(), static_cast<uint32_t>(text.size()), FALSE);
  doc.ONPROCESSDATA(block);
}

std::vector<std::string> Texts(CHtmlDocument& doc) {
  std::vector<std::string> out;
  for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e)) {
    if (e->GetCode() == HTML_TEXT) {
      auto* t = static_cast<CHtmlTextElement*>(e);
      out.emplace_back(t->GetText() ? std::string(t->GetText(), t->GetLength()) : std::string());
    }
  }
  return out;
}

}  // namespace

TEST(HtmlDocument, BlocksReachTheParserInSlicesOf2048) {
  RecordingDocument doc;
  Feed(doc, std::string(5000, 'x'));
  EXPECT_EQ(doc.lengths, (std::vector<WORD>{2048, 2048, 904}));
  doc.ONENDDATA();
  EXPECT_TRUE(doc.GetState() & HDS_DATA_COMPLETE);
  EXPECT_TRUE(doc.GetState() & HDS_PARSE_COMPLETE);
  EXPECT_EQ(doc.GetTokenizer(), nullptr);
  // The 5000 bytes without a blank come out whole, as runs of at most 2048 bytes.
  std::string joined;
  for (const std::string& t : Texts(doc)) {
    EXPECT_LE(t.size(), 2048u);
    joined += t;
  }
  EXPECT_EQ(joined, std::string(5000, 'x'));
}

TEST(HtmlDocument, TextPoolChunks) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  std::string a(3000, 'a'), b(3000, 'b'), c(1096, 'c'), big(5000, 'd');
  auto* ta = static_cast<CHtmlTextElement*>(doc.CreateTextElement(HTML_TEXT, a.data(), 3000));
  auto* tb = static_cast<CHtmlTextElement*>(doc.CreateTextElement(HTML_TEXT, b.data(), 3000));
  auto* tc = static_cast<CHtmlTextElement*>(doc.CreateTextElement(HTML_TEXT, c.data(), 1096));
  EXPECT_EQ(doc.GetTextChunkCount(), 2u);
  EXPECT_EQ(tc->GetText(), tb->GetText() + 3000);  // exactly fills the chunk to 4096
  EXPECT_EQ(doc.GetTextChunk(1).used, 4096);
  auto* td = static_cast<CHtmlTextElement*>(doc.CreateTextElement(HTML_TEXT, big.data(), 5000));
  EXPECT_EQ(doc.GetTextChunkCount(), 3u);  // a longer run gets a chunk of its own
  EXPECT_EQ(std::string(td->GetText(), 5000), big);
  EXPECT_EQ(std::string(ta->GetText(), 3000), a);
  auto* empty = static_cast<CHtmlTextElement*>(doc.CreateTextElement(HTML_TEXT, nullptr, 0));
  EXPECT_EQ(empty->GetText(), nullptr);
  EXPECT_EQ(empty->GetLength(), 0);
  for (CHtmlElement* e : {static_cast<CHtmlElement*>(ta), static_cast<CHtmlElement*>(tb),
                          static_cast<CHtmlElement*>(tc), static_cast<CHtmlElement*>(td),
                          static_cast<CHtmlElement*>(empty)})
    doc.AppendElement(e);
}

TEST(HtmlDocument, FinishAddsTheEscapedErrorAfterARule) {
  CountingSink sink;
  CHtmlDocument doc(nullptr, FALSE, &sink);
  Feed(doc, "<ul><li>x");
  EXPECT_EQ(doc.Finish("lost <b> & gone"), 1);
  std::string dump = DumpTree(doc);
  // The rule and heading follow the list at the top level; the text's markup shows as text.
  CHtmlElement* ul = doc.GetFirstElement();
  ASSERT_EQ(ul->GetCode(), HTML_UL);
  CHtmlElement* hr = doc.GetNextSibling(ul);
  ASSERT_NE(hr, nullptr) << dump;
  EXPECT_EQ(hr->GetCode(), HTML_HR);
  EXPECT_EQ(doc.GetParent(hr), nullptr);
  CHtmlElement* h2 = doc.GetNextSibling(hr);
  ASSERT_NE(h2, nullptr);
  EXPECT_EQ(h2->GetCode(), HTML_H2);
  std::vector<std::string> texts = Texts(doc);
  EXPECT_EQ(texts, (std::vector<std::string>{"x", "lost", "<b>", "&", "gone"}));
  for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e)) EXPECT_NE(e->GetCode(), HTML_B);
  EXPECT_EQ(doc.GetLastElement()->GetCode(), HTML_H2);
  EXPECT_TRUE(doc.GetLastElement()->IsEndTag());
  // Once complete (with layout) a second Finish does nothing.
  doc.SetStateBit(HDS_LAYOUT_COMPLETE, TRUE);
  size_t count = doc.GetElementCount();
  EXPECT_EQ(doc.Finish("again"), 0);
  EXPECT_EQ(doc.GetElementCount(), count);
}

TEST(HtmlDocument, FinishWithoutErrorText) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Feed(doc, "<p>a");
  EXPECT_EQ(doc.Finish(), 1);
  EXPECT_TRUE(doc.GetState() & HDS_PARSE_COMPLETE);
  EXPECT_EQ(Texts(doc), (std::vector<std::string>{"a"}));
  EXPECT_EQ(doc.GetLastElement()->GetCode(), HTML_P);
  EXPECT_TRUE(doc.GetLastElement()->IsEndTag());
}

TEST(HtmlDocument, EndTagsArePlainAndScriptStartTagsAreDropped) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  CHtmlElement* end = doc.CreateElement(HTML_SCRIPT, TRUE, nullptr, nullptr, 0);
  ASSERT_NE(end, nullptr);
  EXPECT_TRUE(end->IsEndTag());
  EXPECT_EQ(typeid(*end), typeid(CHtmlElement));
  EXPECT_EQ(doc.CreateElement(HTML_SCRIPT, FALSE, nullptr, nullptr, 0), nullptr);
  CHtmlElement* img_end = doc.CreateElement(HTML_IMG, TRUE, nullptr, nullptr, 0);
  EXPECT_EQ(typeid(*img_end), typeid(CHtmlElement));
  delete end;
  delete img_end;
}

TEST(HtmlDocument, AnchorsAndTreeOperations) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Feed(doc, "<a name=top>t</a><p id=Top>x<b>y</b></p>");
  doc.ONENDDATA();
  CHtmlElement* a = doc.FindAnchor("top");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetCode(), HTML_A);
  CHtmlElement* p = doc.FindAnchor("Top");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetCode(), HTML_P);
  EXPECT_EQ(doc.FindAnchor("TOP"), nullptr);
  CHtmlElement* x = doc.GetFirstChild(p);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(doc.GetParent(x), p);
  EXPECT_EQ(doc.GetFirstChild(x), nullptr);
  // Insertion before and after a reference element keeps the list order.
  CHtmlElement* e1 = new CHtmlElement(&doc, HTML_BR, FALSE);
  CHtmlElement* e2 = new CHtmlElement(&doc, HTML_HR, FALSE);
  doc.InsertElementBefore(e1, a);
  doc.InsertElementAfter(e2, a);
  EXPECT_EQ(doc.GetFirstElement(), e1);
  EXPECT_EQ(doc.GetNextElement(a), e2);
  EXPECT_EQ(doc.GetPrevElement(e2), a);
}

TEST(HtmlDocument, FieldNavigation) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Feed(doc, "<form><input name=a></form>");
  doc.ONENDDATA();
  CHtmlFormField* f = doc.GetNextField(nullptr, TRUE, FALSE);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetFieldName(), CQVSTRING("a"));
  EXPECT_EQ(doc.GetNextField(f, TRUE, FALSE), nullptr);
  EXPECT_EQ(doc.GetNextField(nullptr, FALSE, FALSE), f);
  EXPECT_EQ(doc.GetPrevField(nullptr, TRUE, FALSE), f);
  EXPECT_EQ(doc.GetPrevField(f, TRUE, FALSE), nullptr);
  // Without control windows no field counts as enabled.
  EXPECT_EQ(doc.GetNextField(nullptr, TRUE, TRUE), nullptr);
  EXPECT_EQ(doc.FindFieldByControl(nullptr), f);

  CHtmlDocument two(nullptr, FALSE, nullptr);
  Feed(two, "<input name=a><p><textarea name=b></textarea><select name=c></select>");
  two.ONENDDATA();
  CHtmlFormField* first = two.GetNextField(nullptr, FALSE, FALSE);
  CHtmlFormField* second = two.GetNextField(first, FALSE, FALSE);
  CHtmlFormField* third = two.GetNextField(second, FALSE, FALSE);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(second->GetFieldName(), CQVSTRING("b"));
  EXPECT_EQ(two.GetNextField(third, FALSE, FALSE), nullptr);
  EXPECT_EQ(two.GetNextField(third, TRUE, FALSE), first);
  EXPECT_EQ(two.GetPrevField(first, TRUE, FALSE), third);
}

TEST(HtmlDocument, OffsetElementsMovesPlacedDescendants) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Feed(doc, "<table><tr><td>a<b>b</b></table>");
  doc.ONENDDATA();
  std::vector<CHtmlElement*> all;
  for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e)) all.push_back(e);
  for (CHtmlElement* e : all) {
    e->SetX(10);
    e->SetY(20);
    e->SetSecondY(25);
    e->SetSize(e->GetCode() == HTML_B ? SIZE{0, 5} : SIZE{4, 5});
  }
  doc.OffsetElements(3, 100, all[0]);
  EXPECT_EQ(all[0]->GetX(), 10);  // the start element itself stays
  for (size_t i = 1; i < all.size(); ++i) {
    bool moved = all[i]->GetCode() != HTML_B;
    EXPECT_EQ(all[i]->GetX(), moved ? 13 : 10) << i;
    EXPECT_EQ(all[i]->GetY(), moved ? 120 : 20) << i;
    EXPECT_EQ(all[i]->GetSecondY(), moved ? 125 : 25) << i;
  }
}

TEST(HtmlDocument, SelectionListHoldsHighlightsItDoesNotOwn) {
  struct Highlight : CHtmlHighlight {};
  Highlight h1, h2;
  {
    CHtmlDocument doc(nullptr, FALSE, nullptr);
    EXPECT_EQ(doc.GetSelectionCount(), 0);
    doc.AddSelection(&h1);
    doc.AddSelection(&h2);
    EXPECT_EQ(doc.GetSelection(1), &h1);
    EXPECT_EQ(doc.GetSelection(2), &h2);
    EXPECT_EQ(doc.GetSelection(3), nullptr);
    EXPECT_EQ(doc.GetSelection(0), nullptr);
    EXPECT_EQ(doc.RemoveSelection(&h1), 1);
    EXPECT_EQ(doc.RemoveSelection(&h1), 0);
    EXPECT_EQ(doc.GetSelection(1), &h2);
  }  // the document goes; the highlights stay the caller's
  EXPECT_EQ(h2.Contains(nullptr), 0);
  EXPECT_EQ(h2.NextSelected(nullptr), nullptr);
  EXPECT_EQ(h2.GetStartElement(), nullptr);
  EXPECT_EQ(h2.GetStartOffset(), -1);
  EXPECT_EQ(h2.GetEndOffset(), -1);
  RECT r = h2.GetSelectedRect(nullptr, nullptr);
  EXPECT_TRUE(r.left == 0 && r.right == 0 && r.top == 0 && r.bottom == 0);
  EXPECT_EQ(h2.m_box.left, -1);
  EXPECT_EQ(h2.m_foreground, 0x000000u);
  EXPECT_EQ(h2.m_background, 0xFFFFFFu);
}

TEST(HtmlDocument, ConstructionStateAndLanguageOptions) {
  CHtmlDocument plain(nullptr, FALSE, nullptr);
  EXPECT_EQ(plain.GetState(), HDS_CONSTRUCTED | HDS_CONSTRUCTED2);
  EXPECT_EQ(plain.GetLanguageOptions(), HDL_SINGLE_BYTE);
  EXPECT_FALSE(plain.IsDbcsText());

  platform::testing::TempDriveRoot root;
  SetHtmlLanguageQuery(&QueryCoreLanguage);
  struct { const char* setting; WORD options; } cases[] = {
      {"0", HDL_SINGLE_BYTE},
      {"13", HDL_WRAP_DOUBLE_BYTE | HDL_DOUBLE_BYTE_TEXT | HDL_FORMATTER},
      {"18", HDL_SINGLE_BYTE | HDL_WRAP_DOUBLE_BYTE},
      {"19", HDL_WRAP_DOUBLE_BYTE}, {"20", HDL_WRAP_DOUBLE_BYTE}, {"21", HDL_WRAP_DOUBLE_BYTE},
      {"22", HDL_WRAP_DOUBLE_BYTE}, {"23", HDL_SINGLE_BYTE}, {"17", HDL_SINGLE_BYTE},
  };
  for (const auto& c : cases) {
    WriteProfileString("QVSuite", "Language", c.setting);
    CHtmlDocument doc(nullptr, FALSE, nullptr);
    EXPECT_EQ(doc.GetLanguageOptions(), c.options) << c.setting;
    EXPECT_EQ(doc.IsDbcsText(), (c.options & HDL_DOUBLE_BYTE_TEXT) != 0) << c.setting;
    EXPECT_EQ(doc.IsJapaneseConversion(), doc.IsDbcsText());
  }
  SetHtmlLanguageQuery(nullptr);
}

TEST(HtmlDocument, ParseErrorsReachTheSinkWithTheirKinds) {
  CountingSink sink;
  CHtmlDocument doc(nullptr, FALSE, &sink);
  doc.ReportParseError(7);
  EXPECT_EQ(sink.counts[7], 1);
  CHtmlDocument silent(nullptr, FALSE, nullptr);
  silent.ReportParseError(7);  // no sink: nothing happens
}
