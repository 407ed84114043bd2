// The record list view, driven as a user would: the scrolling arithmetic and hits, the three
// selection modes with their notifications, keys and paging, the in-place edit, sorting from
// the header, deletion, the cell tips and their keyboard hook, the right-button menu, the saved
// settings through both stores, lists longer than the scroll bar's 16-bit range, and the row
// frames of the painter.
#include "view_test_support.h"

#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/ui_testing.h>
#include <qvtraits/traitcontext.h>
#include <qvtraits/traitmngr.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using hdrtest::notes;

constexpr int kLine = 20;
constexpr unsigned kRec = 120;

std::vector<char> record(const std::string& a, const std::string& b = "") {
  std::vector<char> r(kRec, 0);
  std::memcpy(r.data(), a.data(), std::min<size_t>(a.size(), 19));
  std::memcpy(r.data() + 20, b.data(), std::min<size_t>(b.size(), 19));
  return r;
}

// Opens the protected helpers of the view to the tests.
struct TestView : VLISTVIEW {
  using VLISTVIEW::VLISTVIEW;
  using VLISTVIEW::CANCELTIP;
  using VLISTVIEW::GETPREVSELECTION;
};

class ListTest : public ctltest::ViewTest<TestView> {
 protected:
  // A view with two text columns ("A" editable at offset 0, "B" at offset 20) showing
  // `visible` whole lines below its header, plus `extra` pixels.
  TestView& make(unsigned long style, int visible, int extra = 0, DWORD ws = WS_CHILD | WS_VISIBLE | WS_VSCROLL) {
    view_ = std::make_unique<TestView>(style);
    RECT rc{0, 0, 300, 100};
    EXPECT_EQ(view_->CREATE(ws, owner_, 7, &rc, kLine), 1);
    VHEADER& h = *view_->GETHEADER();
    EXPECT_EQ(h.ADDITEM("Text", 1, 100, 0x0002), 1);
    EXPECT_EQ(h.ADDITEM("Text", 2, 100, 0), 1);
    RECDRAWENGINE& d = *view_->GETDRAWENGINE();
    EXPECT_EQ(d.ADDITEM(h, 1, "String", 0, 20, 0), 1);
    EXPECT_EQ(d.ADDITEM(h, 2, "String", 20, 20, 0), 1);
    header_h_ = h.GETHEADERHEIGHT();
    int client_h = header_h_ + visible * kLine + extra;
    // The frame grows by the scroll bar's own height when there is a horizontal bar.
    MoveWindow(view_->HWND(), 0, 0, 300 + ((ws & WS_VSCROLL) ? GetSystemMetrics(SM_CXVSCROLL) : 0), client_h, TRUE);
    platform::testing::pump_messages();
    notes().clear();
    return *view_;
  }
  void add(std::initializer_list<const char*> texts) {
    for (const char* t : texts) {
      auto r = record(t);
      view_->ADD(r.data(), 1, 1);
    }
  }
  void add_n(int n) {
    for (int k = 0; k < n; ++k) {
      auto r = record("R" + std::to_string(k));
      view_->ADD(r.data(), 1, 0);
    }
    view_->UPDATESCROLLBARS(1);
  }
  // The notifications of the view, as (code, data) pairs, without key reports.
  static std::vector<std::pair<UINT, long>> seen() {
    std::vector<std::pair<UINT, long>> out;
    for (const auto& n : notes())
      if (n.sender == 7 && n.code != VLN_KEYDOWN && n.code != VLN_CHAR) out.emplace_back(n.code, static_cast<long>(n.data));
    return out;
  }
  int row_y(long line) const { return header_h_ + static_cast<int>(line - view_->GETTOPITEM()) * kLine + kLine / 2; }
  // Clicks a second apart, so two of them never make a double click.
  void click(long line, int x = 50, HWND target = nullptr) {
    platform::testing::advance_clock(2000);
    platform::testing::ui_click(target ? target : view_->HWND(), x, target ? 5 : row_y(line));
  }
  void double_click(int x, int y, HWND target = nullptr) {
    platform::testing::advance_clock(2000);
    platform::testing::ui_double_click(target ? target : view_->HWND(), x, y);
  }
  void key(UINT vk, UINT modifiers = 0) { platform::testing::ui_key(vk, modifiers); }
  void move(int x, int y) {
    platform::testing::mouse_move_client(view_->HWND(), x, y);
    platform::testing::pump_messages();
  }
  std::string text_of(long line) {
    std::vector<char> r(kRec + 1, 0);
    if (!view_->GETITEMINFO(line, r.data(), REC_LINE)) return "<none>";
    return r.data();
  }
  std::vector<long> selected() {
    std::vector<long> s;
    for (long k = 0; k < view_->GETCOUNT(REC_LINE); ++k)
      if (view_->ISITEMSELECTED(k, REC_LINE)) s.push_back(k);
    return s;
  }

};

using Seq = std::vector<std::pair<UINT, long>>;

TEST_F(ListTest, CreationBindsTheEnginesAndTheHeader) {
  auto* v = CREATELISTVIEW(0);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->GETRECSENGINE(), nullptr);
  EXPECT_EQ(v->GETRECSENGINE()->GETRECORDLEN(), 120u);
  EXPECT_EQ(v->GETRECSENGINE()->GETMAXRECORDS(), 1000);
  EXPECT_EQ(v->GETDRAWENGINE()->GETMEDIATOR(), v);
  EXPECT_EQ(v->GETVLISTCURSTATE(), unsigned{VLST_OWNRECS | VLST_OWNDRAW});
  EXPECT_EQ(v->GETVLISTMODE(), 3);
  EXPECT_EQ(v->GETCURRENT(REC_LINE), NO_INDEX);
  RECT rc{0, 0, 200, 100};
  ASSERT_EQ(v->CREATE(WS_CHILD | WS_VISIBLE, owner_, 3, &rc, 0), 1);
  EXPECT_EQ(v->GETLINEHEIGHT(), 1u);  // a line height of 0 would divide by zero
  EXPECT_NE(v->GETVLISTCURSTATE() & VLST_HEADER, 0u);
  HWND header = GetDlgItem(v->HWND(), VLV_HEADERID);
  EXPECT_EQ(header, v->GETHEADER()->HWND());
  char cls[32];
  GetClassName(v->HWND(), cls, sizeof cls);
  EXPECT_STREQ(cls, "VListViewWC");
  EXPECT_EQ(SendMessage(v->HWND(), WM_GETDLGCODE, 0, 0), 129);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(v->HWND(), WM_GETFONT, 0, 0)), VLISTVIEW::HDEFFONT);
  RELEASELISTVIEW(v);
  EXPECT_FALSE(IsWindow(header));
  RELEASELISTVIEW(nullptr);
}

TEST_F(ListTest, ScrollingArithmetic) {
  auto& v = make(0, 5);
  EXPECT_EQ(v.GETVISIBLELINES(), 5u);
  add({"a", "b", "c", "d", "e"});
  EXPECT_EQ(v.GETVERTMAX(), 0);
  SendMessage(v.HWND(), WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(v.GETTOPITEM(), 0);
  add({"f"});
  EXPECT_EQ(v.GETVERTMAX(), 6);
  int lo = -1, hi = -1;
  GetScrollRange(v.HWND(), SB_VERT, &lo, &hi);
  EXPECT_EQ(hi, 6);
  EXPECT_EQ(v.ISVISIBLE(5), 2);
  EXPECT_EQ(v.ISVISIBLE(4), 1);
  SendMessage(v.HWND(), WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(v.GETTOPITEM(), 5);  // only the last record on screen
  EXPECT_EQ(GetScrollPos(v.HWND(), SB_VERT), 5);
  EXPECT_EQ(v.ISVISIBLE(4), 0);
  SendMessage(v.HWND(), WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(v.GETTOPITEM(), 0);
  // Thumb position does not scroll; thumb track does.
  SendMessage(v.HWND(), WM_VSCROLL, SB_THUMBPOSITION, MAKELPARAM(3, 0));
  EXPECT_EQ(v.GETTOPITEM(), 0);
  SendMessage(v.HWND(), WM_VSCROLL, SB_THUMBTRACK, MAKELPARAM(3, 0));
  EXPECT_EQ(v.GETTOPITEM(), 3);
  SendMessage(v.HWND(), WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(v.GETTOPITEM(), 5);
  SendMessage(v.HWND(), WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(v.GETTOPITEM(), 5);  // stops with the last line at the top
}

TEST_F(ListTest, HitsAndGeometry) {
  auto& v = make(0, 5);
  add({"a", "b", "c"});
  struct Hit {
    int x, y;
    long line;
  };
  int right = v.GETDISPRECT().right;
  for (Hit h : {Hit{50, header_h_ + 5, 0}, Hit{50, header_h_ + 45, 2}, Hit{50, header_h_ + 95, 2}, Hit{50, 3, 0},
                Hit{-1, header_h_ + 5, NO_INDEX}, Hit{right, header_h_ + 5, NO_INDEX}})
    EXPECT_EQ(v.GETLINEINDEXFROMPOINT(h.x, h.y), h.line) << h.x << "," << h.y;
  RECT r{};
  ASSERT_EQ(v.GETLINECOLUMNRECT(1, 1, &r), 1);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.top, header_h_ + kLine);
  EXPECT_EQ(v.GETLINECOLUMNRECT(-1, 1, &r), 0);
  EXPECT_EQ(v.GETLINECOLUMNRECT(1, -1, &r), 0);
  // Hiding the header moves the first line to the top and recounts the lines.
  v.ENABLEHEADER(0);
  EXPECT_EQ(v.GETDISPRECT().top, 0);
  EXPECT_EQ(v.GETVISIBLELINES(), static_cast<unsigned>((header_h_ + 5 * kLine) / kLine));
  EXPECT_FALSE(IsWindowVisible(v.GETHEADER()->HWND()));
  EXPECT_EQ(v.GETLINEINDEXFROMPOINT(50, 5), 0);
  v.ENABLEHEADER(1);
  EXPECT_EQ(v.GETDISPRECT().top, header_h_);
  EXPECT_EQ(v.GETVISIBLELINES(), 5u);
  long dims = v.GETMINDIMENTIONS();
  EXPECT_EQ(LOWORD(dims), GetSystemMetrics(SM_CXVSCROLL) + 20);
  EXPECT_EQ(HIWORD(dims), 20 + header_h_);
}

TEST_F(ListTest, HorizontalScrollingMovesTheHeaderAndTheCells) {
  auto& v = make(0, 5);
  add({"a", "b", "c", "d", "e", "f"});  // the vertical bar shows: 300 pixels of rows
  ASSERT_EQ(v.GETHEADER()->ADDITEM("Text", 3, 300, 0), 1);
  v.UPDATESCROLLBARS(0);
  int width = v.GETDISPRECT().right;
  EXPECT_EQ(v.GETHORZMAX(), 500 - width);
  int lo = 0, hi = 0;
  GetScrollRange(v.HWND(), SB_HORZ, &lo, &hi);
  EXPECT_EQ(hi, v.GETHORZMAX());
  SetFocus(v.HWND());
  key(VK_RIGHT);
  int step = std::max(v.GETHORIZONTALUNIT(), v.GETHORZMAX() / 64);
  EXPECT_EQ(v.GETHORZPOS(), step);
  EXPECT_EQ(GetScrollPos(v.HWND(), SB_HORZ), step);
  EXPECT_EQ(child_rect(v.HWND(), v.GETHEADER()->HWND()).left, -step);
  RECT r{};
  ASSERT_EQ(v.GETLINECOLUMNRECT(0, 1, &r), 1);
  EXPECT_EQ(r.left, 100 - step);
  SendMessage(v.HWND(), WM_HSCROLL, SB_THUMBTRACK, MAKELPARAM(10000, 0));
  EXPECT_EQ(v.GETHORZPOS(), v.GETHORZMAX());  // held within the maximum
  // A double click on a column whose left edge is scrolled away brings that edge back.
  double_click(20, row_y(0));
  EXPECT_EQ(v.GETHORZPOS(), v.GETHORZMAX());  // that is column 3, already in view at its left
  SendMessage(v.HWND(), WM_HSCROLL, SB_THUMBTRACK, MAKELPARAM(150, 0));
  double_click(10, row_y(0));  // column 2 starts at 100, left of the position 150
  EXPECT_EQ(v.GETHORZPOS(), 100);
  key(VK_LEFT);
  EXPECT_EQ(v.GETHORZPOS(), 100 - step);
}

TEST_F(ListTest, SingleSelection) {
  make(0, 5);
  add({"a", "b", "c"});
  notes().clear();
  click(1);
  EXPECT_EQ(seen(), (Seq{{VLN_CLICK, 1}, {VLN_CURCHANGE, 1}, {VLN_SELCHANGE, NO_INDEX}, {VLN_SELCHANGE, 1}}));
  EXPECT_EQ(selected(), (std::vector<long>{1}));
  notes().clear();
  click(1);  // the current line again: only the click
  EXPECT_EQ(seen(), (Seq{{VLN_CLICK, 1}}));
  notes().clear();
  click(2);
  EXPECT_EQ(seen(), (Seq{{VLN_CLICK, 2}, {VLN_CURCHANGE, 2}, {VLN_SELCHANGE, 1}, {VLN_SELCHANGE, 2}}));
  EXPECT_EQ(selected(), (std::vector<long>{2}));
}

TEST_F(ListTest, MultipleSelectionTogglesAndArrowsMoveOnlyTheCurrentLine) {
  auto& v = make(VLS_MULTISEL, 5);
  add({"a", "b", "c"});
  click(1);
  EXPECT_EQ(selected(), (std::vector<long>{1}));
  click(1);
  EXPECT_TRUE(selected().empty());
  click(0);
  SetFocus(v.HWND());
  key(VK_DOWN);
  EXPECT_EQ(v.GETCURRENT(REC_LINE), 1);
  EXPECT_EQ(selected(), (std::vector<long>{0}));
}

TEST_F(ListTest, ExtendedSelection) {
  auto& v = make(VLS_EXTSEL, 6);
  add({"a", "b", "c", "d", "e", "f"});
  // Shift with nothing selected above toggles the line.
  v.ONLBUTTONDOWN(v.HWND(), 0, 50, row_y(3), MK_SHIFT);
  EXPECT_EQ(selected(), (std::vector<long>{3}));
  v.ONLBUTTONDOWN(v.HWND(), 0, 50, row_y(1), 0);
  EXPECT_EQ(selected(), (std::vector<long>{1}));
  notes().clear();
  v.ONLBUTTONDOWN(v.HWND(), 0, 50, row_y(4), MK_SHIFT);
  EXPECT_EQ(selected(), (std::vector<long>{1, 2, 3, 4}));
  EXPECT_EQ(v.GETPREVSELECTION(4), 3);
  v.ONLBUTTONDOWN(v.HWND(), 0, 50, row_y(2), MK_CONTROL);
  EXPECT_EQ(selected(), (std::vector<long>{1, 3, 4}));
  v.ONLBUTTONDOWN(v.HWND(), 0, 50, row_y(5), 0);
  EXPECT_EQ(selected(), (std::vector<long>{5}));
  notes().clear();
  v.SELECTALL(1, 1);
  EXPECT_EQ(seen(), (Seq{{VLN_SELCHANGE, NO_INDEX}}));
  EXPECT_EQ(selected().size(), 6u);
}

TEST_F(ListTest, KeysAndPaging) {
  auto& v = make(0, 3);
  add({"a", "b", "c", "d", "e", "f", "g"});
  SetFocus(v.HWND());
  click(2);
  // Down on the last whole line scrolls one line before moving.
  key(VK_DOWN);
  EXPECT_EQ(v.GETTOPITEM(), 1);
  EXPECT_EQ(v.GETCURRENT(REC_LINE), 3);
  // A veto of the key stops everything.
  hdrtest::answers()[VLN_KEYDOWN] = 1;
  key(VK_DOWN);
  EXPECT_EQ(v.GETCURRENT(REC_LINE), 3);
  hdrtest::answers().clear();
  key(VK_END);
  EXPECT_EQ(v.GETCURRENT(REC_LINE), 6);
  key(VK_DOWN);  // the last line stays
  EXPECT_EQ(v.GETCURRENT(REC_LINE), 6);
  key(VK_HOME);
  EXPECT_EQ(v.GETCURRENT(REC_LINE), 0);
  EXPECT_EQ(v.GETTOPITEM(), 0);
  // Page Up at the top does nothing; Page Down goes to the last whole line, then pages.
  key(VK_PRIOR);
  EXPECT_EQ(v.GETCURRENT(REC_LINE), 0);
  key(VK_NEXT);
  EXPECT_EQ(v.GETCURRENT(REC_LINE), 2);
  EXPECT_EQ(v.GETTOPITEM(), 0);
  key(VK_NEXT);
  EXPECT_EQ(v.GETTOPITEM(), 2);
  EXPECT_EQ(v.GETCURRENT(REC_LINE), 4);
  key(VK_PRIOR);
  EXPECT_EQ(v.GETCURRENT(REC_LINE), 2);
  key(VK_PRIOR);
  EXPECT_EQ(v.GETTOPITEM(), 0);
  EXPECT_EQ(v.GETCURRENT(REC_LINE), 0);
  EXPECT_EQ(selected(), (std::vector<long>{0}));
  // Page Down on the last line, which is not the top line: deselected and selected again.
  key(VK_END);
  notes().clear();
  key(VK_NEXT);
  EXPECT_EQ(v.GETCURRENT(REC_LINE), 6);
  EXPECT_EQ(seen(), (Seq{{VLN_SELCHANGE, 6}, {VLN_SELCHANGE, 6}}));
}

TEST_F(ListTest, EditCommittedWithTheRecord) {
  auto& v = make(0, 5);
  add({"alpha", "beta"});
  std::string edited;
  long column = -1;
  hdrtest::on_note() = [&](const hdrtest::Note& n) {
    if (n.code == VLN_ENDEDIT) {
      edited = reinterpret_cast<const char*>(n.data);
      column = n.value;
    }
  };
  // The second column is not editable: the line moves, no editor.
  click(0);
  double_click(150, row_y(1));
  EXPECT_EQ(v.GETCURRENT(REC_LINE), 1);
  EXPECT_EQ(v.GETVLISTCURSTATE() & VLST_EDITING, 0u);
  double_click(30, row_y(1));
  ASSERT_NE(v.GETVLISTCURSTATE() & VLST_EDITING, 0u);
  HWND editor = GetFocus();
  ASSERT_NE(editor, v.HWND());
  HWND field = GetWindow(editor, GW_CHILD);
  ASSERT_NE(field, nullptr);
  SetFocus(field);
  SendMessage(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  platform::testing::ui_type("gamma");
  SetFocus(editor);  // Enter at the frame commits
  key(VK_RETURN);
  EXPECT_EQ(v.GETVLISTCURSTATE() & VLST_EDITING, 0u);
  EXPECT_EQ(edited, "gamma");
  EXPECT_EQ(column, 0);
  EXPECT_EQ(text_of(1), "gamma");
  size_t ends = 0;
  for (const auto& n : notes()) ends += n.code == VLN_ENDEDIT;
  EXPECT_EQ(ends, 1u);
}

TEST_F(ListTest, HeaderDoubleClickSortsOnce) {
  auto& v = make(0, 5);
  add({"c", "a", "b"});
  HWND header = v.GETHEADER()->HWND();
  double_click(30, 5, header);
  size_t sorts = 0;
  for (const auto& n : notes()) sorts += n.code == VLN_SORTED;
  EXPECT_EQ(sorts, 1u);
  EXPECT_EQ(v.GETSORTCOLUMN(), 1);
  EXPECT_EQ(text_of(0) + text_of(1) + text_of(2), "abc");
  auto r = record("0");
  v.UPDATEITEM(2, r.data(), 1, REC_LINE);
  notes().clear();
  double_click(30, 5, header);
  for (const auto& n : notes()) EXPECT_NE(n.code, static_cast<UINT>(VLN_SORTED));
  EXPECT_EQ(text_of(2), "0");  // not sorted again
}

TEST_F(ListTest, DeletionKeepsTheCurrentRecord) {
  auto& v = make(0, 5);
  add({"a", "b", "c", "d"});
  click(2);
  EXPECT_EQ(v.DELETEITEM(0, 1, REC_LINE), 1);  // above the current line
  EXPECT_EQ(v.GETCURRENT(REC_LINE), 1);
  EXPECT_EQ(text_of(1), "c");
  click(2);  // the last line
  EXPECT_EQ(v.DELETEITEM(2, 1, REC_LINE), 1);
  EXPECT_EQ(v.GETCURRENT(REC_LINE), 1);
  v.SELECTALL(1, 0);
  v.DELETESELECTED(1);
  EXPECT_EQ(v.GETCOUNT(REC_LINE), 0);
  EXPECT_EQ(v.GETCURRENT(REC_LINE), NO_INDEX);
  // Nothing left to set: the current line stays "none".
  EXPECT_EQ(v.SETNEWCURLINE(3), NO_INDEX);
}

TEST_F(ListTest, TipsAskOncePerCellAndAKeyTakesThemDown) {
  auto& v = make(VLS_TOOLTIPS, 5);
  add({"first", "second"});
  auto asks = [] {
    int n = 0;
    for (const auto& note : notes()) n += note.code == VLN_TOOLTIPINFO;
    return n;
  };
  VLVTOOLTIPNOTIFY copy{};
  hdrtest::on_note() = [&](const hdrtest::Note& n) {
    if (n.code == VLN_TOOLTIPINFO) copy = *reinterpret_cast<VLVTOOLTIPNOTIFY*>(n.data);
  };
  EXPECT_EQ(VLISTVIEW::HKBDHOOK, nullptr);  // no hook while no tip is tracked
  move(20, row_y(1));
  EXPECT_EQ(asks(), 1);
  EXPECT_EQ(int{copy.column}, 0);
  EXPECT_EQ(int{copy.line}, 1);
  EXPECT_NE(VLISTVIEW::GLBSTATE & 1, 0u);
  EXPECT_EQ(GetCapture(), v.HWND());
  EXPECT_NE(VLISTVIEW::HKBDHOOK, nullptr);
  EXPECT_STREQ(static_cast<const char*>(VLISTVIEW::PLISTTIP->TEXT()), "second");
  move(40, row_y(1) + 3);
  EXPECT_EQ(asks(), 1);  // the same cell
  move(140, row_y(1));
  EXPECT_EQ(asks(), 2);  // the next cell asks again
  EXPECT_EQ(int{copy.column}, 1);
  // A parent that fills the record chooses the text.
  hdrtest::on_note() = [&](const hdrtest::Note& n) {
    if (n.code != VLN_TOOLTIPINFO) return;
    auto* rec = reinterpret_cast<VLVTOOLTIPNOTIFY*>(n.data);
    rec->mask = VLVTTF_TEXT;
    std::strcpy(rec->text, "custom");
  };
  move(20, row_y(0));
  EXPECT_STREQ(static_cast<const char*>(VLISTVIEW::PLISTTIP->TEXT()), "custom");
  platform::testing::key_press(VK_SHIFT);
  platform::testing::pump_messages();
  EXPECT_EQ(VLISTVIEW::GLBSTATE & 1, 0u);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(VLISTVIEW::HKBDHOOK, nullptr);
  EXPECT_EQ(VLISTVIEW::TIPLINE, NO_INDEX);
}

// The keys another task takes from its own queue are not watched: the tip stays.
LRESULT CALLBACK other_task_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_KEYDOWN) SetWindowLong(hwnd, GWL_USERDATA, static_cast<LONG>(wp));
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProc(hwnd, msg, wp, lp);
}

TEST_F(ListTest, AKeyOfAnotherTaskLeavesTheTip) {
  auto& v = make(VLS_TOOLTIPS, 5);
  add({"first", "second"});
  ctltest::register_owner_class("QvOtherTaskWindow", other_task_proc, nullptr);
  HWND other = nullptr;
  bool ended = false;
  platform::start_task(
      [&] {
        other = CreateWindow("QvOtherTaskWindow", "", WS_POPUP | WS_VISIBLE, 500, 400, 50, 50, nullptr, nullptr, nullptr,
                             nullptr);
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0)) {
          TranslateMessage(&m);
          DispatchMessage(&m);
        }
        ended = true;
      },
      nullptr, "other");
  for (int i = 0; i < 1000 && !other; ++i) platform::testing::pump_messages();
  ASSERT_NE(other, nullptr);
  move(20, row_y(1));
  ASSERT_NE(VLISTVIEW::GLBSTATE & 1, 0u);
  SetFocus(other);
  platform::testing::key_press('A');
  for (int i = 0; i < 1000 && GetWindowLong(other, GWL_USERDATA) != 'A'; ++i) platform::testing::pump_messages();
  EXPECT_EQ(GetWindowLong(other, GWL_USERDATA), 'A');
  EXPECT_NE(VLISTVIEW::GLBSTATE & 1, 0u);  // still tracked
  SetFocus(v.HWND());
  platform::testing::key_press(VK_SHIFT);
  platform::testing::pump_messages();
  EXPECT_EQ(VLISTVIEW::GLBSTATE & 1, 0u);
  PostMessage(other, WM_CLOSE, 0, 0);
  for (int i = 0; i < 1000 && !ended; ++i) platform::testing::pump_messages();
  EXPECT_TRUE(ended);
}

TEST_F(ListTest, TipRecordIsPacked) {
  EXPECT_EQ(offsetof(VLVTOOLTIPNOTIFY, column), 4u);
  EXPECT_EQ(offsetof(VLVTOOLTIPNOTIFY, line), 6u);
  EXPECT_EQ(offsetof(VLVTOOLTIPNOTIFY, left), 10u);
  EXPECT_EQ(offsetof(VLVTOOLTIPNOTIFY, text), 18u);
  EXPECT_EQ(sizeof(VLVTOOLTIPNOTIFY), 143u);
}

TEST_F(ListTest, MenuAtTheMouseAndAtTheCurrentLine) {
  auto& v = make(0, 3);
  add({"a", "b", "c", "d", "e", "f"});
  HMENU popup = CreatePopupMenu();
  AppendMenu(popup, MF_STRING, 100, "Open");
  // Without a menu the notifications still come.
  notes().clear();
  platform::testing::mouse_click_client(v.HWND(), 50, row_y(1), 1);
  platform::testing::pump_messages();
  EXPECT_EQ(seen(), (Seq{{VLN_RCLICK, MAKELONG(50, row_y(1))}, {VLN_CONTEXTMENU, 0}}));
  v.SETMENU(popup, nullptr);
  struct Case {
    long current;
    bool scroll_away;
  };
  for (Case c : {Case{1, false}, Case{0, true}}) {
    v.SETNEWCURLINE(c.current);
    SendMessage(v.HWND(), WM_VSCROLL, c.scroll_away ? SB_BOTTOM : SB_TOP, 0);
    POINT at{-1, -1};
    platform::testing::on_menu([&](HMENU) {
      auto menus = platform::testing::open_menus();
      if (!menus.empty()) at = POINT{menus[0].rect.left, menus[0].rect.top};
      platform::testing::ui_key(VK_ESCAPE);
    });
    SetFocus(v.HWND());
    platform::testing::ui_key(VK_RETURN, platform::testing::kAlt);
    POINT expect{150, c.scroll_away ? (header_h_ + 3 * kLine + header_h_) / 2 : row_y(c.current) - kLine / 2};
    ClientToScreen(v.HWND(), &expect);
    EXPECT_EQ(at.x, expect.x) << c.current;
    EXPECT_EQ(at.y, expect.y) << c.current;
  }
  // A veto of the context menu keeps it shut.
  hdrtest::answers()[VLN_CONTEXTMENU] = 1;
  bool opened = false;
  platform::testing::on_menu([&](HMENU) {
    opened = true;
    platform::testing::ui_key(VK_ESCAPE);
  });
  v.RAISERBMENU(10, 10);
  EXPECT_FALSE(opened);
  platform::testing::clear_menu_handlers();
  DestroyMenu(popup);
}

TEST_F(ListTest, SettingsRoundTripThroughBothStores) {
  TRAITMNGRMEMPROFILE memory;
  TRAITMNGRINI ini(0, "C:\\LIST.INI");
  struct Case {
    TRAITMNGR* store;
    bool keeps_all;
  };
  for (Case c : {Case{&memory, true}, Case{&ini, true}}) {
    auto& v = make(VLS_EXTSEL | 0x40000UL, 4);
    v.SORT(2, 0, NO_INDEX, REC_LINE);
    TRAITCONTEXT ctx;
    ctx.SETMNGR(c.store);
    ctx.SETPATH("Views/Mail");
    EXPECT_EQ(v.SAVE(&ctx), 1);
    EXPECT_STREQ(static_cast<const char*>(ctx.GETPATH()), "Views/Mail");
    TestView other(0);
    other.SETRECSENGINE(nullptr);
    EXPECT_EQ(other.LOAD(&ctx), 1);
    EXPECT_EQ(other.GETLISTSTYLE(), VLS_EXTSEL | 0x40000UL);
    EXPECT_EQ(other.GETCLIENTCX(), v.GETCLIENTCX());
    EXPECT_EQ(other.GETCLIENTCY(), v.GETCLIENTCY());
    EXPECT_EQ(other.GETLINEHEIGHT(), static_cast<unsigned>(kLine));
    EXPECT_EQ(other.GETSORTCOLUMN(), 2);
    EXPECT_EQ(other.GETVLISTCURSTATE() & VLST_HEADER, unsigned{VLST_HEADER});
    EXPECT_EQ(other.GETHEADER()->GETNITEMS(), 2);
    EXPECT_EQ(other.GETDRAWENGINE()->GETCOUNT(), 2u);
    EXPECT_STREQ(static_cast<const char*>(other.GETDRAWENGINE()->GETITEMTYPE(1)), "String");
  }
}

TEST_F(ListTest, StoredStateIsNotTrusted) {
  TRAITMNGRMEMPROFILE memory;
  TRAITCONTEXT ctx;
  ctx.SETMNGR(&memory);
  ctx.SETPATH("V");
  auto put = [&](const char* key, int32_t value) {
    ctx.SETPATH(key);
    ctx.SAVE(reinterpret_cast<const char*>(&value), 4, MT_LONG);
  };
  put("V/CurState", VLST_OWNRECS | VLST_OWNDRAW | VLST_EDITING | VLST_FOCUS);
  put("V/LineHeight", 0);
  ctx.SETPATH("V");
  {
    RECORDSENGINE engine(0);
    ASSERT_EQ(engine.INIT(10, 120), 1);
    RECDRAWENGINE draw(0);
    TestView v(0);
    v.SETRECSENGINE(&engine);
    v.SETDRAWENGINE(&draw);
    EXPECT_EQ(v.LOAD(&ctx), 1);
    EXPECT_EQ(v.GETVLISTCURSTATE(), 0u);  // neither ownership, nor an edit, nor the focus
    EXPECT_EQ(v.GETLINEHEIGHT(), 1u);
  }  // the view leaves both engines alone
  // Without a store nothing happens and the answer is still 1.
  TRAITCONTEXT none;
  TestView w(0);
  EXPECT_EQ(w.LOAD(&none), 1);
  EXPECT_EQ(w.SAVE(&none), 1);
  EXPECT_EQ(w.LOAD(nullptr), 1);
}

TEST_F(ListTest, LongListsScaleTheScrollBar) {
  auto& v = make(0, 5);
  RECORDSENGINE engine(0);
  ASSERT_EQ(engine.INIT(40000, kRec), 1);
  std::vector<char> block(size_t{kRec} * 40000, 0);
  ASSERT_EQ(engine.ADDRECORD(block.data(), 40000), 0);
  v.SETRECSENGINE(&engine);
  v.UPDATESCROLLBARS(0);
  EXPECT_EQ(v.GETVERTMAX(), 40000);
  int lo = 0, hi = 0;
  GetScrollRange(v.HWND(), SB_VERT, &lo, &hi);
  EXPECT_EQ(hi, 32767);
  SendMessage(v.HWND(), WM_VSCROLL, SB_THUMBTRACK, MAKELPARAM(32767, 0));
  EXPECT_EQ(v.GETTOPITEM(), 39999);
  SendMessage(v.HWND(), WM_VSCROLL, SB_THUMBTRACK, MAKELPARAM(16384, 0));
  EXPECT_EQ(v.GETTOPITEM(), 20000);
  EXPECT_NEAR(GetScrollPos(v.HWND(), SB_VERT), 16384, 1);
  v.SETRECSENGINE(nullptr);
}

// A view that stops using an engine handed to it leaves that engine's records alone when it
// only detaches (a null engine); handing it another engine empties the one replaced. The view's
// own engine is deleted either way (the leak check sees one that is lost).
TEST_F(ListTest, DetachingKeepsTheCallersRecordsReplacingFlushesThem) {
  auto& v = make(0, 5);
  add({"own"});
  RECORDSENGINE first(0), second(0);
  ASSERT_EQ(first.INIT(10, kRec), 1);
  ASSERT_EQ(second.INIT(10, kRec), 1);
  std::vector<char> rows(size_t{kRec} * 3, 0);
  ASSERT_EQ(first.ADDRECORD(rows.data(), 3), 0);
  ASSERT_EQ(second.ADDRECORD(rows.data(), 2), 0);

  v.SETRECSENGINE(&first);  // the view's own engine is flushed and deleted
  EXPECT_EQ(v.GETVLISTCURSTATE() & VLST_OWNRECS, 0u);
  EXPECT_EQ(v.GETCOUNT(REC_LINE), 3);
  v.SETNEWCURLINE(1);
  v.SETRECSENGINE(nullptr);
  EXPECT_EQ(first.GETCOUNT(REC_LINE), 3);
  EXPECT_EQ(v.GETRECSENGINE(), nullptr);
  EXPECT_EQ(v.GETCOUNT(REC_LINE), 0);
  EXPECT_EQ(v.GETCURRENT(REC_LINE), NO_INDEX);

  v.SETRECSENGINE(&first);
  EXPECT_EQ(v.GETCOUNT(REC_LINE), 3);
  EXPECT_EQ(v.GETCURRENT(REC_LINE), NO_INDEX);
  v.SETRECSENGINE(&second);  // replaced: the records of the first engine go
  EXPECT_EQ(first.GETCOUNT(REC_LINE), 0);
  EXPECT_EQ(second.GETCOUNT(REC_LINE), 2);
  EXPECT_EQ(v.GETCOUNT(REC_LINE), 2);
  v.SETRECSENGINE(nullptr);
  EXPECT_EQ(second.GETCOUNT(REC_LINE), 2);
  v.REDRAW();  // painting without an engine reads nothing
}

// A view that owns its engine deletes it when it detaches, so it is not lost.
TEST_F(ListTest, DetachingTheOwnEngineDeletesIt) {
  TestView v(0);
  ASSERT_NE(v.GETRECSENGINE(), nullptr);
  v.SETRECSENGINE(nullptr);
  EXPECT_EQ(v.GETVLISTCURSTATE() & VLST_OWNRECS, 0u);
  EXPECT_EQ(v.GETRECSENGINE(), nullptr);
}

// Found when a test put the default columns over 24-byte records: a column whose field lies
// past the record was read (and on an edit written) outside it. Such a column is now left out
// of painting, editing, tips and sorting; the column that fits works as before.
TEST_F(ListTest, ColumnPastTheRecordIsLeftAlone) {
  auto& v = make(VLS_TOOLTIPS, 5);
  RECORDSENGINE engine(0);
  ASSERT_EQ(engine.INIT(10, 24), 1);
  const char rows[2][24] = {"bbb", "aaa"};
  ASSERT_EQ(engine.ADDRECORD(&rows[0][0], 2), 0);
  v.SETRECSENGINE(&engine);
  (*v.GETHEADER())(2, 2)->SETMASK(0x0002);
  v.UPDATESCROLLBARS(1);
  v.REDRAW();
  double_click(150, row_y(0));  // the second column (bytes 20 to 39) is not edited
  EXPECT_EQ(v.GETVLISTCURSTATE() & VLST_EDITING, 0u);
  double_click(30, row_y(0));  // the first one is
  EXPECT_NE(v.GETVLISTCURSTATE() & VLST_EDITING, 0u);
  v.ENDEDIT(1);
  move(150, row_y(1));
  EXPECT_STREQ(static_cast<const char*>(VLISTVIEW::PLISTTIP->TEXT()), "");
  move(30, row_y(1));
  EXPECT_STREQ(static_cast<const char*>(VLISTVIEW::PLISTTIP->TEXT()), "aaa");
  TestView::CANCELTIP();
  v.SORT(2, 0, NO_INDEX, REC_LINE);
  EXPECT_EQ(text_of(0), "bbb");  // no keys: the order stays
  v.SORT(1, 0, NO_INDEX, REC_LINE);
  EXPECT_EQ(text_of(0), "aaa");
  v.SETRECSENGINE(nullptr);
}

// The row painter frames a selected row only while its list has no focus and always inverts
// the current row's frame.
TEST_F(ListTest, RowFrames) {
  auto& v = make(0, 5);
  add({"a", "b", "c"});
  v.SELECTITEM(0, 1, 0, REC_LINE);
  v.SETNEWCURLINE(2);
  SetFocus(owner_);
  v.REDRAW();
  COLORREF highlight = MAINARTIST.GETCOLOR(13);
  COLORREF window = GetSysColor(COLOR_WINDOW);
  int y0 = header_h_;
  EXPECT_EQ(pixel(v.HWND(), 250, y0), highlight);  // frame of the selected row without focus
  EXPECT_EQ(pixel(v.HWND(), 250, y0 + kLine - 1), highlight);
  EXPECT_EQ(pixel(v.HWND(), 250, y0 + kLine), window);  // row 1 is plain
  COLORREF current_top = pixel(v.HWND(), 250, y0 + 2 * kLine);
  EXPECT_NE(current_top, window);
  SetFocus(v.HWND());
  EXPECT_NE(v.GETVLISTCURSTATE() & VLST_FOCUS, 0u);
  EXPECT_NE(pixel(v.HWND(), 250, y0), highlight);  // with focus the row is filled instead
}

// The whole-list painter and the one-row painter share the off-screen bitmap: a row painted
// alone shows the same pixels as the full repaint, and a partial repaint touches only its area
// and paints it as the full one did. Checked without and with focus, on a coloured background.
TEST_F(ListTest, OneRowAndPartialRepaintsMatchTheFullRepaint) {
  struct Case {
    bool focus;
    COLORREF background;
  };
  for (const Case& c : {Case{false, RGB(200, 230, 255)}, Case{true, RGB(255, 255, 210)}}) {
    SCOPED_TRACE(c.focus ? "with focus" : "without focus");
    auto& v = make(0, 5);
    add({"alpha", "beta", "gamma", "delta"});
    v.SETBKCOLOR(c.background);
    v.SELECTITEM(1, 1, 0, REC_LINE);
    v.SETNEWCURLINE(2);
    SetFocus(c.focus ? v.HWND() : owner_);
    v.REDRAW();
    const RECT disp = v.GETDISPRECT();
    auto snapshot = [&] {
      std::vector<COLORREF> px;
      HDC dc = GetDC(v.HWND());
      for (int y = disp.top; y < disp.bottom; ++y)
        for (int x = disp.left; x < disp.right; ++x) px.push_back(GetPixel(dc, x, y));
      ReleaseDC(v.HWND(), dc);
      return px;
    };
    const COLORREF junk = RGB(1, 2, 3);
    auto smear = [&] {
      HDC dc = GetDC(v.HWND());
      HBRUSH b = CreateSolidBrush(junk);
      FillRect(dc, &disp, b);
      DeleteObject(b);
      ReleaseDC(v.HWND(), dc);
    };
    auto at = [&](const std::vector<COLORREF>& px, int x, int y) {
      return px[static_cast<size_t>(y - disp.top) * (disp.right - disp.left) + (x - disp.left)];
    };
    const std::vector<COLORREF> full = snapshot();
    EXPECT_EQ(at(full, disp.right - 5, disp.bottom - 2), c.background);  // below the last row

    smear();
    for (long line = 0; line < 4; ++line) v.DISPLAYONEREPORTITEM(line, nullptr);
    const std::vector<COLORREF> rows = snapshot();
    const int rows_bottom = disp.top + 4 * kLine;
    int differ = 0;
    for (int y = disp.top; y < disp.bottom; ++y)
      for (int x = disp.left; x < disp.right; ++x)
        differ += at(rows, x, y) != (y < rows_bottom ? at(full, x, y) : junk);
    EXPECT_EQ(differ, 0);

    smear();
    RECT part{40, disp.top + kLine / 2, 200, disp.top + 3 * kLine + kLine / 2};
    v.REDRAWLISTVIEW(nullptr, &part);
    const std::vector<COLORREF> partial = snapshot();
    differ = 0;
    for (int y = disp.top; y < disp.bottom; ++y)
      for (int x = disp.left; x < disp.right; ++x) {
        POINT p{x, y};
        differ += at(partial, x, y) != (PtInRect(&part, p) ? at(full, x, y) : junk);
      }
    EXPECT_EQ(differ, 0);
    view_.reset();
  }
}

// The header keeps its picture while the list pages through its rows, and a repaint of the
// whole view paints it again over whatever covered it.
TEST_F(ListTest, TheHeaderKeepsItsPictureWhilePagingAndAfterAWholeRepaint) {
  auto& v = make(0, 5);
  add_n(60);
  platform::testing::pump_messages();
  HWND header = v.GETHEADER()->HWND();
  RECT band{};
  GetClientRect(header, &band);
  ASSERT_GT(band.bottom, 0);
  auto picture = [&] {
    std::vector<COLORREF> px;
    HDC dc = GetDC(header);
    for (int y = band.top; y < band.bottom; ++y)
      for (int x = band.left; x < band.right; ++x) px.push_back(GetPixel(dc, x, y));
    ReleaseDC(header, dc);
    return px;
  };
  v.REDRAW();
  platform::testing::pump_messages();
  const std::vector<COLORREF> painted = picture();
  EXPECT_EQ(pixel(header, 50, band.bottom / 2), GetSysColor(COLOR_BTNFACE));
  for (int page = 0; page < 3; ++page) {
    SendMessage(v.HWND(), WM_VSCROLL, SB_PAGEDOWN, 0);
    UpdateWindow(v.HWND());
    EXPECT_EQ(picture(), painted) << page;
  }
  EXPECT_EQ(v.GETTOPITEM(), 15);
  HDC dc = GetDC(header);
  HBRUSH junk = CreateSolidBrush(RGB(1, 2, 3));
  FillRect(dc, &band, junk);
  DeleteObject(junk);
  ReleaseDC(header, dc);
  ASSERT_NE(picture(), painted);
  InvalidateRect(v.HWND(), nullptr, FALSE);
  UpdateWindow(v.HWND());
  EXPECT_EQ(picture(), painted);
  // Scrolled sideways, the header shows what a whole repaint shows.
  ASSERT_EQ(v.GETHEADER()->ADDITEM("Text", 3, 300, 0), 1);
  v.UPDATESCROLLBARS(1);
  platform::testing::pump_messages();
  SetFocus(v.HWND());
  key(VK_RIGHT);
  ASSERT_GT(v.GETHORZPOS(), 0);
  const std::vector<COLORREF> scrolled = picture();
  v.REDRAW();
  platform::testing::pump_messages();
  EXPECT_EQ(scrolled, picture());
}

}  // namespace
