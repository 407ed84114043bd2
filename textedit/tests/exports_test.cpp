// The exports: lookup by ordinal and name, the accessor cases as tables, wrong and destroyed
// windows answering their failure values, the version block and accelerator table, and the
// control taking arrow keys inside a dialog.
#include "textedit_fixture.h"

#include <platform/dialog_template.h>

#include <cstring>

namespace tetest {
namespace {

// Checks the exported functions as a host program meets them: looked up in the loaded library,
// called with good and bad window handles, and used inside a dialog. The fixture supplies the
// library handle and a frame window, and its helpers fill the text, place the caret and fetch the
// control's record. Results are compared both with return values and with record fields, so a
// setter that answers correctly but stores the wrong value still fails. State carries over inside
// the long accessor test: the ten-line text loaded for the caret table also serves the selection
// checks further down.
class TextEditExportsTest : public EditorTest {};

TEST_F(TextEditExportsTest, OrdinalsAndNamesResolveToTheSameEntries) {
  struct Entry {
    int ordinal;
    const char* name;
  } entries[] = {{1, "WEP"},
                 {7, "ENUMWINDOWPROC"},
                 {9, "QVE_LOADCONTROL"},
                 {10, "QVE_WNDPROC"},
                 {11, "QVE_GETVERSION"},
                 {13, "QVE_ISEMPTY"},
                 {14, "QVE_ISMODIFIED"},
                 {15, "QVE_ISHILIGHTED"},
                 {16, "QVE_ISINSERTMODE"},
                 {17, "QVE_ISWORDWRAPMODE"},
                 {18, "QVE_ISREADONLY"},
                 {19, "QVE_GETCARETPOS"},
                 {20, "QVE_SETCARETPOS"},
                 {21, "QVE_SETMODIFIED"},
                 {22, "QVE_SETWORDWRAP"},
                 {23, "QVE_SETREADONLY"},
                 {27, "DESELECTTERTEXT"},
                 {29, "SELECTTERTEXT"},
                 {30, "QVE_INSERTTEXT"},
                 {36, "QVE_SETMAXLINELEN"},
                 {37, "INSERTTERTEXT"},
                 {39, "SETTERCURSORPOS"},
                 {40, "GETTERCURSORPOS"},
                 {45, "QVE_SETBKCOLOR"},
                 {46, "QVE_SETTEXTCOLOR"}};
  for (const Entry& e : entries) {
    FARPROC by_ordinal = GetProcAddress(lib_, MAKEINTRESOURCE(e.ordinal));
    FARPROC by_name = GetProcAddress(lib_, e.name);
    // Checked on its own because two failed lookups would be equal nulls and pass the comparison
    // that follows.
    EXPECT_NE(by_ordinal, nullptr) << e.ordinal;
    EXPECT_EQ(by_ordinal, by_name) << e.name;
  }
  // Ordinal 28 is a gap between 27 and 29, and 49 lies beyond the last entry. Both must stay
  // unassigned.
  EXPECT_EQ(GetProcAddress(lib_, MAKEINTRESOURCE(28)), nullptr);
  EXPECT_EQ(GetProcAddress(lib_, MAKEINTRESOURCE(49)), nullptr);
  auto loadcontrol = reinterpret_cast<BOOL (*)()>(GetProcAddress(lib_, MAKEINTRESOURCE(9)));
  EXPECT_EQ(loadcontrol(), 1);
}

TEST_F(TextEditExportsTest, ClassVersionAndAccelerators) {
  WNDCLASS wc{};
  ASSERT_TRUE(GetClassInfo(lib_, QVE_CLASS_NAME, &wc));
  EXPECT_EQ(wc.style, 0x402Bu);
  EXPECT_EQ(wc.cbWndExtra, 4);
  // The class procedure and the export at ordinal 10 must be one function, not two with the same
  // behaviour.
  EXPECT_EQ(reinterpret_cast<void*>(wc.lpfnWndProc), reinterpret_cast<void*>(GetProcAddress(lib_, MAKEINTRESOURCE(10))));
  const QVE_VERSION* v = QVE_GETVERSION();
  EXPECT_EQ(v->major, 0);
  EXPECT_EQ(v->minor, 0);
  EXPECT_EQ(std::string(v->label), "QVTE2026");
  // The eight characters of the label fill indexes 0 to 7, so this zero is what ends the string
  // read above.
  EXPECT_EQ(v->label[8], 0);
  EXPECT_EQ(v->pad, 0);
  for (BYTE b : v->reserved) EXPECT_EQ(b, 0);
  HRSRC res = FindResource(lib_, "TerAccTable", RT_ACCELERATOR);
  ASSERT_NE(res, nullptr);
  // 51 entries of 5 bytes make 255, so adding or removing an accelerator changes this number.
  EXPECT_EQ(SizeofResource(lib_, res), 51u * 5u);
  EXPECT_NE(LoadAccelerators(lib_, "TerAccTable"), nullptr);
  EXPECT_NE(RegisterWindowMessage("commdlg_FindReplace"), 0u);
}

TEST_F(TextEditExportsTest, AccessorCases) {
  HWND e = make();
  EXPECT_TRUE(QVE_ISEMPTY(e));
  type("a");
  EXPECT_TRUE(QVE_ISEMPTY(e)) << "a single character counts as empty";
  type("b");
  EXPECT_FALSE(QVE_ISEMPTY(e));
  EXPECT_TRUE(QVE_ISINSERTMODE(e));
  // A dialog asks this to learn which keys the control wants. The dialog test at the end depends
  // on the answer.
  EXPECT_EQ(SendMessage(e, WM_GETDLGCODE, 0, 0), 135);

  load(e, {S("abc"), S("defg"), S("hijkl")});
  caret(e, 2, 1);
  int32_t line = 0;
  // With -1 in the column the call gives one character offset in place of the line. Each line end
  // counts as one: 3 + 1 + 4 + 1 + 1 = 10.
  int16_t col = -1;
  EXPECT_EQ(QVE_GETCARETPOS(e, &line, &col), 1);
  EXPECT_EQ(line, 10);
  EXPECT_EQ(col, -1);
  // Written straight into the record, so the same lines are only counted differently: without line
  // ends, 3 + 4 + 1 = 8.
  rec(e)->word_wrap = 1;
  col = -1;
  QVE_GETCARETPOS(e, &line, &col);
  EXPECT_EQ(line, 8);
  rec(e)->word_wrap = 0;
  col = 0;
  EXPECT_EQ(GETTERCURSORPOS(e, &line, &col), 1);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(QVE_GETCARETPOS(e, nullptr, &col), 0);

  std::vector<Line> ten;
  for (int i = 0; i < 9; ++i) ten.push_back(P("line " + std::to_string(i)));
  ten.push_back(S(std::string(20, 'z')));
  load(e, ten);
  struct SetCase {
    int32_t line;
    int16_t column;
    int32_t want_line;
    int want_column;
  } sets[] = {{1000, 0, 9, 20}, {9, 500, 9, 20}, {7, -1, 1, 0}, {-5, 3, 0, 0}, {3, 2, 3, 2}};
  for (const SetCase& c : sets) {
    EXPECT_EQ(QVE_SETCARETPOS(e, c.line, c.column, TRUE), 1);
    EXPECT_EQ(rec(e)->current_line, c.want_line) << c.line << "," << c.column;
    EXPECT_EQ(rec(e)->caret_column, c.want_column) << c.line << "," << c.column;
  }
  EXPECT_EQ(SETTERCURSORPOS(e, 2, 1, TRUE), 1);
  EXPECT_EQ(rec(e)->current_line, 2);

  // Small limits are raised to 10, while -1 is stored unchanged instead of being raised like other
  // low values.
  QVE_SETMAXLINELEN(e, 5, FALSE);
  EXPECT_EQ(rec(e)->max_line_length, 10);
  QVE_SETMAXLINELEN(e, -1, FALSE);
  EXPECT_EQ(rec(e)->max_line_length, -1);
  QVE_SETMAXLINELEN(e, 72, FALSE);
  EXPECT_EQ(rec(e)->max_line_length, 72);

  // The setters answer the state now in force, and only 1 turns it on: 2 here and 7 below both
  // give off.
  EXPECT_EQ(QVE_SETMODIFIED(e, 2), 0);
  EXPECT_FALSE(QVE_ISMODIFIED(e));
  EXPECT_EQ(QVE_SETMODIFIED(e, 1), 1);
  EXPECT_TRUE(QVE_ISMODIFIED(e));
  EXPECT_EQ(QVE_SETREADONLY(e, 1), 1);
  EXPECT_TRUE(QVE_ISREADONLY(e));
  EXPECT_EQ(QVE_SETREADONLY(e, 7), 0);

  QVE_SETWORDWRAP(e, TRUE);
  EXPECT_TRUE(QVE_ISWORDWRAPMODE(e));
  // The bar field follows word wrap: 0 while lines wrap, 1 again once wrapping is off.
  EXPECT_EQ(rec(e)->hbar, 0);
  QVE_SETWORDWRAP(e, FALSE);
  EXPECT_EQ(rec(e)->hbar, 1);

  // Each colour setter returns the colour it replaces, so the second call gets back what the first
  // one set.
  EXPECT_EQ(QVE_SETBKCOLOR(e, RGB(1, 2, 3), FALSE), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(QVE_SETBKCOLOR(e, RGB(4, 5, 6), FALSE), RGB(1, 2, 3));
  EXPECT_EQ(QVE_SETTEXTCOLOR(e, RGB(7, 8, 9), FALSE), 0u);

  // Selections: stored within the text; deselect keeps the hidden one.
  EXPECT_EQ(SELECTTERTEXT(e, 1, 2, 500, 900, TRUE), 1);
  EXPECT_TRUE(QVE_ISHILIGHTED(e));
  // The requested end (500, 900) is cut to the last line and then to its 20 characters.
  EXPECT_EQ(rec(e)->sel_end_line, 9);
  EXPECT_EQ(rec(e)->sel_end_column, 20);
  rec(e)->hidden_sel = 2;
  EXPECT_EQ(DESELECTTERTEXT(e, TRUE), 1);
  EXPECT_FALSE(QVE_ISHILIGHTED(e));
  EXPECT_EQ(rec(e)->hidden_sel, 2);

  // Inserting: QVE_INSERTTEXT centres, drops the selection and takes the focus.
  SetFocus(frame_);
  SELECTTERTEXT(e, 0, 0, 0, 2, FALSE);
  caret(e, 0, 0);
  EXPECT_EQ(QVE_INSERTTEXT(e, "new\r\n", TRUE), 1);
  // The frame held the focus before the call, so this shows that the insert moved it.
  EXPECT_EQ(GetFocus(), e);
  EXPECT_FALSE(QVE_ISHILIGHTED(e));
  EXPECT_EQ(lines(e)[0], P("new"));
  EXPECT_EQ(QVE_INSERTTEXT(e, nullptr, TRUE), 0);
  EXPECT_EQ(INSERTTERTEXT(e, nullptr, TRUE), 0);
}

TEST_F(TextEditExportsTest, WrongAndDestroyedWindowsGetTheFailureValue) {
  HWND alive = make();
  HWND gone = make();
  DestroyWindow(gone);
  pump();
  // The frame is a live window of another class, so a check that the handle exists is not enough
  // to reject it. The others are null, destroyed and made up.
  for (HWND bad : {static_cast<HWND>(nullptr), frame_, gone, reinterpret_cast<HWND>(0x7777)}) {
    int32_t line = 5;
    int16_t col = 5;
    // False here does not mean that there is text; a wrong window answers false to every yes-or-no
    // question.
    EXPECT_FALSE(QVE_ISEMPTY(bad));
    EXPECT_FALSE(QVE_ISMODIFIED(bad));
    EXPECT_FALSE(QVE_ISHILIGHTED(bad));
    EXPECT_FALSE(QVE_ISINSERTMODE(bad));
    EXPECT_FALSE(QVE_ISWORDWRAPMODE(bad));
    EXPECT_FALSE(QVE_ISREADONLY(bad));
    EXPECT_EQ(QVE_GETCARETPOS(bad, &line, &col), 0);
    EXPECT_EQ(GETTERCURSORPOS(bad, &line, &col), 0);
    EXPECT_EQ(line, 5);
    EXPECT_EQ(QVE_SETCARETPOS(bad, 1, 1, TRUE), 0);
    EXPECT_EQ(SETTERCURSORPOS(bad, 1, 1, TRUE), 0);
    // The failure value is -1 because 0 is an ordinary answer of these setters, meaning off.
    EXPECT_EQ(QVE_SETMODIFIED(bad, 1), -1);
    EXPECT_EQ(QVE_SETREADONLY(bad, 1), -1);
    EXPECT_EQ(DESELECTTERTEXT(bad, TRUE), 0);
    EXPECT_EQ(SELECTTERTEXT(bad, 0, 0, 0, 1, TRUE), 0);
    EXPECT_EQ(QVE_INSERTTEXT(bad, "x", TRUE), 0);
    EXPECT_EQ(INSERTTERTEXT(bad, "x", TRUE), 0);
    // RGB() leaves the top byte zero, so -1 cannot be mistaken for a previous colour. Zero could,
    // being black.
    EXPECT_EQ(QVE_SETBKCOLOR(bad, 0, TRUE), static_cast<COLORREF>(-1));
    EXPECT_EQ(QVE_SETTEXTCOLOR(bad, 0, TRUE), static_cast<COLORREF>(-1));
    QVE_SETWORDWRAP(bad, 1);
    QVE_SETMAXLINELEN(bad, 40, TRUE);
  }
  // None of the eight inserts made in the loop may end up in the control that still exists.
  EXPECT_TRUE(QVE_ISEMPTY(alive));
  EXPECT_EQ(SendMessage(frame_, WM_GETDLGCODE, 0, 0), 0);
}

TEST_F(TextEditExportsTest, EnumWindowProcFindsAVisibleWindowOfTheTask) {
  // Starts at a value that neither outcome writes, so an untouched result would show.
  HWND found = reinterpret_cast<HWND>(1);
  EXPECT_EQ(ENUMWINDOWPROC(frame_, reinterpret_cast<LPARAM>(&found)), 0);
  EXPECT_EQ(found, frame_);
  ShowWindow(frame_, SW_HIDE);
  // A hidden window is passed over: 1 lets the enumeration go on, and the earlier result is
  // overwritten with null.
  EXPECT_EQ(ENUMWINDOWPROC(frame_, reinterpret_cast<LPARAM>(&found)), 1);
  EXPECT_EQ(found, nullptr);
}

TEST_F(TextEditExportsTest, ArrowKeysReachTheControlInADialog) {
  namespace dt = platform::dialog_template;
  dt::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME;
  d.cx = 200;
  d.cy = 120;
  d.caption = "Editor dialog";
  d.items.push_back(dt::control(QVE_CLASS_NAME, "", 300, 5, 5, 190, 80, WS_CHILD | WS_VISIBLE | WS_TABSTOP));
  // A default button and second tab stop, which would compete for Enter and Tab if the control did
  // not claim them.
  d.items.push_back(dt::control(dt::kButton, "OK", IDOK, 5, 95, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON));
  std::vector<uint8_t> bytes = dt::build(d);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes.size()));
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  // Starting values that no successful run leaves, so the checks fail if the callback is not run.
  int32_t line_after = -1;
  int column_after = -1;
  std::string text_after;
  // Registered first because DialogBoxIndirect does not return until the dialog ends. The captured
  // locals outlive the dialog for the same reason.
  platform::testing::on_dialog("Editor dialog", [&](HWND dlg) {
    HWND e = GetDlgItem(dlg, 300);
    SetFocus(e);
    platform::testing::ui_type("ab");
    platform::testing::ui_key(VK_RETURN);
    platform::testing::ui_type("cd");
    platform::testing::ui_key(VK_UP);
    platform::testing::ui_key(VK_RIGHT);
    platform::testing::ui_key(VK_TAB);
    // Copied out before EndDialog, since the record is gone once the control is destroyed.
    line_after = rec(e)->current_line;
    column_after = rec(e)->caret_column;
    for (const Line& l : lines(e)) text_after += l.first + (l.second ? "|" : "");
    EndDialog(dlg, IDOK);
  });
  // The procedure handles nothing but the initial message, so IDOK can come only from the
  // EndDialog call in the callback.
  EXPECT_EQ(DialogBoxIndirect(nullptr, block, frame_, [](HWND, UINT msg, WPARAM, LPARAM) -> BOOL {
              return msg == WM_INITDIALOG;
            }),
            IDOK);
  GlobalFree(block);
  // Up went to (0, 2), Right past the end of line 0 to (1, 0), where the Tab was typed.
  EXPECT_EQ(line_after, 1) << "the control got the arrow keys";
  EXPECT_EQ(column_after, 1);
  EXPECT_EQ(text_after, "ab|\tcd") << "Tab and Enter went to the control too";
}

}  // namespace
}  // namespace tetest
