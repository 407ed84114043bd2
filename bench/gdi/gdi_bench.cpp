// Text drawing (glyphs per second) and a 640x480 StretchBlt, each beside its plain baseline.
#include <win/gdi.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

struct Canvas {
  Canvas(int w, int h) {
    dc = CreateCompatibleDC(nullptr);
    bmp = CreateBitmap(w, h, 1, 32, nullptr);
    old = SelectObject(dc, bmp);
    PatBlt(dc, 0, 0, w, h, WHITENESS);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
};

const char kLine[] = "The quick brown fox jumps over the lazy dog 0123456789";

void BM_TextOutGlyphs(benchmark::State& state) {
  Canvas c(800, 64);
  HFONT font = CreateFont(-static_cast<int>(state.range(0)), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  HGDIOBJ of = SelectObject(c.dc, font);
  SetBkMode(c.dc, TRANSPARENT);
  int n = static_cast<int>(std::strlen(kLine));
  for (auto _ : state) {
    TextOut(c.dc, 2, 2, kLine, n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(state.iterations() * n), benchmark::Counter::kIsRate);
  SelectObject(c.dc, of);
  DeleteObject(font);
}
BENCHMARK(BM_TextOutGlyphs)->Arg(12)->Arg(24);

// Baseline for text: measuring the same line (no pixels touched).
void BM_TextExtentBaseline(benchmark::State& state) {
  Canvas c(8, 8);
  HFONT font = CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  HGDIOBJ of = SelectObject(c.dc, font);
  int n = static_cast<int>(std::strlen(kLine));
  SIZE sz;
  for (auto _ : state) {
    GetTextExtentPoint(c.dc, kLine, n, &sz);
    benchmark::DoNotOptimize(sz);
  }
  state.SetItemsProcessed(state.iterations() * n);
  SelectObject(c.dc, of);
  DeleteObject(font);
}
BENCHMARK(BM_TextExtentBaseline);

void BM_StretchBlt640x480(benchmark::State& state) {
  Canvas src(640, 480), dst(640, 480);
  for (int y = 0; y < 480; y += 8) PatBlt(src.dc, 0, y, 640, 4, BLACKNESS);
  int sw = static_cast<int>(state.range(0));
  int sh = sw * 3 / 4;
  for (auto _ : state) {
    StretchBlt(dst.dc, 0, 0, 640, 480, src.dc, 0, 0, sw, sh, SRCCOPY);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 640 * 480 * 4);
}
// 640: same size (copy path); 320: a 2x enlargement.
BENCHMARK(BM_StretchBlt640x480)->Arg(640)->Arg(320);

void BM_MemcpyBaseline640x480(benchmark::State& state) {
  std::vector<uint32_t> a(640 * 480, 0xFFFFFF), b(640 * 480);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * sizeof(uint32_t));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 640 * 480 * 4);
}
BENCHMARK(BM_MemcpyBaseline640x480);

}  // namespace

BENCHMARK_MAIN();
