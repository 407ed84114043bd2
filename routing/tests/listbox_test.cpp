// The multi-column list control on its own: titles, cells, column widths and proportional
// sizing, sorting and finding, dragging a border and a title with mouse input, and a
// screenshot of a sorting list with its arrow box.
#include <qvx_resources.h>
#include <qvxlistbox.h>

#include <gtest/gtest.h>

#include <platform/gdi_testing.h>
#include <platform/test_support.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

// Built on the first call, which comes from the initializer of kModule below, and kept to the end
// of the program, so the entries that kModule refers to stay valid.
const qvxlist::ResourceSet& test_resources() {
  static qvxlist::ResourceSet s = [] {
    qvxlist::ResourceSet r;
    qvxlist::add_list_resources(r);
    // Sixteen equal rows make a simple picture. The name matters: CellsAndRows puts this icon in a
    // cell with "%iRIGHTARROW".
    r.add_icon("RIGHTARROW", std::vector<const char*>(16, "....bbbbbbbb...."));
    return r;
  }();
  return s;
}
const platform::ModuleInfo kModule = {"QVXLISTTEST", nullptr, nullptr, nullptr, nullptr, 0,
                                      test_resources().entries(), test_resources().count(), nullptr, 0};
// Must stand after kModule, because objects in one source file are initialized in the order of
// their definitions. Its instance is what make() gives the list for its resources.
platform::ModuleRegistrar g_registrar(&kModule);

// Counts the notification slots.
class CountingList : public CQVXListBox {
 public:
  // clicked starts at -1, which is no column's index, so a test can tell that no click was
  // reported.
  int widths_changed = 0, order_changed = 0, direction_changed = 0, clicked = -1;
  void OnColumnWidthsChanged() override { ++widths_changed; }
  void OnColumnOrderChanged() override { ++order_changed; }
  void OnSortDirectionChanged() override { ++direction_changed; }
  void OnColumnClicked(int column) override { clicked = column; }
};

// Each test gets a fresh visible parent window. The list is made by the test itself through
// make(), which may be called several times with other titles, styles or widths.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = std::make_unique<CWnd>();
    ASSERT_TRUE(parent->CreateEx(0, AfxRegisterWndClass(0), "Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400,
                                 nullptr, nullptr, nullptr));
  }
  // The list is a child of the parent window, so it goes first, while that window still exists.
  void TearDown() override {
    list.reset();
    parent->DestroyWindow();
  }
  // A list whose client area is client_width pixels wide.
  void make(const char* title, DWORD style = 0, int client_width = 180) {
    // Replacing the pointer deletes the list of an earlier make(), and the new one starts with its
    // counters at their initial values.
    list = std::make_unique<CountingList>();
    list->SetResourceInstance(g_registrar.instance());
    RECT r{10, 10, 10 + client_width, 160};
    ASSERT_TRUE(list->Create(style | WS_VISIBLE, r, parent.get(), 1000, title));
    RECT client, window;
    list->GetClientRect(&client);
    list->GetWindowRect(&window);
    // The frame takes part of the window's width, so the difference is measured and added. If a
    // window 180 wide had a client area of 178, extra would be 2 and the window would be made 182
    // wide.
    int extra = (window.right - window.left) - client.right;
    list->MoveWindow(10, 10, client_width + extra, 150);
  }
  int client_width() {
    RECT c;
    list->GetClientRect(&c);
    return c.right;
  }
  // GetColumnWidths receives only a pointer and no length, so the vector must have room for all
  // columns before the call.
  std::vector<int> widths() {
    std::vector<int> w(static_cast<size_t>(list->GetColumnCount()));
    list->GetColumnWidths(w.data());
    return w;
  }
  // The screen point of client x in the middle of the header.
  POINT header_point(int client_x) {
    // The header lies outside the client area. The x position is therefore counted from the
    // client's origin, but the y position from the top of the window.
    RECT header, window;
    list->GetHeaderRect(&header);
    list->GetWindowRect(&window);
    POINT origin{0, 0};
    ::ClientToScreen(list->m_hWnd, &origin);
    return POINT{origin.x + client_x, window.top + (header.top + header.bottom) / 2 + 1};
  }
  // Moves, presses, moves by way of the halfway point and releases. Messages are pumped after each
  // step so that the list handles one event before the next arrives.
  void drag(int from_x, int to_x) {
    POINT a = header_point(from_x), b = header_point(to_x);
    platform::testing::mouse_move(a.x, a.y);
    platform::testing::pump_messages();
    platform::testing::mouse_down(a.x, a.y);
    platform::testing::pump_messages();
    platform::testing::mouse_move((a.x + b.x) / 2, a.y);
    platform::testing::pump_messages();
    platform::testing::mouse_move(b.x, b.y);
    platform::testing::pump_messages();
    platform::testing::mouse_up(b.x, b.y);
    platform::testing::pump_messages();
  }
  // Sent straight to the list as a double click in the caption area, with the screen coordinates
  // that nonclient mouse messages carry.
  void double_click(int client_x) {
    POINT p = header_point(client_x);
    list->SendMessage(WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(p.x, p.y));
  }
  std::unique_ptr<CWnd> parent;
  std::unique_ptr<CountingList> list;
};

// A leading tab makes a first column with an empty title, so two names give three columns.
TEST_F(ListTest, TitlesSplitAtTabsUpToTwentyColumns) {
  make("\tUser\tDate");
  ASSERT_EQ(list->GetColumnCount(), 3);
  EXPECT_STREQ(list->GetColumnTitle(0), "");
  EXPECT_STREQ(list->GetColumnTitle(1), "User");
  EXPECT_STREQ(list->GetColumnTitle(2), "Date");
  EXPECT_TRUE(list->IsMultiColumn());
  std::string many;
  for (int i = 0; i < 25; ++i) many += (i ? "\t" : "") + std::string("T") + std::to_string(i);
  make(many.c_str());
  // Of the 25 titles T0 to T24 only 20 columns are made. Column 18 still has its own title, while
  // the last one, column 19, is expected to be empty.
  ASSERT_EQ(list->GetColumnCount(), 20);
  EXPECT_STREQ(list->GetColumnTitle(18), "T18");
  EXPECT_STREQ(list->GetColumnTitle(19), "");
  make("Plain");
  // A title without a tab gives an ordinary list with one column.
  EXPECT_EQ(list->GetColumnCount(), 1);
  EXPECT_FALSE(list->IsMultiColumn());
}

TEST_F(ListTest, HeaderIsTheCaptionAreaOfTheChild) {
  make("\tName\tAddress");
  RECT header;
  list->GetHeaderRect(&header);
  EXPECT_GT(header.bottom, 10);
}

TEST_F(ListTest, CellsAndRows) {
  make("\tA\tB");
  // The arguments are text, row and column, and the result is the row that was really used.
  EXPECT_EQ(list->SetCellText("one", 0, 1), 0);
  EXPECT_EQ(list->SetCellText("two", 1, 1), 1);
  EXPECT_EQ(list->SetCellText("three", 5, 1), 2);  // past the end: appended
  EXPECT_EQ(list->GetCount(), 3);
  // A percent sign and a letter at the start choose the kind of cell and are not part of its text:
  // "%d12" becomes a short that reads back as "12".
  list->SetCellText("%d12", 0, 0);
  EXPECT_EQ(list->GetCell(0, 0)->kind, QVX_CELL_SHORT);
  EXPECT_STREQ(list->GetCellText(0, 0), "12");
  list->SetCellText("%iRIGHTARROW", 1, 0);
  EXPECT_EQ(list->GetCell(1, 0)->kind, QVX_CELL_ICON);
  EXPECT_STREQ(list->GetCellText(1, 0), "RIGHTARROW");
  // The letter x names no kind, and the cell remains the icon it was before.
  list->SetCellText("%x whatever", 1, 0);
  EXPECT_EQ(list->GetCell(1, 0)->kind, QVX_CELL_ICON);
  // The number is above 2147483647, the limit of a signed 32-bit value, and must still read back
  // unchanged.
  list->SetCellText("%l4000000000", 2, 0);
  EXPECT_STREQ(list->GetCellText(2, 0), "4000000000");
  list->SetCellText("%sbare", 2, 2);
  EXPECT_STREQ(list->GetCellText(2, 2), "bare");
  // A percent sign that is not at the start is ordinary text.
  list->SetCellText("100% plain", 2, 2);
  EXPECT_STREQ(list->GetCellText(2, 2), "100% plain");
  std::string longer(200, 'x');
  list->SetCellText(longer.c_str(), 0, 2);
  // A text of 200 characters is cut to 129.
  EXPECT_EQ(strlen(list->GetCellText(0, 2)), 129u);
  // Null empties the cell, and its text then reads back as null, not as an empty string.
  list->SetCellText(nullptr, 0, 2);
  EXPECT_EQ(list->GetCellText(0, 2), nullptr);
  // Row 7 is past the end, so the text goes to a new row 3. It has two parts for three columns.
  EXPECT_EQ(list->SetRowText("a\tb", 7), 3);
  EXPECT_STREQ(list->GetCellText(3, 2), "b");  // the last part fills the rest
  EXPECT_EQ(list->SendMessage(LB_GETTEXT, 0, 0), 0);
  // A row without a colour of its own reports the system's window text colour.
  EXPECT_EQ(list->GetRowColor(0), GetSysColor(COLOR_WINDOWTEXT));
  list->SetRowColor(0, RGB(0, 0, 255));
  EXPECT_EQ(list->GetRowColor(0), RGB(0, 0, 255));
}

TEST_F(ListTest, ColumnWidthsFillTheClient) {
  make("\tA\tB", 0, 180);
  ASSERT_EQ(client_width(), 180);
  int w[3] = {20, 70, 100};
  list->SetColumnWidths(w);
  // The widths asked for add up to 190 in a client of 180, so the last column gives up 10 and gets
  // 90.
  EXPECT_EQ(widths(), (std::vector<int>{20, 70, 90}));
  make("\tA\tB", 0, 80);
  ASSERT_EQ(client_width(), 80);
  list->SetColumnWidths(w);
  // With 80 pixels the first column keeps its 20 and the last is left with 2, so the middle one
  // gets 80 - 20 - 2 = 58. It therefore spans 20 to 78.
  EXPECT_EQ(widths(), (std::vector<int>{20, 58, 2}));
  int left = 0, right = 0;
  list->GetColumnSpan(1, &left, &right);
  EXPECT_EQ(left, 20);
  EXPECT_EQ(right, 78);
}

TEST_F(ListTest, DefaultAndSingleWidths) {
  make("\tUser\tDate", 0, 180);
  // A count of 0 asks for the default widths.
  list->SendMessage(LB_SETTABSTOPS, 0, 0);
  HDC dc = ::GetDC(list->m_hWnd);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  ::ReleaseDC(list->m_hWnd, dc);
  // "User" and "Date" have 8 characters together. The space they leave is divided among the three
  // columns: with a widest character of 12 pixels, (180 - 96) / 3 = 28, which gives widths of 28,
  // 76 and 76.
  int share = (180 - 8 * tm.tmMaxCharWidth) / 3;
  std::vector<int> w = widths();
  EXPECT_EQ(w[0], share);
  EXPECT_EQ(w[1], 4 * tm.tmMaxCharWidth + share);
  // The sum is checked instead of the last width, since the division may leave a remainder that
  // the last column takes up.
  EXPECT_EQ(w[0] + w[1] + w[2], 180);
  int one = 30;
  // A single value applies to every column, but the last one still fills the client: 180 - 30 - 30
  // = 120.
  list->SendMessage(LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&one));
  EXPECT_EQ(widths(), (std::vector<int>{30, 30, 120}));
  make("Plain", 0, 180);
  EXPECT_EQ(list->SendMessage(LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&one)), 0);
}

// The object is made from its runtime class alone, without a window, and is deleted through the
// CObject pointer.
TEST_F(ListTest, CreatedDynamicallyByItsClassName) {
  CRuntimeClass* rc = RUNTIME_CLASS(CQVXListBox);
  EXPECT_STREQ(rc->m_lpszClassName, "CQVXListBox");
  std::unique_ptr<CObject> made(rc->CreateObject());
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CListBox)));
}

TEST_F(ListTest, GrowingDoublesTheSizableColumns) {
  make("\tA\tB", 0, 180);
  int w[3] = {20, 70, 90};
  list->SetColumnWidths(w);
  RECT window;
  list->GetWindowRect(&window);
  // Adding 180 to the window's width leaves the frame as it was, so the client grows from 180 to
  // 360 and each column doubles.
  list->MoveWindow(10, 10, window.right - window.left + 180, 150);
  ASSERT_EQ(client_width(), 360);
  EXPECT_EQ(widths(), (std::vector<int>{40, 140, 180}));
}

TEST_F(ListTest, SortingFindingAndAListThatDoesNotSort) {
  make("N\tName", LBS_SORT);
  const char* names[] = {"delta", "Alpha", "charlie", "bravo"};
  int nums[] = {4, 1, 3, 2};
  for (int i = 0; i < 4; ++i) {
    // Row 99 is past the end, so a row is added. The returned index must be used for the second
    // cell, or name and number could land in different rows.
    int r = list->SetCellText(("%d" + std::to_string(nums[i])).c_str(), 99, 0);
    list->SetCellText(names[i], r, 1);
  }
  list->SortByColumn(1);
  EXPECT_EQ(list->GetSortColumn(), 1);
  std::string order;
  for (int i = 0; i < 4; ++i) order += list->GetCellText(i, 1) + std::string(",");
  EXPECT_EQ(order, "Alpha,bravo,charlie,delta,");
  // Direction 0 sorts downwards, and it stays in force for the searches below.
  list->SetSortDirection(0);
  list->SortByColumn(0);
  order.clear();
  for (int i = 0; i < 4; ++i) order += list->GetCellText(i, 0) + std::string(",");
  EXPECT_EQ(order, "4,3,2,1,");
  list->SortByColumn(1);
  // The rows now run delta, charlie, bravo, Alpha, so the match is row 3. This search ignores the
  // case of letters and starts at the top with -1; the exact one needs the same case.
  EXPECT_EQ(list->SendMessage(LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("ALPHA")), 3);
  EXPECT_EQ(list->SendMessage(LB_FINDSTRINGEXACT, 0, reinterpret_cast<LPARAM>("ALPHA")), LB_ERR);
  EXPECT_EQ(list->SendMessage(LB_FINDSTRINGEXACT, 0, reinterpret_cast<LPARAM>("Alpha")), 3);
  EXPECT_EQ(list->SendMessage(LB_SELECTSTRING, 0, reinterpret_cast<LPARAM>("bravo")), 2);
  EXPECT_EQ(list->GetCurSel(), 2);
  // A selection by a text that is not found leaves the earlier selection in place.
  EXPECT_EQ(list->SendMessage(LB_SELECTSTRING, 0, reinterpret_cast<LPARAM>("zulu")), LB_ERR);
  EXPECT_EQ(list->GetCurSel(), 2);
  // Paints the list at once, so that the screenshot shows the rows as they are now sorted.
  list->UpdateWindow();
  std::string dir = platform::testing::program_folder() + "/screenshots";
  std::filesystem::create_directories(dir);
  platform::testing::pump_messages();
  EXPECT_TRUE(platform::testing::save_window_png(parent->m_hWnd, dir + "/qvxlistbox_sorting.png"));

  // Without LBS_SORT the call to SortByColumn has no effect: the sort column stays 0 and "b" stays
  // before "a".
  make("N\tName");
  list->SetCellText("b", 0, 1);
  list->SetCellText("a", 1, 1);
  list->SortByColumn(1);
  EXPECT_EQ(list->GetSortColumn(), 0);
  EXPECT_STREQ(list->GetCellText(0, 1), "b");
}

TEST_F(ListTest, DraggingABorderResizesAndDraggingATitleMovesTheColumn) {
  make("\tA\tB", 0, 180);
  int w[3] = {20, 70, 90};
  list->SetColumnWidths(w);
  POINT p = header_point(40);
  // Reporting the header as a caption makes mouse input there arrive as nonclient messages.
  EXPECT_EQ(list->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTCAPTION);
  // The right border of column 1 is at 20 + 70 = 90. Moved to 120, it makes the column 100 wide
  // and leaves 60 for the last one.
  drag(90, 120);
  EXPECT_EQ(widths(), (std::vector<int>{20, 100, 60}));
  EXPECT_EQ(list->widths_changed, 1);
  // The mouse capture must be given back when the button is released, or later input would still
  // go to the list.
  EXPECT_EQ(GetCapture(), nullptr);
  // The border never goes left of its column's left edge plus 4.
  drag(120, 5);
  // The column starts at 20, so the border stops at 24 although the mouse goes on to 5.
  EXPECT_EQ(widths()[1], 4);
  // Puts the border back at 90, so that x 50 lies in the title of column 1 and x 150 in that of
  // column 2.
  list->SetColumnWidths(w);
  // The title of column 1 dropped over column 2: the two change places.
  drag(50, 150);
  // The order holds column numbers from left to right as they are shown.
  std::vector<int> order(3);
  list->GetColumnOrder(order.data());
  EXPECT_EQ(order, (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(list->order_changed, 1);
  int left = 0, right = 0;
  list->GetColumnSpan(1, &left, &right);
  EXPECT_EQ(right, 180);  // now shown last, it fills the client
  // A column that may not move stays.
  list->SetColumnMovable(1, FALSE);
  drag(30, 150);
  list->GetColumnOrder(order.data());
  EXPECT_EQ(order, (std::vector<int>{0, 2, 1}));
  // The window itself is never dragged by its caption.
  RECT window;
  list->GetWindowRect(&window);
  drag(60, 100);
  RECT after;
  list->GetWindowRect(&after);
  EXPECT_EQ(after.left, window.left);
}

TEST_F(ListTest, DoubleClicksInTheHeaderSortAndFlipTheDirection) {
  make("N\tName", LBS_SORT, 180);
  // With these widths x 80 lies in the second title, and x 178 in the arrow box at the right end
  // of the header.
  int w[2] = {60, 120};
  list->SetColumnWidths(w);
  const char* names[] = {"b", "c", "a"};
  for (int i = 0; i < 3; ++i) {
    int r = list->SetCellText(("%d" + std::to_string(i)).c_str(), 99, 0);
    list->SetCellText(names[i], r, 1);
  }
  double_click(80);
  EXPECT_EQ(list->GetSortColumn(), 1);
  EXPECT_EQ(list->clicked, 1);
  EXPECT_STREQ(list->GetCellText(0, 1), "a");
  double_click(178);  // the arrow box
  // The double click on the arrow box turns the direction round and sorts again, so "c" comes
  // first.
  EXPECT_EQ(list->GetSortDirection(), 0);
  EXPECT_EQ(list->direction_changed, 1);
  EXPECT_STREQ(list->GetCellText(0, 1), "c");
  // Without LBS_SORT nothing happens.
  make("N\tName", 0, 180);
  list->SetCellText("b", 0, 1);
  list->SetCellText("a", 1, 1);
  double_click(80);
  EXPECT_EQ(list->GetSortColumn(), 0);
  // make() created a new list, so -1 here means that this double click was not reported as a click
  // on a column.
  EXPECT_EQ(list->clicked, -1);
  EXPECT_STREQ(list->GetCellText(0, 1), "b");
}

}  // namespace
