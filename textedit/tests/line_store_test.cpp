// The line store and the record: offsets and positions, growth of the tables, the line
// primitives, two windows with their own records, and failing allocations.
#include "textedit_fixture.h"

namespace tetest {
namespace {

using namespace qvtextedit::testing;

// Exercises the line tables and the record behind each control through test hooks that take the
// window handle, then compares record fields or the text read back. Several tests write record
// fields by hand to reach a state without the input that would lead there. The last tests make a
// chosen allocation fail; the failure is armed right before the action it should hit, because
// other allocations in between would use up the count. Where a control survives the failure, a
// further action shows that it still works.
class TextEditStoreTest : public EditorTest {};

TEST_F(TextEditStoreTest, NewControlHoldsOneEmptyLine) {
  HWND e = make();
  ASSERT_NE(e, nullptr);
  auto* r = rec(e);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->line_count, 1);
  EXPECT_EQ(r->line_length[0], 0);
  // An empty line has length 0 and no text block at all, so code reading a line must expect a null
  // pointer.
  EXPECT_EQ(r->line_text[0], nullptr);
  EXPECT_EQ(r->line_capacity, 200);
  EXPECT_EQ(r->max_columns, 298);
  EXPECT_EQ(r->paragraph_mark, 0xB6);
  EXPECT_EQ(r->max_line_length, -1);
  EXPECT_EQ(r->lifecycle, 0);
  EXPECT_EQ(r->dc_text_color, r->text_color) << "the first paint set the colours";
  EXPECT_EQ(r->bk_color, GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(r->spell.always_suggest, 1);
  EXPECT_EQ(r->find_request.Flags & FR_DOWN, static_cast<DWORD>(FR_DOWN));
  EXPECT_EQ(r->find_request.hwndOwner, e);
  EXPECT_EQ(r->insert_mode, 1);
}

TEST_F(TextEditStoreTest, OffsetsOfLengthsThreeFourFive) {
  HWND e = make();
  load(e, {S("abc"), S("defg"), S("hijkl")});
  struct Case {
    bool wrap;
    int32_t line;
    int column;
    int32_t offset;
  } cases[] = {
      {false, 2, 0, 9}, {true, 2, 0, 7},     {false, 1, 2, 6},  {true, 1, 2, 5},
      {false, 5, 0, 9}, {false, 2, 99, 14},  {true, 2, 99, 11}, {false, 0, -3, 0},
  };
  for (const Case& c : cases) {
    rec(e)->word_wrap = c.wrap;
    EXPECT_EQ(pos_to_offset(e, c.line, c.column), c.offset) << c.wrap << " " << c.line << "," << c.column;
  }
  struct Back {
    bool wrap;
    int32_t offset;
    int32_t line;
    int column;
  } backs[] = {{false, 9, 2, 0}, {true, 7, 2, 0}, {false, 3, 0, 3}, {true, 3, 1, 0},
               {false, 1000, 2, 5}, {true, 1000, 2, 4}, {false, -4, 0, 0}};
  // Offset 3 shows the difference: without wrap it is the place behind "abc", with wrap no such
  // place exists and it is the start of the next line. Offsets outside the text go to its nearest
  // end.
  for (const Back& b : backs) {
    rec(e)->word_wrap = b.wrap;
    int32_t line = -1;
    int16_t col = -1;
    offset_to_pos(e, b.offset, &line, &col);
    EXPECT_EQ(line, b.line) << b.wrap << " " << b.offset;
    EXPECT_EQ(col, b.column) << b.wrap << " " << b.offset;
  }
}

TEST_F(TextEditStoreTest, ParagraphEndCountsAsOneCharacterInWordWrapMode) {
  HWND e = make(QVE_WORD_WRAP);
  load(e, {P("ab"), P("\xB6x")});  // a pilcrow typed into the text is an ordinary character
  auto* r = rec(e);
  // Two letters and the paragraph end make 3, which is also why (1, 1) below is offset 3 + 1 = 4.
  EXPECT_EQ(qvtextedit::Len(r, 0), 3);
  EXPECT_EQ(qvtextedit::Ch(r, 0, 2), qvtextedit::kMark);
  EXPECT_EQ(qvtextedit::Ch(r, 1, 0), 0xB6);
  EXPECT_EQ(pos_to_offset(e, 1, 1), 4);
}

TEST_F(TextEditStoreTest, TablesGrowByAQuarterOrToNeededPlusOne) {
  HWND e = make();
  EXPECT_EQ(grow_line_arrays(e, 199), 1);
  EXPECT_EQ(rec(e)->line_capacity, 200);
  // 200 does not hold 201, so a quarter is added: 200 + 50 = 250.
  EXPECT_EQ(grow_line_arrays(e, 201), 1);
  EXPECT_EQ(rec(e)->line_capacity, 250);
  HWND f = make(0, 200, 100, 400, 0);
  // A quarter more would give only 250, so the capacity becomes 400 + 1.
  EXPECT_EQ(grow_line_arrays(f, 400), 1);
  EXPECT_EQ(rec(f)->line_capacity, 401);
  // A smaller request leaves the tables as they are; they do not shrink.
  EXPECT_EQ(grow_line_arrays(f, 200), 1);
  EXPECT_EQ(rec(f)->line_capacity, 401);
}

TEST_F(TextEditStoreTest, LineAllocCases) {
  HWND e = make();
  auto* r = rec(e);
  // The field counts changes rather than flagging them. Zeroed here, it reaches 5 after the five
  // calls, including those that keep the length.
  r->modified = 0;
  line_alloc(e, 0, 0, 5);
  ASSERT_NE(r->line_text[0], nullptr);
  std::memcpy(r->line_text[0], "hello", 5);
  // The copy wrote only five bytes, so the closing zero comes from line_alloc, which allots room
  // for it beyond the length.
  EXPECT_EQ(r->line_text[0][5], 0);
  line_alloc(e, 0, 5, 5);  // only the length, still a modification
  EXPECT_EQ(r->modified, 2);
  line_alloc(e, 0, 5, 8);
  EXPECT_EQ(std::string(r->line_text[0], 5), "hello");
  EXPECT_EQ(r->line_text[0][8], 0);
  // Going to length 0 must also clear the pointer, matching the form of an empty line in a new
  // control.
  line_alloc(e, 0, 8, 0);
  EXPECT_EQ(r->line_text[0], nullptr);
  EXPECT_EQ(r->line_length[0], 0);
  line_alloc(e, 0, 0, 0);
  EXPECT_EQ(r->modified, 5);
}

TEST_F(TextEditStoreTest, LineGapOpensAndCloses) {
  HWND e = make();
  load(e, {S("abcdef"), S("xy")});
  auto* r = rec(e);
  // 'A' opens the gap after the given column and 'B' at it, while 'D' removes characters starting
  // there. The caller fills an opened gap itself.
  line_gap(e, 0, 1, 2, 'A');  // gap at column 2
  std::memcpy(r->line_text[0] + 2, "--", 2);
  EXPECT_EQ(lines(e)[0], S("ab--cdef"));
  line_gap(e, 0, 1, 1, 'B');  // gap at column 1
  r->line_text[0][1] = '+';
  EXPECT_EQ(lines(e)[0], S("a+b--cdef"));
  line_gap(e, 0, 3, 2, 'D');
  EXPECT_EQ(lines(e)[0], S("a+bcdef"));
  // Removing 3 of 2 characters is refused as a whole, not cut down to what is there.
  line_gap(e, 1, 0, 3, 'D');  // more than the line holds: nothing happens
  EXPECT_EQ(lines(e)[1], S("xy"));
  line_gap(e, 1, -5, 1, 'D');  // a negative column counts as 0
  EXPECT_EQ(lines(e)[1], S("y"));
}

TEST_F(TextEditStoreTest, ShiftLinesInsertsRemovesAndKeepsOneLine) {
  HWND e = make();
  load(e, {P("one"), P("two"), P("three"), S("four")});
  // A positive count puts empty lines before the given line; a negative one removes the lines that
  // precede it.
  EXPECT_EQ(shift_lines(e, 1, 2), 1);
  EXPECT_EQ(lines(e), (std::vector<Line>{P("one"), S(""), S(""), P("two"), P("three"), S("four")}));
  EXPECT_EQ(shift_lines(e, 4, -2), 1);  // removes the two lines before line 4
  EXPECT_EQ(lines(e), (std::vector<Line>{P("one"), S(""), P("three"), S("four")}));
  EXPECT_EQ(shift_lines(e, 0, 0), 0);
  EXPECT_EQ(shift_lines(e, 4, -4), 1);
  EXPECT_EQ(lines(e), (std::vector<Line>{S("")}));
  EXPECT_EQ(rec(e)->line_count, 1);
  shift_line_slots(e, 0, 3, 'A');
  EXPECT_EQ(rec(e)->line_count, 4);
  // Asking for 9 of the 4 slots stops at one, the same lower bound as above.
  shift_line_slots(e, 0, 9, 'D');
  EXPECT_EQ(rec(e)->line_count, 1);
}

TEST_F(TextEditStoreTest, ManyLinesGrowTheTables) {
  HWND e = make();
  // One call asks for far more than the quarter step from 200 to 250 would hold.
  EXPECT_EQ(shift_lines(e, 0, 1000), 1);
  EXPECT_EQ(rec(e)->line_count, 1001);
  EXPECT_GE(rec(e)->line_capacity, 1001);
}

TEST_F(TextEditStoreTest, NormalizeSelection) {
  HWND e = make();
  load(e, {S("abc"), S("defg"), S("hi")});
  auto* r = rec(e);
  // The selection runs backwards, from (2, 1) to (0, 9). The ends are swapped, and column 9 is
  // then cut to 2, the last character of "abc".
  r->sel_state = 2;
  r->sel_start_line = 2;
  r->sel_start_column = 1;
  r->sel_end_line = 0;
  r->sel_end_column = 9;
  r->extending = 1;
  EXPECT_EQ(normalize_selection(e), 1);
  EXPECT_EQ(r->sel_start_line, 0);
  EXPECT_EQ(r->sel_start_column, 2);  // limited to the length - 1
  EXPECT_EQ(r->sel_end_line, 2);
  EXPECT_EQ(r->sel_end_column, 1);
  EXPECT_EQ(r->extending, 0);
  r->sel_start_line = r->sel_end_line = 1;
  r->sel_start_column = r->sel_end_column = 2;
  // Start and end at the same place select nothing, so the selection is switched off and the call
  // answers 0.
  EXPECT_EQ(normalize_selection(e), 0);
  EXPECT_EQ(r->sel_state, 0);
}

TEST_F(TextEditStoreTest, TwoWindowsHaveTheirOwnRecords) {
  HWND a = make(0, 300, 200);
  HWND b = make(QVE_WORD_WRAP, 300, 200, 310, 0);
  ASSERT_NE(rec(a), rec(b));
  SetFocus(a);
  type("left");
  SetFocus(b);
  type("right");
  EXPECT_EQ(lines(a), (std::vector<Line>{S("left")}));
  // Only the wrapping control closes its text with a paragraph end; the other window's line has
  // none.
  EXPECT_EQ(lines(b), (std::vector<Line>{P("right")}));
  EXPECT_EQ(rec(a)->word_wrap, 0);
  EXPECT_EQ(rec(b)->word_wrap, 1);
}

TEST_F(TextEditStoreTest, DestroyedWindowLosesItsRecord) {
  HWND e = make();
  type("abc");
  DestroyWindow(e);
  EXPECT_EQ(rec(e), nullptr);
  // The typing had modified the text, so false here comes from the missing record.
  EXPECT_FALSE(QVE_ISMODIFIED(e));
}

// The n-th allocation fails: the box is shown, the host gets no quit message, the text stays
// and typing goes on.
TEST_F(TextEditStoreTest, FailedRecordAllocationFailsCreation) {
  fail_allocation(1);
  HWND e = CreateWindow(QVE_CLASS_NAME, "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, frame_, nullptr, nullptr, nullptr);
  EXPECT_EQ(e, nullptr);
  auto boxes = platform::testing::message_boxes();
  // The failure is reported twice: first by the allocator, then by the caller that needed the
  // record.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Ran out of Memory!");
  EXPECT_EQ(boxes[0].caption, "OurAlloc");
  EXPECT_EQ(boxes[1].text, "OurAlloc() failed in IniTer()");
  EXPECT_EQ(boxes[1].caption, " Message");
  MSG m;
  // Running out of memory must not end the host program, so no quit message may be waiting.
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE | PM_NOYIELD));
}

TEST_F(TextEditStoreTest, FailedTableAllocationFailsCreationWithoutQuit) {
  fail_allocation(2);  // the record, then the line text table
  HWND e = CreateWindow(QVE_CLASS_NAME, "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, frame_, nullptr, nullptr, nullptr);
  EXPECT_EQ(e, nullptr);
  auto boxes = platform::testing::message_boxes();
  ASSERT_FALSE(boxes.empty());
  // The box compared is the last one shown, as others may come before it.
  EXPECT_EQ(boxes.back().text, "Ran Out of Memory (AllocArrayMem)");
  EXPECT_EQ(boxes.back().caption, "Fatal Error");
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE | PM_NOYIELD));
}

TEST_F(TextEditStoreTest, FailedLineAllocationKeepsTextAndTypingGoesOn) {
  HWND e = make();
  type("abc");
  platform::testing::clear_message_boxes();
  fail_allocation(1);  // the next growth of the line
  type("d");
  auto boxes = platform::testing::message_boxes();
  ASSERT_GE(boxes.size(), 1u);
  EXPECT_EQ(boxes.back().text, "RAN OUT OF MEMORY (LineAlloc)");
  EXPECT_EQ(boxes.back().caption, "Fatal Error");
  // The refused character is lost as a whole, and the line keeps its old block and length.
  EXPECT_EQ(lines(e), (std::vector<Line>{S("abc")}));
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE | PM_NOYIELD));
  // The failure happens once, so this growth succeeds, and the result "abce" shows that no trace
  // of 'd' stayed behind.
  type("e");
  EXPECT_EQ(lines(e), (std::vector<Line>{S("abce")}));
}

TEST_F(TextEditStoreTest, FailedFirstLineAllocationAndWrapBuffer) {
  HWND e = make();
  fail_allocation(1);
  type("x");
  // The first character of an empty line takes a different path from the growth of an existing
  // one, hence the different text in the box.
  EXPECT_EQ(platform::testing::message_boxes().back().text, "RAN OUT OF MEMORY (LineAlloc a)");
  EXPECT_EQ(lines(e), (std::vector<Line>{S("")}));
  type("y");
  EXPECT_EQ(lines(e), (std::vector<Line>{S("y")}));
  // The wrap buffer is made when word wrap is first turned on; its failure leaves wrap off.
  fail_allocation(1);
  QVE_SETWORDWRAP(e, 1);
  EXPECT_EQ(platform::testing::message_boxes().back().text, "Ran Out of Memory (AllocWrapBuf)");
  EXPECT_FALSE(QVE_ISWORDWRAPMODE(e));
  // A failed attempt leaves nothing that blocks a second one: the buffer is simply requested
  // again.
  QVE_SETWORDWRAP(e, 1);
  EXPECT_TRUE(QVE_ISWORDWRAPMODE(e));
  type("z");
  pump();
  EXPECT_EQ(lines(e), (std::vector<Line>{P("yz")}));
}

}  // namespace
}  // namespace tetest
