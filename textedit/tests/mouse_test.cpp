// The mouse under the manual clock: a click that only moves the caret, Shift-click, the drag
// below the window scrolling a line per 50 ms until the last line, a release during automatic
// scrolling, and double clicks on a blank run and a blank line.
#include "textedit_fixture.h"

#include <platform/sched.h>
#include <platform/windows_internal.h>

namespace tetest {
namespace {

class TextEditMouseTest : public EditorTest {
 protected:
  void TearDown() override {
    platform::testing::set_manual_clock(false);
    EditorTest::TearDown();
  }
  int y_of(HWND e, int row) { return rec(e)->text.top + row * rec(e)->line_height + 2; }
  int x_of(HWND e, int32_t line, int col) {
    return rec(e)->text.left + qvtextedit::testing::column_to_x(e, col, line) + 1;
  }
  void mark(HWND e) {  // a red pixel in the text area that only a repaint removes
    HDC dc = GetDC(e);
    SetPixel(dc, 150, 2, RGB(255, 0, 0));
    ReleaseDC(e, dc);
    fresh();
  }
  bool marked(HWND e) {
    fresh();
    return pixel(e, rec(e)->text.left + 150, rec(e)->text.top + 2) == RGB(255, 0, 0);
  }
};

TEST_F(TextEditMouseTest, ClickMovesTheCaretWithoutRepaint) {
  HWND e = make();
  load(e, {P("alpha beta gamma"), P("delta"), S("")});
  mark(e);
  platform::testing::mouse_click_client(e, x_of(e, 1, 2), y_of(e, 1));
  pump();
  auto* r = rec(e);
  EXPECT_EQ(r->current_line, 1);
  EXPECT_EQ(r->caret_column, 2);
  EXPECT_TRUE(marked(e)) << "no repaint";
  EXPECT_EQ(GetCapture(), nullptr) << "the release let the mouse go";
  // Right of a non-empty line: before its last character; on an empty line further on.
  platform::testing::mouse_click_client(e, 300, y_of(e, 1));
  pump();
  EXPECT_EQ(r->caret_column, 4);
  platform::testing::mouse_click_client(e, r->text.left + 10 * (r->char_width[0x20] - r->overhang) + 2, y_of(e, 2));
  pump();
  EXPECT_EQ(r->current_line, 2);
  EXPECT_EQ(r->caret_column, 10);
  // With a selection the click removes it and repaints.
  SELECTTERTEXT(e, 0, 0, 0, 5, TRUE);
  pump();
  mark(e);
  platform::testing::mouse_click_client(e, x_of(e, 0, 8), y_of(e, 0));
  pump();
  EXPECT_FALSE(QVE_ISHILIGHTED(e));
  EXPECT_FALSE(marked(e));
}

TEST_F(TextEditMouseTest, ShiftClickSelectsFromTheCaret) {
  HWND e = make();
  load(e, {P("alpha beta gamma"), S("delta epsilon")});
  caret(e, 0, 3);
  platform::deliver_key(VK_SHIFT, true);
  pump();
  platform::testing::mouse_down_client(e, x_of(e, 1, 5), y_of(e, 1), 0);
  pump();
  platform::testing::mouse_up_client(e, x_of(e, 1, 5), y_of(e, 1), 0);
  platform::deliver_key(VK_SHIFT, false);
  pump();
  auto* r = rec(e);
  EXPECT_EQ(r->sel_state, 2);
  EXPECT_EQ(r->sel_start_line, 0);
  EXPECT_EQ(r->sel_start_column, 3);
  EXPECT_EQ(r->sel_end_line, 1);
  EXPECT_EQ(r->sel_end_column, 5);
  shot(frame_, "textedit_shift_click");
}

TEST_F(TextEditMouseTest, DragInsideSelects) {
  HWND e = make();
  load(e, {P("alpha beta gamma"), S("delta epsilon")});
  platform::testing::mouse_down_client(e, x_of(e, 0, 1), y_of(e, 0));
  pump();
  platform::testing::mouse_move_client(e, x_of(e, 1, 3), y_of(e, 1));
  pump();
  platform::testing::mouse_up_client(e, x_of(e, 1, 3), y_of(e, 1));
  pump();
  auto* r = rec(e);
  EXPECT_EQ(r->sel_state, 2);
  EXPECT_EQ(r->sel_start_column, 1);
  EXPECT_EQ(r->sel_end_line, 1);
  EXPECT_EQ(r->sel_end_column, 3);
  EXPECT_EQ(r->no_drag, 1);
}

TEST_F(TextEditMouseTest, DoubleClicks) {
  HWND e = make();
  load(e, {P("one   two three"), P("      "), S("x")});
  // On the blank run between two words: the next word.
  platform::testing::mouse_click_client(e, x_of(e, 0, 4), y_of(e, 0));
  platform::testing::mouse_click_client(e, x_of(e, 0, 4), y_of(e, 0));
  pump();
  auto* r = rec(e);
  EXPECT_EQ(r->sel_state, 2);
  EXPECT_EQ(r->sel_start_column, 6);
  EXPECT_EQ(r->sel_end_column, 9);
  shot(frame_, "textedit_double_click");
  // On a line of blanks only: nothing.
  platform::testing::mouse_click_client(e, x_of(e, 1, 2), y_of(e, 1));
  pump();
  platform::testing::mouse_click_client(e, x_of(e, 1, 2), y_of(e, 1));
  pump();
  platform::testing::mouse_click_client(e, x_of(e, 1, 2), y_of(e, 1));
  pump();
  EXPECT_EQ(r->sel_state, 0);
}

TEST_F(TextEditMouseTest, ClickAfterAParagraphEndStopsBeforeIt) {
  HWND e = make(QVE_WORD_WRAP);
  load(e, {P("abc"), P("defgh")});
  platform::testing::mouse_click_client(e, 350, y_of(e, 0));
  pump();
  EXPECT_EQ(rec(e)->current_line, 0);
  EXPECT_EQ(rec(e)->caret_column, 3) << "on the paragraph end, never behind it";
  type("X");
  EXPECT_EQ(lines(e), (std::vector<Line>{P("abcX"), P("defgh")}));
}

// The control runs on a task of its own, so its drag loop can wait for the clock while the
// test advances it.
TEST_F(TextEditMouseTest, DragBelowScrollsALinePerStepUntilTheLastLine) {
  platform::testing::set_manual_clock(true);
  HWND e = nullptr;
  bool done = false;
  platform::Task* task = platform::start_task(
      [&] {
        e = CreateWindow(QVE_CLASS_NAME, "", WS_POPUP | WS_VISIBLE, 20, 40, 300, 200, nullptr, nullptr, nullptr,
                         nullptr);
        SetFocus(e);
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0)) {
          TranslateMessage(&m);
          DispatchMessage(&m);
        }
        DestroyWindow(e);
        done = true;
      },
      nullptr, "editor");
  auto settle = [&] {  // the editor's task and this one answer each other's messages
    for (int i = 0; i < 20; ++i) {
      pump();
      platform::testing::run_until_idle();
    }
  };
  for (int i = 0; i < 1000 && !e; ++i) settle();
  ASSERT_NE(e, nullptr);
  std::vector<Line> many;
  for (int i = 0; i < 30; ++i) many.push_back(P("line " + std::to_string(i)));
  for (size_t i = 1; i < many.size(); ++i) qvtextedit::testing::shift_lines(e, 1, 1);
  for (size_t i = 0; i < many.size(); ++i)
    qvtextedit::testing::set_line(e, static_cast<int32_t>(i), many[i].first.data(), static_cast<int>(many[i].first.size()), true);
  InvalidateRect(e, nullptr, FALSE);
  settle();
  auto* r = rec(e);
  int rows = r->visible_rows;
  platform::testing::mouse_down_client(e, 10, 5);
  platform::testing::run_until_idle();
  EXPECT_EQ(r->no_drag, 0);
  platform::testing::mouse_move_client(e, 10, r->text.bottom + 3);  // just below: 50 ms a step
  platform::testing::run_until_idle();
  int32_t first_step = r->current_line;
  EXPECT_GE(first_step, 1);
  for (int i = 1; i < 8; ++i) {
    platform::testing::advance_clock(50);
    EXPECT_EQ(r->current_line, std::min<int32_t>(first_step + i, 29)) << "one line per 50 ms, step " << i;
  }
  platform::testing::advance_clock(20);
  EXPECT_EQ(r->current_line, std::min<int32_t>(first_step + 7, 29)) << "no step before 50 ms";
  for (int i = 0; i < 40; ++i) platform::testing::advance_clock(50);
  EXPECT_EQ(r->current_line, 29) << "stops at the last line";
  EXPECT_EQ(r->first_visible_line, 29 - (rows - 1)) << "the caret stays on the last visible row";
  EXPECT_EQ(r->sel_end_line, 29);
  platform::testing::mouse_up_client(e, 10, r->text.bottom + 3);
  platform::testing::run_until_idle();
  EXPECT_EQ(r->no_drag, 1);
  // A release while the automatic scroll runs upwards ends the drag as a normal release.
  platform::testing::mouse_down_client(e, 10, 5);
  platform::testing::run_until_idle();
  platform::testing::mouse_move_client(e, 10, -3);
  platform::testing::run_until_idle();
  int32_t at = r->first_visible_line;
  platform::testing::advance_clock(50);
  EXPECT_LE(r->first_visible_line, at);
  platform::testing::mouse_up_client(e, 10, -3);
  platform::testing::run_until_idle();
  EXPECT_EQ(r->no_drag, 1) << "the release arrived as WM_LBUTTONUP";
  int32_t stopped = r->current_line;
  platform::testing::advance_clock(500);
  EXPECT_EQ(r->current_line, stopped) << "no scrolling after the release";
  PostAppMessage(platform::task_handle(task), WM_QUIT, 0, 0);
  for (int i = 0; i < 100 && !done; ++i) settle();
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace tetest
