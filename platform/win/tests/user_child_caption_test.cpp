// A child window with a caption, as a list control with its header bar in the caption area
// uses it: the client area starts below the caption, a subclassed child gets WM_NCPAINT and
// can draw over its caption in its window device context, and presses there hit-test as the
// caption and arrive as non-client button messages with screen coordinates.
#include "window_fixture.h"

#include <win/gdi.h>

#include <vector>

namespace {

WNDPROC g_list_proc = nullptr;
std::vector<UINT> g_seen;
COLORREF g_bar = RGB(10, 200, 30);

LRESULT CALLBACK header_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCPAINT || msg == WM_NCLBUTTONDOWN || msg == WM_NCLBUTTONUP) g_seen.push_back(msg);
  if (msg == WM_NCPAINT) {
    LRESULT r = CallWindowProc(g_list_proc, hwnd, msg, wp, lp);
    HDC dc = GetWindowDC(hwnd);
    HBRUSH b = CreateSolidBrush(g_bar);
    RECT bar{1, 1, 40, GetSystemMetrics(SM_CYCAPTION) - 1};
    FillRect(dc, &bar, b);
    DeleteObject(b);
    ReleaseDC(hwnd, dc);
    return r;
  }
  if (msg == WM_NCLBUTTONDOWN || msg == WM_NCLBUTTONUP) return 0;
  return CallWindowProc(g_list_proc, hwnd, msg, wp, lp);
}

TEST(ChildCaptionTest, ChildCaptionIsNonClientPaintedAndPressedByItsOwner) {
  HWND top = testwin::make_window(nullptr, "owner");
  SetWindowPos(top, nullptr, 0, 0, 300, 200, SWP_NOZORDER);
  ShowWindow(top, SW_SHOW);
  HWND list = CreateWindow("LISTBOX", "Title", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CAPTION | LBS_NOTIFY, 10, 10, 200,
                           120, top, reinterpret_cast<HMENU>(5), nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  g_list_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtr(list, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&header_proc)));

  RECT window, client;
  GetWindowRect(list, &window);
  POINT origin{0, 0};
  ClientToScreen(list, &origin);
  GetClientRect(list, &client);
  int caption = GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYBORDER);
  EXPECT_EQ(origin.y - window.top, GetSystemMetrics(SM_CYBORDER) + caption);
  EXPECT_EQ(client.bottom, (window.bottom - window.top) - 2 * GetSystemMetrics(SM_CYBORDER) - caption);

  g_seen.clear();
  RedrawWindow(list, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen[0], static_cast<UINT>(WM_NCPAINT));
  HDC screen = GetWindowDC(list);
  EXPECT_EQ(GetPixel(screen, 10, 5), g_bar);
  ReleaseDC(list, screen);

  POINT in_caption{window.left + 50, window.top + 5};
  EXPECT_EQ(SendMessage(list, WM_NCHITTEST, 0, MAKELPARAM(in_caption.x, in_caption.y)), HTCAPTION);
  g_seen.clear();
  SendMessage(list, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(in_caption.x, in_caption.y));
  RECT after;
  GetWindowRect(list, &after);
  EXPECT_EQ(after.left, window.left);  // the owner took the press: the child did not move
  EXPECT_EQ(g_seen.size(), 1u);

  DestroyWindow(list);
  DestroyWindow(top);
}

}  // namespace
