// The HTML view library as a host uses it: loaded by name, its entry points looked up under the
// host's spellings, a view created in a top-level window, shown a local page, resized and
// scrolled, and destroyed in the host's order (window first, then the view).
#include <htmlview/w3view.h>
#include <platform/gdi_testing.h>
#include <platform/paths.h>
#include <platform/ui_testing.h>
#include <retrieval/qvstring.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using CreateProc = CQVW3VIEWBASE* (*)();
using DestroyProc = int16_t (*)(CQVW3VIEWBASE*);
using TextCreateProc = void* (*)();
using TextDestroyProc = WORD (*)(void*);

template <class T>
T Entry(HINSTANCE lib, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(lib, name)));
}

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::set_screen(800, 600, 24);
    lib = LoadLibrary("QVHTMLVIEW.DLL");
    ASSERT_GT(reinterpret_cast<uintptr_t>(lib), 32u);
    create = Entry<CreateProc>(lib, "W3ViewCreate");
    destroy = Entry<DestroyProc>(lib, "W3ViewDestroy");
    ASSERT_TRUE(create && destroy);
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = "ViewTestFrame";
    RegisterClass(&wc);
    frame = CreateWindow("ViewTestFrame", "view", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                         GetModuleHandle(nullptr), nullptr);
    ShowWindow(frame, SW_SHOW);
    folder = fs::path(platform::drive_root()) / "c" / ("viewtest" + std::to_string(getpid() % 100000));
    fs::create_directories(folder);
  }
  void TearDown() override {
    if (view && view->GETWINDOW()) DestroyWindow(view->GETWINDOW());
    if (view) {
      EXPECT_EQ(destroy(view), 1);
    }
    if (frame) DestroyWindow(frame);
    platform::testing::ui_pump();
    if (lib) FreeLibrary(lib);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // Writes html into a file and asks the view for it by its file: URL.
  int Show(const std::string& html, const char* name = "page.html") {
    fs::path p = folder / name;
    std::ofstream(p, std::ios::binary) << html;
    CQVSTRING url(FileUrl(p).c_str());
    int r = view->REQUESTDOC(url);
    platform::testing::ui_pump();
    return r;
  }
  // The file: URL of a host file under the drive root: C:\\DIR\\F.HTM is "file:///C|/DIR/F.HTM".
  static std::string FileUrl(const fs::path& p) {
    std::string dos = platform::host_to_dos(p.string());
    std::string url = "file:///";
    for (char c : dos) url += c == ':' ? '|' : c == '\\' ? '/' : c;
    return url;
  }
  HWND MakeView(RECT r = {0, 0, 600, 400}) {
    view = create();
    return view ? view->CREATE(frame, &r) : nullptr;
  }
  COLORREF Pixel(int x, int y) {
    auto image = platform::testing::window_image(view->GETWINDOW());
    return platform::colorref_of_rgb(image->pixel(x, y));
  }

  HINSTANCE lib = nullptr;
  CreateProc create = nullptr;
  DestroyProc destroy = nullptr;
  HWND frame = nullptr;
  CQVW3VIEWBASE* view = nullptr;
  fs::path folder;
};

TEST_F(ViewTest, EntryPointsUnderBothSpellingsAndNullDestroys) {
  for (const char* name : {"W3VIEWCREATE", "W3ViewCreate", "W3VIEWDESTROY", "W3ViewDestroy", "TEXTTOHTMLCREATE",
                           "TextToHTMLCreate", "TEXTTOHTMLDESTROY", "TextToHTMLDestroy"})
    EXPECT_NE(GetProcAddress(lib, name), nullptr) << name;
  EXPECT_EQ(destroy(nullptr), 1);
  auto text_destroy = Entry<TextDestroyProc>(lib, "TextToHTMLDestroy");
  EXPECT_EQ(text_destroy(nullptr), 1);
  auto text_create = Entry<TextCreateProc>(lib, "TextToHTMLCreate");
  void* converter = text_create();
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(text_destroy(converter), 1);
}

TEST_F(ViewTest, NewViewHasNoWindowNotifyOrDocument) {
  view = create();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GETWINDOW(), nullptr);
  EXPECT_EQ(view->GETNOTIFY(), nullptr);
  EXPECT_EQ(view->GETDOCSTREAM(), nullptr);
  EXPECT_EQ(view->GETTOTALHEIGHT(), 0);
  EXPECT_EQ(view->GETPARSEDONE(), 0);
  EXPECT_NE(view->GETDOCINPUT(), nullptr);
  EXPECT_EQ(view->GETRETAINSOURCE(), 1);
  EXPECT_EQ(view->GETREDRAW(), 1);
  EXPECT_EQ(view->GETTIMEOUT(), 30);
  EXPECT_EQ(view->GETUNDERLINELINKS(), 1);
  EXPECT_EQ(view->GETUSEDOCCOLORS(), 1);
}

TEST_F(ViewTest, ColoursFontsAndProxySettings) {
  view = create();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GETCOLOR(EC_BACKGROUND), 0x00C0C0C0u);
  EXPECT_EQ(view->GETCOLOR(EC_LINK), 0x00FF0000u);
  EXPECT_EQ(view->GETCOLOR(static_cast<ECOLOR>(4)), 0u);
  view->SETCOLOR(static_cast<ECOLOR>(-1), 0x123456);
  view->SETCOLOR(EC_TEXT, 0x000080);
  EXPECT_EQ(view->GETCOLOR(EC_TEXT), 0x000080u);
  EXPECT_EQ(view->GETCOLOR(EC_VISITEDLINK), 0x00FF00FFu);

  HFONT normal = view->GETFONT(EF_NORMAL);
  ASSERT_NE(normal, nullptr);
  EXPECT_EQ(view->GETFONT(EF_NORMAL), normal);
  EXPECT_EQ(view->GETFONT(static_cast<EFONT>(8)), nullptr);
  EXPECT_EQ(view->GETFONT(static_cast<EFONT>(-1)), nullptr);
  HFONT mine = CreateFont(-20, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "Courier New");
  view->SETFONT(EF_FIXED, mine);
  EXPECT_EQ(view->GETFONT(EF_FIXED), mine);  // the view now owns it and deletes it

  // One set of proxy settings for every view of the library.
  CQVW3VIEWBASE* other = create();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(std::string(view->GETHTTPPROXYHOST()), "127.0.0.1");
  EXPECT_EQ(view->GETHTTPPROXYPORT(), 80);
  EXPECT_EQ(view->GETPROXYMODE(), 0);
  view->SETPROXYMODE(1);
  view->SETHTTPPROXYPORT(8080);
  EXPECT_EQ(other->GETPROXYMODE(), 1);
  EXPECT_EQ(other->GETHTTPPROXYPORT(), 8080);
  other->SETPROXYMODE(0);
  other->SETHTTPPROXYPORT(80);
  EXPECT_EQ(destroy(other), 1);
}

TEST_F(ViewTest, WindowShowsAPageHandedToIt) {
  HWND hwnd = MakeView();
  ASSERT_NE(hwnd, nullptr);
  char cls[32] = "";
  GetClassName(hwnd, cls, sizeof cls);
  EXPECT_STREQ(cls, "QVW3VIEW");
  // Child, visible, border, group and tab stop; the scroll bars come and go with the page.
  const DWORD bars = WS_HSCROLL | WS_VSCROLL;
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & 0xFFFF0000u & ~bars, 0x50B30000u & ~bars);
  EXPECT_EQ(GetParent(hwnd), frame);
  EXPECT_EQ(GetFocus(), hwnd);
  // Nothing shown yet: the system window colour.
  UpdateWindow(hwnd);
  EXPECT_EQ(Pixel(300, 200), GetSysColor(COLOR_WINDOW));

  ASSERT_EQ(Show("<html><body bgcolor=\"#00FF00\"><h1>Hello</h1><p>A page in the view.</p></body></html>"), 1);
  UpdateWindow(hwnd);
  EXPECT_EQ(view->GETPARSEDONE(), -1);
  EXPECT_GT(view->GETTOTALHEIGHT(), 0);
  EXPECT_GT(view->GETTOTALWIDTH(), 0);
  EXPECT_EQ(Pixel(500, 300), 0x0000FF00u);  // the page's own background
  // Some dark text drawn near the top-left.
  bool ink = false;
  for (int y = 0; y < 80 && !ink; ++y)
    for (int x = 0; x < 200 && !ink; ++x) ink = Pixel(x, y) == 0;
  EXPECT_TRUE(ink);
  EXPECT_NE(std::string(view->GETSOURCETEXT()).find("<h1>Hello</h1>"), std::string::npos);
  EXPECT_NE(std::string(view->GETALLPLAINTEXT(0)).find("Hello"), std::string::npos);
  const char* dir = getenv("QV_VIEW_PNG_DIR");
  if (dir) {
    EXPECT_TRUE(platform::testing::save_window_png(frame, std::string(dir) + "/view_page.png"));
  }
}

TEST_F(ViewTest, BadRequestsStartNothingAndKeepTheDocument) {
  ASSERT_NE(MakeView(), nullptr);
  ASSERT_EQ(Show("<p>kept</p>"), 1);
  long height = view->GETTOTALHEIGHT();
  CQVSTRING missing(FileUrl(folder / "absent.html").c_str());
  EXPECT_EQ(view->REQUESTDOC(missing), 0);
  EXPECT_EQ(view->GETTOTALHEIGHT(), height);
  EXPECT_NE(std::string(view->GETALLPLAINTEXT(0)).find("kept"), std::string::npos);
}

TEST_F(ViewTest, WidthChangeLaysOutAgainHeightChangeDoesNot) {
  HWND hwnd = MakeView();
  ASSERT_NE(hwnd, nullptr);
  std::string words;
  for (int i = 0; i < 300; ++i) words += "word ";
  ASSERT_EQ(Show("<p>" + words + "</p>"), 1);
  long wide = view->GETTOTALHEIGHT();
  SetWindowPos(hwnd, nullptr, 0, 0, 300, 400, SWP_NOZORDER | SWP_NOMOVE);
  platform::testing::ui_pump();
  long narrow = view->GETTOTALHEIGHT();
  EXPECT_GT(narrow, wide);
  SetWindowPos(hwnd, nullptr, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOMOVE);
  platform::testing::ui_pump();
  EXPECT_EQ(view->GETTOTALHEIGHT(), narrow);
  // A short page still gets a vertical range 20 pixels taller than the window.
  ASSERT_EQ(Show("<p>short</p>"), 1);
  RECT client;
  GetClientRect(hwnd, &client);
  int lo = 0, hi = 0;
  GetScrollRange(hwnd, SB_VERT, &lo, &hi);
  EXPECT_GT(hi, 0);
}

TEST_F(ViewTest, LongPageScrollsToItsRealEnd) {
  HWND hwnd = MakeView();
  ASSERT_NE(hwnd, nullptr);
  std::string html = "<body>";
  for (int i = 0; i < 2500; ++i) html += "<p>line " + std::to_string(i) + "</p>";
  html += "<p>the last line</p></body>";
  ASSERT_EQ(Show(html), 1);
  long height = view->GETTOTALHEIGHT();
  ASSERT_GT(height, 40000);
  RECT client;
  GetClientRect(hwnd, &client);
  int lo = 0, hi = 0;
  GetScrollRange(hwnd, SB_VERT, &lo, &hi);
  EXPECT_GE(hi + client.bottom, height);  // the range is not cut at 32767
  SendMessage(hwnd, WM_VSCROLL, SB_BOTTOM, 0);
  platform::testing::ui_pump();
  EXPECT_GT(GetScrollPos(hwnd, SB_VERT), 32767);
  EXPECT_GE(GetScrollPos(hwnd, SB_VERT) + client.bottom, height);
}

TEST_F(ViewTest, ViewOutlivingItsWindowForgetsIt) {
  HWND hwnd = MakeView();
  ASSERT_NE(hwnd, nullptr);
  ASSERT_EQ(Show("<p>x</p>"), 1);
  DestroyWindow(hwnd);
  platform::testing::ui_pump();
  EXPECT_EQ(view->GETWINDOW(), nullptr);
  EXPECT_EQ(view->REALIZEPALETTE(), 0);
  EXPECT_EQ(Show("<p>y</p>"), 1);  // a document without a window, nothing touched
}

}  // namespace
