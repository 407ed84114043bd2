// The multi-column list control in a frame of its own: the header split and column mode, the
// cell text rule, the compare rule and re-sorting by the direction box, column widths, sizing and
// moving columns by mouse with their notifications, the list-box messages it answers itself,
// and Ctrl+C, Ctrl+X and Ctrl+V through the OLE clipboard with the data hooks.
#include "qvscripthost.h"

#include <afxole.h>
#include <platform/ui_testing.h>
#include <win/clipboard.h>
#include <win/kernel.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace pt = platform::testing;

struct Notice {
  UINT message;
  WPARAM wparam;
  std::vector<int16_t> values;
  LPARAM lparam;
};

// The parent: records the list's notifications.
class Host : public CFrameWnd {
 public:
  std::vector<Notice> notices;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == QVLB_NOTIFY_WIDTHS || message == QVLB_NOTIFY_ORDER) {
      auto* v = reinterpret_cast<const int16_t*>(lparam);
      notices.push_back({message, wparam, std::vector<int16_t>(v, v + QVLB_MAX_COLUMNS), 0});
      return 0;
    }
    if (message == QVLB_NOTIFY_DIRECTION) {
      notices.push_back({message, wparam, {}, lparam});
      return 0;
    }
    return CFrameWnd::WindowProc(message, wparam, lparam);
  }
  void PostNcDestroy() override {}
};

// A list whose data hooks copy the selected rows' first cells as text and paste text as rows.
class HookedList : public CQVListBox {
 public:
  int cut = 0;
  std::string pasted;

  BOOL FillData(COleDataSource* source) override {
    std::string text;
    for (int i = 0; i < GetCount(); ++i)
      if (GetSel(i) > 0) text += RowAt(i)->m_cells[0].m_display + "\n";
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(text.size() + 1));
    std::memcpy(GlobalLock(h), text.c_str(), text.size() + 1);
    GlobalUnlock(h);
    source->CacheGlobalData(CF_TEXT, h);
    return TRUE;
  }
  void DeleteAfterCut() override { ++cut; }
  BOOL PasteData(COleDataObject* data) override {
    HGLOBAL h = data->GetGlobalData(CF_TEXT);
    if (!h) return FALSE;
    pasted = static_cast<const char*>(GlobalLock(h));
    GlobalUnlock(h);
    GlobalFree(h);
    return TRUE;
  }
};

class ListBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Create(nullptr, "List host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 420, 300)));
  }
  void TearDown() override {
    delete list_;
    list_ = nullptr;
    host_.DestroyWindow();
  }
  template <class List = CQVListBox>
  List* make(LPCSTR header, DWORD style = WS_VISIBLE | LBS_NOTIFY | LBS_SORT) {
    auto* list = new List;
    list_ = list;
    EXPECT_TRUE(list->Create(header, style, CRect(10, 10, 310, 210), &host_, 5));
    return list;
  }
  // The sort-column texts in display order.
  std::vector<std::string> shown() const {
    std::vector<std::string> v;
    for (int i = 0; i < list_->GetCount(); ++i) v.push_back(list_->RowAt(i)->m_cells[0].m_display);
    return v;
  }
  void add_rows(std::initializer_list<const char*> first_cells) {
    for (const char* t : first_cells) list_->AddCell(t, list_->GetCount(), 0);
  }
  int client_width() const {
    CRect r;
    list_->GetClientRect(&r);
    return r.Width();
  }
  // A press in the header bar at client x, a move and a release at client x2.
  void drag_header(int x, int x2) {
    POINT p{x, -5};
    list_->ClientToScreen(&p);
    list_->SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
    list_->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(x2), static_cast<WORD>(-5)));
    list_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(x2), static_cast<WORD>(-5)));
  }
  void click_direction_box() {
    CRect w;
    list_->GetWindowRect(&w);
    list_->SendMessage(WM_NCLBUTTONUP, HTCAPTION, MAKELPARAM(w.right - 3, w.top + 5));
  }

  Host host_;
  CQVListBox* list_ = nullptr;
};

TEST_F(ListBoxTest, HeaderGivesColumnsAndColumnMode) {
  struct Case {
    const char* header;
    WORD columns;
    bool column_mode, caption;
    const char* last_title;
  };
  std::string many;
  for (int k = 0; k < 22; ++k) many += (k ? "\t" : "") + std::string("t") + std::to_string(k);
  const Case cases[] = {
      {"Name\tTown\tAge", 3, true, true, "Age"},
      {"Solo", 1, false, true, "Solo"},
      {"", 1, false, false, ""},
      {"A\t", 2, true, true, ""},
      {many.c_str(), 20, true, true, "t19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    delete list_;
    CQVListBox* list = make(c.header);
    EXPECT_EQ(list->m_wColumns, c.columns);
    EXPECT_EQ(list->IsColumnMode() != 0, c.column_mode);
    EXPECT_EQ((list->GetStyle() & WS_CAPTION) == WS_CAPTION, c.caption);
    EXPECT_EQ(list->m_titles[c.columns - 1], c.last_title);
    EXPECT_TRUE(list->GetStyle() & LBS_OWNERDRAWVARIABLE);
  }
}

TEST_F(ListBoxTest, CellTextRule) {
  struct Case {
    const char* text;
    WORD kind;
    const char* display;
    int32_t value;
  };
  const Case cases[] = {
      {"%d10", CQVListCell::kShort, "10", 10},
      {"%d -7x", CQVListCell::kShort, " -7x", -7},
      {"%d70000", CQVListCell::kShort, "70000", 4464},  // the low 16 bits
      {"%l4000000000", CQVListCell::kLong, "4000000000", static_cast<int32_t>(4000000000u)},
      {"%l\t+12", CQVListCell::kLong, "\t+12", 12},
      {"%dabc", CQVListCell::kShort, "abc", 0},
      {"%iUPARROW", CQVListCell::kIcon, "UPARROW", 0},
      {"%sWords", CQVListCell::kText, "Words", 0},
      {"%x", CQVListCell::kText, "%x", 0},
      {"%", CQVListCell::kText, "%", 0},
      {"plain", CQVListCell::kText, "plain", 0},
      {"", CQVListCell::kText, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CQVListCell cell = CQVListCell::FromText(c.text);
    EXPECT_EQ(cell.m_wKind, c.kind);
    EXPECT_EQ(cell.m_display, c.display);
    EXPECT_EQ(cell.m_lValue, c.value);
  }
}

TEST_F(ListBoxTest, RowsSortByKindThenValueAndFlipByTheDirectionBox) {
  struct Case {
    const char* name;
    std::initializer_list<const char*> cells;
    std::vector<std::string> ascending;
  };
  const Case cases[] = {
      {"16-bit numbers", {"%d10", "%d9", "%d-1"}, {"-1", "9", "10"}},
      // Shown unsigned, compared signed.
      {"32-bit numbers", {"%l1", "%l4000000000"}, {"4000000000", "1"}},
      {"texts before numbers", {"%d5", "beta", "Alpha", "%l3"}, {"Alpha", "beta", "5", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delete list_;
    make("Key\tOther");
    add_rows(c.cells);
    EXPECT_EQ(shown(), c.ascending);
    // User values stay with their rows through both flips.
    for (int i = 0; i < list_->GetCount(); ++i) list_->SetItemData(i, static_cast<DWORD_PTR>(100 + i));
    host_.notices.clear();
    click_direction_box();
    std::vector<std::string> descending(c.ascending.rbegin(), c.ascending.rend());
    EXPECT_EQ(shown(), descending);
    EXPECT_EQ(list_->GetItemData(0), static_cast<DWORD_PTR>(100 + list_->GetCount() - 1));
    click_direction_box();
    EXPECT_EQ(shown(), c.ascending);
    for (int i = 0; i < list_->GetCount(); ++i) EXPECT_EQ(list_->GetItemData(i), static_cast<DWORD_PTR>(100 + i));
    ASSERT_EQ(host_.notices.size(), 2u);
    EXPECT_EQ(host_.notices[0].message, static_cast<UINT>(QVLB_NOTIFY_DIRECTION));
    EXPECT_EQ(host_.notices[0].wparam, reinterpret_cast<WPARAM>(list_->m_hWnd));
    EXPECT_EQ(host_.notices[0].lparam, 0);
    EXPECT_EQ(host_.notices[1].lparam, 1);
  }
}

TEST_F(ListBoxTest, AddCellFillsTheRowItsFirstCellMade) {
  make("A\tB\tC");
  int row = list_->AddCell("zeta", 0, 0);
  EXPECT_EQ(list_->AddCell("%d5", row, 1, RGB(255, 0, 0)), row);
  EXPECT_EQ(list_->AddCell("ignored", row, 7), row);  // no such column
  int first = list_->AddCell("alpha", list_->GetCount(), 0);
  EXPECT_EQ(first, 0);  // sorted in before zeta
  CQVListRow* r = list_->RowAt(1);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->m_cells.size(), 3u);
  EXPECT_EQ(r->m_cells[1].m_wKind, CQVListCell::kShort);
  EXPECT_EQ(r->m_cells[1].m_colour, RGB(255, 0, 0));
  EXPECT_EQ(r->m_cells[2].m_display, "");
  // A new row's user value is its own address until someone sets it.
  EXPECT_EQ(list_->GetItemData(1), reinterpret_cast<DWORD_PTR>(r));
  EXPECT_EQ(list_->SendMessage(LB_GETITEMDATA, 9, 0), LB_ERR);
  char buffer[16] = "untouched";
  EXPECT_EQ(list_->SendMessage(LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buffer)), 0);
  EXPECT_STREQ(buffer, "untouched");
}

TEST_F(ListBoxTest, FindMessagesSearchTheSortColumn) {
  make("Key\tOther");
  add_rows({"Alpha", "Words", "sword", "%d12"});  // shown: Alpha, sword, Words, 12
  struct Case {
    UINT message;
    int start;
    const char* text;
    LRESULT found;
  };
  const Case cases[] = {
      {LB_FINDSTRING, -1, "ORD", 1},       {LB_FINDSTRING, 2, "ORD", 2},      {LB_FINDSTRING, 3, "ORD", LB_ERR},
      {LB_FINDSTRING, 0, "1", 3},          {LB_FINDSTRINGEXACT, 0, "WORDS", 2}, {LB_FINDSTRINGEXACT, 0, "Word", LB_ERR},
      {LB_FINDSTRING, 0, "", 0},           {LB_SELECTSTRING, 0, "words", 2},  {LB_SELECTSTRING, 0, "none", LB_ERR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.start));
    EXPECT_EQ(list_->SendMessage(c.message, static_cast<WPARAM>(c.start), reinterpret_cast<LPARAM>(c.text)), c.found);
  }
  EXPECT_EQ(list_->GetCurSel(), 2);

  delete list_;
  make("Key\tOther", WS_VISIBLE | LBS_SORT | LBS_MULTIPLESEL);
  add_rows({"Words"});
  EXPECT_EQ(list_->SendMessage(LB_SELECTSTRING, 0, reinterpret_cast<LPARAM>("Words")), LB_ERR);
}

TEST_F(ListBoxTest, TabStopsInTheirThreeFormsAndProportionalSizing) {
  make("Name\tTown\tAge");
  int w = client_width();
  int16_t widths[3] = {100, 60, 10};
  list_->SetColumnWidths(widths);
  EXPECT_EQ(list_->m_widths[0], 100);
  EXPECT_EQ(list_->m_widths[1], 60);
  EXPECT_EQ(list_->m_widths[2], w - 160);  // the last shown column takes the rest
  EXPECT_EQ(list_->m_extents[2][0], 160);
  EXPECT_EQ(list_->m_extents[2][1], w);

  int one[1] = {30};
  list_->SendMessage(LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(one));
  EXPECT_EQ(list_->m_widths[0], 30);
  EXPECT_EQ(list_->m_widths[2], 30);

  // The last column too narrow: the one before it gives up the shortfall.
  int wide[3] = {w - 50, 49, 0};
  list_->SendMessage(LB_SETTABSTOPS, 3, reinterpret_cast<LPARAM>(wide));
  EXPECT_EQ(list_->m_widths[2], 2);
  EXPECT_EQ(list_->m_widths[1], 48);

  list_->SendMessage(LB_SETTABSTOPS, 0, 0);
  TEXTMETRIC tm{};
  HDC dc = ::GetDC(list_->m_hWnd);
  ::GetTextMetrics(dc, &tm);
  ::ReleaseDC(list_->m_hWnd, dc);
  int extra = (w - 11 * tm.tmMaxCharWidth) / 3;  // Name, Town, Age: 11 letters
  EXPECT_EQ(list_->m_widths[0], 4 * tm.tmMaxCharWidth + extra);
  EXPECT_EQ(list_->m_widths[2], 3 * tm.tmMaxCharWidth + extra);

  // Sizing the window keeps the proportions, at least 5 pixels a column.
  list_->SetColumnWidths(widths);
  CRect outer;
  list_->GetWindowRect(&outer);
  list_->MoveWindow(10, 10, outer.Width() / 2, outer.Height());
  int w2 = client_width();
  double r = static_cast<double>(w2) / w;
  EXPECT_EQ(list_->m_widths[0], static_cast<int>(100 * r));
  EXPECT_EQ(list_->m_widths[1], static_cast<int>(60 * r));
  EXPECT_EQ(list_->m_widths[2], w2 - list_->m_widths[0] - list_->m_widths[1]);
  list_->MoveWindow(10, 10, outer.Width() / 10, outer.Height());
  EXPECT_EQ(list_->m_widths[1], 5);

  delete list_;
  make("Solo");
  EXPECT_EQ(list_->SendMessage(LB_SETTABSTOPS, 3, reinterpret_cast<LPARAM>(wide)), 0);
  EXPECT_EQ(list_->m_widths[0], 0);
}

TEST_F(ListBoxTest, DraggingBordersAndTitles) {
  make("Name\tTown\tAge");
  int16_t widths[3] = {100, 100, 100};
  list_->SetColumnWidths(widths);
  // A border dragged left of its column's left edge + 4 leaves 4.
  drag_header(100, 1);
  EXPECT_EQ(list_->m_widths[0], 4);
  ASSERT_EQ(host_.notices.size(), 1u);
  EXPECT_EQ(host_.notices[0].message, static_cast<UINT>(QVLB_NOTIFY_WIDTHS));
  EXPECT_EQ(host_.notices[0].values[0], 4);
  drag_header(4, 80);
  EXPECT_EQ(list_->m_widths[0], 80);
  EXPECT_FALSE(list_->m_wSizing);
  EXPECT_EQ(::GetCapture(), nullptr);

  // The first title dropped on the third swaps the two; the second stays.
  host_.notices.clear();
  drag_header(40, 230);
  EXPECT_EQ(list_->m_order[0], 2);
  EXPECT_EQ(list_->m_order[1], 1);
  EXPECT_EQ(list_->m_order[2], 0);
  ASSERT_EQ(host_.notices.size(), 1u);
  EXPECT_EQ(host_.notices[0].message, static_cast<UINT>(QVLB_NOTIFY_ORDER));
  EXPECT_EQ(host_.notices[0].values[0], 2);
  EXPECT_EQ(list_->m_extents[2][0], 0);  // Age now shows first
  // Dropped on its own place: no swap, no notice.
  drag_header(list_->m_extents[1][0] + 10, list_->m_extents[1][0] + 20);
  EXPECT_EQ(host_.notices.size(), 1u);
}

TEST_F(ListBoxTest, WithoutTheNotifyStyleTheParentHearsNothing) {
  make("Name\tTown\tAge", WS_VISIBLE | LBS_SORT);
  int16_t widths[3] = {100, 100, 100};
  list_->SetColumnWidths(widths);
  add_rows({"b", "a"});
  click_direction_box();
  EXPECT_EQ(shown(), (std::vector<std::string>{"b", "a"}));
  drag_header(100, 50);
  EXPECT_EQ(list_->m_widths[0], 50);
  drag_header(20, 230);
  EXPECT_EQ(list_->m_order[0], 2);
  EXPECT_EQ(list_->m_order[2], 0);
  EXPECT_TRUE(host_.notices.empty());
}

TEST_F(ListBoxTest, ClipboardKeysGoThroughTheDataHooks) {
  // The control's own hooks: Ctrl+C leaves a data source with no formats, Ctrl+V changes nothing.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 6);
  std::memcpy(GlobalLock(h), "hello", 6);
  GlobalUnlock(h);
  SetClipboardData(CF_TEXT, h);
  CloseClipboard();
  make("Key\tOther");
  add_rows({"one"});
  list_->SetFocus();
  pt::ui_key('V', pt::kControl);
  EXPECT_EQ(list_->GetCount(), 1);
  pt::ui_key('C', pt::kControl);
  OpenClipboard(nullptr);
  EXPECT_EQ(CountClipboardFormats(), 0);
  CloseClipboard();
  EXPECT_NE(COleDataSource::GetClipboardOwner(), nullptr);

  delete list_;
  HookedList* hooked = make<HookedList>("Key\tOther", WS_VISIBLE | LBS_SORT | LBS_EXTENDEDSEL);
  add_rows({"b", "a", "c"});
  hooked->SetSel(0);
  hooked->SetSel(2);
  hooked->SetFocus();
  pt::ui_key('X', pt::kControl);
  EXPECT_EQ(hooked->cut, 1);
  pt::ui_key('V', pt::kControl);
  EXPECT_EQ(hooked->pasted, "a\nc\n");
  pt::ui_key('C');  // without Ctrl nothing is copied
  EXPECT_EQ(hooked->cut, 1);
  OleSetClipboard(nullptr);
}

TEST_F(ListBoxTest, APressOnASelectedRowKeepsTheSelection) {
  make("Key\tOther", WS_VISIBLE | LBS_SORT | LBS_EXTENDEDSEL);
  add_rows({"a", "b", "c"});
  list_->SetSel(0);
  list_->SetSel(1);
  CRect r;
  list_->GetItemRect(1, &r);
  pt::ui_click(list_->m_hWnd, r.left + 5, r.top + 2);
  EXPECT_EQ(list_->GetSelCount(), 2);
  list_->GetItemRect(2, &r);
  pt::ui_click(list_->m_hWnd, r.left + 5, r.top + 2);
  EXPECT_EQ(list_->GetSelCount(), 1);
  EXPECT_GT(list_->GetSel(2), 0);
}

}  // namespace
