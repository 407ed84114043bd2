// Inserting whole texts and word wrap: the insertion tables in both modes, paragraphs broken
// at the wrap width, the reflow keeping caret, selection and counter, and its deferral while a
// typed character waits.
#include "textedit_fixture.h"
#include "words_text.h"

#include <algorithm>

namespace tetest {
namespace {

class TextEditWrapTest : public EditorTest {
 protected:
  // A fixed-pitch font, so widths in characters are exact.
  HWND make_mono(DWORD style, int max_line_length, int width = 500, int height = 300) {
    HWND e = make(style, width, height);
    font_ = CreateFont(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH | FF_MODERN, "Courier New");
    SendMessage(e, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    QVE_SETMAXLINELEN(e, max_line_length, FALSE);
    pump();
    return e;
  }
  void TearDown() override {
    EditorTest::TearDown();
    if (font_) DeleteObject(font_);
  }
  void reflow_all(HWND e) { qvtextedit::testing::reflow(e, 0, 1 << 30); }
  HFONT font_ = nullptr;
};

std::vector<Line> text(std::initializer_list<Line> l) { return std::vector<Line>(l); }

TEST_F(TextEditWrapTest, InsertTextLineBreaks) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<Line> expected;
  };
  std::string l700(700, 'x'), l298(298, 'y');
  const Case cases[] = {
      {"CR LF", "a\r\nb", {P("a"), S("b")}},
      {"LF CR", "a\n\rb", {P("a"), S("b")}},
      {"CR LF LF", "a\r\n\nb", {P("a"), S("b")}},
      {"lone CR", "a\rb", {P("a"), S("b")}},
      {"lone LF", "a\nb", {P("a"), S("b")}},
      {"two breaks", "a\r\n\r\nb", {P("a"), P(""), S("b")}},
      {"pilcrow stays", "a\xB6" "b\r\n", {P("a\xB6" "b"), S("")}},
      {"700 characters",
       l700 + "\r\n",
       {S(l700.substr(0, 298)), S(l700.substr(0, 298)), P(std::string(104, 'x')), S("")}},
      {"exactly 298", l298 + "\r\n", {P(l298), S("")}},
      {"nul ends", std::string("ab\0cd", 5), {S("ab")}},
  };
  for (bool wrap : {false, true}) {
    for (const Case& c : cases) {
      HWND e = make(wrap ? QVE_WORD_WRAP : 0);
      QVE_SETMAXLINELEN(e, 2000, FALSE);  // wide enough that the reflow keeps the rows
      ASSERT_TRUE(INSERTTERTEXT(e, c.input.c_str(), FALSE));
      std::vector<Line> expected = c.expected;
      if (wrap) expected.back().second = true;  // in word wrap the text's last paragraph is ended
      EXPECT_EQ(lines(e), expected) << c.name << (wrap ? " (wrap)" : "");
      EXPECT_EQ(rec(e)->current_line, static_cast<int32_t>(expected.size()) - 1) << c.name;
      DestroyWindow(e);
    }
  }
}

TEST_F(TextEditWrapTest, InsertInsideALineKeepsItsTail) {
  HWND e = make();
  load(e, {P("hello world"), S("next")});
  caret(e, 0, 5);
  INSERTTERTEXT(e, "X\r\nY", TRUE);
  EXPECT_EQ(lines(e), text({P("helloX"), P("Y world"), S("next")}));
  EXPECT_EQ(rec(e)->current_line, 1);
  EXPECT_EQ(rec(e)->caret_column, 1);
}

TEST_F(TextEditWrapTest, OverflowWithoutWrapGoesToAFollowingLine) {
  HWND e = make();
  std::string a(200, 'a'), b(200, 'b');
  load(e, {P(a)});
  caret(e, 0, 100);
  QVE_INSERTTEXT(e, b.c_str(), TRUE);
  std::string whole = a.substr(0, 100) + b + a.substr(100);
  EXPECT_EQ(lines(e), text({S(whole.substr(0, 298)), P(whole.substr(298))})) << "nothing is dropped";
  EXPECT_EQ(rec(e)->current_line, 1);
  EXPECT_EQ(rec(e)->caret_column, 2);
}

TEST_F(TextEditWrapTest, ParagraphBrokenAtTheWidth) {
  HWND e = make_mono(QVE_WORD_WRAP, 10);
  INSERTTERTEXT(e, "the quick brown fox jumps over the lazy dog", FALSE);
  reflow_all(e);
  EXPECT_EQ(lines(e), text({S("the quick "), S("brown fox "), S("jumps "), S("over the "), P("lazy dog")}));
  load(e, {P("abcdefghijklmnopqrstuvwxyz")});
  reflow_all(e);
  EXPECT_EQ(lines(e), text({S("abcdefghij"), S("klmnopqrst"), P("uvwxyz")})) << "a long word is cut at the width";
}

TEST_F(TextEditWrapTest, BlanksCutAt298) {
  HWND e = make_mono(QVE_WORD_WRAP, 2000);
  load(e, {P(std::string(400, ' '))});
  reflow_all(e);
  EXPECT_EQ(lines(e), text({S(std::string(298, ' ')), P(std::string(102, ' '))}));
}

TEST_F(TextEditWrapTest, EnterBreaksAParagraph) {
  HWND e = make_mono(QVE_WORD_WRAP, 40);
  type("hello world");
  caret(e, 0, 5);
  key(VK_RETURN);
  EXPECT_EQ(lines(e), text({P("hello"), P(" world")}));
  EXPECT_EQ(rec(e)->current_line, 1);
  EXPECT_EQ(rec(e)->caret_column, 0);
  type("\xB6");  // the pilcrow typed is a character, not a break
  EXPECT_EQ(lines(e), text({P("hello"), P("\xB6 world")}));
  key(VK_BACK);
  key(VK_BACK);  // joins the two paragraphs again
  EXPECT_EQ(lines(e), text({P("hello world")}));
}

TEST_F(TextEditWrapTest, BackspaceAndDeleteJoinParagraphs) {
  HWND e = make_mono(QVE_WORD_WRAP, 40);
  load(e, {P("hello"), P("world"), P("again")});
  caret(e, 1, 0);
  key(VK_BACK);
  EXPECT_EQ(lines(e), text({P("helloworld"), P("again")}));
  EXPECT_EQ(rec(e)->current_line, 0);
  EXPECT_EQ(rec(e)->caret_column, 5);
  caret(e, 0, 10);  // on the paragraph end
  key(VK_DELETE);
  EXPECT_EQ(lines(e), text({P("helloworldagain")}));
  EXPECT_EQ(rec(e)->caret_column, 10);
  // Backspace at the start of a soft row deletes the upper row's last character.
  QVE_SETMAXLINELEN(e, 10, FALSE);
  load(e, {P("hello world")});
  ASSERT_EQ(lines(e), text({S("hello "), P("world")}));
  caret(e, 1, 0);
  key(VK_BACK);
  EXPECT_EQ(lines(e), text({P("helloworld")}));
  EXPECT_EQ(rec(e)->current_line, 0);
  EXPECT_EQ(rec(e)->caret_column, 5);
}

TEST_F(TextEditWrapTest, TypingWrapsAndKeepsTheCaret) {
  HWND e = make_mono(QVE_WORD_WRAP, 10);
  type("aaaa bbbb cccc");
  EXPECT_EQ(lines(e), text({S("aaaa bbbb "), P("cccc")}));
  EXPECT_EQ(rec(e)->current_line, 1);
  EXPECT_EQ(rec(e)->caret_column, 4);
}

TEST_F(TextEditWrapTest, ReflowKeepsCaretSelectionAndCounter) {
  HWND e = make_mono(QVE_WORD_WRAP, 10);
  load(e, {P("one two three four five six seven"), P(""), P("eight")});
  EXPECT_EQ(lines(e), text({S("one two "), S("three "), S("four five "), P("six seven"), P(""), P("eight")}));
  auto* r = rec(e);
  QVE_SETCARETPOS(e, 14, -1, FALSE);        // the 'f' of four
  SELECTTERTEXT(e, 4, -1, 13, -1, FALSE);  // "two three"
  EXPECT_EQ(r->current_line, 2);
  EXPECT_EQ(r->caret_column, 0);
  r->modified = 7;
  QVE_SETMAXLINELEN(e, 12, FALSE);
  reflow_all(e);
  EXPECT_EQ(lines(e), text({S("one two "), S("three four "), S("five six "), P("seven"), P(""), P("eight")}));
  EXPECT_EQ(r->modified, 7);
  EXPECT_EQ(r->current_line, 1);
  EXPECT_EQ(r->caret_column, 6);
  EXPECT_EQ(r->sel_start_line, 0);
  EXPECT_EQ(r->sel_start_column, 4);
  EXPECT_EQ(r->sel_end_line, 1);
  EXPECT_EQ(r->sel_end_column, 5);
}

TEST_F(TextEditWrapTest, WaitingCharacterDefersTheReflow) {
  HWND e = make_mono(QVE_WORD_WRAP, 15);
  load(e, {P("aaaa bbbb cccc dddd")});
  std::vector<Line> before = text({S("aaaa bbbb cccc "), P("dddd")});
  ASSERT_EQ(lines(e), before);
  QVE_SETMAXLINELEN(e, 10, FALSE);
  PostMessage(e, WM_CHAR, 'x', 0);
  SendMessage(e, WM_COMMAND, 612, 0);  // Home: a refresh while 'x' waits
  EXPECT_EQ(rec(e)->reflow_deferred, 1);
  EXPECT_EQ(lines(e), before);
  pump();
  EXPECT_EQ(rec(e)->reflow_deferred, 0);
  EXPECT_EQ(lines(e), text({S("xaaaa "), S("bbbb cccc "), P("dddd")}));
}

TEST_F(TextEditWrapTest, WordWrapTurnedOnLaterKeepsTheUsersLines) {
  HWND e = make_mono(0, 8);
  type("aaa bbb ccc");
  key(VK_RETURN);
  type("ddd");
  EXPECT_EQ(rec(e)->wrap_buffer, nullptr);
  key('W', platform::testing::kControl | platform::testing::kAlt);
  pump();
  EXPECT_NE(rec(e)->wrap_buffer, nullptr);
  EXPECT_EQ(lines(e), text({S("aaa bbb "), P("ccc"), P("ddd")}));
  key('W', platform::testing::kControl | platform::testing::kAlt);  // and off again: rows stay lines
  EXPECT_FALSE(QVE_ISWORDWRAPMODE(e));
}

TEST_F(TextEditWrapTest, JoinParagraphsWithATemporaryWrap) {
  HWND e = make_mono(0, 20);
  load(e, {P("first part"), P("second part"), P(""), P("third")});
  SendMessage(e, WM_COMMAND, 670, 0);
  EXPECT_EQ(lines(e), text({S("first part second "), P("part"), P(""), P("third")}));
  EXPECT_FALSE(QVE_ISWORDWRAPMODE(e));
}


std::string text_of(HWND e) {
  std::string out(static_cast<size_t>(QVE_GETBUFFERLENGTH(e, 0)), '\0');
  out.resize(static_cast<size_t>(std::max(0, QVE_GETTEXT(e, out.data(), static_cast<int32_t>(out.size()), 0))));
  return out;
}

// A text inserted without redrawing keeps its paragraphs in lines of the maximum length until
// they are rewrapped in view; a character typed on such a line goes in (it was refused as at a
// full line, so typing into the middle of a 52 KB text inserted nothing).
TEST_F(TextEditWrapTest, TypingOnALineNotYetRewrappedGoesIn) {
  HWND e = make_mono(QVE_WORD_WRAP, 20);
  std::string para;
  while (para.size() < 900) para += "word ";
  ASSERT_TRUE(QVE_INSERTTEXT(e, (para + "\r\nend").c_str(), FALSE));
  auto* r = rec(e);
  ASSERT_GE(r->line_count, 3);
  ASSERT_EQ(r->line_length[1], qvtextedit::kMaxColumns) << "the inserted paragraph is not in whole lines";
  caret(e, 1, 3);
  type("X");
  std::string text = text_of(e);
  EXPECT_EQ(text, para.substr(0, 298 + 3) + "X" + para.substr(298 + 3) + "\r\nend");
  for (int32_t i = 0; i < r->line_count; ++i) EXPECT_LT(r->line_length[i], qvtextedit::kMaxColumns) << "line " << i;
}

// A caret set into a text inserted without redrawing stands on lines not yet rewrapped; the
// rewrap of the rows around it carries it many rows down. The control follows it, so the caret
// is in view (and at the same place in the text) once the control is drawn, whether the caret
// call redraws or a later paint does.
TEST_F(TextEditWrapTest, CaretSetIntoUnwrappedTextIsScrolledIntoView) {
  for (bool redraw : {true, false}) {
    SCOPED_TRACE(redraw ? "redraw" : "later paint");
    HWND e = make_mono(QVE_WORD_WRAP, 20, 500, 200);
    ASSERT_TRUE(QVE_INSERTTEXT(e, words_text(20000).c_str(), FALSE));
    auto* r = rec(e);
    const int32_t line = r->line_count / 2;
    ASSERT_EQ(QVE_SETCARETPOS(e, line, 5, FALSE), 1);
    int32_t offset = 0;
    int16_t column = -1;
    ASSERT_EQ(QVE_GETCARETPOS(e, &offset, &column), 1);
    ASSERT_EQ(QVE_SETCARETPOS(e, line, 5, redraw), 1);
    if (!redraw) InvalidateRect(e, nullptr, FALSE);
    pump();
    ASSERT_GT(r->visible_rows, 2);
    EXPECT_GT(r->current_line, line) << "the rewrap did not move the caret: the case shows nothing";
    EXPECT_GE(r->current_line, r->first_visible_line);
    EXPECT_LT(r->current_line, r->first_visible_line + r->visible_rows);
    EXPECT_EQ(r->caret_row, r->current_line - r->first_visible_line);
    EXPECT_EQ(r->caret_shown, 1);
    int32_t now = 0;
    column = -1;
    ASSERT_EQ(QVE_GETCARETPOS(e, &now, &column), 1);
    EXPECT_EQ(now, offset);
    // Every row in view is rewrapped: none is longer than the wrap width.
    for (int32_t i = r->first_visible_line; i < r->first_visible_line + r->visible_rows && i < r->line_count; ++i)
      EXPECT_LE(r->line_length[i], 21) << "row " << i;
    POINT at{};
    GetCaretPos(&at);
    EXPECT_GE(at.y, 0);
    EXPECT_LT(at.y, r->visible_rows * r->line_height);
    DestroyWindow(e);
    DeleteObject(font_);
    font_ = nullptr;
    pump();
  }
}

// Characters typed at the caret in the middle of long texts all go in there, on both sides of
// the 32 KB and 64 KB marks, as a user types after the text is set.
TEST_F(TextEditWrapTest, TypingIntoLongTextsGoesInAtTheCaret) {
  MoveWindow(frame_, 0, 0, 800, 600, TRUE);
  for (size_t size : {10240u, 32768u, 49152u, 53248u, 65536u, 70000u}) {
    SCOPED_TRACE(size);
    HWND e = make_mono(QVE_WORD_WRAP, 72, 760, 540);
    ASSERT_TRUE(QVE_INSERTTEXT(e, words_text(size).c_str(), FALSE));
    QVE_SETCARETPOS(e, rec(e)->line_count / 2, 0, TRUE);
    pump();
    const std::string before = text_of(e);
    std::string typed;
    for (int i = 0; i < 400; ++i) {
      char c = i % 13 == 12 ? ' ' : static_cast<char>('a' + i % 26);
      typed += c;
      SendMessage(e, WM_CHAR, static_cast<WPARAM>(c), 0);
      UpdateWindow(e);
    }
    const std::string after = text_of(e);
    size_t at = after.find(typed);
    ASSERT_NE(at, std::string::npos) << "the typed characters are not in the text";
    EXPECT_EQ(after.size(), before.size() + typed.size());
    EXPECT_EQ(after.substr(0, at) + after.substr(at + typed.size()), before);
    DestroyWindow(e);
    DeleteObject(font_);
    font_ = nullptr;
    pump();
  }
}

}  // namespace
}  // namespace tetest
