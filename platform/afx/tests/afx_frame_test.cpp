// A framework program: an application object with a single-document template, a frame with
// a tool bar and a status bar, a scroll view over a document, commands routed view ->
// document -> frame -> application, idle updates graying tool-bar buttons and menu items,
// printing two pages through the view, and a picture of the frame.
#include <afxall.h>
#include <platform/dialog_template.h>
#include <platform/gdi_testing.h>
#include <platform/module.h>
#include <platform/test_support.h>
#include <platform/ui_testing.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr UINT IDR_MAIN = 100;
constexpr UINT ID_EDIT_COUNT = 32770;   // handled by the document
constexpr UINT ID_FRAME_CMD = 32771;    // handled by the frame
constexpr UINT ID_GRAYED = 32772;       // handled by nobody: grayed automatically
constexpr UINT ID_VIEW_ONLY = 32773;    // handled by the view
constexpr UINT ID_BOTH = 32774;         // handled by the view and the document: the view wins
constexpr UINT ID_APP_CMD = 32775;      // handled by the application object
constexpr UINT ID_INDICATOR_COUNT = 32780;

void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, static_cast<uint16_t>(x));
  put16(v, static_cast<uint16_t>(x >> 16));
}

// Five 16x15 button images in one 24-bit packed DIB: red, green, blue, black cross, a printer.
std::vector<uint8_t> toolbar_dib() {
  const int w = 80, h = 15, stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> v;
  put32(v, 40);
  put32(v, w);
  put32(v, h);
  put16(v, 1);
  put16(v, 24);
  for (int i = 0; i < 6; ++i) put32(v, 0);
  for (int row = h - 1; row >= 0; --row) {  // bottom-up
    std::vector<uint8_t> line(static_cast<size_t>(stride), 0);
    for (int x = 0; x < w; ++x) {
      int img = x / 16, ix = x % 16;
      uint8_t r = 192, g = 192, b = 192;  // button face
      bool inside = ix >= 3 && ix <= 12 && row >= 2 && row <= 12;
      if (inside) {
        if (img == 0) r = 255, g = 0, b = 0;
        if (img == 1) r = 0, g = 160, b = 0;
        if (img == 2) r = 0, g = 0, b = 255;
        if (img == 3 && (ix - 3 == row - 2 || ix - 3 == 12 - row)) r = g = b = 0;
        if (img == 4 && (row == 2 || row == 12 || ix == 3 || ix == 12)) r = g = b = 0;
      }
      line[static_cast<size_t>(x * 3)] = b;
      line[static_cast<size_t>(x * 3 + 1)] = g;
      line[static_cast<size_t>(x * 3 + 2)] = r;
    }
    (void)row;
    v.insert(v.end(), line.begin(), line.end());
  }
  return v;
}

std::vector<uint8_t> main_menu() {
  using namespace platform::menu_template;
  return build({popup("&File", {item("&Print...\tCtrl+P", ID_FILE_PRINT), item("Print &Direct", ID_FILE_PRINT_DIRECT),
                                separator(), item("E&xit", ID_APP_EXIT)}),
                popup("&Edit", {item("&Count", ID_EDIT_COUNT), item("&Frame", ID_FRAME_CMD), item("&Grayed", ID_GRAYED),
                                item("&View only", ID_VIEW_ONLY), item("&Both", ID_BOTH), item("&App", ID_APP_CMD)}),
                popup("&View", {item("&Toolbar", ID_VIEW_TOOLBAR), item("&Status Bar", ID_VIEW_STATUS_BAR)})});
}

std::vector<uint8_t> bar_template() {
  namespace dt = platform::dialog_template;
  dt::Dialog d;
  d.style = WS_CHILD | DS_SETFONT;
  d.cx = 200;
  d.cy = 20;
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  d.items = {
      dt::control(dt::kButton, "Frame", (WORD)ID_FRAME_CMD, 4, 3, 50, 14, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON),
      dt::control(dt::kButton, "Nobody", (WORD)ID_GRAYED, 60, 3, 50, 14, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON),
  };
  return dt::build(d);
}

const std::vector<uint8_t> kToolbar = toolbar_dib();
const std::vector<uint8_t> kMenu = main_menu();
const std::vector<uint8_t> kBar = bar_template();

const platform::ResourceEntry kResources[] = {
    {RT_DIALOG, "BAR", kBar.data(), kBar.size()},
    {RT_BITMAP, MAKEINTRESOURCE(IDR_MAIN), kToolbar.data(), kToolbar.size()},
    {RT_MENU, MAKEINTRESOURCE(IDR_MAIN), kMenu.data(), kMenu.size()},
};
const platform::StringEntry kStrings[] = {
    {IDR_MAIN, "Framework Test\nReport"},
    {ID_EDIT_COUNT, "Counts one more\nCount"},
    {ID_INDICATOR_COUNT, "Count: 00"},
};
const platform::ModuleInfo kModule = {"AFXFRAMETEST", nullptr, nullptr, nullptr, nullptr, 0,
                                      kResources, QV_ARRAY_LEN(kResources), kStrings, QV_ARRAY_LEN(kStrings)};
platform::ModuleRegistrar g_registrar(&kModule);

// ---- the program ----
class CTestDoc : public CDocument {
  DECLARE_DYNCREATE(CTestDoc)
 public:
  int count = 0;
  int both = 0;
  BOOL count_enabled = TRUE;
  std::vector<std::string> lines;
  BOOL OnNewDocument() override {
    if (!CDocument::OnNewDocument()) return FALSE;
    for (int i = 0; i < 100; ++i) lines.push_back("Line " + std::to_string(i + 1) + " of the report");
    return TRUE;
  }
  void OnCount() {
    ++count;
    UpdateAllViews(nullptr, 1);
  }
  void OnUpdateCount(CCmdUI* ui) { ui->Enable(count_enabled); }
  void OnBoth() { ++both; }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTestDoc, CDocument)
BEGIN_MESSAGE_MAP(CTestDoc, CDocument)
  ON_COMMAND(ID_EDIT_COUNT, OnCount)
  ON_UPDATE_COMMAND_UI(ID_EDIT_COUNT, OnUpdateCount)
  ON_COMMAND(ID_BOTH, OnBoth)
END_MESSAGE_MAP()

class CTestView : public CScrollView {
  DECLARE_DYNCREATE(CTestView)
 public:
  int view_only = 0;
  int both = 0;
  int updates = 0;
  std::vector<UINT> printed_pages;
  CTestDoc* doc() const { return static_cast<CTestDoc*>(GetDocument()); }
  void OnInitialUpdate() override {
    SetScrollSizes(MM_TEXT, CSize(800, 2000), CSize(200, 300), CSize(10, 20));
    CScrollView::OnInitialUpdate();
  }
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override {
    ++updates;
    CScrollView::OnUpdate(sender, hint, object);
  }
  void OnDraw(CDC* dc) override {
    CBrush band(RGB(255, 255, 200));
    dc->FillRect(CRect(0, 0, 800, 20), &band);
    dc->SetBkMode(TRANSPARENT);
    for (size_t i = 0; i < doc()->lines.size(); ++i) dc->TextOut(10, (int)i * 20, doc()->lines[i].c_str());
    CPen pen(PS_SOLID, 2, RGB(0, 0, 160));
    CPen* old = dc->SelectObject(&pen);
    dc->MoveTo(0, 0);
    dc->LineTo(800, 2000);
    dc->SelectObject(old);
  }
  BOOL OnPreparePrinting(CPrintInfo* info) override {
    info->SetMaxPage(2);
    return DoPreparePrinting(info);
  }
  void OnPrint(CDC* dc, CPrintInfo* info) override {
    printed_pages.push_back(info->m_nCurPage);
    CString head;
    head.Format("Page %u of %u", info->m_nCurPage, info->GetMaxPage());
    dc->TextOut(100, 100, head);
    CBrush black(RGB(0, 0, 0));
    dc->FillRect(CRect(100, 300, 600, 340), &black);
  }
  void OnViewOnly() { ++view_only; }
  void OnBoth() { ++both; }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTestView, CScrollView)
BEGIN_MESSAGE_MAP(CTestView, CScrollView)
  ON_COMMAND(ID_FILE_PRINT, CView::OnFilePrint)
  ON_COMMAND(ID_FILE_PRINT_DIRECT, CView::OnFilePrint)
  ON_COMMAND(ID_VIEW_ONLY, OnViewOnly)
  ON_COMMAND(ID_BOTH, OnBoth)
END_MESSAGE_MAP()

const UINT kButtons[] = {ID_EDIT_COUNT, ID_FRAME_CMD, ID_SEPARATOR, ID_GRAYED, ID_VIEW_ONLY, ID_FILE_PRINT_DIRECT};
const UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_COUNT};

class CTestFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CTestFrame)
 public:
  CToolBar toolbar;
  CStatusBar statusbar;
  int frame_cmd = 0;
  int OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    if (!toolbar.Create(this) || !toolbar.LoadBitmap(IDR_MAIN) || !toolbar.SetButtons(kButtons, QV_ARRAY_LEN(kButtons)))
      return -1;
    if (!statusbar.Create(this) || !statusbar.SetIndicators(kIndicators, QV_ARRAY_LEN(kIndicators))) return -1;
    return 0;
  }
  void OnFrameCmd() { ++frame_cmd; }
  void OnUpdateCountPane(CCmdUI* ui) {
    CTestDoc* doc = static_cast<CTestDoc*>(GetActiveDocument());
    CString text;
    text.Format("Count: %d", doc ? doc->count : -1);
    ui->SetText(text);
    ui->Enable(TRUE);
  }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTestFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(CTestFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_COMMAND(ID_FRAME_CMD, OnFrameCmd)
  ON_UPDATE_COMMAND_UI(ID_INDICATOR_COUNT, OnUpdateCountPane)
END_MESSAGE_MAP()

class CTestApp : public CWinApp {
 public:
  CTestApp() : CWinApp("Framework Test") {}
  int app_cmd = 0;
  int exits = 0;
  BOOL InitInstance() override {
    AddDocTemplate(new CSingleDocTemplate(IDR_MAIN, RUNTIME_CLASS(CTestDoc), RUNTIME_CLASS(CTestFrame),
                                          RUNTIME_CLASS(CTestView)));
    OnFileNew();
    return m_pMainWnd != nullptr;
  }
  int ExitInstance() override {
    ++exits;
    return CWinApp::ExitInstance();
  }
  void OnAppCmd() { ++app_cmd; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
  ON_COMMAND(ID_APP_CMD, OnAppCmd)
END_MESSAGE_MAP()

class FrameworkProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::clear_printed_documents();
    ASSERT_TRUE(app_.StartModule(kRegistrar().instance(), FALSE));
    frame_ = dynamic_cast<CTestFrame*>(app_.m_pMainWnd);
    ASSERT_NE(frame_, nullptr);
    view_ = dynamic_cast<CTestView*>(frame_->GetActiveView());
    ASSERT_NE(view_, nullptr);
    doc_ = dynamic_cast<CTestDoc*>(frame_->GetActiveDocument());
    ASSERT_NE(doc_, nullptr);
    idle();
  }
  void TearDown() override {
    if (app_.m_pMainWnd) app_.m_pMainWnd->SendMessage(WM_CLOSE);
    MSG msg;
    while (PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    app_.EndModule();
  }
  static platform::ModuleRegistrar& kRegistrar() { return g_registrar; }
  void idle() {
    platform::testing::pump_messages();
    for (LONG n = 0; app_.OnIdle(n); ++n) {
    }
    platform::testing::pump_messages();
  }
  LRESULT menu_command(UINT id) { return frame_->SendMessage(WM_COMMAND, id, 0); }

  platform::testing::TempDriveRoot root_;
  CTestApp app_;
  CTestFrame* frame_ = nullptr;
  CTestView* view_ = nullptr;
  CTestDoc* doc_ = nullptr;
};

TEST_F(FrameworkProgramTest, TemplateMadeFrameViewAndDocumentFromResources) {
  EXPECT_TRUE(frame_->IsWindowVisible());
  CString title;
  frame_->GetWindowText(title);
  EXPECT_STREQ(title, "Framework Test - Report");
  EXPECT_EQ(view_->GetDocument(), doc_);
  EXPECT_EQ(view_->GetParentFrame(), frame_);
  EXPECT_EQ(view_->GetDlgCtrlID(), (int)AFX_IDW_PANE_FIRST);
  EXPECT_NE(frame_->GetMenu(), nullptr);
  EXPECT_EQ(frame_->GetControlBar(AFX_IDW_TOOLBAR), &frame_->toolbar);
  EXPECT_EQ(frame_->GetControlBar(AFX_IDW_STATUS_BAR), &frame_->statusbar);
  // The bars take their room from the client area and the view gets the rest.
  CRect client, tb, sb, vw;
  frame_->GetClientRect(&client);
  frame_->toolbar.GetWindowRect(&tb);
  frame_->statusbar.GetWindowRect(&sb);
  view_->GetWindowRect(&vw);
  frame_->ScreenToClient(&tb);
  frame_->ScreenToClient(&sb);
  frame_->ScreenToClient(&vw);
  EXPECT_EQ(tb.top, 0);
  EXPECT_EQ(tb.Width(), client.Width());
  EXPECT_EQ(vw.top, tb.bottom);
  EXPECT_EQ(vw.bottom, sb.top);
  EXPECT_EQ(sb.bottom, client.bottom);
  EXPECT_EQ(CWnd::FromHandlePermanent(view_->m_hWnd), view_);
}

TEST_F(FrameworkProgramTest, CommandsRouteViewDocumentFrameApplication) {
  menu_command(ID_EDIT_COUNT);
  EXPECT_EQ(doc_->count, 1);
  EXPECT_GE(view_->updates, 1);  // the document told its view
  menu_command(ID_FRAME_CMD);
  EXPECT_EQ(frame_->frame_cmd, 1);
  menu_command(ID_VIEW_ONLY);
  EXPECT_EQ(view_->view_only, 1);
  menu_command(ID_BOTH);
  EXPECT_EQ(view_->both, 1);  // the view comes first
  EXPECT_EQ(doc_->both, 0);
  menu_command(ID_APP_CMD);
  EXPECT_EQ(app_.app_cmd, 1);
  // A command whose item is disabled is not carried out.
  doc_->count_enabled = FALSE;
  menu_command(ID_EDIT_COUNT);
  EXPECT_EQ(doc_->count, 1);
  // A click on the tool-bar button sends the command too.
  doc_->count_enabled = TRUE;
  idle();
  CRect button;
  frame_->toolbar.GetItemRect(0, &button);
  platform::testing::mouse_click_client(frame_->toolbar.m_hWnd, button.CenterPoint().x, button.CenterPoint().y);
  platform::testing::pump_messages();
  EXPECT_EQ(doc_->count, 2);
}

TEST_F(FrameworkProgramTest, IdleUpdatesGrayToolbarButtonsMenuItemsAndSetPaneTexts) {
  CToolBar& tb = frame_->toolbar;
  int grayed = tb.CommandToIndex(ID_GRAYED);
  int count = tb.CommandToIndex(ID_EDIT_COUNT);
  ASSERT_GE(grayed, 0);
  EXPECT_TRUE(tb.GetButtonStyle(grayed) & TBBS_DISABLED);  // nobody handles it
  EXPECT_FALSE(tb.GetButtonStyle(count) & TBBS_DISABLED);
  EXPECT_FALSE(tb.GetButtonStyle(tb.CommandToIndex(ID_FRAME_CMD)) & TBBS_DISABLED);
  HMENU menu = ::GetMenu(frame_->m_hWnd);
  EXPECT_TRUE(::GetMenuState(menu, ID_GRAYED, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(::GetMenuState(menu, ID_EDIT_COUNT, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(::GetMenuState(menu, ID_VIEW_TOOLBAR, MF_BYCOMMAND) & MF_CHECKED);

  doc_->count_enabled = FALSE;  // the update handler grays the button at the next idle time
  idle();
  EXPECT_TRUE(tb.GetButtonStyle(count) & TBBS_DISABLED);
  EXPECT_TRUE(::GetMenuState(menu, ID_EDIT_COUNT, MF_BYCOMMAND) & MF_GRAYED);
  doc_->count_enabled = TRUE;
  idle();
  EXPECT_FALSE(tb.GetButtonStyle(count) & TBBS_DISABLED);

  menu_command(ID_EDIT_COUNT);
  menu_command(ID_EDIT_COUNT);
  idle();
  EXPECT_STREQ(frame_->statusbar.GetPaneText(1), "Count: 2");
  EXPECT_STREQ(frame_->statusbar.GetPaneText(0), "Ready");
  frame_->SendMessage(WM_MENUSELECT, ID_EDIT_COUNT, MAKELPARAM(0, 0));
  EXPECT_STREQ(frame_->statusbar.GetPaneText(0), "Counts one more");

  menu_command(ID_VIEW_STATUS_BAR);  // hides the bar; the view grows into its room
  EXPECT_FALSE(frame_->statusbar.IsWindowVisible());
  CRect client, vw;
  frame_->GetClientRect(&client);
  view_->GetWindowRect(&vw);
  frame_->ScreenToClient(&vw);
  EXPECT_EQ(vw.bottom, client.bottom);
}

TEST_F(FrameworkProgramTest, DialogBarControlsWorkForTheFrame) {
  CDialogBar bar;
  ASSERT_TRUE(bar.Create(frame_, "BAR", CBRS_TOP | WS_VISIBLE, AFX_IDW_DIALOGBAR));
  frame_->RecalcLayout();
  idle();
  HWND grayed = ::GetDlgItem(bar.m_hWnd, ID_GRAYED);
  HWND frame_button = ::GetDlgItem(bar.m_hWnd, ID_FRAME_CMD);
  EXPECT_FALSE(::IsWindowEnabled(grayed));  // nobody handles it
  EXPECT_TRUE(::IsWindowEnabled(frame_button));
  CRect r;
  ::GetClientRect(frame_button, &r);
  platform::testing::mouse_click_client(frame_button, r.CenterPoint().x, r.CenterPoint().y);
  platform::testing::pump_messages();
  EXPECT_EQ(frame_->frame_cmd, 1);  // the bar's button command reached the frame
  CRect bar_rect, view_rect;
  bar.GetWindowRect(&bar_rect);
  view_->GetWindowRect(&view_rect);
  EXPECT_LE(bar_rect.bottom, view_rect.top);  // the bar took its room above the view
  bar.DestroyWindow();
}

TEST_F(FrameworkProgramTest, ScrollViewScrollsByLinesPagesAndPositions) {
  EXPECT_EQ(view_->GetTotalSize(), CSize(800, 2000));
  EXPECT_TRUE(view_->GetStyle() & WS_VSCROLL);
  CRect client;
  view_->GetClientRect(&client);
  EXPECT_EQ(view_->GetScrollPosition(), CPoint(0, 0));
  view_->SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(view_->GetScrollPosition().y, 20);
  view_->SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(view_->GetScrollPosition().y, 320);
  view_->SendMessage(WM_VSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(view_->GetScrollPosition().y, 300);
  view_->ScrollToPosition(CPoint(5, 100000));
  int max_y = 2000 - client.Height();
  EXPECT_EQ(view_->GetScrollPosition().y, max_y);
  EXPECT_FALSE(view_->OnScrollBy(CSize(0, 50)));  // already at the end
  view_->SendMessage(WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(view_->GetScrollPosition().y, 0);
  // The DC the view prepares has its origin moved by the scroll position.
  view_->ScrollToPosition(CPoint(0, 140));
  CClientDC dc(view_);
  view_->OnPrepareDC(&dc);
  EXPECT_EQ(dc.GetViewportOrg(), CPoint(0, -140));
}

TEST_F(FrameworkProgramTest, PrintsTwoPagesThroughTheViewToThePrinter) {
  menu_command(ID_FILE_PRINT_DIRECT);
  EXPECT_EQ(view_->printed_pages, (std::vector<UINT>{1, 2}));
  std::vector<platform::testing::PrintedDocument> docs = platform::testing::printed_documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].name, "Report");
  EXPECT_EQ(docs[0].page_count, 2);
  EXPECT_FALSE(docs[0].aborted);
  ASSERT_EQ(docs[0].pages.size(), 2u);
  const platform::SurfaceRef& page = docs[0].pages[1];
  ASSERT_TRUE(page);
  EXPECT_EQ(page->pixel(300, 320) & 0xFFFFFF, 0u);        // the black band of OnPrint
  EXPECT_EQ(page->pixel(300, 600) & 0xFFFFFF, 0xFFFFFFu);  // paper
  EXPECT_FALSE(docs[0].pdf_path.empty());
}

TEST_F(FrameworkProgramTest, PrintCommandAsksThePrintDialogFirst) {
  int shown = 0;
  platform::testing::on_dialog("Print", [&](HWND dialog) {
    ++shown;
    platform::testing::ui_click_control(dialog, IDOK);
  });
  menu_command(ID_FILE_PRINT);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(view_->printed_pages, (std::vector<UINT>{1, 2}));
  ASSERT_EQ(platform::testing::printed_documents().size(), 1u);
  EXPECT_EQ(platform::testing::printed_documents()[0].page_count, 2);
  // Cancelled: nothing is printed.
  platform::testing::answer_dialog("Print", IDCANCEL);
  menu_command(ID_FILE_PRINT);
  EXPECT_EQ(view_->printed_pages.size(), 2u);
  EXPECT_EQ(platform::testing::printed_documents().size(), 1u);
  platform::testing::clear_dialog_handlers();
}

// A handler that throws: the framework's window procedure catches it and reports it once.
class CThrowingWnd : public CWnd {
 public:
  void OnTimer(UINT) { AfxThrowFileException(CFileException::diskFull, 112, "C:\\FULL.DAT"); }
  int OnCreate(LPCREATESTRUCT) { AfxThrowMemoryException(); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CThrowingWnd, CWnd)
  ON_WM_TIMER()
END_MESSAGE_MAP()

class CFailingCreate : public CWnd {
 public:
  int OnCreate(LPCREATESTRUCT) { AfxThrowMemoryException(); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CFailingCreate, CWnd)
  ON_WM_CREATE()
END_MESSAGE_MAP()

TEST_F(FrameworkProgramTest, ExceptionsStopAtTheWindowProcedure) {
  platform::testing::clear_message_boxes();
  CThrowingWnd w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, "thrower", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  EXPECT_EQ(w.SendMessage(WM_TIMER, 1), 0);
  std::vector<platform::testing::RecordedBox> boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Disk full while accessing C:\\FULL.DAT.");
  EXPECT_EQ(boxes[0].caption, "Framework Test");
  w.DestroyWindow();
  CFailingCreate f;
  EXPECT_FALSE(f.CreateEx(0, nullptr, "fails", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));  // WM_CREATE gave -1
  EXPECT_EQ(f.m_hWnd, nullptr);
}

TEST_F(FrameworkProgramTest, FramePictureShowsBarsViewAndGrayedButton) {
  frame_->MoveWindow(0, 0, 480, 320);
  doc_->count_enabled = FALSE;
  menu_command(ID_EDIT_COUNT);
  idle();
  frame_->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  platform::testing::pump_messages();
  std::string path = root_.host("frame.png");
  ASSERT_TRUE(platform::testing::save_window_png(frame_->m_hWnd, path));
  if (const char* keep = std::getenv("QV_AFX_KEEP_PNG")) platform::testing::save_window_png(frame_->m_hWnd, keep);
  platform::SurfaceRef img = platform::testing::window_image(frame_->m_hWnd);
  ASSERT_TRUE(img);
  // The first button (enabled red square) and the grayed third-image button differ: the red
  // square shows red, the disabled one shows no red at all.
  CRect b0, b3;
  frame_->toolbar.GetItemRect(0, &b0);
  frame_->toolbar.GetItemRect(frame_->toolbar.CommandToIndex(ID_GRAYED), &b3);
  POINT origin = {0, 0};
  ::ClientToScreen(frame_->toolbar.m_hWnd, &origin);
  RECT wr;
  ::GetWindowRect(frame_->m_hWnd, &wr);
  auto at = [&](const CRect& r, int dx, int dy) {
    return img->pixel(origin.x - wr.left + r.left + dx, origin.y - wr.top + r.top + dy) & 0xFFFFFF;
  };
  // The count button is disabled now: no red left in it.
  bool red = false;
  for (int y = 0; y < b0.Height(); ++y)
    for (int x = 0; x < b0.Width(); ++x)
      if (at(b0, x, y) == 0xFF0000) red = true;
  EXPECT_FALSE(red);
  // The frame command's button is enabled: its green image shows in colour.
  bool green = false;
  CRect b1;
  frame_->toolbar.GetItemRect(frame_->toolbar.CommandToIndex(ID_FRAME_CMD), &b1);
  for (int y = 0; y < b1.Height(); ++y)
    for (int x = 0; x < b1.Width(); ++x)
      if (at(b1, x, y) == 0x00A000) green = true;
  EXPECT_TRUE(green);
  // The button nobody handles shows no blue: it is drawn embossed.
  bool blue = false;
  for (int y = 0; y < b3.Height(); ++y)
    for (int x = 0; x < b3.Width(); ++x)
      if (at(b3, x, y) == 0x0000FF) blue = true;
  EXPECT_FALSE(blue);
}

TEST_F(FrameworkProgramTest, ClosingTheFrameClosesDocumentAndViews) {
  HWND frame = frame_->m_hWnd, view = view_->m_hWnd;
  frame_->SendMessage(WM_CLOSE);
  EXPECT_EQ(app_.m_pMainWnd, nullptr);
  EXPECT_FALSE(::IsWindow(frame));
  EXPECT_EQ(CWnd::FromHandlePermanent(frame), nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(view), nullptr);
  MSG msg;
  EXPECT_TRUE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // the program's end
  frame_ = nullptr;
}

}  // namespace
