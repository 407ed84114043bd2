// The tree view, driven as a user would: clicks on the box and the text, double clicks, Enter
// and the numeric-pad keys, branches, MAKENODEVISIBLE three levels down, the header sort, the
// delete rules, a tree column's tip at its indent and the ancestor lines the column draws.
#include "view_test_support.h"

#include <platform/test_support.h>
#include <platform/ui_testing.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using hdrtest::notes;

constexpr int kLine = 20;

// A node record: two picture indexes, then the text.
std::vector<char> node(const std::string& text) {
  std::vector<char> r(120, 0);
  std::memcpy(r.data() + 4, text.data(), std::min<size_t>(text.size(), 19));
  return r;
}

class TreeTest : public ctltest::ViewTest<VHIERVIEW> {
 protected:
  // A tree column (mask `mask`) and a plain text column over the node text.
  VHIERVIEW& make(unsigned long style, unsigned mask = 0) {
    view_ = std::make_unique<VHIERVIEW>(style);
    RECT rc{0, 0, 300, 100};
    EXPECT_EQ(view_->CREATE(WS_CHILD | WS_VISIBLE, owner_, 9, &rc, kLine), 1);
    VHEADER& h = *view_->GETHEADER();
    EXPECT_EQ(h.ADDITEM("Text", 1, 150, mask), 1);
    EXPECT_EQ(h.ADDITEM("Text", 2, 100, 0), 1);
    RECDRAWENGINE& d = *view_->GETDRAWENGINE();
    EXPECT_EQ(d.ADDITEM(h, 1, "HierNode", 0, 24, 0), 1);
    EXPECT_EQ(d.ADDITEM(h, 2, "String", 4, 20, 0), 1);
    header_h_ = h.GETHEADERHEIGHT();
    MoveWindow(view_->HWND(), 0, 0, 300, header_h_ + 8 * kLine, TRUE);
    platform::testing::pump_messages();
    notes().clear();
    return *view_;
  }
  long add(const char* text, long parent) {
    auto r = node(text);
    return view_->ADD(r.data(), parent, 1, 1);
  }
  // The displayed texts, top to bottom.
  std::string lines() {
    std::string out;
    char buf[121];
    for (long k = 0; k < view_->GETCOUNT(REC_LINE); ++k) {
      std::memset(buf, 0, sizeof buf);
      if (view_->GETITEMINFO(k, buf, REC_LINE)) out += std::string(buf + 4) + " ";
    }
    return out;
  }
  int row_y(long line) const { return header_h_ + static_cast<int>(line) * kLine + kLine / 2; }
  VITEMHIERTREE& column() { return *static_cast<VITEMHIERTREE*>((*view_->GETDRAWENGINE())(0)); }
  int box_x(int level) { return 5 + level * static_cast<int>(column().GETLEVELOFFS()) + static_cast<int>(column().GETBOXWIDTH()) / 2; }
  int text_x(int level) { return box_x(level) + static_cast<int>(column().GETBOXWIDTH()) + 6; }
  void click(int x, long line) {
    platform::testing::advance_clock(2000);
    platform::testing::ui_click(view_->HWND(), x, row_y(line));
  }
  void double_click(int x, long line) {
    platform::testing::advance_clock(2000);
    platform::testing::ui_double_click(view_->HWND(), x, row_y(line));
  }

};

TEST_F(TreeTest, ClicksOnTheBoxAndTheText) {
  auto& v = make(0);
  long a = add("Alpha", -1);
  add("Child1", a);
  add("Child2", a);
  add("Beta", -1);
  EXPECT_EQ(lines(), "Alpha Beta ");
  click(text_x(0), 0);  // the text selects only
  EXPECT_EQ(lines(), "Alpha Beta ");
  EXPECT_EQ(v.GETCURRENT(REC_LINE), 0);
  click(box_x(0), 0);
  EXPECT_EQ(lines(), "Alpha Child1 Child2 Beta ");
  click(box_x(0), 0);
  EXPECT_EQ(lines(), "Alpha Beta ");
  // A double click on the text of a column that is not editable toggles the node.
  double_click(text_x(0), 0);
  EXPECT_EQ(lines(), "Alpha Child1 Child2 Beta ");
  EXPECT_EQ(v.GETVLISTCURSTATE() & VLST_EDITING, 0u);
}

TEST_F(TreeTest, DoubleClickOnAnEditableTreeColumnOpensTheEditor) {
  auto& v = make(0, 0x0002);
  long a = add("Alpha", -1);
  add("Child", a);
  double_click(text_x(0), 0);
  EXPECT_NE(v.GETVLISTCURSTATE() & VLST_EDITING, 0u);
  EXPECT_EQ(lines(), "Alpha ");  // not toggled
  v.ENDEDIT(1);
}

TEST_F(TreeTest, EnterAndTheNumericPadKeys) {
  auto& v = make(0);
  long a = add("Alpha", -1);
  add("Child", a);
  add("Beta", -1);
  click(text_x(0), 0);
  SetFocus(v.HWND());
  platform::testing::ui_key(VK_RETURN);
  EXPECT_EQ(lines(), "Alpha Child Beta ");
  platform::testing::ui_key(VK_RETURN, platform::testing::kControl);  // the list's keys: nothing
  EXPECT_EQ(lines(), "Alpha Child Beta ");
  hdrtest::answers()[VLN_KEYDOWN] = 1;
  platform::testing::ui_key(VK_RETURN);
  EXPECT_EQ(lines(), "Alpha Child Beta ");
  hdrtest::answers().clear();
  platform::testing::ui_key(VK_SUBTRACT);
  EXPECT_EQ(lines(), "Alpha Beta ");
  platform::testing::ui_key(VK_ADD);
  EXPECT_EQ(lines(), "Alpha Child Beta ");
  platform::testing::ui_key(VK_ADD);  // already open: nothing changes
  EXPECT_EQ(lines(), "Alpha Child Beta ");
}

TEST_F(TreeTest, MakeNodeVisibleOpensExactlyTheAncestors) {
  auto& v = make(0);
  long a = add("A", -1);
  long a1 = add("A1", a);
  add("A2", a);
  long a1x = add("A1x", a1);
  add("A1y", a1);
  long deep = add("Deep", a1x);
  long b = add("B", -1);
  add("B1", b);
  EXPECT_EQ(v.GETTREEENGINE()->GETINDEX(deep, REC_ITEM, REC_LINE), NO_INDEX);
  v.MAKENODEVISIBLE(deep);
  EXPECT_EQ(lines(), "A A1 A1x Deep A1y A2 B ");
  EXPECT_EQ(v.GETTREEENGINE()->GETINDEX(deep, REC_ITEM, REC_LINE), 3);
  EXPECT_EQ(v.GETPARENTID(deep, REC_ITEM), a1x);
  EXPECT_EQ(v.GETPARENTID(a, REC_ITEM), -1);
  EXPECT_EQ(v.GETFIRSTCHILDID(a, REC_ITEM), a1);
  EXPECT_EQ(v.GETNEXTSIBLINGID(a, REC_ITEM), b);
  v.COLLAPSEBRUNCH(a, REC_ITEM);
  EXPECT_EQ(lines(), "A B ");
  v.EXPANDBRUNCH(a, REC_ITEM);
  EXPECT_EQ(lines(), "A A1 A1x Deep A1y A2 B ");
}

TEST_F(TreeTest, CollapsingABranchMovesTheSelectionUp) {
  auto& v = make(0);
  long a = add("A", -1);
  long a1 = add("A1", a);
  long g = add("G", a1);
  v.EXPANDBRUNCH(a, REC_ITEM);
  v.SELECTITEM(g, 1, 0, REC_ITEM);
  v.COLLAPSEBRUNCH(a, REC_ITEM);
  EXPECT_EQ(v.ISITEMSELECTED(a, REC_ITEM), 1);
  EXPECT_EQ(v.ISITEMSELECTED(a1, REC_ITEM), 0);
  EXPECT_EQ(v.ISITEMSELECTED(g, REC_ITEM), 0);
}

TEST_F(TreeTest, HeaderDoubleClickSortsTheWholeTreeOnce) {
  auto& v = make(0);
  long b1 = add("B", -1);
  add("A", -1);
  add("B", -1);
  add("Z", b1);
  add("C", b1);
  v.EXPANDNODE(b1, REC_ITEM);
  EXPECT_EQ(lines(), "B Z C A B ");
  v.SETNEWCURLINE(0);  // the first B
  HWND header = v.GETHEADER()->HWND();
  platform::testing::advance_clock(2000);
  platform::testing::ui_double_click(header, 30, 5);
  EXPECT_EQ(lines(), "A B C Z B ");  // stable: the first B stays first, children sorted too
  EXPECT_EQ(v.GETCURRENT(REC_ITEM), b1);
  EXPECT_EQ(v.GETSORTCOLUMN(), 1);
  // The sort column itself does not sort again, and a veto of the notification keeps the order.
  auto r = node("0");
  v.GETTREEENGINE()->UPDATERECORD(4, r.data(), REC_LINE);
  platform::testing::advance_clock(2000);
  platform::testing::ui_double_click(header, 30, 5);
  EXPECT_EQ(lines(), "A B C Z 0 ");
  hdrtest::answers()[VLN_SORTED] = 1;
  platform::testing::advance_clock(2000);
  platform::testing::ui_double_click(header, 200, 5);
  EXPECT_EQ(lines(), "A B C Z 0 ");
  EXPECT_EQ(v.GETSORTCOLUMN(), 1);
  hdrtest::answers().clear();
  platform::testing::advance_clock(2000);
  platform::testing::ui_double_click(header, 200, 5);
  EXPECT_EQ(lines(), "0 A B C Z ");
  EXPECT_EQ(v.GETSORTCOLUMN(), 2);
}

TEST_F(TreeTest, DeletionRules) {
  struct Case {
    unsigned long style;
    const char* remove;  // "parent" or "other"
    long current_line;
    bool selected;
  };
  for (Case c : {Case{VLS_SELFIRST, "parent", 0, true}, Case{VLS_SELFIRST, "other", 2, true},
                 Case{0, "other", NO_INDEX, false}}) {
    auto& v = make(c.style);
    long a = add("A", -1);
    long child = add("Child", a);
    long b = add("B", -1);
    long other = add("Other", -1);
    v.EXPANDNODE(a, REC_ITEM);
    long current = std::string(c.remove) == "parent" ? child : b;
    v.SETNEWCURLINE(v.GETTREEENGINE()->GETINDEX(current, REC_ITEM, REC_LINE));
    EXPECT_EQ(v.DELETEITEM(std::string(c.remove) == "parent" ? a : other, 1, REC_ITEM), 1);
    EXPECT_EQ(v.GETCURRENT(REC_LINE), c.current_line) << c.style << c.remove;
    if (c.current_line >= 0) {
      EXPECT_EQ(v.ISITEMSELECTED(c.current_line, REC_LINE), c.selected ? 1 : 0);
    }
    if (std::string(c.remove) == "other" && c.style) {
      EXPECT_EQ(v.GETCURRENT(REC_ITEM), b);
    }
  }
}

TEST_F(TreeTest, OneLevelFormsActOnTheTree) {
  auto& v = make(0);
  auto r = node("Top");
  EXPECT_GE(v.ADD(r.data(), 1u, 1), 0);
  long top = 0;
  add("Kid", top);
  v.EXPANDNODE(top, REC_ITEM);
  add("Next", -1);
  EXPECT_EQ(lines(), "Top Kid Next ");
  v.SELECTITEM(0, 1, 0, REC_LINE);
  v.DELETESELECTED(1);
  EXPECT_EQ(lines(), "Next ");
}

TEST_F(TreeTest, TipOfATreeCellStartsAtItsIndent) {
  auto& v = make(VLS_TOOLTIPS);
  long a = add("Alpha", -1);
  add("Child", a);
  v.EXPANDNODE(a, REC_ITEM);
  platform::testing::mouse_move_client(v.HWND(), 60, row_y(1));
  platform::testing::pump_messages();
  ASSERT_NE(VLISTVIEW::GLBSTATE & 1, 0u);
  EXPECT_STREQ(static_cast<const char*>(VLISTVIEW::PLISTTIP->TEXT()), "Child");
  RECT tip{};
  GetWindowRect(VLISTVIEW::PLISTTIP->HWND(), &tip);
  POINT origin{0, 0};
  ClientToScreen(v.HWND(), &origin);
  std::vector<char> rec(122, 0);
  v.GETTREEENGINE()->GETRECORD(1, rec.data(), 0, REC_LINE);
  int indent = static_cast<int>(column().GETVISIND(rec.data(), 122));
  EXPECT_GT(indent, 0);
  EXPECT_EQ(tip.left, origin.x + indent);
  platform::testing::key_press(VK_ESCAPE);
  platform::testing::pump_messages();
  EXPECT_EQ(VLISTVIEW::GLBSTATE & 1, 0u);
}

// A level-2 node whose parent has a sibling below gets the parent's line through its cell
// when its tree view paints it; with no tree view to ask only its own connector is drawn.
TEST_F(TreeTest, AncestorLinesComeFromTheTree) {
  auto& v = make(0);
  long a = add("A", -1);
  long a1 = add("A1", a);
  add("A2", a);
  long deep = add("Deep", a1);
  v.EXPANDBRUNCH(a, REC_ITEM);
  ASSERT_EQ(lines(), "A A1 Deep A2 ");
  std::vector<char> rec(122, 0);
  ASSERT_EQ(v.GETTREEENGINE()->GETRECORD(deep, rec.data(), 0, REC_ITEM), 1);
  VITEMHIERTREE& f = column();
  int x1 = 5 + static_cast<int>(f.GETBOXWIDTH()) / 2 + static_cast<int>(f.GETLEVELOFFS());
  auto column_marked = [&](long owner) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 150, kLine);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT cell{0, 0, 150, kLine};
    FillRect(dc, &cell, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    f.DRAWFACE(dc, cell, cell, v.GETITEMSTATE(deep, REC_ITEM), deep, rec.data(), 122, owner);
    bool marked = false;
    for (int y = 0; y < kLine; ++y) marked = marked || GetPixel(dc, x1, y) != RGB(255, 255, 255);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    return marked;
  };
  EXPECT_TRUE(column_marked(static_cast<long>(reinterpret_cast<intptr_t>(&v))));
  EXPECT_FALSE(column_marked(0));
  // Once A2 is gone A1 is the last child and its line ends above Deep.
  v.DELETEITEM(v.GETTREEENGINE()->GETINDEX(3, REC_LINE, REC_ITEM), 1, REC_ITEM);
  EXPECT_FALSE(column_marked(static_cast<long>(reinterpret_cast<intptr_t>(&v))));
}

}  // namespace
