// The painting protocol on real windows: update regions and WM_PAINT, erasing with the class
// brush, window DCs clipped to the window and its parent, own DCs, scrolling, DrawText, the
// frame and scroll bars, the caret on the clock, mouse input, and a window saved as a PNG.
#include <windows.h>
#include <win/gdi.h>
#include <win/paint.h>
#include <platform/gdi_testing.h>
#include <platform/test_support.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::testing::pump_messages;

// Every window whose class uses test_proc writes into the one g_log below, so counts are totals
// over all such windows, not per window. Tests clear it after their setup messages have run, then
// act, pump and read.
struct Log {
  std::vector<UINT> messages;
  std::vector<RECT> paint_rects;
  std::vector<std::pair<UINT, WPARAM>> scrolls;
  std::vector<std::pair<UINT, LPARAM>> mouse;
  int paints = 0;
  int erases = 0;
  // An input rather than a record: when true, WM_PAINT is painted green by test_proc instead of
  // being left to DefWindowProc.
  bool custom_paint = false;
  // Assigning a fresh Log also turns custom_paint off, so a test has to set that flag after
  // clearing, not before.
  void clear() { *this = Log(); }
};
Log g_log;

// Records what arrives and, except for custom paints and scroll messages, still hands the message
// to DefWindowProc. That matters because the default handling validates the update region, erases
// with the class brush, sets the cursor and turns non-client clicks into scroll messages.
LRESULT CALLBACK test_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      ++g_log.paints;
      if (g_log.custom_paint) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        // rcPaint is the bounding box of the update region, while the DC is clipped to the region
        // itself. Filling the whole box below therefore colours only the invalid parts.
        g_log.paint_rects.push_back(ps.rcPaint);
        HBRUSH b = CreateSolidBrush(RGB(0, 128, 0));
        FillRect(dc, &ps.rcPaint, b);
        DeleteObject(b);
        // EndPaint releases the DC from BeginPaint, and BeginPaint has already validated the
        // region. Without that pair WM_PAINT would keep coming and pump_messages would have no end
        // of work.
        EndPaint(hwnd, &ps);
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      ++g_log.erases;
      break;
    case WM_VSCROLL:
    case WM_HSCROLL:
      // The whole wParam is stored, so comparing it with a bare SB_ code also requires the high
      // word, the thumb position, to be zero.
      g_log.scrolls.emplace_back(msg, wp);
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
      // For the client messages lp holds client coordinates, but for WM_NCLBUTTONDOWN it holds
      // screen coordinates. Breaking instead of returning lets DefWindowProc track a click on a
      // scroll bar.
      g_log.mouse.emplace_back(msg, lp);
      break;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// Gives each test a 24-bit screen, an empty log and two classes with different backgrounds and DC
// kinds: QvPaintTest is yellow, uses common DCs and accepts double clicks; QvPaintOwn is white and
// has a private DC per window.
class Paint : public ::testing::Test {
 protected:
  void SetUp() override {
    // At 24 bits colours are stored exactly, so tests can compare pixels for equality.
    platform::testing::set_screen(800, 600, 24);
    g_log.clear();
    register_class("QvPaintTest", CS_DBLCLKS, CreateSolidBrush(RGB(255, 255, 0)));
    register_class("QvPaintOwn", CS_OWNDC, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  void TearDown() override {
    // Windows go first because a class cannot be unregistered while one of its windows exists. The
    // IsWindow check skips those a test destroyed itself, and the pump drains leftover messages
    // before the next test.
    for (HWND h : windows_) if (IsWindow(h)) DestroyWindow(h);
    pump_messages();
    UnregisterClass("QvPaintTest", nullptr);
    UnregisterClass("QvPaintOwn", nullptr);
    for (HBRUSH b : brushes_) DeleteObject(b);
  }
  // hInstance stays null, which is why TearDown unregisters with a null instance. The I-beam is
  // chosen over the usual arrow so that the mouse test can recognise the class cursor.
  void register_class(const char* name, UINT style, HBRUSH brush) {
    WNDCLASS wc{};
    wc.style = style;
    wc.lpfnWndProc = test_proc;
    wc.hbrBackground = brush;
    wc.hCursor = LoadCursor(nullptr, IDC_IBEAM);
    wc.lpszClassName = name;
    RegisterClass(&wc);
    brushes_.push_back(brush);
  }
  HWND make(const char* cls, DWORD style, int x, int y, int w, int h, HWND parent = nullptr, const char* title = "") {
    HWND hwnd = CreateWindow(cls, title, style, x, y, w, h, parent, nullptr, nullptr, nullptr);
    // Only windows without a parent are remembered; destroying a parent destroys its children with
    // it.
    if (!parent) windows_.push_back(hwnd);
    return hwnd;
  }
  // Reads through a newly obtained DC, so the result obeys the window's current clipping: a point
  // outside the clip region gives CLR_INVALID instead of a colour.
  static COLORREF client_pixel(HWND hwnd, int x, int y) {
    HDC dc = GetDC(hwnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return c;
  }
  std::vector<HWND> windows_;
  std::vector<HBRUSH> brushes_;
};

TEST_F(Paint, ShownWindowGetsOnePaintThatErasesWithTheClassBrush) {
  HWND w = make("QvPaintTest", WS_POPUP | WS_VISIBLE, 10, 10, 100, 60);
  pump_messages();
  EXPECT_EQ(g_log.paints, 1);
  EXPECT_EQ(g_log.erases, 1);
  EXPECT_EQ(client_pixel(w, 50, 30), RGB(255, 255, 0));
  // Nothing more to paint until something is invalidated.
  g_log.clear();
  pump_messages();
  EXPECT_EQ(g_log.paints, 0);
  RECT r{10, 10, 20, 20};
  RECT u;
  // Passing FALSE for both rectangles keeps the erase flag off; a single TRUE would make
  // BeginPaint send WM_ERASEBKGND for the combined region.
  InvalidateRect(w, &r, FALSE);
  EXPECT_TRUE(GetUpdateRect(w, &u, FALSE));
  EXPECT_EQ(u.left, 10);
  EXPECT_EQ(u.right, 20);
  RECT r2{40, 40, 50, 45};
  InvalidateRect(w, &r2, FALSE);
  // Set after the clear above, which would have reset it.
  g_log.custom_paint = true;
  pump_messages();
  ASSERT_EQ(g_log.paints, 1);  // both rectangles in one WM_PAINT
  EXPECT_EQ(g_log.erases, 0);  // invalidated without erasing
  ASSERT_EQ(g_log.paint_rects.size(), 1u);
  EXPECT_EQ(g_log.paint_rects[0].left, 10);
  // The box around (10,10)-(20,20) and (40,40)-(50,45) is (10,10)-(50,45), so the left edge comes
  // from the first rectangle and the bottom from the second.
  EXPECT_EQ(g_log.paint_rects[0].bottom, 45);
  // The paint DC was clipped to the update region: between the rectangles stays yellow.
  EXPECT_EQ(client_pixel(w, 15, 15), RGB(0, 128, 0));
  EXPECT_EQ(client_pixel(w, 45, 42), RGB(0, 128, 0));
  EXPECT_EQ(client_pixel(w, 30, 30), RGB(255, 255, 0));
  // BeginPaint validated the region, so there is no update rectangle left to report.
  EXPECT_FALSE(GetUpdateRect(w, &u, FALSE));
}

TEST_F(Paint, ValidateRectAndUpdateWindow) {
  HWND w = make("QvPaintTest", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
  pump_messages();
  g_log.clear();
  InvalidateRect(w, nullptr, TRUE);
  // WM_PAINT is generated from a non-empty update region rather than stored in the queue, so
  // emptying the region is enough to cancel the paint.
  ValidateRect(w, nullptr);
  pump_messages();
  EXPECT_EQ(g_log.paints, 0);
  InvalidateRect(w, nullptr, TRUE);
  UpdateWindow(w);  // paints at once, without the message loop
  EXPECT_EQ(g_log.paints, 1);
  EXPECT_EQ(g_log.erases, 1);
  HRGN rgn = CreateEllipticRgn(0, 0, 20, 20);
  // UpdateWindow has left the region empty, so it now consists of the ellipse alone and can be
  // compared exactly.
  InvalidateRgn(w, rgn, FALSE);
  // GetUpdateRgn fills a region that already exists, hence the empty one made here. An ellipse
  // needs more than one rectangle, which gives COMPLEXREGION.
  HRGN got = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetUpdateRgn(w, got, FALSE), COMPLEXREGION);
  EXPECT_TRUE(EqualRgn(rgn, got));
  DeleteObject(rgn);
  DeleteObject(got);
}

TEST_F(Paint, ChildDcIsClippedToTheChildAndItsParent) {
  HWND parent = make("QvPaintTest", WS_POPUP | WS_VISIBLE, 100, 100, 100, 100);
  // A child that sticks out of its parent's client area on the right.
  HWND child = CreateWindow("QvPaintOwn", "", WS_CHILD | WS_VISIBLE, 80, 10, 50, 20, parent, nullptr, nullptr, nullptr);
  pump_messages();
  HDC dc = GetDC(child);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  // In child coordinates this reaches far beyond the child on all sides. With the child at (80,10)
  // it spans -20 to 280 across the parent, so only clipping can keep the red within bounds.
  RECT all{-100, -100, 200, 200};
  FillRect(dc, &all, red);
  ReleaseDC(child, dc);
  DeleteObject(red);
  // The parent does not yet have WS_CLIPCHILDREN, so its DC includes the child's area and can read
  // the child's pixels.
  EXPECT_EQ(client_pixel(parent, 85, 15), RGB(255, 0, 0));   // inside the child
  EXPECT_EQ(client_pixel(parent, 85, 35), RGB(255, 255, 0)); // below it: untouched
  EXPECT_EQ(client_pixel(parent, 70, 15), RGB(255, 255, 0)); // left of it
  auto img = platform::testing::window_image(parent);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width(), 100);
  // Surface pixels are 0xRRGGBB, the reverse byte order of a COLORREF, so red is 0xFF0000 here.
  // The child covers x from 80 to 129, and 99 is the last column inside the parent.
  EXPECT_EQ(img->pixel(99, 15), 0xFF0000u);  // the child's part inside the parent
  RECT cr;
  GetClientRect(child, &cr);
  // Clipping hides part of the child but does not change its size: the client width is still 50
  // although only 20 columns show.
  EXPECT_EQ(cr.right, 50);
  // A WS_CLIPCHILDREN parent cannot paint over its children.
  SetWindowLong(parent, GWL_STYLE, GetWindowLong(parent, GWL_STYLE) | WS_CLIPCHILDREN);
  // The DC is fetched after the style change so that its clip region leaves the child out.
  HDC pdc = GetDC(parent);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT whole{0, 0, 100, 100};
  FillRect(pdc, &whole, blue);
  ReleaseDC(parent, pdc);
  DeleteObject(blue);
  auto after = platform::testing::window_image(parent);
  EXPECT_EQ(after->pixel(85, 15), 0xFF0000u);  // the child kept its red
  EXPECT_EQ(after->pixel(50, 50), 0x0000FFu);
  EXPECT_EQ(client_pixel(parent, 85, 15), CLR_INVALID);  // outside the parent's DC now
}

TEST_F(Paint, OwnDcKeepsItsAttributesBetweenUses) {
  HWND w = make("QvPaintOwn", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40);
  HDC a = GetDC(w);
  SetTextColor(a, RGB(1, 2, 3));
  ReleaseDC(w, a);
  HDC b = GetDC(w);
  // With CS_OWNDC the window has one DC for its whole life, and ReleaseDC neither frees nor resets
  // it.
  EXPECT_EQ(a, b);
  EXPECT_EQ(GetTextColor(b), RGB(1, 2, 3));
  ReleaseDC(w, b);
  // A common DC starts fresh each time.
  HWND c = make("QvPaintTest", WS_POPUP | WS_VISIBLE, 50, 0, 40, 40);
  HDC d = GetDC(c);
  SetTextColor(d, RGB(1, 2, 3));
  EXPECT_EQ(ReleaseDC(c, d), 1);
  EXPECT_EQ(ReleaseDC(c, d), 0);  // released twice: refused
  HDC e = GetDC(c);
  // Black is the default text colour, so the value set through the earlier DC has not carried
  // over.
  EXPECT_EQ(GetTextColor(e), RGB(0, 0, 0));
  ReleaseDC(c, e);
}

TEST_F(Paint, ScrollWindowMovesPixelsAndInvalidatesTheGap) {
  HWND w = make("QvPaintTest", WS_POPUP | WS_VISIBLE, 0, 0, 60, 60);
  pump_messages();
  HDC dc = GetDC(w);
  // Drawn after the first paint has been pumped; otherwise the pending erase would cover the
  // pixel.
  SetPixel(dc, 10, 10, RGB(0, 0, 255));
  ReleaseDC(w, dc);
  g_log.clear();
  ScrollWindow(w, 5, 20, nullptr, nullptr);
  // Moved by (5,20), the pixel from (10,10) lands on (15,30).
  EXPECT_EQ(client_pixel(w, 15, 30), RGB(0, 0, 255));
  RECT u;
  ASSERT_TRUE(GetUpdateRect(w, &u, FALSE));
  EXPECT_EQ(u.top, 0);
  EXPECT_EQ(u.left, 0);
  // The uncovered strips along the top and left, not the whole window.
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  GetUpdateRgn(w, rgn, FALSE);
  // The gap is L-shaped: y below 20 along the top and x below 5 along the left. (30,10) and (2,40)
  // lie in its two arms, and (30,40) lies in the content that was moved.
  EXPECT_TRUE(PtInRegion(rgn, 30, 10));
  EXPECT_TRUE(PtInRegion(rgn, 2, 40));
  EXPECT_FALSE(PtInRegion(rgn, 30, 40));
  DeleteObject(rgn);
  pump_messages();
  EXPECT_EQ(g_log.paints, 1);
}

TEST_F(Paint, DrawTextCalcRectAgreesWithTextExtent) {
  HWND w = make("QvPaintTest", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
  HDC dc = GetDC(w);
  const char* s = "Hello, world";
  SIZE sz;
  GetTextExtentPoint(dc, s, static_cast<int>(strlen(s)), &sz);
  // Starting away from the origin means the size has to be taken as a difference; DT_CALCRECT
  // keeps the top left corner and moves the right and bottom edges.
  RECT r{5, 5, 5, 5};
  int h = DrawText(dc, s, -1, &r, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(r.right - r.left, sz.cx);
  EXPECT_EQ(r.bottom - r.top, sz.cy);
  EXPECT_EQ(h, sz.cy);
  // Prefixes: "&File" measures as "File"; "&&" is one '&'.
  SIZE file;
  GetTextExtentPoint(dc, "File", 4, &file);
  RECT p{0, 0, 0, 0};
  DrawText(dc, "&File", -1, &p, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(p.right, file.cx);
  RECT q{0, 0, 0, 0};
  DrawText(dc, "&File", -1, &q, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  // With DT_NOPREFIX the '&' is measured as a character, so the text is wider than "File".
  EXPECT_GT(q.right, file.cx);
  // Word breaking in a narrow box makes several lines.
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  // The box is half as wide as the 12-character string above, while the text has 22 characters, so
  // it cannot fit on one line. The bottom starts at 0 and is set by the calculation.
  RECT narrow{0, 0, sz.cx / 2, 0};
  DrawText(dc, "alpha beta gamma delta", -1, &narrow, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(narrow.bottom, 2 * tm.tmHeight);
  EXPECT_LE(narrow.right, sz.cx / 2 + sz.cx);
  // Centred drawing puts the ink in the middle.
  RECT box{0, 0, 200, 100};
  SetBkMode(dc, TRANSPARENT);
  DrawText(dc, "mid", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ReleaseDC(w, dc);
  auto img = platform::testing::window_image(w);
  // These start crossed over, so if no ink is found left stays 200 and right stays -1, and the
  // ASSERT_LE below fails. A WS_POPUP window has no frame, so image and client coordinates agree.
  int left = 200, right = -1;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      if (img->pixel(x, y) != 0xFFFF00u && img->pixel(x, y) != 0xFFFFFFu) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_LE(left, right);
  EXPECT_NEAR((left + right) / 2, 100, 4);
}

TEST_F(Paint, FrameCaptionAndScrollBarsArePaintedAndClickable) {
  HWND w = make("QvPaintTest", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VSCROLL | WS_BORDER | WS_VISIBLE, 20, 20,
                200, 150, nullptr, "Caption");
  SetScrollRange(w, SB_VERT, 0, 10, FALSE);
  SetScrollPos(w, SB_VERT, 3, TRUE);
  EXPECT_EQ(GetScrollPos(w, SB_VERT), 3);
  // SetScrollPos returns the previous position, 3, not the new one.
  EXPECT_EQ(SetScrollPos(w, SB_VERT, 99, FALSE), 3);
  EXPECT_EQ(GetScrollPos(w, SB_VERT), 10);  // clamped to the range
  // Position 3 of 10 leaves page area between the up arrow and the thumb, which the second click
  // needs.
  SetScrollPos(w, SB_VERT, 3, FALSE);
  int lo, hi;
  GetScrollRange(w, SB_VERT, &lo, &hi);
  EXPECT_EQ(hi, 10);
  // The caption colour checked below is the one for an active window.
  SetActiveWindow(w);
  pump_messages();
  auto img = platform::testing::window_image(w);
  ASSERT_TRUE(img);
  // The caption bar has the active caption colour; the frame line is the frame colour.
  EXPECT_EQ(img->pixel(150, 3), platform::rgb_of_colorref(GetSysColor(COLOR_ACTIVECAPTION)));
  EXPECT_EQ(img->pixel(0, 50), platform::rgb_of_colorref(GetSysColor(COLOR_WINDOWFRAME)));
  // Click the down arrow and the page area of the vertical bar.
  RECT wr, cr;
  GetWindowRect(w, &wr);
  GetClientRect(w, &cr);
  POINT origin{0, 0};
  ClientToScreen(w, &origin);
  // The bar lies just right of the client area, so 5 pixels past the client's right edge is inside
  // it. Three pixels above the client's bottom falls on the down arrow.
  int bar_x = origin.x + cr.right + 5;
  g_log.clear();
  platform::testing::mouse_click(bar_x, origin.y + cr.bottom - 3);
  pump_messages();
  ASSERT_GE(g_log.scrolls.size(), 2u);
  EXPECT_EQ(g_log.scrolls[0].first, static_cast<UINT>(WM_VSCROLL));
  EXPECT_EQ(g_log.scrolls[0].second, static_cast<WPARAM>(SB_LINEDOWN));
  EXPECT_EQ(g_log.scrolls[1].second, static_cast<WPARAM>(SB_ENDSCROLL));
  g_log.clear();
  // test_proc records WM_VSCROLL without moving anything, so the thumb is still at 3, and 20
  // pixels down is below the up arrow but above the thumb: a page up.
  platform::testing::mouse_click(bar_x, origin.y + 20);
  pump_messages();
  ASSERT_GE(g_log.scrolls.size(), 1u);
  EXPECT_EQ(g_log.scrolls[0].second, static_cast<WPARAM>(SB_PAGEUP));
  // An empty range hides the bar and gives the client its width back.
  SetScrollRange(w, SB_VERT, 0, 0, TRUE);
  RECT cr2;
  GetClientRect(w, &cr2);
  EXPECT_GT(cr2.right, cr.right);
  EXPECT_EQ(GetWindowLong(w, GWL_STYLE) & WS_VSCROLL, 0);
}

// Moving one bar's thumb repaints that bar alone; the picture of both bars and the corner
// between them is the one a whole repaint of the frame gives.
TEST_F(Paint, MovingOneThumbLeavesThePictureAWholeRepaintGives) {
  HWND w = make("QvPaintTest", WS_OVERLAPPED | WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_VISIBLE, 20, 20, 200, 150,
                nullptr, "");
  SetScrollRange(w, SB_VERT, 0, 10, FALSE);
  SetScrollRange(w, SB_HORZ, 0, 10, FALSE);
  // Paints the complete frame at once so that the first picture is a settled baseline.
  RedrawWindow(w, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
  pump_messages();
  // A null surface or a size mismatch counts as different, so only the EXPECT_TRUE in the loop
  // proves that both pictures exist.
  auto same = [](const platform::SurfaceRef& a, const platform::SurfaceRef& b) {
    if (!a || !b || a->width() != b->width() || a->height() != b->height()) return false;
    for (int y = 0; y < a->height(); ++y)
      for (int x = 0; x < a->width(); ++x)
        if (a->pixel(x, y) != b->pixel(x, y)) return false;
    return true;
  };
  auto before = platform::testing::window_image(w);
  for (int bar : {SB_VERT, SB_HORZ}) {
    SCOPED_TRACE(bar);
    SetScrollPos(w, bar, 7, TRUE);
    // Taken before any pumping or redrawing, so it shows only what SetScrollPos itself drew.
    auto moved = platform::testing::window_image(w);
    EXPECT_FALSE(same(moved, before));  // the thumb was drawn where it went
    RedrawWindow(w, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    pump_messages();
    auto whole = platform::testing::window_image(w);
    EXPECT_TRUE(same(moved, whole));
    // The new baseline includes the moved vertical thumb, so in the second pass only the
    // horizontal thumb can make a difference.
    before = whole;
  }
}

TEST_F(Paint, CaretBlinksOnTheClock) {
  // With the manual clock, time moves only through advance_clock, which makes each blink
  // predictable.
  platform::testing::set_manual_clock(true);
  HWND w = make("QvPaintOwn", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40);
  pump_messages();
  // The caret is 2 wide and 10 high; placed at (5,5) it covers the pixel the test samples.
  CreateCaret(w, nullptr, 2, 10);
  SetCaretPos(5, 5);
  POINT p;
  GetCaretPos(&p);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(client_pixel(w, 5, 5), RGB(255, 255, 255));  // created hidden
  ShowCaret(w);
  EXPECT_EQ(client_pixel(w, 5, 5), RGB(0, 0, 0));  // shown: the white background inverted
  SetCaretBlinkTime(100);
  // One full blink period passes, and pumping then delivers the toggle: inverted black becomes
  // white again, and the next 100 brings it back.
  platform::testing::advance_clock(100);
  pump_messages();
  EXPECT_EQ(client_pixel(w, 5, 5), RGB(255, 255, 255));
  platform::testing::advance_clock(100);
  pump_messages();
  EXPECT_EQ(client_pixel(w, 5, 5), RGB(0, 0, 0));
  HideCaret(w);
  EXPECT_EQ(client_pixel(w, 5, 5), RGB(255, 255, 255));
  // Three blink periods, in which a visible caret would have toggled.
  platform::testing::advance_clock(300);
  pump_messages();
  EXPECT_EQ(client_pixel(w, 5, 5), RGB(255, 255, 255));  // hidden carets do not blink
  DestroyCaret();
  // The blink time and the clock mode outlast this window, so both are set back for later tests.
  SetCaretBlinkTime(500);
  platform::testing::set_manual_clock(false);
}

TEST_F(Paint, MouseMessagesGoToTheWindowUnderThePointAndDoubleClickByTheClock) {
  platform::testing::set_manual_clock(true);
  HWND w = make("QvPaintTest", WS_POPUP | WS_VISIBLE, 300, 300, 100, 100);
  pump_messages();
  g_log.clear();
  platform::testing::mouse_move(310, 320);
  platform::testing::mouse_click(310, 320);
  pump_messages();
  ASSERT_GE(g_log.mouse.size(), 3u);
  EXPECT_EQ(g_log.mouse[0].first, static_cast<UINT>(WM_MOUSEMOVE));
  // The window has no frame and sits at (300,300), so screen point (310,320) is client point
  // (10,20).
  EXPECT_EQ(g_log.mouse[0].second, MAKELPARAM(10, 20));
  EXPECT_EQ(g_log.mouse[1].first, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(g_log.mouse[2].first, static_cast<UINT>(WM_LBUTTONUP));
  // The class cursor was set through WM_SETCURSOR.
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_IBEAM));
  POINT pos;
  GetCursorPos(&pos);
  EXPECT_EQ(pos.x, 310);
  // A second click soon after is a double click (CS_DBLCLKS); one after the time is not.
  g_log.clear();
  // The click above was the first of the pair; 100 ms later at the same point is within the
  // double-click time. WM_LBUTTONDBLCLK then replaces the second WM_LBUTTONDOWN.
  platform::testing::advance_clock(100);
  platform::testing::mouse_click(310, 320);
  pump_messages();
  ASSERT_GE(g_log.mouse.size(), 1u);
  EXPECT_EQ(g_log.mouse[0].first, static_cast<UINT>(WM_LBUTTONDBLCLK));
  g_log.clear();
  platform::testing::advance_clock(GetDoubleClickTime() + 1);
  platform::testing::mouse_click(310, 320);
  pump_messages();
  ASSERT_GE(g_log.mouse.size(), 1u);
  EXPECT_EQ(g_log.mouse[0].first, static_cast<UINT>(WM_LBUTTONDOWN));
  // Captured: messages go to the capture window wherever the mouse is.
  SetCapture(w);
  g_log.clear();
  platform::testing::mouse_move(10, 10);
  pump_messages();
  ASSERT_EQ(g_log.mouse.size(), 1u);
  // 10 - 300 gives -290 on both axes. Captured coordinates can be negative, so each half of lParam
  // must be read as a signed 16-bit value.
  EXPECT_EQ(g_log.mouse[0].second, MAKELPARAM(-290, -290));
  ReleaseCapture();
  // ClipCursor keeps the cursor inside its rectangle.
  RECT clip{0, 0, 50, 50};
  ClipCursor(&clip);
  SetCursorPos(400, 400);
  GetCursorPos(&pos);
  // The right edge of the rectangle is exclusive, so 400 is pulled back to 49, not 50.
  EXPECT_EQ(pos.x, 49);
  // The clip applies to the whole system and not to this window, so it has to be lifted here.
  ClipCursor(nullptr);
  platform::testing::set_manual_clock(false);
}

TEST_F(Paint, IconsAndCursors) {
  HICON app = LoadIcon(nullptr, IDI_APPLICATION);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app, LoadIcon(nullptr, IDI_APPLICATION));
  EXPECT_EQ(LoadIcon(nullptr, MAKEINTRESOURCE(7)), nullptr);
  EXPECT_NE(LoadCursor(nullptr, IDC_ARROW), LoadCursor(nullptr, IDC_WAIT));
  HWND w = make("QvPaintOwn", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40);
  pump_messages();
  HDC dc = GetDC(w);
  // A black background makes the icon's transparent corner distinguishable from its drawn part.
  // Placed at (4,4), a 32x32 icon has its centre at (20,20).
  PatBlt(dc, 0, 0, 40, 40, BLACKNESS);
  EXPECT_TRUE(DrawIcon(dc, 4, 4, LoadIcon(nullptr, IDI_HAND)));
  EXPECT_EQ(GetPixel(dc, 20, 20), RGB(255, 0, 0));  // the red disc
  EXPECT_EQ(GetPixel(dc, 4, 4), RGB(0, 0, 0));      // its transparent corner
  ReleaseDC(w, dc);
  // The value 1 is a status, not an icon handle, and must not be drawn or destroyed.
  EXPECT_EQ(ExtractIcon(nullptr, "C:\\NOTHERE.TXT", 0), reinterpret_cast<HICON>(1));
}

// Owned by the palette test. While it is null, palette_proc only logs WM_QUERYNEWPALETTE and
// passes it to DefWindowProc.
HPALETTE g_palette = nullptr;
std::vector<std::pair<HWND, UINT>> g_palette_log;

// Answers WM_QUERYNEWPALETTE by realizing g_palette, and reports whether any system palette
// entries changed. WM_PALETTECHANGED is logged but not answered with another realize, so the two
// messages cannot chase each other.
LRESULT CALLBACK palette_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_QUERYNEWPALETTE || msg == WM_PALETTECHANGED) g_palette_log.emplace_back(hwnd, msg);
  if (msg == WM_QUERYNEWPALETTE && g_palette) {
    HDC dc = GetDC(hwnd);
    HPALETTE old = SelectPalette(dc, g_palette, FALSE);
    UINT n = RealizePalette(dc);
    // The old palette goes back before the DC is released, so g_palette is not left selected when
    // the test deletes it.
    SelectPalette(dc, old, FALSE);
    ReleaseDC(hwnd, dc);
    if (n) InvalidateRect(hwnd, nullptr, TRUE);
    return n != 0;
  }
  if (msg == WM_PALETTECHANGED) return 0;
  return DefWindowProc(hwnd, msg, wp, lp);
}

TEST_F(Paint, PaletteMessagesAtEightBits) {
  // Palette messages need a device with a palette, which the fixture's 24-bit screen is not.
  platform::testing::set_screen(640, 480, 8);
  WNDCLASS wc{};
  wc.lpfnWndProc = palette_proc;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = "QvPaletteTest";
  ASSERT_NE(RegisterClass(&wc), 0);
  // Has the layout of LOGPALETTE, whose own entry array is declared with one element, but with
  // room for three. The count must match the entries, because CreatePalette reads that many.
  struct {
    WORD version, count;
    PALETTEENTRY e[3];
  } lp{0x300, 3, {{12, 34, 56, 0}, {78, 90, 12, 0}, {200, 10, 99, 0}}};
  g_palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp));
  g_palette_log.clear();
  HWND other = make("QvPaletteTest", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
  HWND w = make("QvPaletteTest", WS_POPUP | WS_VISIBLE, 100, 0, 50, 50);
  // Activating the other window first makes the next call a real change of activation, so w is
  // asked for its palette and the other window is told of the change.
  SetActiveWindow(other);
  SetActiveWindow(w);
  pump_messages();
  bool asked = false, told_other = false;
  for (auto& [h, m] : g_palette_log) {
    asked |= h == w && m == WM_QUERYNEWPALETTE;
    told_other |= h == other && m == WM_PALETTECHANGED;
  }
  EXPECT_TRUE(asked);
  EXPECT_TRUE(told_other);
  // The realized colours are now in the system palette and draw exactly.
  HDC dc = GetDC(w);
  // This is the second entry of the palette. At 8 bits a colour missing from the system palette
  // would be replaced by the nearest one and read back differently.
  SetPixel(dc, 1, 1, RGB(78, 90, 12));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(78, 90, 12));
  ReleaseDC(w, dc);
  // Both windows must be gone before their class is unregistered below; TearDown knows only the
  // fixture's two classes.
  DestroyWindow(w);
  DestroyWindow(other);
  DeleteObject(g_palette);
  g_palette = nullptr;
  UnregisterClass("QvPaletteTest", nullptr);
  platform::testing::set_screen(800, 600, 24);
}

// Draws a small window with a caption, text, shapes and a bitmap, and saves it as a PNG.
TEST_F(Paint, WindowWithTextShapesAndBitmapSavesAsPng) {
  platform::testing::TempDriveRoot root;
  HWND w = make("QvPaintOwn", WS_OVERLAPPED | WS_CAPTION | WS_BORDER | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE, 40,
                40, 320, 200, nullptr, "Sample window");
  pump_messages();
  HDC dc = GetDC(w);
  HFONT font = CreateFont(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  HGDIOBJ of = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 128));
  TextOut(dc, 10, 8, "Hello from the layer", 20);
  HFONT serif = CreateFont(-14, 0, 0, 0, FW_NORMAL, 1, 1, 0, ANSI_CHARSET, 0, 0, 0, 0, "Times New Roman");
  // The return value is the first font, not the original; the original is already held in of and
  // is what gets restored at the end.
  SelectObject(dc, serif);
  SetTextColor(dc, RGB(0, 0, 0));
  RECT tr{10, 32, 300, 60};
  // The '&' is not drawn but marks the s as the prefix character, in a font that is already
  // underlined.
  DrawText(dc, "Italic, underlined &serif text", -1, &tr, DT_LEFT | DT_SINGLELINE);
  HBRUSH red = CreateSolidBrush(RGB(220, 40, 40));
  HPEN blue = CreatePen(PS_SOLID, 3, RGB(40, 40, 220));
  HGDIOBJ ob = SelectObject(dc, red), op = SelectObject(dc, blue);
  Rectangle(dc, 10, 70, 90, 150);
  Ellipse(dc, 110, 70, 190, 150);
  POINT tri[3] = {{250, 70}, {290, 150}, {210, 150}};
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 128, 0));
  // Replaces the red brush, while ob still holds the original. The blue pen stays selected and
  // outlines the triangle.
  SelectObject(dc, hatch);
  Polygon(dc, tri, 3);
  // A 16x16 bitmap of colour bands, stretched to 32x32.
  HBITMAP bmp = CreateCompatibleBitmap(dc, 16, 16);
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ om = SelectObject(mem, bmp);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) SetPixel(mem, x, y, RGB(x * 16, y * 16, 128));
  StretchBlt(dc, 270, 10, 32, 32, mem, 0, 0, 16, 16, SRCCOPY);
  DrawIcon(dc, 200, 20, LoadIcon(nullptr, IDI_EXCLAMATION));
  // A bitmap, brush, pen or font must be deselected before it is deleted. This window has a
  // private DC, so anything left selected would stay there even after ReleaseDC.
  SelectObject(mem, om);
  DeleteDC(mem);
  DeleteObject(bmp);
  SelectObject(dc, ob);
  SelectObject(dc, op);
  SelectObject(dc, of);
  DeleteObject(red);
  DeleteObject(blue);
  DeleteObject(hatch);
  DeleteObject(font);
  DeleteObject(serif);
  ReleaseDC(w, dc);

  std::string path = root.host("window.png");
  ASSERT_TRUE(platform::testing::save_window_png(w, path));
  std::string shot = root.host("screen.png");
  ASSERT_TRUE(platform::testing::save_screen_png(shot));
  auto img = platform::testing::window_image(w);
  ASSERT_TRUE(img);
  // The image covers the whole window with caption and borders, so its size is the one passed to
  // CreateWindow, not the client size.
  EXPECT_EQ(img->width(), 320);
  EXPECT_EQ(img->height(), 200);
  // Optional: when the variable names a directory, copies are written there that outlive the
  // temporary root. Their results are not checked, so a bad directory does not fail the test.
  if (const char* keep = std::getenv("QV_KEEP_PNG")) {
    platform::save_surface_png(*img, std::string(keep) + "/window.png");
    platform::save_surface_png(*platform::testing::screen_image(), std::string(keep) + "/screen.png");
  }
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Reads back the 8-byte PNG signature, whose second to fourth bytes spell the format's name.
  unsigned char sig[8];
  ASSERT_EQ(fread(sig, 1, 8, f), 8u);
  fclose(f);
  EXPECT_EQ(sig[1], 'P');
  EXPECT_EQ(sig[2], 'N');
  EXPECT_EQ(sig[3], 'G');
}

}  // namespace
