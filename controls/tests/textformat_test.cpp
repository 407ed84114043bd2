// The in-place text editor and the text column formats, driven through real windows: the
// editor's size over a cell and with two lines, Enter committing once, the "String" format's
// display, store, compare, settings line, hit test and drawing.
#include "controls_test_support.h"

#include <gtest/gtest.h>
#include <platform/gdi_testing.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>
#include <qvcontrols/qvcontrols.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

int g_end_edits = 0;

LRESULT CALLBACK owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == VWM_ENDEDIT) {
    ++g_end_edits;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

class TextFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::set_screen(800, 600, 24);
    lib_ = LoadLibrary("QVCONTROLS.DLL");
    ASSERT_GT(reinterpret_cast<uintptr_t>(lib_), 32u);
    ctltest::register_owner_class("QvEditOwner", owner_proc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    owner_ = CreateWindow("QvEditOwner", "Owner", WS_POPUP | WS_VISIBLE, 50, 40, 400, 300, nullptr, nullptr,
                          nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
    platform::testing::pump_messages();
    g_end_edits = 0;
  }
  void TearDown() override {
    if (IsWindow(owner_)) DestroyWindow(owner_);
    platform::testing::pump_messages();
    FreeLibrary(lib_);
  }
  static int line_height() {
    HDC dc = GetDC(nullptr);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    ReleaseDC(nullptr, dc);
    return std::max(1, static_cast<int>(tm.tmHeight + tm.tmExternalLeading));
  }
  HINSTANCE lib_ = nullptr;
  HWND owner_ = nullptr;
};

RECT window_rect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

}  // namespace

TEST_F(TextFormatTest, EditorCoversTheCellAndGrowsWithLines) {
  VEDITWINDOW editor(nullptr, "word");
  RECT cell{10, 20, 110, 36};  // 100 x 16
  ASSERT_EQ(editor.CREATE(owner_, cell, 1), 1);
  RECT r = window_rect(editor.HWND());
  EXPECT_EQ(r.left, 50 + 10);
  EXPECT_EQ(r.top, 40 + 20 - 1);
  EXPECT_EQ(r.right - r.left, 100);
  EXPECT_EQ(r.bottom - r.top, 19);
  EXPECT_NE(editor.GETEDIT(), nullptr);
  editor.DESTROY();
  EXPECT_FALSE(editor.ISWINDOW());
  EXPECT_STREQ(static_cast<const char*>(static_cast<STRPP&>(editor)), "word");

  VEDITWINDOW two(nullptr, "a\nb");
  RECT small{0, 0, 100, 8};
  ASSERT_EQ(two.CREATE(owner_, small, 1), 1);
  r = window_rect(two.HWND());
  EXPECT_EQ(r.bottom - r.top, std::max(2 * line_height(), 11));
  EXPECT_EQ(r.right - r.left, 100);
  // A long line widens the frame up to the screen's right edge, never past it.
  SetFocus(two.GETEDIT());
  platform::testing::ui_type(std::string(120, 'W'));
  r = window_rect(two.HWND());
  EXPECT_EQ(r.right, window_rect(GetDesktopWindow()).right);
}

TEST_F(TextFormatTest, EnterAtTheFrameCommitsOnceAndTheTextStays) {
  VEDITWINDOW editor(nullptr, "abc");
  RECT cell{0, 0, 100, 16};
  ASSERT_EQ(editor.CREATE(owner_, cell, 1), 1);
  SetFocus(editor.HWND());
  ASSERT_EQ(GetFocus(), editor.HWND());
  platform::testing::ui_type("zz");  // dropped at the frame
  platform::testing::ui_key(VK_RETURN);
  EXPECT_EQ(g_end_edits, 1);
  EXPECT_FALSE(editor.ISWINDOW());
  EXPECT_EQ(editor.GETOWNER(), nullptr);
  EXPECT_STREQ(static_cast<const char*>(static_cast<STRPP&>(editor)), "abc");
  platform::testing::ui_key(VK_RETURN);
  EXPECT_EQ(g_end_edits, 1);
}

TEST_F(TextFormatTest, StringShowsAndStoresWithinItsField) {
  VITEMSTRING f;
  f.SETRECINFO(2, 8);
  char rec[16];
  std::memcpy(rec, "--abcdefghXYZ", 14);
  EXPECT_STREQ(static_cast<const char*>(f(rec)), "abcdefgh");
  std::memcpy(rec, "--ab\0defghXYZ", 14);
  EXPECT_STREQ(static_cast<const char*>(f(rec)), "ab");
  struct Case {
    const char* typed;
    const char field[8];
  } cases[] = {{"0123456789", {'0', '1', '2', '3', '4', '5', '6', '7'}}, {"xy", {'x', 'y', 0, 0, 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    std::memcpy(rec, "--abcdefghXYZ", 14);
    RECT cell{0, 0, 80, 16};
    ASSERT_EQ(f.STARTEDIT(owner_, cell, rec, 16, c.typed, static_cast<unsigned>(std::strlen(c.typed))), 1);
    EXPECT_TRUE(f.GETEDITWND()->ISWINDOW());
    char out[4];
    ASSERT_EQ(f.ENDEDIT(rec, out, sizeof out), 1);
    EXPECT_EQ(std::memcmp(rec + 2, c.field, 8), 0) << c.typed;
    EXPECT_EQ(std::memcmp(rec + 10, "XYZ", 3), 0);
    EXPECT_EQ(std::memcmp(out, c.field, 4), 0);
    EXPECT_FALSE(f.GETEDITWND()->ISWINDOW());
  }
  // Without a value the record's text is edited; the editor keeps its text after closing.
  RECT cell{0, 0, 80, 16};
  ASSERT_EQ(f.STARTEDIT(owner_, cell, rec, 16, nullptr, 0), 1);
  f.ENDEDIT(rec, nullptr, 0);
  EXPECT_STREQ(static_cast<const char*>(static_cast<STRPP&>(*static_cast<VEDITWINDOW*>(f.GETEDITWND()))), "xy");
  // A copy has an editor of its own, empty.
  VITEMSTRING copy(f);
  EXPECT_NE(copy.GETEDITWND(), f.GETEDITWND());
  EXPECT_STREQ(static_cast<const char*>(static_cast<STRPP&>(*static_cast<VEDITWINDOW*>(copy.GETEDITWND()))), "");
}

TEST_F(TextFormatTest, StringComparesSavesAndHitTests) {
  VITEMSTRING f;
  EXPECT_LT(f.COMPDATA("abc", "abd", 3), 0);
  EXPECT_EQ(f.COMPDATA("ab\0x", "ab\0y", 4), 0);
  EXPECT_GT(f.COMPDATA("b", "B", 1), 0);
  f.SETOPTIONS(VIT_NOCASE);
  EXPECT_EQ(f.COMPDATA("Hello", "hELLO", 5), 0);
  EXPECT_LT(f.COMPDATA("apple", "BANANA", 5), 0);
  // The settings line grows from the base outward.
  VITEMSTRING g;
  g.SETFIELDID(2);
  g.SETRECINFO(0, 20);
  g.SETTEXTALIGN(2);
  g.SETTXTCOLOR(RGB(0, 0, 255));
  STRPP line;
  g.SAVESTR(line);
  EXPECT_STREQ(static_cast<const char*>(line), "5,2,0,20,2,16711680,0");
  VITEMSTRING h;
  EXPECT_EQ(h.LOADSTR(line), 7);
  EXPECT_EQ(h.GETTEXTALIGN(), 2u);
  EXPECT_EQ(h.GETTXTCOLOR(), RGB(0, 0, 255));
  EXPECT_EQ(h.GETMASK(), 5u);
  EXPECT_EQ(h.LOADSTR("1,2,3,4,9"), 7);
  EXPECT_EQ(h.GETTEXTALIGN(), 2u);
  // Hits: right of the text's width is 1, on it 0, whatever the alignment.
  VITEMSTRING t;
  t.SETRECINFO(0, 4);
  t.SETTEXTALIGN(2);
  HDC dc = GetDC(nullptr);
  SIZE size{};
  GetTextExtentPoint(dc, "WWWW", 4, &size);
  ReleaseDC(nullptr, dc);
  RECT cell{100, 0, 400, 16};
  EXPECT_EQ(t.TESTPOINT(POINT{100 + size.cx - 1, 5}, cell, 0, "WWWW", 4), 0);
  EXPECT_EQ(t.TESTPOINT(POINT{100 + size.cx + 1, 5}, cell, 0, "WWWW", 4), 1);
}

TEST_F(TextFormatTest, StringDrawsAlignedAndSelectionNeedsTheFocus) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 200, 20);
  HGDIOBJ old = SelectObject(dc, bmp);
  auto clear = [&] {
    RECT all{0, 0, 200, 20};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  };
  // The rightmost inked column of row band 0..19.
  auto ink_right = [&] {
    int right = -1;
    for (int x = 0; x < 200; ++x)
      for (int y = 0; y < 20; ++y)
        if (GetPixel(dc, x, y) != RGB(255, 255, 255)) right = x;
    return right;
  };
  auto ink_left = [&] {
    for (int x = 0; x < 200; ++x)
      for (int y = 0; y < 20; ++y)
        if (GetPixel(dc, x, y) != RGB(255, 255, 255)) return x;
    return -1;
  };
  VITEMSTRING f;
  f.SETRECINFO(0, 4);
  RECT cell{0, 0, 200, 20};
  clear();
  f.DRAWTITLE(dc, cell, cell, 0, 0, "IIII", 4, 0);
  EXPECT_GE(ink_left(), 5);
  EXPECT_LT(ink_left(), 12);
  f.SETTEXTALIGN(2);
  clear();
  f.DRAWTITLE(dc, cell, cell, 0, 0, "IIII", 4, 0);
  EXPECT_LE(ink_right(), 195);
  EXPECT_GT(ink_right(), 185);
  // Without a focused view a selected cell looks like an unselected one.
  clear();
  f.DRAWFACE(dc, cell, cell, RECST_SELECTED, 0, "IIII", 4, 0);
  EXPECT_EQ(GetPixel(dc, 100, 10), RGB(255, 255, 255));
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

TEST_F(TextFormatTest, NewDrawEngineOffersTheStringFormat) {
  RECDRAWENGINE draw(0);
  EXPECT_EQ(draw.ISFORMATEXIST("String"), 1);
  EXPECT_EQ(draw.ISFORMATEXIST("Unknown"), 0);
}

TEST_F(TextFormatTest, SelectionListSortsPreselectsAndCommitsAChoice) {
  VCOMBOWINDOW combo(nullptr, 5);
  EXPECT_STREQ(static_cast<const char*>(combo(7)), "Unknown");
  ASSERT_EQ(combo.ADD(3, "C"), 1);
  ASSERT_EQ(combo.ADD(1, "A"), 1);
  ASSERT_EQ(combo.ADD(2, "B"), 1);
  EXPECT_STREQ(static_cast<const char*>(combo(2)), "B");
  EXPECT_STREQ(static_cast<const char*>(combo(9)), "C");  // not among them: the first entry
  combo = 2L;
  RECT cell{10, 10, 110, 26};
  ASSERT_EQ(combo.CREATE(owner_, cell), 1);
  EXPECT_EQ(cell.top, 0);  // the frame's client rectangle, five times as high
  HWND list = combo.GETLIST();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(SendMessage(list, CB_GETCOUNT, 0, 0), 3);
  char text[8];
  std::string order;
  for (int k = 0; k < 3; ++k) {
    SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(text));
    order += text;
  }
  EXPECT_EQ(order, "ABC");
  EXPECT_EQ(SendMessage(list, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(static_cast<long>(combo), 2);
  // The user moves up to A and takes it.
  SetFocus(list);
  platform::testing::ui_key(VK_UP);
  platform::testing::ui_key(VK_RETURN);
  EXPECT_EQ(g_end_edits, 1);
  EXPECT_FALSE(combo.ISWINDOW());
  EXPECT_EQ(static_cast<long>(combo), 1);
  // A value not among the entries opens with nothing selected.
  combo = 9L;
  RECT again{10, 10, 110, 26};
  ASSERT_EQ(combo.CREATE(owner_, again), 1);
  EXPECT_EQ(SendMessage(combo.GETLIST(), CB_GETCURSEL, 0, 0), CB_ERR);
  combo.DESTROY();
  EXPECT_EQ(static_cast<long>(combo), -1);
  for (int k = 3; k < VCOMBO_MAXENTRIES; ++k) ASSERT_EQ(combo.ADD(k + 10, "x"), 1);
  EXPECT_EQ(combo.ADD(99, "y"), 0);
}

// Found by fuzzing: a field without a NUL at the very end of a record was read past its end.
TEST_F(TextFormatTest, StringFieldAtTheEndOfARecordIsReadWithinIt) {
  VITEMSTRING f;
  f.SETRECINFO(2, 8);
  std::vector<char> rec(10, 'x');
  EXPECT_EQ(std::string(static_cast<const char*>(f(rec.data()))), std::string(8, 'x'));
  RECT cell{0, 0, 80, 16};
  ASSERT_EQ(f.STARTEDIT(owner_, cell, rec.data(), 10, nullptr, 0), 1);
  ASSERT_EQ(f.ENDEDIT(rec.data(), nullptr, 0), 1);
  EXPECT_EQ(std::string(rec.data() + 2, 8), std::string(8, 'x'));
  std::vector<char> value(3, 'v');
  ASSERT_EQ(f.STARTEDIT(owner_, cell, rec.data(), 10, value.data(), 3), 1);
  ASSERT_EQ(f.ENDEDIT(rec.data(), nullptr, 0), 1);
  EXPECT_EQ(std::string(rec.data() + 2, 8), std::string("vvv\0\0\0\0\0", 8));
}

TEST_F(TextFormatTest, EditorWithoutAutoSizeStillOpensOverTheCellOnScreen) {
  VEDITWINDOW editor(nullptr, "a much longer text than the cell");
  RECT cell{10, 20, 60, 36};
  ASSERT_EQ(editor.CREATE(owner_, cell, 0), 1);
  RECT r = window_rect(editor.HWND());
  EXPECT_EQ(r.left, 50 + 10);
  EXPECT_EQ(r.top, 40 + 20 - 1);
  EXPECT_EQ(r.right - r.left, 50);
  EXPECT_EQ(r.bottom - r.top, 19);
}
