// The clipboard: text round trips between tasks, the NUL a text block always keeps, delayed
// rendering, ownership messages, registered formats, bitmaps as CF_BITMAP and CF_DIB.
#include <gtest/gtest.h>
#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <platform/windows_internal.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

using namespace testwin;
// Exercises the clipboard through global memory blocks, bitmaps and windows that play owner or
// viewer. The fixture empties the clipboard before each test and checks afterwards that no task
// was left running. Data moves in one order: open, empty, set or get, close; emptying makes the
// window that opened it the owner. A handle that SetClipboardData accepts belongs to the clipboard
// from then on, so the tests do not free it. Text read back is copied out of the locked block, and
// rendering and viewer messages are counted in locals captured by the window handlers.
HGLOBAL text_block(const std::string& text, bool with_nul = true) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(text.size() + (with_nul ? 1 : 0)));
  char* p = static_cast<char*>(GlobalLock(h));
  std::memcpy(p, text.data(), text.size());
  if (with_nul) p[text.size()] = '\0';
  GlobalUnlock(h);
  return h;
}

std::string block_text(HANDLE h) {
  const char* p = static_cast<const char*>(GlobalLock(h));
  if (!p) return "<none>";
  std::string s(p);
  GlobalUnlock(h);
  return s;
}

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::current_task();
    base_tasks_ = platform::task_count();
    // Start every test from an empty clipboard owned by nobody.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
  }
  void TearDown() override { EXPECT_EQ(platform::task_count(), base_tasks_) << "a test left a task running"; }
  // Task count before the test body. A test that starts a task must see it end before returning,
  // or TearDown reports it.
  size_t base_tasks_ = 0;
  platform::testing::TempDriveRoot root_;
};

TEST_F(ClipboardTest, TextRoundTripsToAnotherTaskWithItsLineEndsAndNul) {
  HWND w = make_window(nullptr);
  ASSERT_TRUE(OpenClipboard(w));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL h = text_block("first line\r\nsecond line\r\n");
  EXPECT_EQ(SetClipboardData(CF_TEXT, h), h);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(GetClipboardOwner(), w);

  std::string seen, oem;
  bool available = false;
  // The task writes to this test's locals by reference, so the test must not return while it runs;
  // the pump_until below keeps it here until then.
  platform::Task* t = platform::start_task(
      [&] {
        available = IsClipboardFormatAvailable(CF_TEXT);
        if (!OpenClipboard(nullptr)) return;
        seen = block_text(GetClipboardData(CF_TEXT));
        // Only CF_TEXT was set. The text is plain ASCII, which the conversion to the OEM character
        // set leaves as it is, so both reads can be compared directly.
        oem = block_text(GetClipboardData(CF_OEMTEXT));
        CloseClipboard();
      },
      nullptr, "reader");
  HTASK ht = platform::task_handle(t);
  ASSERT_TRUE(pump_until([&] { return !IsTask(ht); }));
  EXPECT_TRUE(available);
  EXPECT_EQ(seen, "first line\r\nsecond line\r\n");
  EXPECT_EQ(oem, seen) << "CF_OEMTEXT is made from CF_TEXT";
  DestroyWindow(w);
}

TEST_F(ClipboardTest, TextBlockWithoutNulIsEndedSoReadersStayInside) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  ASSERT_NE(SetClipboardData(CF_TEXT, text_block("abcde", false)), nullptr);
  HANDLE got = GetClipboardData(CF_TEXT);
  ASSERT_NE(got, nullptr);
  // Five characters plus the added NUL make 6. The check is a lower bound because a global block
  // may be larger than what was asked for.
  EXPECT_GE(GlobalSize(got), 6u);
  EXPECT_EQ(block_text(got), "abcde");
  CloseClipboard();
}

TEST_F(ClipboardTest, OnlyTheOpenerMaySetAndReadAndASecondOpenFails) {
  HWND a = make_window(nullptr);
  HWND b = make_window(nullptr);
  // One block serves three attempts: a refused SetClipboardData leaves it with the caller, so it
  // can be offered again until the last call takes it.
  HGLOBAL h = text_block("x");
  EXPECT_EQ(SetClipboardData(CF_TEXT, h), nullptr) << "not open";
  ASSERT_TRUE(OpenClipboard(a));
  EXPECT_FALSE(OpenClipboard(b));
  EXPECT_EQ(GetOpenClipboardWindow(), a);
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(0x7FFF, h), nullptr) << "no such format";
  EXPECT_EQ(SetClipboardData(CF_TEXT, h), h);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "reading needs the clipboard open";
  EXPECT_FALSE(OpenClipboard(reinterpret_cast<HWND>(0x4321)));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(ClipboardTest, DelayedFormatIsRenderedByItsOwnerInItsOwnTaskOnRequest) {
  int render_requests = 0, destroy_notes = 0;
  HWND owner;
  HTASK task = start_window_task(
      [&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        // The owner's own task claims the clipboard here. SendMessage returns only after this
        // branch, so the promise is in place when the test goes on.
        if (msg == WM_USER) {
          OpenClipboard(h);
          EmptyClipboard();
          // A null handle promises the format without data; the owner has to supply it when
          // WM_RENDERFORMAT arrives.
          SetClipboardData(CF_TEXT, nullptr);
          CloseClipboard();
          return 1;
        }
        if (msg == WM_RENDERFORMAT) {
          ++render_requests;
          EXPECT_EQ(wp, static_cast<WPARAM>(CF_TEXT));
          // No open or empty here: the task that asked already holds the clipboard open, and
          // emptying it would throw away the promise being kept.
          SetClipboardData(CF_TEXT, text_block("rendered late"));
          return 0;
        }
        if (msg == WM_DESTROYCLIPBOARD) ++destroy_notes;
        return DefWindowProc(h, msg, wp, lp);
      },
      &owner);
  ASSERT_EQ(SendMessage(owner, WM_USER, 0, 0), 1);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(render_requests, 0) << "nothing is rendered before someone asks";

  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(block_text(GetClipboardData(CF_TEXT)), "rendered late");
  EXPECT_EQ(block_text(GetClipboardData(CF_TEXT)), "rendered late");
  EXPECT_EQ(render_requests, 1) << "rendered once, then kept";
  // This must come before end_task, since the notification goes to the owner's window, which has
  // to be alive to count it.
  EmptyClipboard();
  EXPECT_EQ(destroy_notes, 1) << "the former owner hears that its data went";
  CloseClipboard();
  end_task(task);
}

TEST_F(ClipboardTest, OwnerThatGoesRendersWhatItStillOwes) {
  int render_all = 0;
  HWND owner = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_RENDERALLFORMATS) {
      ++render_all;
      // Answers for CF_TEXT only. The registered format stays a bare promise, so the test can tell
      // what becomes of it once the owner is gone.
      SetClipboardData(CF_TEXT, text_block("last words"));
      return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
  });
  UINT mine = RegisterClipboardFormat("QvPrivateThing");
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, nullptr);
  SetClipboardData(mine, nullptr);
  CloseClipboard();
  DestroyWindow(owner);
  EXPECT_EQ(render_all, 1);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(mine)) << "a format left unrendered is dropped";
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(block_text(GetClipboardData(CF_TEXT)), "last words");
  CloseClipboard();
}

TEST_F(ClipboardTest, RegisteredFormatsShareNamesWithoutRegardToCaseAndEnumerateInOrder) {
  UINT f = RegisterClipboardFormat("Rich Text Format");
  EXPECT_GE(f, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormat("RICH TEXT FORMAT"), f);
  EXPECT_EQ(RegisterClipboardFormat(""), 0u);
  char name[64];
  // The answer is the length without the NUL: 4 + 1 + 4 + 1 + 6 = 16.
  EXPECT_EQ(GetClipboardFormatName(f, name, sizeof name), 16);
  EXPECT_STREQ(name, "Rich Text Format");
  // Predefined formats have no registered name, so the length is 0.
  EXPECT_EQ(GetClipboardFormatName(CF_TEXT, name, sizeof name), 0);

  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(f, text_block("{\\rtf1 x}"));
  SetClipboardData(CF_TEXT, text_block("x"));
  std::vector<UINT> order;
  // Zero both starts the walk and ends it; each format found is the key to the next.
  for (UINT e = EnumClipboardFormats(0); e; e = EnumClipboardFormats(e)) order.push_back(e);
  // Two formats were set but three are listed: CF_OEMTEXT is derived from CF_TEXT and follows it.
  EXPECT_EQ(order, (std::vector<UINT>{f, CF_TEXT, CF_OEMTEXT}));
  EXPECT_EQ(CountClipboardFormats(), 3);
  UINT wanted[] = {CF_DIB, CF_TEXT};
  // CF_DIB comes first in the wish list but is not there, so the second choice wins.
  EXPECT_EQ(GetPriorityClipboardFormat(wanted, 2), static_cast<int>(CF_TEXT));
  CloseClipboard();
}

// A bitmap can be selected into only one memory DC at a time, so the caller must have deselected
// it. The old object goes back in before the DC is deleted.
COLORREF pixel_of(HBITMAP bm, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bm);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

TEST_F(ClipboardTest, BitmapAndDibAreMadeFromEachOther) {
  HDC screen = GetDC(nullptr);
  // Made compatible with the screen, because a fresh memory DC holds a monochrome bitmap and the
  // red pixel would lose its colour.
  HBITMAP bm = CreateCompatibleBitmap(screen, 4, 3);
  ReleaseDC(nullptr, screen);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bm);
  PatBlt(dc, 0, 0, 4, 3, WHITENESS);
  SetPixel(dc, 2, 1, RGB(255, 0, 0));
  // Frees the bitmap from the DC before it is handed to the clipboard, which will own it.
  SelectObject(dc, old);
  DeleteDC(dc);

  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  ASSERT_EQ(SetClipboardData(CF_BITMAP, bm), bm);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  HANDLE dib = GetClipboardData(CF_DIB);
  ASSERT_NE(dib, nullptr);
  auto* info = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->biWidth, 4);
  EXPECT_EQ(info->biHeight, 3);
  // Copy the DIB out and put it back as the only format: CF_BITMAP comes from it.
  DWORD size = GlobalSize(dib);
  // The copy has to exist before EmptyClipboard, which frees the block that info points into.
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(copy), info, size);
  GlobalUnlock(copy);
  GlobalUnlock(dib);
  EmptyClipboard();  // frees bm and the DIB made from it
  ASSERT_EQ(SetClipboardData(CF_DIB, copy), copy);
  HBITMAP back = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(pixel_of(back, 2, 1), RGB(255, 0, 0));
  EXPECT_EQ(pixel_of(back, 0, 0), RGB(255, 255, 255));
  CloseClipboard();
}

TEST_F(ClipboardTest, ViewerHearsOfEachChange) {
  int draws = 0;
  HWND viewer = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_DRAWCLIPBOARD) ++draws;
    return DefWindowProc(h, msg, wp, lp);
  });
  // Joining the chain sends one WM_DRAWCLIPBOARD at once, and the return value is the viewer that
  // was first until now; it is needed again to leave the chain.
  HWND before = SetClipboardViewer(viewer);
  EXPECT_EQ(draws, 1);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, text_block("v"));
  CloseClipboard();
  // Emptying and setting within one open count as one change: 1 from joining plus 1 here.
  EXPECT_EQ(draws, 2);
  EXPECT_EQ(GetClipboardViewer(), viewer);
  ChangeClipboardChain(viewer, before);
  EXPECT_EQ(GetClipboardViewer(), before);
  DestroyWindow(viewer);
}

}  // namespace
