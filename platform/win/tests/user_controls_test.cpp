// The standard controls: their messages, notifications and input, shown through a parent
// window that records what its controls tell it.
#include <gtest/gtest.h>
#include <platform/gdi_testing.h>
#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/ui_testing.h>
#include <platform/windows_internal.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Drives the standard controls with messages and simulated mouse and keyboard input, then checks
// their answers, state, notifications and sometimes their pixels. The fixture creates a parent
// window for each test, and its window procedure files what the controls send into vectors shared
// by the whole file. Creation comes first and clearing second, so a test starts with empty
// records. Tests with several rows clear the notes again and use a new control id per row, which
// keeps the counts of one row apart from the next.
struct Note {
  int id;
  int code;
};
std::vector<Note> g_notes;
std::vector<UINT> g_item_messages;  // WM_MEASUREITEM ... in order
// Item data in the order the WM_DELETEITEM messages came, which lets a test tell items apart after
// their indexes have shifted.
std::vector<ULONG_PTR> g_deleted;
std::vector<UINT> g_drawn;
// The scroll message with its wParam as received, so both the bar's direction and the scroll code
// can be checked.
std::vector<std::pair<UINT, WPARAM>> g_scrolls;

// Records each message of interest and answers it as an owner would. The fixed answers, a height
// of 20 and an order by number, are what the owner-drawn list test relies on.
LRESULT CALLBACK parent_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      // This is the 16-bit packing: wParam is the control id alone and the notification code is
      // the high word of lParam. Win32 proper puts the code in the high word of wParam.
      g_notes.push_back({static_cast<int>(wp), HIWORD(lp)});
      return 0;
    case WM_MEASUREITEM: {
      g_item_messages.push_back(msg);
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      mi->itemHeight = 20;
      return TRUE;
    }
    case WM_DRAWITEM: {
      g_item_messages.push_back(msg);
      auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      g_drawn.push_back(di->itemID);
      FillRect(di->hDC, &di->rcItem, static_cast<HBRUSH>(GetStockObject((di->itemState & ODS_SELECTED) ? BLACK_BRUSH : WHITE_BRUSH)));
      return TRUE;
    }
    case WM_COMPAREITEM: {
      g_item_messages.push_back(msg);
      auto* ci = reinterpret_cast<COMPAREITEMSTRUCT*>(lp);
      // Item data are numbers; order them by value.
      return ci->itemData1 < ci->itemData2 ? -1 : ci->itemData1 > ci->itemData2 ? 1 : 0;
    }
    case WM_DELETEITEM:
      g_item_messages.push_back(msg);
      g_deleted.push_back(reinterpret_cast<DELETEITEMSTRUCT*>(lp)->itemData);
      return TRUE;
    case WM_VSCROLL:
    case WM_HSCROLL:
      g_scrolls.push_back({msg, wp});
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::current_task();
    WNDCLASS wc{};
    wc.lpfnWndProc = parent_proc;
    wc.lpszClassName = "QvControlParent";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    // The class stays registered from one test to the next, and registering the same name twice
    // fails, so this is done only when the lookup finds nothing.
    if (!GetClassInfo(nullptr, wc.lpszClassName, &wc)) {
      ASSERT_NE(RegisterClass(&wc), 0);
    }
    parent_ = CreateWindow("QvControlParent", "Controls", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 500, 400,
                           nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    // Cleared after the parent is created, so nothing recorded on the way or left by an earlier
    // test is counted.
    g_notes.clear();
    g_item_messages.clear();
    g_deleted.clear();
    g_drawn.clear();
    g_scrolls.clear();
  }
  void TearDown() override {
    // A test may have destroyed the parent already. Destroying it takes its child controls along,
    // which is why most tests leave theirs standing.
    if (IsWindow(parent_)) DestroyWindow(parent_);
    platform::testing::pump_messages();
  }
  // For a child window the menu argument carries the control id, which comes back in WM_COMMAND. A
  // failed creation is reported with EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  HWND make(const char* cls, const char* text, DWORD style, int id, int x = 10, int y = 10, int w = 200, int h = 24) {
    HWND h1 = CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent_,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    EXPECT_NE(h1, nullptr) << cls;
    return h1;
  }
  // Adds one for each note where both id and code match; the comparison itself is the 0 or 1.
  int count_notes(int id, int code) const {
    int n = 0;
    for (auto& x : g_notes) n += x.id == id && x.code == code;
    return n;
  }
  // Reads at most 511 characters; longer text comes back cut.
  static std::string text(HWND h) {
    char buf[512] = "";
    GetWindowText(h, buf, sizeof buf);
    return buf;
  }
  // EM_GETSEL packs the start in the low word and the end in the high word, so a caret without a
  // selection reads as two equal numbers.
  static std::pair<int, int> sel(HWND edit) {
    LRESULT r = SendMessage(edit, EM_GETSEL, 0, 0);
    return {LOWORD(r), HIWORD(r)};
  }
  platform::testing::TempDriveRoot root_;
  HWND parent_ = nullptr;
};

// ---- buttons ----
TEST_F(ControlsTest, StandardClassesAreGlobalAndAnswerTheirDialogCodes) {
  // Each row names the exact set of flags, not a subset. A group box answers like a static
  // although its class is BUTTON, because a dialog must not move the focus to it.
  struct Row {
    const char* cls;
    DWORD style;
    LRESULT code;
  } rows[] = {
      {"BUTTON", BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
      {"BUTTON", BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
      {"BUTTON", BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
      {"BUTTON", BS_GROUPBOX, DLGC_STATIC},
      {"BUTTON", BS_AUTOCHECKBOX, DLGC_BUTTON},
      {"EDIT", 0, DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS},
      {"EDIT", ES_MULTILINE, DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | DLGC_WANTALLKEYS},
      {"STATIC", SS_LEFT, DLGC_STATIC},
      {"LISTBOX", 0, DLGC_WANTARROWS | DLGC_WANTCHARS},
      {"SCROLLBAR", SBS_VERT, DLGC_WANTARROWS},
  };
  int id = 100;
  for (const Row& r : rows) {
    HWND h = make(r.cls, "x", r.style, id++);
    EXPECT_EQ(SendMessage(h, WM_GETDLGCODE, 0, 0), r.code) << r.cls << " " << r.style;
  }
  WNDCLASS wc{};
  // The combo box is only looked up, not created. The lower case name also shows that class names
  // ignore case.
  EXPECT_TRUE(GetClassInfo(nullptr, "combobox", &wc));
}

TEST_F(ControlsTest, CheckBoxesCycleTheirStatesAndNotify) {
  HWND two = make("BUTTON", "&Two", BS_AUTOCHECKBOX, 1);
  HWND three = make("BUTTON", "&Three", BS_AUTO3STATE, 2, 10, 40);
  HWND manual = make("BUTTON", "&Manual", BS_CHECKBOX, 3, 10, 70);
  std::vector<UINT> seen;
  // Starting unchecked, four clicks on the three-state box go 0 to 1, 2, 0 and 1, so the last one
  // proves the cycle starts over.
  for (int i = 0; i < 4; ++i) {
    platform::testing::ui_click(three, 5, 10);
    seen.push_back(static_cast<UINT>(SendMessage(three, BM_GETCHECK, 0, 0)));
  }
  EXPECT_EQ(seen, (std::vector<UINT>{1, 2, 0, 1}));
  platform::testing::ui_click(two, 5, 10);
  EXPECT_EQ(SendMessage(two, BM_GETCHECK, 0, 0), BST_CHECKED);
  // Space on the focused box is a click too.
  SetFocus(two);
  platform::testing::ui_key(VK_SPACE);
  EXPECT_EQ(SendMessage(two, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // A manual box only notifies; a two-state one refuses the third state.
  platform::testing::ui_click(manual, 5, 10);
  EXPECT_EQ(SendMessage(manual, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(count_notes(3, BN_CLICKED), 1);
  // Space has just left this box unchecked, so finding it checked afterwards shows that the third
  // state was turned into the checked one.
  SendMessage(two, BM_SETCHECK, BST_INDETERMINATE, 0);
  EXPECT_EQ(SendMessage(two, BM_GETCHECK, 0, 0), BST_CHECKED);
  // Four clicks gave four notes. The box below has two, one from the mouse and one from Space;
  // BM_SETCHECK added none.
  EXPECT_EQ(count_notes(2, BN_CLICKED), 4);
  EXPECT_EQ(count_notes(1, BN_CLICKED), 2);
  // A press that leaves the button before release is no click.
  int before = count_notes(1, BN_CLICKED);
  // Press and release are sent apart, with a pump between them, so that the pushed state can be
  // seen while the button is held.
  platform::testing::mouse_down_client(two, 5, 10);
  platform::testing::ui_pump();
  EXPECT_TRUE(SendMessage(two, BM_GETSTATE, 0, 0) & BST_PUSHED);
  // (400, 300) is far outside the button. It still gets the release because it holds the mouse
  // capture since the press.
  platform::testing::mouse_up_client(two, 400, 300);
  platform::testing::ui_pump();
  EXPECT_EQ(count_notes(1, BN_CLICKED), before);
  EXPECT_FALSE(SendMessage(two, BM_GETSTATE, 0, 0) & BST_PUSHED);
}

TEST_F(ControlsTest, AutoRadioButtonsKeepOneCheckedPerGroup) {
  // WS_GROUP opens a group that runs to the next control with the same style, so A, B and C belong
  // together and D starts another.
  HWND a = make("BUTTON", "A", BS_AUTORADIOBUTTON | WS_GROUP, 11, 10, 10);
  HWND b = make("BUTTON", "B", BS_AUTORADIOBUTTON, 12, 10, 40);
  HWND c = make("BUTTON", "C", BS_AUTORADIOBUTTON, 13, 10, 70);
  HWND d = make("BUTTON", "D", BS_AUTORADIOBUTTON | WS_GROUP, 14, 10, 100);
  // Checked by message, not by click, so D has a state to lose if the clicks below reached beyond
  // their group.
  SendMessage(d, BM_SETCHECK, BST_CHECKED, 0);
  platform::testing::ui_click(a, 5, 10);
  platform::testing::ui_click(c, 5, 10);
  EXPECT_EQ(SendMessage(a, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(SendMessage(d, BM_GETCHECK, 0, 0), 1) << "another group is left alone";
  EXPECT_EQ(count_notes(13, BN_CLICKED), 1);
}

TEST_F(ControlsTest, OwnerDrawnButtonAsksItsParentToDraw) {
  HWND b = make("BUTTON", "", BS_OWNERDRAW, 21);
  // Paints at once instead of waiting for the queue, so the draw request has been recorded by the
  // next line.
  UpdateWindow(b);
  ASSERT_FALSE(g_item_messages.empty());
  EXPECT_EQ(g_item_messages.back(), static_cast<UINT>(WM_DRAWITEM));
  // Changing the style turns the same window into an ordinary push button, and its dialog code has
  // to follow.
  SendMessage(b, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  EXPECT_EQ(SendMessage(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
}

// ---- edits ----
TEST_F(ControlsTest, EditTypingSelectionAndUndo) {
  HWND e = make("EDIT", "", ES_AUTOHSCROLL, 31);
  SetFocus(e);
  platform::testing::ui_type("hello world");
  EXPECT_EQ(text(e), "hello world");
  EXPECT_EQ(sel(e), std::make_pair(11, 11));
  EXPECT_TRUE(SendMessage(e, EM_GETMODIFY, 0, 0));
  // At least one note per character: "hello world" has 11.
  EXPECT_GE(count_notes(31, EN_CHANGE), 11);
  EXPECT_GE(count_notes(31, EN_UPDATE), 11);
  // Shift+Home selects back to the start; typing replaces the selection.
  platform::testing::ui_key(VK_LEFT, platform::testing::kControl);  // before "world"
  EXPECT_EQ(sel(e), std::make_pair(6, 6));
  // Shift+End extends the selection from the caret at 6 to the end at 11, so the typing that
  // follows replaces "world".
  platform::testing::ui_key(VK_END, platform::testing::kShift);
  EXPECT_EQ(sel(e), std::make_pair(6, 11));
  platform::testing::ui_type("there");
  EXPECT_EQ(text(e), "hello there");
  // One undo step takes back the typing run, a second one redoes it.
  EXPECT_TRUE(SendMessage(e, EM_CANUNDO, 0, 0));
  EXPECT_TRUE(SendMessage(e, EM_UNDO, 0, 0));
  EXPECT_EQ(text(e), "hello world");
  // There is a single undo step, and undoing swaps it with the current text; a second EM_UNDO
  // therefore brings "hello there" back.
  SendMessage(e, EM_UNDO, 0, 0);
  EXPECT_EQ(text(e), "hello there");
  // Backspace and Delete.
  SendMessage(e, EM_SETSEL, 0, MAKELPARAM(0, 0));
  platform::testing::ui_key(VK_DELETE);
  EXPECT_EQ(text(e), "ello there");
  // In this message layout lParam holds the start in its low word and the end in its high word. An
  // end of 0xFFFF means the end of the text, which reads back as 10 for "ello there".
  SendMessage(e, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  EXPECT_EQ(sel(e), std::make_pair(0, 10));
  platform::testing::ui_type("\b");
  EXPECT_EQ(text(e), "");
  // WM_SETTEXT resets the modified flag and the undo buffer.
  SetWindowText(e, "fresh");
  EXPECT_FALSE(SendMessage(e, EM_GETMODIFY, 0, 0));
  EXPECT_FALSE(SendMessage(e, EM_CANUNDO, 0, 0));
}

TEST_F(ControlsTest, EditMessagesTable) {
  // Each row gets a fresh edit, lets act work on it and compares the text. A null expect_text asks
  // only that some of the 200 typed characters were refused, and notes_maxtext is used as yes or
  // no, not as a count.
  struct Row {
    const char* name;
    DWORD style;
    const char* initial;
    void (*act)(HWND);
    const char* expect_text;
    int notes_maxtext;
  } rows[] = {
      {"limit truncates replacesel", ES_AUTOHSCROLL, "abc",
       [](HWND e) {
         // Three characters are there and the limit is 5, so only "de" of "defgh" fits and
         // EN_MAXTEXT tells the parent of the cut.
         SendMessage(e, EM_LIMITTEXT, 5, 0);
         SendMessage(e, EM_SETSEL, 0, MAKELPARAM(3, 3));
         SendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("defgh"));
       },
       "abcde", 1},
      {"limit rejects typed characters", ES_AUTOHSCROLL, "abcde",
       [](HWND e) {
         SendMessage(e, EM_LIMITTEXT, 5, 0);
         SetFocus(e);
         SendMessage(e, EM_SETSEL, 0, MAKELPARAM(5, 5));
         platform::testing::ui_type("x");
       },
       "abcde", 1},
      {"read-only refuses typing", ES_AUTOHSCROLL | ES_READONLY, "keep",
       [](HWND e) {
         SetFocus(e);
         // Tries characters and a backspace, so both adding and removing are covered. A refusal
         // for being read-only is no EN_MAXTEXT.
         platform::testing::ui_type("zz\b");
       },
       "keep", 0},
      {"EM_SETREADONLY off allows it again", ES_AUTOHSCROLL | ES_READONLY, "ab",
       [](HWND e) {
         SendMessage(e, EM_SETREADONLY, FALSE, 0);
         SetFocus(e);
         SendMessage(e, EM_SETSEL, 0, MAKELPARAM(2, 2));
         platform::testing::ui_type("c");
       },
       "abc", 0},
      {"upper case", ES_AUTOHSCROLL | ES_UPPERCASE, "",
       [](HWND e) {
         SetFocus(e);
         platform::testing::ui_type("MiXed");
       },
       "MIXED", 0},
      {"lower case", ES_AUTOHSCROLL | ES_LOWERCASE, "",
       [](HWND e) {
         // Inserted by message instead of typed, which shows that the case styles act on replaced
         // text as well as on keys.
         SendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("MiXed"));
       },
       "mixed", 0},
      {"single line cuts pasted line ends", ES_AUTOHSCROLL, "",
       [](HWND e) { SendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("one\r\ntwo")); }, "one", 0},
      {"without autohscroll the text stops at the width", 0, "",
       [](HWND e) {
         SetFocus(e);
         // Two hundred letters cannot fit into a field 120 pixels wide, whatever the font, and
         // without ES_AUTOHSCROLL the field will not scroll to take them.
         platform::testing::ui_type(std::string(200, 'w'));
       },
       nullptr, 1},
  };
  int id = 200;
  for (const Row& r : rows) {
    g_notes.clear();
    HWND e = make("EDIT", r.initial, r.style, id, 10, 10, 120, 24);
    r.act(e);
    if (r.expect_text) EXPECT_EQ(text(e), r.expect_text) << r.name;
    else EXPECT_LT(text(e).size(), 200u) << r.name;
    // Only whether the note came is compared, since one act may raise it many times.
    EXPECT_EQ(count_notes(id, EN_MAXTEXT) > 0, r.notes_maxtext > 0) << r.name;
    DestroyWindow(e);
    ++id;
  }
}

TEST_F(ControlsTest, ControlsWithoutTextOrParentAnswerSafely) {
  // Every class made with a NULL title answers its queries without a text.
  for (const char* cls : {"EDIT", "LISTBOX", "COMBOBOX", "BUTTON", "STATIC", "SCROLLBAR"}) {
    // ES_MULTILINE matters to the edit only; the other classes read the low style bits in their
    // own way, so the same bit gives them another kind or nothing.
    HWND h = CreateWindow(cls, nullptr, WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 50, 50, parent_, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr) << cls;
    EXPECT_EQ(GetWindowTextLength(h), 0) << cls;
    // Index -1, a line that does not exist and null buffers go to each class, whether or not it
    // knows the message. The answers are not checked; the point is that the calls return.
    SendMessage(h, EM_LINELENGTH, static_cast<WPARAM>(-1), 0);
    SendMessage(h, EM_GETLINE, 3, 0);
    SendMessage(h, LB_GETTEXT, 0, 0);
    SendMessage(h, CB_GETLBTEXT, 0, 0);
    UpdateWindow(h);
    DestroyWindow(h);
  }
  // A top-level list box has no parent to tell.
  HWND lonely = CreateWindow("LISTBOX", nullptr, WS_POPUP | WS_VISIBLE | LBS_NOTIFY | LBS_OWNERDRAWFIXED, 0, 0, 50, 50,
                             nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(lonely, nullptr);
  // Owner-drawn without LBS_HASSTRINGS, so the 5 is stored as item data and is not taken for a
  // pointer to text. The answer is the index of the first item.
  EXPECT_EQ(SendMessage(lonely, LB_ADDSTRING, 0, 5), 0);
  UpdateWindow(lonely);
  platform::testing::ui_click(lonely, 5, 5);
  DestroyWindow(lonely);
}

TEST_F(ControlsTest, PasswordEditHidesTextAndRefusesCopy) {
  HWND e = make("EDIT", "", ES_PASSWORD | ES_AUTOHSCROLL, 41);
  EXPECT_EQ(SendMessage(e, EM_GETPASSWORDCHAR, 0, 0), '*');
  SetFocus(e);
  platform::testing::ui_type("s3cret");
  EXPECT_EQ(text(e), "s3cret") << "the window text is the real text";
  SendMessage(e, EM_SETPASSWORDCHAR, '#', 0);
  EXPECT_EQ(SendMessage(e, EM_GETPASSWORDCHAR, 0, 0), '#');
  // Copying out of a password field puts nothing on the clipboard.
  ASSERT_TRUE(OpenClipboard(parent_));
  // Emptied first, so text left from earlier cannot be mistaken for a copy made by the edit.
  EmptyClipboard();
  CloseClipboard();
  // Selects everything; with no selection WM_COPY would have nothing to copy and the check would
  // prove nothing.
  SendMessage(e, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  SendMessage(e, WM_COPY, 0, 0);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  // The screen shows the mask, not the text: the painted pixels match a field of '#'.
  UpdateWindow(e);
  // Six hash signs, as many as "s3cret" has characters, in a field of the same size. The focus
  // stays on the first edit, so no caret shows up in either picture.
  HWND plain = make("EDIT", "######", ES_AUTOHSCROLL, 42, 10, 60);
  HWND hashes = make("EDIT", "s3cret", ES_AUTOHSCROLL | ES_PASSWORD, 43, 10, 110);
  SendMessage(hashes, EM_SETPASSWORDCHAR, '#', 0);
  UpdateWindow(plain);
  UpdateWindow(hashes);
  auto a = platform::testing::window_image(plain);
  auto b = platform::testing::window_image(hashes);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->pixels(), b->pixels());
}

TEST_F(ControlsTest, EditClipboardCutCopyPaste) {
  HWND e = make("EDIT", "cut me", ES_AUTOHSCROLL, 51);
  SendMessage(e, EM_SETSEL, 0, MAKELPARAM(0, 4));
  SendMessage(e, WM_CUT, 0, 0);
  // Characters 0 to 3 are "cut " with its space, which leaves "me"; pasting at position 2 then
  // gives "mecut ".
  EXPECT_EQ(text(e), "me");
  SendMessage(e, EM_SETSEL, 0, MAKELPARAM(2, 2));
  SendMessage(e, WM_PASTE, 0, 0);
  EXPECT_EQ(text(e), "mecut ");
  // Ctrl+Z through the keyboard undoes the paste.
  SetFocus(e);
  platform::testing::ui_key('Z', platform::testing::kControl);
  EXPECT_EQ(text(e), "me");
}

TEST_F(ControlsTest, MultilineEditLinesAndWrap) {
  HWND e = make("EDIT", "", ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL, 61, 10, 10, 200, 100);
  SetWindowText(e, "first\r\nsecond line\r\nthird");
  EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessage(e, EM_LINEINDEX, 1, 0), 7);
  EXPECT_EQ(SendMessage(e, EM_LINEINDEX, 5, 0), -1);
  EXPECT_EQ(SendMessage(e, EM_LINELENGTH, 8, 0), 11);
  EXPECT_EQ(SendMessage(e, EM_LINEFROMCHAR, 20, 0), 2);
  char buf[32] = {};
  *reinterpret_cast<WORD*>(buf) = 4;
  // The first word of the buffer tells the edit how much room there is, here 4, and is overwritten
  // by the text. No NUL is added to a full buffer, so the next line builds the string by length.
  EXPECT_EQ(SendMessage(e, EM_GETLINE, 1, reinterpret_cast<LPARAM>(buf)), 4);
  EXPECT_EQ(std::string(buf, 4), "seco");
  // Enter in a multi-line edit starts a line; Down keeps the column.
  SetFocus(e);
  SendMessage(e, EM_SETSEL, 0, MAKELPARAM(5, 5));
  platform::testing::ui_type("\r");
  EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 4);
  EXPECT_EQ(sel(e), std::make_pair(7, 7));
  platform::testing::ui_key(VK_DOWN);
  EXPECT_EQ(SendMessage(e, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0), 2);
  // Without ES_AUTOHSCROLL long lines wrap at the width.
  HWND w = make("EDIT", "", ES_MULTILINE, 62, 10, 120, 80, 100);
  SetWindowText(w, "alpha beta gamma delta epsilon zeta eta theta");
  EXPECT_GT(SendMessage(w, EM_GETLINECOUNT, 0, 0), 2);
  // A multi-line edit gives up Enter to the dialog unless it wants returns.
  MSG m{e, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
  // Passing the key message asks about that key alone. With no message the same kind of edit
  // claims all keys, as the table of dialog codes shows; for Enter it does so only with
  // ES_WANTRETURN.
  EXPECT_FALSE(SendMessage(e, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&m)) & DLGC_WANTALLKEYS);
  HWND wr = make("EDIT", "", ES_MULTILINE | ES_WANTRETURN, 63, 10, 220, 80, 40);
  EXPECT_TRUE(SendMessage(wr, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&m)) & DLGC_WANTALLKEYS);
}

TEST_F(ControlsTest, MultilineEditScrollsWithItsBarAndTheCaret) {
  HWND e = make("EDIT", "", ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL, 65, 10, 10, 200, 60);
  std::string t;
  // Each of the 20 lines ends with a line break, so an empty line with index 20 follows them; that
  // is where Ctrl+End lands below.
  for (int i = 0; i < 20; ++i) t += "line " + std::to_string(i) + "\r\n";
  SetWindowText(e, t.c_str());
  EXPECT_EQ(SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  SendMessage(e, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
  EXPECT_EQ(count_notes(65, EN_VSCROLL), 1);
  EXPECT_EQ(GetScrollPos(e, SB_VERT), 1);
  // Ctrl+End takes the caret, and the view, to the last line.
  SetFocus(e);
  platform::testing::ui_key(VK_END, platform::testing::kControl);
  EXPECT_GT(SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0), 10);
  EXPECT_EQ(SendMessage(e, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0), 20);
  SendMessage(e, EM_LINESCROLL, 0, MAKELPARAM(static_cast<WORD>(-100), 0));
  EXPECT_EQ(SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

TEST_F(ControlsTest, AlignedEditsPlaceTextAndCaret) {
  HWND left = make("EDIT", "abc", ES_MULTILINE, 66, 10, 10, 200, 24);
  HWND right = make("EDIT", "abc", ES_MULTILINE | ES_RIGHT, 67, 10, 40, 200, 24);
  HWND centre = make("EDIT", "abc", ES_MULTILINE | ES_CENTER, 68, 10, 70, 200, 24);
  POINT at[3];
  HWND edits[3] = {left, right, centre};
  for (int i = 0; i < 3; ++i) {
    // The caret exists only in the edit with the focus, so each one gets it before its position is
    // read.
    SetFocus(edits[i]);
    SendMessage(edits[i], EM_SETSEL, 0, MAKELPARAM(3, 3));
    GetCaretPos(&at[i]);
  }
  EXPECT_LT(at[0].x, 60);
  // The fields are 200 wide. With the caret after the last letter, it sits near the right edge
  // here and about the middle in the centred edit.
  EXPECT_GT(at[1].x, 190);
  EXPECT_GT(at[2].x, at[0].x + 50);
  EXPECT_LT(at[2].x, at[1].x - 50);
  // A click left of the right-aligned text puts the caret before it.
  platform::testing::ui_click(right, 5, 8);
  EXPECT_EQ(sel(right), std::make_pair(0, 0));
}

TEST_F(ControlsTest, EditMouseSelectsWithDragAndDoubleClick) {
  HWND e = make("EDIT", "alpha beta", ES_AUTOHSCROLL, 71, 10, 10, 300, 24);
  platform::testing::ui_double_click(e, 60, 8);  // inside "beta" for an 8-pixel font or wider
  auto s = sel(e);
  EXPECT_LT(s.first, s.second);
  char buf[16] = {};
  GetWindowText(e, buf, sizeof buf);
  // The font decides which word lies under x = 60, so either is accepted, but it must be a whole
  // word without the space beside it.
  std::string word = std::string(buf).substr(s.first, s.second - s.first);
  EXPECT_TRUE(word == "alpha" || word == "beta") << word;
  // Dragging from the left edge to x = 299 in a field 300 wide passes all 10 characters. The final
  // pump lets the queued mouse messages take effect.
  platform::testing::mouse_down_client(e, 1, 8);
  platform::testing::mouse_move_client(e, 299, 8);
  platform::testing::mouse_up_client(e, 299, 8);
  platform::testing::ui_pump();
  EXPECT_EQ(sel(e), std::make_pair(0, 10));
}

// ---- list boxes ----
TEST_F(ControlsTest, SortedListAndErrorAnswers) {
  HWND l = make("LISTBOX", "", LBS_SORT | LBS_NOTIFY | WS_VSCROLL, 81, 10, 10, 150, 100);
  for (const char* s : {"pear", "Apple", "fig", "banana"}) SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  char buf[32];
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    SendMessage(l, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
    order.push_back(buf);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Apple", "banana", "fig", "pear"}));
  // The rows share one list and run in order, so some build on the one before: the prefix search
  // selects "banana" at 1, the next row reads that 1, and -1 clears it again. The rejected calls
  // must change nothing, which the closing count of 4 confirms.
  struct Row {
    const char* name;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT expect;
  } rows[] = {
      {"text of a bad index", LB_GETTEXT, 9, reinterpret_cast<LPARAM>(buf), LB_ERR},
      {"length of a bad index", LB_GETTEXTLEN, static_cast<WPARAM>(-1), 0, LB_ERR},
      {"no selection yet", LB_GETCURSEL, 0, 0, LB_ERR},
      {"set selection past the end", LB_SETCURSEL, 4, 0, LB_ERR},
      {"selection count of a single-selection list", LB_GETSELCOUNT, 0, 0, LB_ERR},
      {"LB_SETSEL on a single-selection list", LB_SETSEL, TRUE, 1, LB_ERR},
      {"delete a bad index", LB_DELETESTRING, 7, 0, LB_ERR},
      {"insert past the end", LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>("x"), LB_ERR},
      {"item data of a bad index", LB_GETITEMDATA, 5, 0, LB_ERR},
      {"prefix search wraps", LB_FINDSTRING, 3, reinterpret_cast<LPARAM>("AP"), 0},
      {"exact search ignores case", LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("FIG"), 2},
      {"exact search wants the whole text", LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("fi"), LB_ERR},
      {"select by prefix", LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("b"), 1},
      {"then the selection is that item", LB_GETCURSEL, 0, 0, 1},
      {"set selection -1 clears and answers LB_ERR", LB_SETCURSEL, static_cast<WPARAM>(-1), 0, LB_ERR},
      {"count after all that", LB_GETCOUNT, 0, 0, 4},
  };
  for (const Row& r : rows) EXPECT_EQ(SendMessage(l, r.msg, r.wp, r.lp), r.expect) << r.name;
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), LB_ERR);
  // Unsorted insertion goes where it is asked; item data stay with their item.
  SendMessage(l, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("zzz"));
  // "zzz" now stands at 0 despite LBS_SORT and carries the number. Deleting index 1 removes
  // "Apple", so 5 items become 4 and the number stays with item 0.
  SendMessage(l, LB_SETITEMDATA, 0, 0x12345678);
  SendMessage(l, LB_DELETESTRING, 1, 0);
  EXPECT_EQ(SendMessage(l, LB_GETITEMDATA, 0, 0), 0x12345678);
  EXPECT_EQ(SendMessage(l, LB_GETCOUNT, 0, 0), 4);
}

TEST_F(ControlsTest, ListMouseAndKeyboardSelectionNotify) {
  HWND l = make("LISTBOX", "", LBS_NOTIFY, 91, 10, 10, 150, 120);
  for (const char* s : {"one", "two", "three", "four", "five"}) SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  RECT r;
  // The middle of this rectangle hits "three" whatever the item height. It is used again for the
  // double click, which works because the list has not scrolled.
  SendMessage(l, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
  platform::testing::ui_click(l, 5, (r.top + r.bottom) / 2);
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(count_notes(91, LBN_SELCHANGE), 1);
  platform::testing::ui_key(VK_DOWN);
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 3);
  platform::testing::ui_key(VK_HOME);
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 0);
  // The search starts after the current item 0, so "four" at 3 is found before "five" at 4.
  platform::testing::ui_type("f");  // the next item starting with "f"
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 3);
  // The first press of the pair selects item 2, the second one raises LBN_DBLCLK.
  platform::testing::ui_double_click(l, 5, (r.top + r.bottom) / 2);
  EXPECT_EQ(count_notes(91, LBN_DBLCLK), 1);
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 2);
}

TEST_F(ControlsTest, ExtendedSelectionWithShiftAndControl) {
  HWND l = make("LISTBOX", "", LBS_EXTENDEDSEL | LBS_NOTIFY, 101, 10, 10, 150, 200);
  for (int i = 0; i < 8; ++i) {
    std::string s = "item " + std::to_string(i);
    SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  }
  // Clicks the middle of an item with the wanted modifier keys held, and lets them go afterwards
  // so that they do not affect the next click.
  auto click = [&](int index, WPARAM keys) {
    RECT r;
    SendMessage(l, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
    if (keys & MK_SHIFT) platform::deliver_key(VK_SHIFT, true);
    if (keys & MK_CONTROL) platform::deliver_key(VK_CONTROL, true);
    platform::testing::ui_pump();  // the key state follows the keys taken from the queue
    platform::testing::ui_click(l, 5, (r.top + r.bottom) / 2);
    if (keys & MK_SHIFT) platform::deliver_key(VK_SHIFT, false);
    if (keys & MK_CONTROL) platform::deliver_key(VK_CONTROL, false);
    // The releases are queued as well and must be taken out before the next step looks at the key
    // state.
    platform::testing::ui_pump();
  };
  auto selected = [&]() {
    int items[16];
    int n = static_cast<int>(SendMessage(l, LB_GETSELITEMS, 16, reinterpret_cast<LPARAM>(items)));
    // LB_GETSELITEMS answers -1 on failure; raising that to 0 gives an empty list in place of a
    // range that ends before it begins.
    return std::vector<int>(items, items + std::max(n, 0));
  };
  // A plain click selects item 1 and sets the anchor; Shift then selects from there to item 4.
  click(1, 0);
  click(4, MK_SHIFT);
  EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3, 4}));
  click(6, MK_CONTROL);
  EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3, 4, 6}));
  // Control toggles one item and leaves the others: 6 was added above, and 2 is taken out here.
  click(2, MK_CONTROL);
  EXPECT_EQ(selected(), (std::vector<int>{1, 3, 4, 6}));
  click(5, 0);
  EXPECT_EQ(selected(), (std::vector<int>{5}));
  // Shift+Down extends from the anchor.
  platform::testing::ui_key(VK_DOWN, platform::testing::kShift);
  platform::testing::ui_key(VK_DOWN, platform::testing::kShift);
  EXPECT_EQ(selected(), (std::vector<int>{5, 6, 7}));
  EXPECT_EQ(SendMessage(l, LB_GETSELCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessage(l, LB_SETCURSEL, 1, 0), LB_ERR) << "single-selection message on a multi list";
  // The low word is the first index and the high word the last, so items 0 and 1 join 5, 6 and 7,
  // making 5.
  SendMessage(l, LB_SELITEMRANGE, TRUE, MAKELPARAM(0, 1));
  EXPECT_EQ(SendMessage(l, LB_GETSELCOUNT, 0, 0), 5);
  // An index of -1 applies the state to all items at once.
  SendMessage(l, LB_SETSEL, FALSE, -1);
  EXPECT_EQ(SendMessage(l, LB_GETSELCOUNT, 0, 0), 0);
}

TEST_F(ControlsTest, OwnerDrawnVariableListMeasuresComparesDrawsAndDeletes) {
  HWND l = make("LISTBOX", "", LBS_OWNERDRAWVARIABLE | LBS_SORT | LBS_NOTIFY, 111, 10, 10, 150, 200);
  // Without LBS_HASSTRINGS these numbers are the items themselves. They go in as 30, 10, 20, and
  // the parent's answers to WM_COMPAREITEM put them in the order 10, 20, 30.
  for (ULONG_PTR v : {30u, 10u, 20u}) SendMessage(l, LB_ADDSTRING, 0, static_cast<LPARAM>(v));
  EXPECT_EQ(SendMessage(l, LB_GETITEMDATA, 0, 0), 10);
  EXPECT_EQ(SendMessage(l, LB_GETITEMDATA, 2, 0), 30);
  EXPECT_EQ(SendMessage(l, LB_GETITEMHEIGHT, 1, 0), 20) << "the height WM_MEASUREITEM gave";
  EXPECT_NE(std::find(g_item_messages.begin(), g_item_messages.end(), static_cast<UINT>(WM_COMPAREITEM)), g_item_messages.end());
  // Item data are found by comparing through the owner.
  EXPECT_EQ(SendMessage(l, LB_FINDSTRING, static_cast<WPARAM>(-1), 20), 1);
  UpdateWindow(l);
  // Three items of 20 pixels need 60 of the 200 available, so each is visible and drawn once, from
  // top to bottom.
  EXPECT_EQ(g_drawn, (std::vector<UINT>{0, 1, 2}));
  SendMessage(l, LB_DELETESTRING, 0, 0);
  EXPECT_EQ(g_deleted, (std::vector<ULONG_PTR>{10}));
  // Destroying the list still owes the parent a WM_DELETEITEM for each item left, so 20 and 30
  // follow the 10 deleted by hand.
  DestroyWindow(l);
  EXPECT_EQ(g_deleted, (std::vector<ULONG_PTR>{10, 20, 30}));
}

TEST_F(ControlsTest, DirectoryListOverTheDriveMapping) {
  // The host folder "c" stands for drive C:, so files made here can be listed through a DOS path,
  // even one written in capitals.
  std::filesystem::create_directories(root_.host("c/mail/inbox"));
  std::ofstream(root_.host("c/mail/a.txt")) << "a";
  std::ofstream(root_.host("c/mail/B.TXT")) << "b";
  std::ofstream(root_.host("c/mail/c.dat")) << "c";
  HWND l = make("LISTBOX", "", LBS_SORT, 121, 10, 10, 150, 200);
  // The pattern filters files only. Subdirectories and drives are added by the two flags whatever
  // the pattern says, hence "[inbox]" and "[-c-]" below.
  LRESULT last = SendMessage(l, LB_DIR, DDL_DIRECTORY | DDL_DRIVES, reinterpret_cast<LPARAM>("C:\\MAIL\\*.TXT"));
  std::vector<std::string> items;
  char buf[64];
  for (int i = 0; i < SendMessage(l, LB_GETCOUNT, 0, 0); ++i) {
    SendMessage(l, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
    items.push_back(buf);
  }
  EXPECT_GE(last, 0);
  EXPECT_NE(std::find(items.begin(), items.end(), "a.txt"), items.end());
  // The file was created as "B.TXT"; the list shows names in lower case.
  EXPECT_NE(std::find(items.begin(), items.end(), "b.txt"), items.end());
  EXPECT_EQ(std::find(items.begin(), items.end(), "c.dat"), items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), "[inbox]"), items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), "[-c-]"), items.end());
  EXPECT_EQ(SendMessage(l, LB_DIR, 0, reinterpret_cast<LPARAM>("C:\\NOWHERE\\*.*")), LB_ERR);
}

// ---- combo boxes ----
TEST_F(ControlsTest, ComboKindsTable) {
  // has_edit tells whether the field can be typed in, and drops whether F4 opens a list. Each kind
  // runs through the same steps, and these two flags choose the expected answers.
  struct Row {
    const char* name;
    DWORD style;
    bool has_edit;
    bool drops;
  } rows[] = {
      {"simple", CBS_SIMPLE, true, false},
      {"drop-down", CBS_DROPDOWN, true, true},
      {"drop-down list", CBS_DROPDOWNLIST, false, true},
  };
  int id = 130;
  for (const Row& r : rows) {
    g_notes.clear();
    HWND c = make("COMBOBOX", "", r.style | CBS_SORT | WS_VSCROLL, id, 10, 10, 150, 120);
    // CBS_SORT orders them blue, green, red, so index 1 is "green" and the prefix "r" finds index
    // 2.
    for (const char* s : {"red", "green", "blue"}) SendMessage(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    EXPECT_EQ(SendMessage(c, CB_GETCOUNT, 0, 0), 3) << r.name;
    EXPECT_EQ(SendMessage(c, CB_SETCURSEL, 1, 0), 1) << r.name;
    EXPECT_EQ(text(c), "green") << r.name;
    EXPECT_EQ(SendMessage(c, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("r")), 2) << r.name;
    EXPECT_EQ(text(c), "red") << r.name;
    EXPECT_EQ(SendMessage(c, CB_GETEDITSEL, 0, 0) != CB_ERR, r.has_edit) << r.name;
    EXPECT_EQ(SendMessage(c, CB_GETLBTEXTLEN, 7, 0), CB_ERR) << r.name;
    // Keys move the selection and notify.
    SetFocus(c);
    platform::testing::ui_key(VK_UP);
    EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 1) << r.name;
    // One note for the Up key alone: the two selections made by message above raised none.
    EXPECT_EQ(count_notes(id, CBN_SELCHANGE), 1) << r.name;
    // F4 opens and closes the list of the kinds that drop.
    platform::testing::ui_key(VK_F4);
    EXPECT_EQ(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0) != 0, r.drops) << r.name;
    EXPECT_EQ(count_notes(id, CBN_DROPDOWN), r.drops ? 1 : 0) << r.name;
    if (r.drops) {
      // Down moves from index 1 to 2 in the open list, and Enter closes it and keeps that choice.
      platform::testing::ui_key(VK_DOWN);
      platform::testing::ui_key(VK_RETURN);
      EXPECT_FALSE(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0)) << r.name;
      EXPECT_EQ(count_notes(id, CBN_CLOSEUP), 1) << r.name;
      EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 2) << r.name;
    }
    if (r.has_edit) {
      // Selects the whole field so that typing replaces its text; the four letters of "cyan" then
      // give at least four change notes.
      SendMessage(c, CB_SETEDITSEL, 0, MAKELPARAM(0, 0xFFFF));
      platform::testing::ui_type("cyan");
      EXPECT_EQ(text(c), "cyan") << r.name;
      EXPECT_GE(count_notes(id, CBN_EDITCHANGE), 4) << r.name;
    } else {
      // A drop-down list has no text of its own, only that of the chosen item, so setting one is
      // refused.
      EXPECT_EQ(SendMessage(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("nothing")), CB_ERR) << r.name;
    }
    DestroyWindow(c);
    ++id;
  }
}

TEST_F(ControlsTest, DropDownListChosenByMouse) {
  HWND c = make("COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL, 141, 10, 10, 150, 150);
  for (const char* s : {"north", "south", "east", "west"}) SendMessage(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  platform::testing::ui_click(c, 20, 8);
  ASSERT_TRUE(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0));
  RECT drop;
  SendMessage(c, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&drop));
  RECT cr;
  GetWindowRect(c, &cr);
  // Used to aim at the middle of the third row. With a height of 16, the click lands 1 + 32 + 8 =
  // 41 pixels below the field, where the 1 steps over the list's border.
  int item_h = static_cast<int>(SendMessage(c, CB_GETITEMHEIGHT, 0, 0));
  // The third item of the list below the field.
  platform::testing::ui_click_screen(cr.left + 20, cr.bottom + 1 + item_h * 2 + item_h / 2);
  EXPECT_FALSE(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0));
  // The list is not sorted, so index 2 is "east", the third item added.
  EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(count_notes(141, CBN_SELCHANGE), 1);
  EXPECT_EQ(count_notes(141, CBN_CLOSEUP), 1);
  // A click away closes without choosing.
  platform::testing::ui_click(c, 20, 8);
  // Outside both the field and its list. The index checked below has to stay 2.
  platform::testing::ui_click_screen(cr.right + 200, cr.bottom + 150);
  EXPECT_FALSE(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 2);
}

// ---- statics and scroll bars ----
TEST_F(ControlsTest, StaticTextIsTransparentToTheMouse) {
  HWND s = make("STATIC", "&Label", SS_LEFT, 151);
  // This answer lets the mouse fall through to the window underneath, so a label does not swallow
  // clicks meant for its parent.
  EXPECT_EQ(SendMessage(s, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  // The ampersand marks the underlined letter only when drawn; the window text keeps it.
  EXPECT_EQ(text(s), "&Label");
  HWND box = make("STATIC", "", SS_BLACKRECT, 152, 10, 50, 20, 20);
  UpdateWindow(box);
  auto img = platform::testing::window_image(box);
  ASSERT_TRUE(img);
  // The mask drops the top byte so that only the colour is compared, and black is 0.
  EXPECT_EQ(img->pixel(10, 10) & 0xFFFFFF, 0u);
}

TEST_F(ControlsTest, ScrollBarControlNotifiesItsParent) {
  HWND sb = make("SCROLLBAR", "", SBS_VERT, 161, 300, 10, 17, 200);
  SetScrollRange(sb, SB_CTL, 0, 10, FALSE);
  // Position 5 in a range of 0 to 10 leaves room both ways, so neither arrow is at its limit.
  SetScrollPos(sb, SB_CTL, 5, TRUE);
  // The bar is 200 high: y = 3 hits the arrow at the top and y = 196 the one at the bottom.
  platform::testing::ui_click(sb, 8, 3);
  platform::testing::ui_click(sb, 8, 196);
  // Each click sends its line code and then SB_ENDSCROLL, which makes four entries for the two
  // clicks.
  ASSERT_GE(g_scrolls.size(), 4u);
  EXPECT_EQ(g_scrolls[0], std::make_pair(static_cast<UINT>(WM_VSCROLL), static_cast<WPARAM>(SB_LINEUP)));
  EXPECT_EQ(g_scrolls[1].second, static_cast<WPARAM>(SB_ENDSCROLL));
  EXPECT_EQ(g_scrolls[2].second, static_cast<WPARAM>(SB_LINEDOWN));
  g_scrolls.clear();
  SetFocus(sb);
  platform::testing::ui_key(VK_NEXT);
  ASSERT_FALSE(g_scrolls.empty());
  EXPECT_EQ(g_scrolls[0].second, static_cast<WPARAM>(SB_PAGEDOWN));
}

}  // namespace

TEST_F(ControlsTest, ListScrollBarComesBackAndStaysWithDisableNoScroll) {
  auto add = [](HWND l, int n) {
    for (int i = 0; i < n; ++i) SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("entry"));
  };
  // A plain list hides its bar while nothing scrolls and shows it again once the items overflow.
  HWND plain = make("LISTBOX", "", LBS_HASSTRINGS | WS_VSCROLL, 95, 10, 10, 150, 60);
  add(plain, 1);
  // The list takes the style bit away from itself when it hides the bar, so reading the style
  // tells whether the bar is shown.
  EXPECT_FALSE(GetWindowLong(plain, GWL_STYLE) & WS_VSCROLL);
  add(plain, 20);
  EXPECT_TRUE(GetWindowLong(plain, GWL_STYLE) & WS_VSCROLL);
  // With LBS_DISABLENOSCROLL the bar is always there.
  HWND kept = make("LISTBOX", "", LBS_HASSTRINGS | LBS_DISABLENOSCROLL | WS_VSCROLL, 96, 170, 10, 150, 60);
  add(kept, 1);
  EXPECT_TRUE(GetWindowLong(kept, GWL_STYLE) & WS_VSCROLL);
  // Even an empty list has to keep the bar, which is the strictest case for LBS_DISABLENOSCROLL.
  SendMessage(kept, LB_RESETCONTENT, 0, 0);
  EXPECT_TRUE(GetWindowLong(kept, GWL_STYLE) & WS_VSCROLL);
  add(kept, 20);
  EXPECT_TRUE(GetWindowLong(kept, GWL_STYLE) & WS_VSCROLL);
  int lo = 0, hi = 0;
  GetScrollRange(kept, SB_VERT, &lo, &hi);
  EXPECT_GT(hi, 1);
}

TEST_F(ControlsTest, ListHorizontalBarShowsOnlyForAWiderExtent) {
  auto horizontal = [](HWND l) { return (GetWindowLong(l, GWL_STYLE) & WS_HSCROLL) != 0; };
  HWND list = make("LISTBOX", "", LBS_HASSTRINGS | WS_VSCROLL | WS_HSCROLL, 97, 10, 80, 150, 60);
  SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("entry"));
  EXPECT_FALSE(horizontal(list));
  RECT rc;
  // Measured after the single item went in, when the vertical bar is hidden, so the width is the
  // one the extent is compared with.
  GetClientRect(list, &rc);
  SendMessage(list, LB_SETHORIZONTALEXTENT, rc.right + 40, 0);
  EXPECT_TRUE(horizontal(list));
  int lo = 0, hi = 0;
  GetScrollRange(list, SB_HORZ, &lo, &hi);
  // The range covers only the part that does not fit: an extent 40 pixels wider than the client
  // area gives 40 steps.
  EXPECT_EQ(hi - lo, 40);
  SendMessage(list, LB_SETHORIZONTALEXTENT, 0, 0);
  EXPECT_FALSE(horizontal(list));
  // With LBS_DISABLENOSCROLL it stays, disabled.
  HWND kept = make("LISTBOX", "", LBS_HASSTRINGS | LBS_DISABLENOSCROLL | WS_HSCROLL, 98, 170, 80, 150, 60);
  SendMessage(kept, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("entry"));
  EXPECT_TRUE(horizontal(kept));
}

TEST_F(ControlsTest, DropDownHeightIncludesItsList) {
  HWND c = make("COMBOBOX", "", CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL, 97, 10, 10, 120, 0);
  RECT wr;
  GetWindowRect(c, &wr);
  // The combo was created with height 0, so this is the height the field takes by itself. The
  // later checks build on it and not on a fixed number, which would depend on the font.
  const int field = wr.bottom - wr.top;
  ASSERT_GT(field, 0);
  // Moving the window to a height takes the rest below the field as the list's height.
  MoveWindow(c, 20, 30, 140, field + 90, TRUE);
  GetWindowRect(c, &wr);
  // The window keeps the height of its field. If that is 24, asking for 114 leaves the window at
  // 24 and the dropped rectangle below at 114.
  EXPECT_EQ(wr.bottom - wr.top, field);
  EXPECT_EQ(wr.right - wr.left, 140);
  RECT dropped{};
  SendMessage(c, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  EXPECT_EQ(dropped.bottom - dropped.top, field + 90);
  // A hidden child comes up with its new place once shown.
  ShowWindow(c, SW_HIDE);
  // Moved while hidden, so both the new place and the new list height have to be remembered until
  // it is shown.
  MoveWindow(c, 25, 35, 140, field + 60, TRUE);
  ShowWindow(c, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(c));
  POINT o{0, 0};
  // GetWindowRect answers in screen coordinates, while the move was given in the parent's client
  // area; subtracting this origin makes the two comparable.
  ClientToScreen(parent_, &o);
  GetWindowRect(c, &wr);
  EXPECT_EQ(wr.left - o.x, 25);
  EXPECT_EQ(wr.top - o.y, 35);
  SendMessage(c, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  EXPECT_EQ(dropped.bottom - dropped.top, field + 60);
}
