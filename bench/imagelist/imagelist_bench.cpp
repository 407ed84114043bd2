// VIMAGELIST::DRAWIMAGE, 10,000 images of 16 x 16 per iteration in draw types 0, 1, 2, 4 and
// 6, beside 10,000 plain SRCCOPY BitBlt calls of the same rectangle from a memory context that
// already holds the strip. Before timing, each draw type is checked against the picture it
// must give. The paired benchmarks run the draws and the plain blits in turn in every
// iteration; the separate ones interleave their repetitions.
#include <qvcontrols/vimagelist.h>

#include <benchmark/benchmark.h>

#include "alternating.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kImages = 10000;
constexpr int kCell = 16;

struct Fixture {
  Fixture() {
    HDC screen = GetDC(nullptr);
    strip = CreateCompatibleBitmap(screen, 4 * kCell, kCell);
    target = CreateCompatibleBitmap(screen, 640, 480);
    ReleaseDC(nullptr, screen);
    src = CreateCompatibleDC(nullptr);
    dst = CreateCompatibleDC(nullptr);
    old_src = SelectObject(src, strip);
    old_dst = SelectObject(dst, target);
    // Blue (transparent) ground with a differently coloured square in each image.
    for (int y = 0; y < kCell; ++y)
      for (int x = 0; x < 4 * kCell; ++x) {
        int cx = x % kCell;
        bool inside = cx > 3 && cx < 12 && y > 3 && y < 12;
        SetPixel(src, x, y, inside ? RGB(60 * (x / kCell), 200, 30) : RGB(0, 0, 255));
      }
    // The list takes its own copy of the strip, so the baseline's context keeps the original.
    screen = GetDC(nullptr);
    HBITMAP copy = CreateCompatibleBitmap(screen, 4 * kCell, kCell);
    ReleaseDC(nullptr, screen);
    HDC c = CreateCompatibleDC(nullptr);
    HGDIOBJ oc = SelectObject(c, copy);
    BitBlt(c, 0, 0, 4 * kCell, kCell, src, 0, 0, SRCCOPY);
    SelectObject(c, oc);
    DeleteDC(c);
    list = new VIMAGELIST(1);
    list->ADDIMAGE(copy, VIL_TRANSPARENT | VIL_HIGHLIGHT | VIL_EMBOSS, 0, 0, 0, 0, 4);
    PatBlt(dst, 0, 0, 640, 480, WHITENESS);
  }
  ~Fixture() {
    delete list;
    SelectObject(src, old_src);
    SelectObject(dst, old_dst);
    DeleteDC(src);
    DeleteDC(dst);
    DeleteObject(strip);
    DeleteObject(target);
  }
  HBITMAP strip, target;
  HDC src, dst;
  HGDIOBJ old_src, old_dst;
  VIMAGELIST* list;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

int position_x(int i) { return (i * 17) % (640 - kCell); }
int position_y(int i) { return (i * 7) % (480 - kCell); }


// The images from - to - 1 of the run of kImages: plain blits, or draws of one type.
void plain_blits(Fixture& f, int from = 0, int to = kImages) {
  for (int i = from; i < to; ++i)
    BitBlt(f.dst, position_x(i), position_y(i), kCell, kCell, f.src, (i % 4) * kCell, 0, SRCCOPY);
  benchmark::ClobberMemory();
}

void draws(Fixture& f, int type, int from = 0, int to = kImages) {
  for (int i = from; i < to; ++i) f.list->DRAWIMAGE(f.dst, i % 4, position_x(i), position_y(i), 0, 0, type);
  benchmark::ClobberMemory();
}

// The draws of one type and the plain blits in turn, so both meet the same load of the shared
// machine; counters drawimage_us and bitblt_us are the medians of a tenth of the run (1,000
// images, each side going through the run's ten tenths in order). The time of a tenth is short
// beside the scheduler's slice, so on a loaded machine most turns run unpreempted and the
// medians are theirs.
void BM_DrawImagePaired(benchmark::State& state) {
  Fixture& f = fixture();
  const int type = static_cast<int>(state.range(0));
  constexpr int kTenth = kImages / 10;
  int ours = 0, theirs = 0;
  bench_pairs::Alternate(
      state, "drawimage_us", "bitblt_us",
      [&] {
        draws(f, type, ours * kTenth, (ours + 1) * kTenth);
        ours = (ours + 1) % 10;
      },
      [&] {
        plain_blits(f, theirs * kTenth, (theirs + 1) * kTenth);
        theirs = (theirs + 1) % 10;
      });
  state.SetItemsProcessed(state.iterations() * kTenth);
}

void BM_PlainBitBlt(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) plain_blits(f);
  state.SetItemsProcessed(state.iterations() * kImages);
}

void BM_DrawImage(benchmark::State& state) {
  Fixture& f = fixture();
  const int type = static_cast<int>(state.range(0));
  for (auto _ : state) draws(f, type);
  state.SetItemsProcessed(state.iterations() * kImages);
}

// Type 0 must give what the plain blit gives; type 1 must leave the ground where the strip is
// blue and show the square elsewhere; types 2 and 6 the square on the highlight and window
// colours; type 4 the embossed picture the list made.
bool same_answers() {
  Fixture& f = fixture();
  VILITEM* item = f.list->strips[0];
  bool same = true;
  for (int image = 0; same && image < 4; ++image) {
    PatBlt(f.dst, 0, 0, 160, 64, WHITENESS);
    BitBlt(f.dst, 0, 0, kCell, kCell, f.src, image * kCell, 0, SRCCOPY);
    const int types[] = {VID_PLAIN, VID_TRANSPARENT, VID_HIGHLIGHT, VID_EMBOSSED, VID_BACKGROUND};
    for (int k = 0; k < 5; ++k) f.list->DRAWIMAGE(f.dst, image, 20 * (k + 1), 0, 0, 0, types[k]);
    // The embossed picture stays selected in the list's own context once drawn.
    HDC embossed = item->source_dc[VILITEM::kEmbossedSource];
    same = embossed != nullptr;
    for (int y = 0; same && y < kCell; ++y)
      for (int x = 0; x < kCell; ++x) {
        COLORREF plain = GetPixel(f.dst, x, y);
        bool ground = plain == RGB(0, 0, 255);
        const COLORREF expected[] = {plain, ground ? RGB(255, 255, 255) : plain,
                                     ground ? GetSysColor(COLOR_HIGHLIGHT) : plain,
                                     GetPixel(embossed, image * kCell + x, y),
                                     ground ? GetSysColor(COLOR_WINDOW) : plain};
        for (int k = 0; k < 5; ++k)
          if (GetPixel(f.dst, 20 * (k + 1) + x, y) != expected[k]) {
            std::fprintf(stderr, "type %d of image %d at %d,%d: %06lx, not %06lx\n", types[k], image, x, y,
                         static_cast<unsigned long>(GetPixel(f.dst, 20 * (k + 1) + x, y)),
                         static_cast<unsigned long>(expected[k]));
            same = false;
          }
      }
  }
  return same;
}

}  // namespace

// The machine is shared: each figure is the fastest of several runs, which is the least
// disturbed one.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_PlainBitBlt)->Unit(benchmark::kMillisecond)->Repetitions(15)->ComputeStatistics("min", fastest);
BENCHMARK(BM_DrawImagePaired)->Arg(VID_PLAIN)->Arg(VID_TRANSPARENT)->Arg(VID_HIGHLIGHT)->Arg(VID_EMBOSSED)->Arg(VID_BACKGROUND)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawImage)->Arg(VID_PLAIN)->Arg(VID_TRANSPARENT)->Arg(VID_HIGHLIGHT)->Arg(VID_EMBOSSED)->Arg(VID_BACKGROUND)->Unit(benchmark::kMillisecond)->Repetitions(15)->ComputeStatistics("min", fastest);

int main(int argc, char** argv) {
  if (!same_answers()) {
    std::fprintf(stderr, "DRAWIMAGE and the plain blit disagree\n");
    return 1;
  }
  // The repetitions of the draws and of the plain blit run in a shuffled order, so a spell of
  // load on the shared machine falls on both sides alike rather than on whichever ran then.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool chosen = false;
  for (char* a : args) chosen = chosen || std::string(a).rfind("--benchmark_enable_random_interleaving", 0) == 0;
  if (!chosen) args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
