// VLISTVIEW over 100,000 records of 120 bytes with five "String" columns of 20 bytes, in a
// 600 x 400 view: scrolling one line and one page at a time through the whole list (each step
// painted and copied to the window), and one whole page repainted at the start and at the end
// of the list. The paired benchmarks run a step of the view and a baseline page in turn in every
// iteration and report each side's median, so both meet the same moment of a shared machine.
// The baseline draws the same visible cells of a page with ExtTextOut into a memory
// DC from the records held in a vector, each text where the view puts it, and copies the page
// to the window. Before timing, the records the view shows for a page are checked to be the
// ones the baseline draws, and the paired benchmarks check the view's rows pixel for pixel
// against the baseline's page.
#include <qvcontrols/qvcontrols.h>

#include <platform/gdi_testing.h>
#include <platform/test_support.h>

#include <benchmark/benchmark.h>

#include "alternating.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRecords = 100000;
constexpr unsigned kLength = 120;
constexpr int kColumns = 5;
constexpr int kColumnWidth = 120;
constexpr int kLineHeight = 16;

LRESULT CALLBACK owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(hwnd, msg, wp, lp); }

struct Fixture {
  platform::testing::TempDriveRoot root;
  std::vector<char> records;
  HWND owner = nullptr;
  VLISTVIEW* view = nullptr;
  RECORDSENGINE engine{0};

  Fixture() : records(static_cast<size_t>(kRecords) * kLength, 0) {
    std::filesystem::create_directories(root.host("c/temp"));
    setenv("TEMP", "C:\\TEMP", 1);
    platform::testing::set_screen(800, 600, 24);
    LoadLibrary("QVCONTROLS.DLL");
    for (int i = 0; i < kRecords; ++i)
      for (int c = 0; c < kColumns; ++c)
        snprintf(&records[static_cast<size_t>(i) * kLength + static_cast<size_t>(c) * 20], 20, "r%06d c%d", i, c);
    if (!engine.INIT(kRecords, kLength) || engine.ADDRECORD(records.data(), kRecords) != 0) std::abort();
    WNDCLASS wc{};
    wc.lpfnWndProc = owner_proc;
    wc.lpszClassName = "BenchListOwner";
    RegisterClass(&wc);
    owner = CreateWindow("BenchListOwner", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 440, nullptr, nullptr, nullptr, nullptr);
    view = CREATELISTVIEW(0);
    RECT rc{0, 0, 600, 400};
    if (!view->CREATE(WS_CHILD | WS_VISIBLE, owner, 1, &rc, kLineHeight)) std::abort();
    VHEADER& header = *view->GETHEADER();
    for (int c = 0; c < kColumns; ++c) {
      header.ADDITEM("Text", c + 1, kColumnWidth, 0);
      view->GETDRAWENGINE()->ADDITEM(header, c + 1, "String", static_cast<unsigned>(c) * 20, 20, 0);
    }
    view->SETRECSENGINE(&engine);
    view->ONSIZE(view->HWND(), 0, 600, 400, 1);
    UpdateWindow(view->HWND());
  }
  ~Fixture() {
    view->SETRECSENGINE(nullptr);
    RELEASELISTVIEW(view);
    DestroyWindow(owner);
  }

  int visible() const { return static_cast<int>(view->GETVISIBLELINES()) + 1; }
  int rows_top() const { return view->GETDISPRECT().top; }

  void scroll(unsigned code) {
    SendMessage(view->HWND(), WM_VSCROLL, code, 0);
    UpdateWindow(view->HWND());
  }
  void go_to(long top) {
    view->MOVELINETOTOP(top);
    view->UPDATESCROLLBARS(1);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The baseline: the cells of one page drawn from the vector into a memory DC, then the page
// copied to the window. It draws what the view shows: the view's client area (the window less
// its scroll bars) cleared, the lines that reach into it below the header and the columns that
// start inside it, each text where the view puts it (5 pixels in and 2 down from its cell's
// corner, clipped to the cell less those margins).
void baseline_page(Fixture& f, HDC window_dc, HDC mem, long top) {
  RECT page{};
  GetClientRect(f.view->HWND(), &page);
  SetBkColor(mem, RGB(255, 255, 255));
  ExtTextOut(mem, 0, 0, ETO_OPAQUE, &page, nullptr, 0, nullptr);
  int y = f.rows_top();
  for (long line = top; y < page.bottom && line < kRecords; ++line, y += kLineHeight) {
    const char* rec = &f.records[static_cast<size_t>(line) * kLength];
    for (int c = 0; c < kColumns && c * kColumnWidth < page.right; ++c) {
      RECT clip{c * kColumnWidth + 5, y + 2, (c + 1) * kColumnWidth - 5, y + kLineHeight - 2};
      const char* text = rec + c * 20;
      ExtTextOut(mem, clip.left, clip.top, ETO_CLIPPED, &clip, text, static_cast<UINT>(strnlen(text, 20)), nullptr);
    }
  }
  BitBlt(window_dc, 0, 0, page.right, page.bottom, mem, 0, 0, SRCCOPY);
}

bool same_records(Fixture& f) {
  char buffer[kLength];
  for (long line = f.view->GETTOPITEM(); line < f.view->GETTOPITEM() + f.visible() && line < kRecords; ++line) {
    if (!f.view->ISVISIBLE(line) || !f.view->GETITEMINFO(line, buffer, REC_LINE)) return false;
    if (std::memcmp(buffer, &f.records[static_cast<size_t>(line) * kLength], kLength) != 0) return false;
  }
  return true;
}

// Brings the view to a top line and checks that it shows the records the baseline draws; false
// (the benchmark skipped with the reason) when it does not.
bool start_at(benchmark::State& state, Fixture& f, long top) {
  f.go_to(top);
  if (same_records(f)) return true;
  state.SkipWithError("the view shows other records than the baseline draws");
  return false;
}

void BM_ViewScrollByLines(benchmark::State& state) {
  Fixture& f = fixture();
  f.go_to(0);
  for (auto _ : state) {
    if (f.view->GETTOPITEM() >= kRecords - 1) {
      state.PauseTiming();
      f.go_to(0);
      state.ResumeTiming();
    }
    f.scroll(SB_LINEDOWN);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ViewScrollByPages(benchmark::State& state) {
  Fixture& f = fixture();
  if (!start_at(state, f, 0)) return;
  for (auto _ : state) {
    if (f.view->GETTOPITEM() >= kRecords - 1) {
      state.PauseTiming();
      f.go_to(0);
      state.ResumeTiming();
    }
    f.scroll(SB_PAGEDOWN);
  }
  state.SetItemsProcessed(state.iterations());
}

// One whole page repainted, at the start (argument 0) or at the end (argument 1) of the list.
void BM_ViewRepaintPage(benchmark::State& state) {
  Fixture& f = fixture();
  if (!start_at(state, f, state.range(0) ? kRecords - f.visible() : 0)) return;
  for (auto _ : state) f.view->REDRAW();
  state.SetItemsProcessed(state.iterations());
}

// The memory DC and bitmap the baseline draws a page into, with the view's font selected.
struct BaselineTarget {
  Fixture& f;
  HDC window_dc, mem;
  HBITMAP bmp;
  HGDIOBJ old_bmp, old_font;
  explicit BaselineTarget(Fixture& fixture)
      : f(fixture),
        window_dc(GetDC(f.view->HWND())),
        mem(CreateCompatibleDC(window_dc)),
        bmp(CreateCompatibleBitmap(window_dc, 600, 400)),
        old_bmp(SelectObject(mem, bmp)),
        old_font(SelectObject(mem, f.view->GETFONT())) {
    SetBkMode(mem, TRANSPARENT);
  }
  ~BaselineTarget() {
    SelectObject(mem, old_font);
    SelectObject(mem, old_bmp);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(f.view->HWND(), window_dc);
  }
};

// The view's rows after a whole repaint beside the baseline's page at the same top line, pixel
// for pixel over the view's client area below the header; false (the benchmark skipped with
// the reason) when they differ.
bool same_picture(benchmark::State& state, Fixture& f, BaselineTarget& target, long top) {
  RECT client{};
  GetClientRect(f.view->HWND(), &client);
  f.view->REDRAW();
  std::vector<COLORREF> view;
  for (int y = f.rows_top(); y < client.bottom; ++y)
    for (int x = client.left; x < client.right; ++x) view.push_back(GetPixel(target.window_dc, x, y));
  // The baseline copies its page onto the window: it is drawn after the view's pixels are read.
  baseline_page(f, target.window_dc, target.mem, top);
  long differ = 0;
  size_t at = 0;
  for (int y = f.rows_top(); y < client.bottom; ++y)
    for (int x = client.left; x < client.right; ++x)
      if (view[at++] != GetPixel(target.mem, x, y)) ++differ;
  f.view->REDRAW();
  if (differ == 0) return true;
  state.SkipWithError(("the view's page differs from the baseline's in " + std::to_string(differ) + " pixels").c_str());
  return false;
}

void BM_BaselinePage(benchmark::State& state) {
  Fixture& f = fixture();
  // The view brought to the same line first: its scroll bars shape the page the baseline draws.
  const long top = state.range(0) ? kRecords - f.visible() : 0;
  if (!start_at(state, f, top)) return;
  BaselineTarget target(f);
  for (auto _ : state) baseline_page(f, target.window_dc, target.mem, top);
  state.SetItemsProcessed(state.iterations());
}

// A page scrolled by the view beside the baseline drawing the page the view now shows.
void BM_ScrollByPagesPaired(benchmark::State& state) {
  Fixture& f = fixture();
  if (!start_at(state, f, 0)) return;
  BaselineTarget target(f);
  if (!same_picture(state, f, target, 0)) return;
  bench_pairs::Alternate(
      state, "view_us", "baseline_us",
      [&] {
        if (f.view->GETTOPITEM() >= kRecords - 1) f.go_to(0);
        f.scroll(SB_PAGEDOWN);
      },
      [&] { baseline_page(f, target.window_dc, target.mem, f.view->GETTOPITEM()); });
}

// One whole page repainted at the start (0) or the end (1) of the list beside the baseline page.
void BM_RepaintPagePaired(benchmark::State& state) {
  Fixture& f = fixture();
  const long top = state.range(0) ? kRecords - f.visible() : 0;
  if (!start_at(state, f, top)) return;
  BaselineTarget target(f);
  if (!same_picture(state, f, target, top)) return;
  bench_pairs::Alternate(
      state, "view_us", "baseline_us", [&] { f.view->REDRAW(); },
      [&] { baseline_page(f, target.window_dc, target.mem, top); });
}

BENCHMARK(BM_ViewScrollByLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewScrollByPages)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewRepaintPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselinePage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollByPagesPaired)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintPagePaired)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
