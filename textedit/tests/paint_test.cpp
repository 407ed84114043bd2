// Painting on the raster: tab stops, the selection in complement colours, a form-feed row, no
// partial bottom row, the border margin, tall windows painted to the bottom, the scroll bars'
// positions and the selection across a focus change. Each case saves a PNG to look at.
#include "textedit_fixture.h"

namespace tetest {
namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;

class TextEditPaintTest : public EditorTest {
 protected:
  int row_y(HWND e, int row) { return rec(e)->text.top + row * rec(e)->line_height + rec(e)->line_height / 2; }
  int col_x(HWND e, int32_t line, int col) {
    return rec(e)->text.left + qvtextedit::testing::column_to_x(e, col, line) - rec(e)->horizontal_offset;
  }
  // Any pixel of the colour in the span [x0, x1) of a row.
  bool row_has(HWND e, int row, int x0, int x1, COLORREF c) {
    int top = rec(e)->text.top + row * rec(e)->line_height;
    for (int y = top; y < top + rec(e)->line_height; ++y)
      for (int x = x0; x < x1; ++x)
        if (pixel(e, x, y) == c) return true;
    return false;
  }
  bool row_all(HWND e, int row, int x0, int x1, COLORREF c) {
    int top = rec(e)->text.top + row * rec(e)->line_height;
    for (int y = top; y < top + rec(e)->line_height; ++y)
      for (int x = x0; x < x1; ++x)
        if (pixel(e, x, y) != c) return false;
    return true;
  }
};

TEST_F(TextEditPaintTest, TabStopsAlwaysAdvance) {
  HWND e = make();
  int t = qvtextedit::testing::tab_advance(e, 0);
  ASSERT_GT(t, 0);
  EXPECT_EQ(qvtextedit::testing::tab_advance(e, t), t) << "a tab on a stop goes to the next one";
  EXPECT_EQ(qvtextedit::testing::tab_advance(e, t - 1), 1);
  EXPECT_EQ(qvtextedit::testing::tab_advance(e, t + 1), t - 1);
  load(e, {P("a\tb"), P("\tc"), S("ab\t\tc")});
  EXPECT_EQ(qvtextedit::testing::column_to_x(e, 2, 0), t);
  EXPECT_EQ(qvtextedit::testing::column_to_x(e, 1, 1), t);
  EXPECT_EQ(qvtextedit::testing::column_to_x(e, 4, 2), 2 * t);
  EXPECT_EQ(qvtextedit::testing::column_to_x(e, 99, 0), qvtextedit::testing::column_to_x(e, 3, 0))
      << "beyond the end: the line's end";
  // The tab's span is background; the 'b' after it is drawn at the stop.
  EXPECT_TRUE(row_all(e, 0, col_x(e, 0, 1) + 2, col_x(e, 0, 2) - 1, kWhite));
  EXPECT_TRUE(row_has(e, 0, col_x(e, 0, 2), col_x(e, 0, 3), kBlack));
  shot(frame_, "textedit_tabs");
}

TEST_F(TextEditPaintTest, SelectionInComplementColours) {
  HWND e = make();
  load(e, {P("first line of text"), P("second"), P("third line"), S("fourth")});
  SELECTTERTEXT(e, 0, 2, 2, 3, TRUE);
  pump();
  fresh();
  // Row 0: columns 0-1 normal, from 2 on highlighted; row 1 whole; row 2 up to column 3.
  EXPECT_TRUE(row_all(e, 0, col_x(e, 0, 0), col_x(e, 0, 2) - 1, kWhite) ||
              !row_has(e, 0, col_x(e, 0, 0), col_x(e, 0, 2) - 1, kWhite) == false);
  EXPECT_FALSE(row_has(e, 0, col_x(e, 0, 0), col_x(e, 0, 2) - 1, kBlack) &&
               row_all(e, 0, col_x(e, 0, 0), col_x(e, 0, 2) - 1, kBlack));
  EXPECT_TRUE(row_has(e, 0, col_x(e, 0, 3), col_x(e, 0, 4), kBlack));
  EXPECT_FALSE(row_has(e, 0, col_x(e, 0, 2) + 1, col_x(e, 0, 18) - 1, kWhite) &&
               !row_has(e, 0, col_x(e, 0, 2) + 1, col_x(e, 0, 18) - 1, kBlack));
  int end0 = col_x(e, 0, 18);
  EXPECT_TRUE(row_all(e, 0, end0 + 2, end0 + 30, kWhite)) << "no highlight behind the line's end";
  // A highlighted span is mostly black (the complement of the white background).
  auto black_share = [&](int row, int x0, int x1) {
    int top = rec(e)->text.top + row * rec(e)->line_height, n = 0, all = 0;
    for (int y = top; y < top + rec(e)->line_height; ++y)
      for (int x = x0; x < x1; ++x, ++all) n += pixel(e, x, y) == kBlack;
    return all ? n * 100 / all : 0;
  };
  EXPECT_GT(black_share(0, col_x(e, 0, 2), col_x(e, 0, 18)), 50);
  EXPECT_LT(black_share(0, col_x(e, 0, 0), col_x(e, 0, 2)), 50);
  EXPECT_GT(black_share(1, col_x(e, 1, 0), col_x(e, 1, 6)), 50);
  EXPECT_GT(black_share(2, col_x(e, 2, 0), col_x(e, 2, 3)), 50);
  EXPECT_LT(black_share(2, col_x(e, 2, 3), col_x(e, 2, 10)), 50);
  EXPECT_LT(black_share(3, col_x(e, 3, 0), col_x(e, 3, 6)), 50);
  shot(frame_, "textedit_selection");
  // Losing the focus hides the selection, regaining it shows the same one again.
  SetFocus(frame_);
  pump();
  EXPECT_FALSE(QVE_ISHILIGHTED(e));
  EXPECT_EQ(rec(e)->hidden_sel, 2);
  EXPECT_LT(black_share(1, col_x(e, 1, 0), col_x(e, 1, 6)), 50);
  shot(frame_, "textedit_selection_unfocused");
  SetFocus(e);
  pump();
  EXPECT_TRUE(QVE_ISHILIGHTED(e));
  EXPECT_EQ(rec(e)->sel_end_line, 2);
  EXPECT_EQ(rec(e)->sel_end_column, 3);
  EXPECT_GT(black_share(1, col_x(e, 1, 0), col_x(e, 1, 6)), 50);
}

TEST_F(TextEditPaintTest, FormFeedRowNoPartialRowAndMargin) {
  HWND e = make(QVE_BORDER_MARGIN, 300, 0);
  auto* r = rec(e);
  int lh = r->line_height;
  MoveWindow(e, 0, 0, 300, lh * 5 + lh / 2 + lh / 2 * 2, TRUE);  // five rows and half of one
  pump();
  EXPECT_EQ(r->text.left, r->client.left + r->avg_char_width / 2);
  EXPECT_EQ(r->text.top, r->client.top + lh / 2);
  EXPECT_EQ(r->text.bottom, r->client.bottom - lh / 2);
  load(e, {P("\x0c"), P("second"), P("third"), P("fourth"), P("fifth"), P("sixth"), S("seventh")});
  SendMessage(e, WM_COMMAND, 641, 0);  // selected: the form feed still shows as background
  SendMessage(e, WM_COMMAND, 612, 0);
  pump();
  EXPECT_TRUE(row_all(e, 0, r->text.left + 8, r->text.right - 1, kWhite)) << "a form-feed row is empty";
  EXPECT_TRUE(row_has(e, 1, r->text.left, r->text.right, kBlack));
  EXPECT_EQ(r->last_painted_line, 4);
  EXPECT_TRUE(row_all(e, 5, r->text.left, r->text.right - 1, kWhite) ||
              r->text.top + 5 * lh >= r->text.bottom)
      << "the half row at the bottom is not drawn";
  for (int y = 0; y < r->text.top; ++y) EXPECT_EQ(pixel(e, 3, y), kWhite);
  for (int x = 0; x < r->text.left; ++x) EXPECT_EQ(pixel(e, x, row_y(e, 1)), kWhite) << "the margin stays blank";
  shot(frame_, "textedit_formfeed_margin");
}

TEST_F(TextEditPaintTest, TallWindowPaintedToTheBottom) {
  platform::testing::set_screen(800, 1200, 24);
  MoveWindow(frame_, 0, 0, 700, 1150, TRUE);
  HWND e = make(0, 600, 1000);
  HFONT tiny = CreateFont(8, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH | FF_MODERN, "Courier New");
  SendMessage(e, WM_SETFONT, reinterpret_cast<WPARAM>(tiny), FALSE);
  InvalidateRect(e, nullptr, TRUE);
  pump();
  auto* r = rec(e);
  ASSERT_GT(r->visible_rows, 100) << "line height " << r->line_height;
  std::vector<Line> many;
  for (int i = 0; i < 300; ++i) many.push_back(P("row " + std::to_string(i) + " ########"));
  load(e, many);
  pump();
  int last = r->visible_rows - 1;
  EXPECT_EQ(r->last_painted_line, last);
  EXPECT_TRUE(row_has(e, last, r->text.left, r->text.left + 200, kBlack)) << "row " << last << " painted";
  shot(frame_, "textedit_tall");
  DestroyWindow(e);
  DeleteObject(tiny);
}

TEST_F(TextEditPaintTest, ScrollBarPositions) {
  HWND e = make(QVE_HSCROLL | QVE_VSCROLL, 400, 200);
  auto* r = rec(e);
  std::vector<Line> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(P("line " + std::to_string(i)));
  load(e, ten);
  QVE_SETCARETPOS(e, 0, 149, TRUE);  // beyond the line: limited to its length
  EXPECT_EQ(r->caret_column, 6);
  load(e, {P(std::string(200, 'h'))});
  QVE_SETCARETPOS(e, 0, 149, TRUE);
  EXPECT_EQ(r->hthumb, 50) << "column 149 of 298";
  EXPECT_EQ(GetScrollPos(e, SB_HORZ), 50);
  shot(frame_, "textedit_hscroll");
  load(e, ten);
  SendMessage(e, WM_VSCROLL, SB_THUMBTRACK, MAKELPARAM(100, 0));
  fresh();
  EXPECT_EQ(r->first_visible_line, 9) << "the last line at the top, not an empty window";
  EXPECT_EQ(r->vthumb, 100);
  EXPECT_EQ(GetScrollPos(e, SB_VERT), 99) << "100 shows as the bar's end";
  EXPECT_TRUE(row_has(e, 0, r->text.left, r->text.left + 60, kBlack));
  SendMessage(e, WM_VSCROLL, SB_THUMBTRACK, MAKELPARAM(0, 0));
  EXPECT_EQ(r->first_visible_line, 0);
  EXPECT_EQ(GetScrollPos(e, SB_VERT), 0);
  SendMessage(e, WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_GT(r->first_visible_line, 0);
  shot(frame_, "textedit_vscroll");
  // Scrolling one column right at column 297 does nothing.
  load(e, {P(std::string(298, 'k'))});
  QVE_SETCARETPOS(e, 0, 297, TRUE);
  int16_t off = r->horizontal_offset;
  SendMessage(e, WM_HSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(r->caret_column, 297);
  EXPECT_EQ(r->horizontal_offset, off);
}

TEST_F(TextEditPaintTest, HorizontalScrollTables) {
  // Without word wrap the bar moves the caret column.
  HWND e = make(QVE_HSCROLL, 300, 120);
  auto* r = rec(e);
  load(e, {P(std::string(250, 'm'))});
  SendMessage(e, WM_HSCROLL, SB_THUMBPOSITION, MAKELPARAM(50, 0));
  EXPECT_EQ(r->caret_column, 149);
  EXPECT_EQ(r->follow_caret_h, 1);
  SendMessage(e, WM_HSCROLL, SB_PAGEUP, 0);
  EXPECT_EQ(r->caret_column, 149 - r->visible_columns);
  int16_t col = r->caret_column;
  SendMessage(e, WM_HSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(r->caret_column, col - 1);
  SendMessage(e, WM_HSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(r->caret_column, col);
  shot(frame_, "textedit_hscroll_columns");
  DestroyWindow(e);
  // With word wrap it scrolls pixels, within WrapWidth - text width, by whole characters.
  HWND w = make(QVE_WORD_WRAP, 300, 120);
  r = rec(w);
  QVE_SETMAXLINELEN(w, 80, FALSE);
  load(w, {P(std::string(70, 'w'))});
  int max = r->max_line_length * r->avg_char_width - r->text_width;
  ASSERT_GT(max, 0);
  SendMessage(w, WM_HSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(r->horizontal_offset, (r->text_width / 2) / r->avg_char_width * r->avg_char_width);
  for (int i = 0; i < 20; ++i) SendMessage(w, WM_HSCROLL, SB_PAGEDOWN, 0);
  EXPECT_LE(r->horizontal_offset, max);
  EXPECT_GT(r->horizontal_offset, max - r->avg_char_width - 1);
  EXPECT_EQ(r->horizontal_offset % r->avg_char_width, 0);
  SendMessage(w, WM_HSCROLL, SB_THUMBPOSITION, MAKELPARAM(0, 0));
  EXPECT_EQ(r->horizontal_offset, 0);
  SendMessage(w, WM_HSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(r->horizontal_offset, 0) << "never left of the text";
  DestroyWindow(w);
}

TEST_F(TextEditPaintTest, ColoursAndFont) {
  HWND e = make();
  EXPECT_EQ(QVE_SETBKCOLOR(e, RGB(0, 0, 128), TRUE), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(QVE_SETTEXTCOLOR(e, RGB(255, 255, 0), TRUE), 0u);
  type("colours");
  pump();
  EXPECT_EQ(pixel(e, 300, 5), RGB(0, 0, 128));
  HFONT f = CreateFont(24, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Times New Roman");
  SendMessage(e, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(e, WM_GETFONT, 0, 0)), f);
  EXPECT_GE(rec(e)->line_height, 24);
  pump();
  shot(frame_, "textedit_colours");
  DestroyWindow(e);
  DeleteObject(f);
}

}  // namespace
}  // namespace tetest

namespace tetest {
namespace {

// Typing repaints only the rows the character and its reflow changed; what shows must be what
// a full repaint shows.
TEST_F(TextEditPaintTest, TypingPaintsWhatAFullRepaintPaints) {
  HWND e = make(QVE_WORD_WRAP, 500, 300);
  HFONT mono = CreateFont(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH | FF_MODERN, "Courier New");
  SendMessage(e, WM_SETFONT, reinterpret_cast<WPARAM>(mono), TRUE);
  QVE_SETMAXLINELEN(e, 30, FALSE);
  load(e, {P("one two three four five six seven eight nine ten eleven twelve"), P(""),
           P("a second paragraph that stays where it is below the first one"), P("last")});
  QVE_SETCARETPOS(e, 8, -1, TRUE);  // inside "three"
  auto* r = rec(e);
  auto capture = [&] {
    fresh();
    std::vector<COLORREF> px;
    for (int y = r->text.top; y < r->text.bottom; ++y)
      for (int x = r->text.left; x < r->text.right; ++x) px.push_back(pixel(e, x, y));
    return px;
  };
  const std::string words = "inserted words push the rest of the paragraph down ";
  int w = r->text.right - r->text.left, differ = 0, partial = 0;
  for (char c : words) {
    type(std::string(1, c));
    partial += r->reflow_changed_last > r->current_line && !r->reflow_shifted;
    std::vector<COLORREF> typed = capture();
    int caret_x = r->text.left + qvtextedit::testing::column_to_x(e, r->caret_column, r->current_line);
    int caret_y = r->text.top + static_cast<int>(r->current_line - r->first_visible_line) * r->line_height;
    InvalidateRect(e, nullptr, FALSE);
    pump();
    std::vector<COLORREF> full = capture();
    ASSERT_EQ(typed.size(), full.size());
    for (size_t i = 0; i < typed.size(); ++i) {
      int x = r->text.left + static_cast<int>(i % w), y = r->text.top + static_cast<int>(i / w);
      bool caret = x >= caret_x - 2 && x <= caret_x + 8 && y >= caret_y && y < caret_y + r->line_height;
      if (!caret && typed[i] != full[i]) ++differ;
    }
  }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(partial, 0) << "some keys changed rows below the caret without moving lines";
  shot(frame_, "textedit_typed_wrap");
  DestroyWindow(e);
  DeleteObject(mono);
}

// A composing session through the layer's real input: typed paragraphs wrapping in a window
// with scroll bars, keys, a mouse selection and scrolling; the picture is kept.
TEST_F(TextEditPaintTest, ComposeSessionShown) {
  HWND e = make(QVE_WORD_WRAP | QVE_VSCROLL | QVE_BORDER_MARGIN | WS_VSCROLL, 600, 420, 10, 10);
  ASSERT_NE(e, nullptr);
  QVE_SETMAXLINELEN(e, 60, FALSE);
  type("Dear team,");
  key(VK_RETURN);
  key(VK_RETURN);
  type("The new text edit control keeps every line in its own block, wraps paragraphs at the width the "
       "host asks for and never moves a character: a word that does not fit starts the next row.");
  key(VK_RETURN);
  key(VK_RETURN);
  type("Tabs:\tone\ttwo\tthree");
  key(VK_RETURN);
  for (int i = 1; i <= 30; ++i) {
    type("Line " + std::to_string(i) + " of a longer message, to scroll.");
    key(VK_RETURN);
  }
  type("Regards");
  key(VK_HOME, platform::testing::kControl);
  auto* r = rec(e);
  EXPECT_EQ(r->current_line, 0);
  // Select "new text edit control" with the mouse.
  int y = r->text.top + 2 * r->line_height + 3;
  int x0 = r->text.left + qvtextedit::testing::column_to_x(e, 4, 2) + 1;
  int x1 = r->text.left + qvtextedit::testing::column_to_x(e, 25, 2) + 1;
  platform::testing::mouse_down_client(e, x0, y);
  pump();
  platform::testing::mouse_move_client(e, x1, y);
  pump();
  platform::testing::mouse_up_client(e, x1, y);
  pump();
  EXPECT_TRUE(QVE_ISHILIGHTED(e));
  EXPECT_EQ(r->sel_start_line, 2);
  EXPECT_EQ(r->sel_start_column, 4);
  EXPECT_EQ(r->sel_end_column, 25);
  SendMessage(e, WM_VSCROLL, SB_LINEDOWN, 0);
  pump();
  EXPECT_EQ(r->first_visible_line, 1);
  EXPECT_GT(r->line_count, 36);
  EXPECT_GT(r->vthumb, 0);
  fresh();
  for (int yy = r->text.bottom; yy < r->client.bottom; ++yy)
    for (int x = 0; x < r->client.right; x += 3) ASSERT_EQ(pixel(e, x, yy), kWhite) << "the margin stays blank";
  std::string path = shot(frame_, "textedit_compose");
  EXPECT_FALSE(path.empty());
}

}  // namespace
}  // namespace tetest
