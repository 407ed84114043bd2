// Keys through the layer's real input: characters typed into the focus and virtual keys going
// through the control's accelerator table, with the text compared byte for byte.
#include "textedit_fixture.h"

namespace tetest {
namespace {

class TextEditKeysTest : public EditorTest {};

std::vector<Line> text(std::initializer_list<Line> l) { return std::vector<Line>(l); }

TEST_F(TextEditKeysTest, TypingBeyondTheEndPadsWithBlanks) {
  HWND e = make();
  load(e, {S("abcd")});
  caret(e, 0, 10);
  type("x");
  EXPECT_EQ(lines(e), text({S("abcd      x")}));
  EXPECT_EQ(rec(e)->caret_column, 11);
  EXPECT_TRUE(QVE_ISMODIFIED(e));
}

TEST_F(TextEditKeysTest, LinesStopAt298Characters) {
  HWND e = make();
  std::string full(298, 'a');
  load(e, {S(full), S(std::string(297, 'b'))});
  caret(e, 0, 100);
  type("x");
  EXPECT_EQ(lines(e)[0], S(full)) << "a full line refuses a character in its middle";
  caret(e, 1, 297);
  type("c");
  EXPECT_EQ(lines(e)[1], S(std::string(297, 'b') + "c"));
  EXPECT_EQ(rec(e)->caret_column, 297);
  type("d");  // at column 297 of a full line: refused as well
  EXPECT_EQ(lines(e)[1], S(std::string(297, 'b') + "c"));
}

TEST_F(TextEditKeysTest, BackspaceAndDeleteAtLineEnds) {
  HWND e = make();
  load(e, {P("abc"), P("  def"), S("gh")});
  key(VK_BACK);  // line 0, column 0: nothing
  EXPECT_EQ(lines(e), text({P("abc"), P("  def"), S("gh")}));
  caret(e, 1, 0);
  key(VK_BACK);  // joins line 1 to line 0, without its leading blanks
  EXPECT_EQ(lines(e), text({P("abcdef"), S("gh")}));
  EXPECT_EQ(rec(e)->current_line, 0);
  EXPECT_EQ(rec(e)->caret_column, 3);
  caret(e, 0, 6);
  key(VK_DELETE);  // at the end: joins the next line
  EXPECT_EQ(lines(e), text({S("abcdefgh")}));
  caret(e, 0, 12);
  key(VK_BACK);  // beyond the end: only the caret moves
  EXPECT_EQ(rec(e)->caret_column, 11);
  EXPECT_EQ(lines(e), text({S("abcdefgh")}));
  caret(e, 0, 8);
  key(VK_BACK);
  EXPECT_EQ(lines(e), text({S("abcdefg")}));
  caret(e, 0, 2);
  key(VK_DELETE);
  EXPECT_EQ(lines(e), text({S("abdefg")}));
}

TEST_F(TextEditKeysTest, JoinRefusedWhenTooLong) {
  HWND e = make();
  load(e, {P(std::string(150, 'a')), S("  " + std::string(148, 'b'))});
  caret(e, 0, 150);
  key(VK_DELETE);
  EXPECT_EQ(lines(e).size(), 2u);
  EXPECT_EQ(platform::testing::message_boxes().back().text, "Line Too Long! Can Not Join.");
}

TEST_F(TextEditKeysTest, EnterKeepsTheIndentation) {
  HWND e = make();
  load(e, {S("   abc")});
  caret(e, 0, 5);
  key(VK_RETURN);
  EXPECT_EQ(lines(e), text({P("   ab"), S("   c")}));
  EXPECT_EQ(rec(e)->current_line, 1);
  EXPECT_EQ(rec(e)->caret_column, 0);
  load(e, {S("    x")});
  caret(e, 0, 5);
  key(VK_RETURN);
  EXPECT_EQ(lines(e), text({P("    x"), S("")}));
  EXPECT_EQ(rec(e)->caret_column, 4);
  type("y");
  EXPECT_EQ(lines(e), text({P("    x"), S("    y")}));
}

TEST_F(TextEditKeysTest, ShiftSelectionsAndMovement) {
  HWND e = make();
  load(e, {P("zero"), P("one"), P("two"), P("three line"), P("four line"), P("five line"), S("six")});
  caret(e, 3, 5);
  held(VK_DOWN, platform::testing::kShift);
  held(VK_DOWN, platform::testing::kShift);
  auto* r = rec(e);
  EXPECT_EQ(r->sel_state, 2);
  EXPECT_EQ(r->sel_start_line, 3);
  EXPECT_EQ(r->sel_start_column, 5);
  EXPECT_EQ(r->sel_end_line, 5);
  EXPECT_EQ(r->sel_end_column, 5);
  EXPECT_TRUE(QVE_ISHILIGHTED(e));
  key(VK_UP);
  EXPECT_EQ(r->sel_state, 0);
  EXPECT_EQ(r->current_line, 4);
  // Right at the end of a line goes to the next line; Left at column 0 comes back.
  caret(e, 1, 2);
  key(VK_RIGHT);
  EXPECT_EQ(r->current_line, 2);
  EXPECT_EQ(r->caret_column, 0);
  key(VK_LEFT);
  EXPECT_EQ(r->current_line, 1);
  EXPECT_EQ(r->caret_column, 2);
  // Right at the end of the last line stays.
  caret(e, 6, 2);
  key(VK_RIGHT);
  EXPECT_EQ(r->current_line, 6);
  EXPECT_EQ(r->caret_column, 2);
  // Ctrl+Right on the last word leaves the caret; before it, it reaches the word.
  caret(e, 5, 1);
  key(VK_RIGHT, platform::testing::kControl);
  EXPECT_EQ(r->current_line, 5);
  EXPECT_EQ(r->caret_column, 5);
  caret(e, 6, 1);
  key(VK_RIGHT, platform::testing::kControl);
  EXPECT_EQ(r->current_line, 6);
  EXPECT_EQ(r->caret_column, 1);
  key(VK_LEFT, platform::testing::kControl);
  EXPECT_EQ(r->caret_column, 0);
  // End on an empty line does nothing; Home goes to column 0.
  load(e, {S(""), S(std::string(400, 'w'))});
  caret(e, 0, 3);
  key(VK_END);
  EXPECT_EQ(r->caret_column, 3);
  caret(e, 1, 5);
  key(VK_END);
  EXPECT_EQ(r->caret_column, 297);
  key(VK_HOME);
  EXPECT_EQ(r->caret_column, 0);
}

TEST_F(TextEditKeysTest, PageUpAtTheTopDoesNothing) {
  HWND e = make();
  load(e, {P("a"), P("b"), P("c"), S("d")});
  caret(e, 2, 0);
  key(VK_PRIOR);
  EXPECT_EQ(rec(e)->current_line, 2);
  EXPECT_EQ(rec(e)->first_visible_line, 0);
}

TEST_F(TextEditKeysTest, LineCommands) {
  HWND e = make();
  type("only");
  key(VK_F9, platform::testing::kShift);
  EXPECT_EQ(lines(e), text({S("")}));
  EXPECT_EQ(rec(e)->line_count, 1);
  load(e, {P("a"), S("b")});
  key(VK_F9);  // an empty line below
  EXPECT_EQ(lines(e), text({P("a"), P(""), S("b")}));
  caret(e, 2, 0);
  key(VK_F5, platform::testing::kControl);  // an empty line above
  EXPECT_EQ(lines(e), text({P("a"), P(""), P(""), S("b")}));
  EXPECT_EQ(rec(e)->current_line, 3);
  key(VK_F9, platform::testing::kShift);  // the last line: the caret moves up
  EXPECT_EQ(lines(e), text({P("a"), P(""), P("")}));
  EXPECT_EQ(rec(e)->current_line, 2);
}

TEST_F(TextEditKeysTest, SelectionAcrossLinesDeleted) {
  HWND e = make();
  load(e, {P("line zero"), P("line one"), P("line two"), P("line three"), P("line four"), S("line five")});
  SELECTTERTEXT(e, 1, 3, 4, 2, TRUE);
  key(VK_DELETE);
  EXPECT_EQ(lines(e), text({P("line zero"), P("linne four"), S("line five")}));
  EXPECT_EQ(rec(e)->current_line, 1);
  EXPECT_EQ(rec(e)->caret_column, 3);
  EXPECT_FALSE(QVE_ISHILIGHTED(e));
}

TEST_F(TextEditKeysTest, TypingReplacesTheSelection) {
  HWND e = make();
  load(e, {S("hello world")});
  SELECTTERTEXT(e, 0, 0, 0, 5, TRUE);
  type("J");
  EXPECT_EQ(lines(e), text({S("J world")}));
}

TEST_F(TextEditKeysTest, ReadOnlyBlocksEditsButNotClearAll) {
  HWND e = make(QVE_READ_ONLY);
  load(e, {P("some words"), S("here")});
  platform::testing::capture_debug_output(true);
  platform::testing::clear_debug_output();
  type("x");
  EXPECT_NE(platform::testing::debug_output().find("MessageBeep"), std::string::npos);
  platform::testing::capture_debug_output(false);
  caret(e, 0, 6);
  key(VK_BACK, platform::testing::kControl);
  EXPECT_EQ(lines(e), text({P("some words"), S("here")}));
  SendMessage(e, WM_COMMAND, 636, 0);
  EXPECT_EQ(lines(e), text({S("")}));
  EXPECT_TRUE(QVE_ISEMPTY(e));
}

TEST_F(TextEditKeysTest, CtrlBackspaceDeletesTheWord) {
  HWND e = make();
  load(e, {S("some words here")});
  caret(e, 0, 7);
  key(VK_BACK, platform::testing::kControl);
  EXPECT_EQ(lines(e), text({S("some  here")}));
}

TEST_F(TextEditKeysTest, AcceleratorKeysInsertNoControlCharacters) {
  HWND e = make();
  type("ab");
  key('A', platform::testing::kControl);  // select all, its WM_CHAR dropped
  EXPECT_TRUE(QVE_ISHILIGHTED(e));
  key(VK_INSERT);  // no overwrite mode: nothing changes
  EXPECT_EQ(lines(e), text({S("ab")}));
  key(VK_TAB, platform::testing::kShift);
  EXPECT_EQ(lines(e), text({S("ab")}));
}

TEST_F(TextEditKeysTest, KeysTypedAheadDuringACommandAreDropped) {
  HWND e = make();
  load(e, {P("a"), P("b"), S("c")});
  PostMessage(e, WM_CHAR, 'x', 0);
  SendMessage(e, WM_KEYDOWN, VK_DOWN, 0);  // the command runs: the waiting 'x' is dropped
  pump();
  EXPECT_EQ(lines(e), text({P("a"), P("b"), S("c")}));
  EXPECT_EQ(rec(e)->current_line, 1);
  PostMessage(e, WM_CHAR, 'y', 0);
  pump();
  EXPECT_EQ(lines(e), text({P("a"), P("yb"), S("c")}));
}

TEST_F(TextEditKeysTest, ModeCommands) {
  HWND e = make();
  SendMessage(e, WM_COMMAND, 662, 0);
  EXPECT_TRUE(QVE_ISREADONLY(e));
  SendMessage(e, WM_COMMAND, 662, 0);
  EXPECT_FALSE(QVE_ISREADONLY(e));
  SendMessage(e, WM_COMMAND, 663, 0);
  EXPECT_EQ(rec(e)->no_char_undo, 1);
  key('W', platform::testing::kControl | platform::testing::kAlt);
  EXPECT_TRUE(QVE_ISWORDWRAPMODE(e));
  EXPECT_NE(rec(e)->wrap_buffer, nullptr);
  EXPECT_EQ(SendMessage(e, WM_COMMAND, 699, 0), 0) << "an unknown command goes to the default procedure";
}

TEST_F(TextEditKeysTest, TypingRecordsTheUndo) {
  HWND e = make();
  type("ab");
  auto* r = rec(e);
  EXPECT_EQ(r->undo.available, 1);
  EXPECT_EQ(r->undo.kind, 'I');
  EXPECT_EQ(r->undo.start, 1);
  key(VK_BACK);
  EXPECT_EQ(r->undo.kind, 'D');
  char* p = static_cast<char*>(GlobalLock(r->undo.buffer));
  EXPECT_STREQ(p, "b");
  GlobalUnlock(r->undo.buffer);
  // Nothing is recorded while undo is off.
  r->no_undo = 1;
  r->undo.available = 0;
  type("c");
  EXPECT_EQ(r->undo.available, 0);
  r->no_undo = 0;
  // A failed undo allocation: the box, and the edit goes on without undo.
  GlobalFree(r->undo.buffer);
  r->undo.buffer = nullptr;
  load(e, {S("xyz")});
  caret(e, 0, 3);
  qvtextedit::testing::fail_allocation(1);
  key(VK_BACK);
  EXPECT_EQ(platform::testing::message_boxes().back().text, "This edit can not be Undone!");
  EXPECT_EQ(platform::testing::message_boxes().back().caption, "Ran out of memory");
  EXPECT_EQ(lines(e), text({S("xy")}));
}

TEST_F(TextEditKeysTest, UndoRecordOfADeletionAcrossLines) {
  HWND e = make();
  load(e, {P("first line"), P("second"), S("third")});
  SELECTTERTEXT(e, 0, 6, 2, 2, TRUE);
  key(VK_DELETE);
  EXPECT_EQ(lines(e), text({S("first ird")}));
  auto* r = rec(e);
  ASSERT_EQ(r->undo.available, 1);
  EXPECT_EQ(r->undo.kind, 'D');
  EXPECT_EQ(r->undo.start, 6);
  EXPECT_EQ(r->undo.end, 19);  // (2, 1), inclusive, in the text before the deletion
  HGLOBAL buffer = r->undo.buffer;
  char* p = static_cast<char*>(GlobalLock(buffer));
  EXPECT_STREQ(p, "line\r\nsecond\r\nth") << "the line breaks inside the range are kept";
  GlobalUnlock(buffer);
  type("x");  // a smaller record reuses the block
  EXPECT_EQ(r->undo.buffer, buffer);
  EXPECT_EQ(r->undo.kind, 'I');
  // Shift+F9 records the whole line with its break.
  key(VK_F9, platform::testing::kShift);
  p = static_cast<char*>(GlobalLock(r->undo.buffer));
  EXPECT_STREQ(p, "first xird\r\n");
  GlobalUnlock(r->undo.buffer);
}

// While the modeless find dialog is open the control runs its own loop inside the command
// that found it open; the loop ends when the dialog reports closing, at a quit message (which
// is posted again for the host) and when the control's window goes away.
TEST_F(TextEditKeysTest, OwnLoopWhileTheFindDialogIsOpen) {
  HWND e = make();
  UINT fr_msg = RegisterWindowMessage("commdlg_FindReplace");
  HWND fake_dialog = CreateWindow("QvTeFrame", "Find", WS_POPUP, 0, 0, 10, 10, frame_, nullptr, nullptr, nullptr);
  static FINDREPLACE term{};
  term.lStructSize = sizeof(term);
  term.Flags = FR_DIALOGTERM;
  rec(e)->find_dialog = fake_dialog;
  PostMessage(e, WM_CHAR, 'q', 0);
  PostMessage(e, fr_msg, 0, reinterpret_cast<LPARAM>(&term));
  SendMessage(e, WM_COMMAND, 660, 0);  // returns only when the dialog reported closing
  EXPECT_EQ(rec(e)->find_dialog, nullptr);
  EXPECT_EQ(rec(e)->in_own_loop, 0);
  EXPECT_EQ(lines(e), text({S("q")})) << "messages were dispatched meanwhile";
  EXPECT_EQ(GetFocus(), e);

  rec(e)->find_dialog = fake_dialog;
  PostQuitMessage(3);
  SendMessage(e, WM_COMMAND, 660, 0);
  MSG m;
  EXPECT_TRUE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit message is posted again";
  EXPECT_EQ(rec(e)->in_own_loop, 0);

  rec(e)->find_dialog = fake_dialog;
  PostMessage(frame_, WM_CLOSE, 0, 0);  // the frame and the control go away inside the loop
  SendMessage(e, WM_COMMAND, 660, 0);
  EXPECT_FALSE(IsWindow(e));
  EXPECT_EQ(rec(e), nullptr);
  frame_ = nullptr;
}

}  // namespace
}  // namespace tetest
