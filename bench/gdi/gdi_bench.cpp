// Text drawing (glyphs per second) beside cairo drawing the same line, and a 640x480
// StretchBlt beside memcpy, separately and in turn within one benchmark. Each pair is checked:
// the text to put its ink where cairo puts it with the same advance, the stretch (and the
// memcpy) to give the source's pixels.
#include <win/gdi.h>

#include <benchmark/benchmark.h>

#include "alternating.h"
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <cstring>
#include <string>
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

// The layer's side: the line in "Arial" at px pixels on an 800 x 64 canvas.
struct LayerLine {
  Canvas c{800, 64};
  HFONT font;
  HGDIOBJ old_font;
  int n = static_cast<int>(std::strlen(kLine));
  explicit LayerLine(int px) {
    font = CreateFont(-px, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    old_font = SelectObject(c.dc, font);
    SetBkMode(c.dc, TRANSPARENT);
  }
  ~LayerLine() {
    SelectObject(c.dc, old_font);
    DeleteObject(font);
  }
  void draw() { TextOut(c.dc, 2, 2, kLine, n); }
  int advance() {
    SIZE size{};
    GetTextExtentPoint(c.dc, kLine, n, &size);
    return size.cx;
  }
};

// The font file the layer takes for "Arial": Liberation Sans where it is installed, else
// DejaVu Sans.
std::string sans_file() {
  for (const char* p : {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
    if (FILE* f = std::fopen(p, "rb")) {
      std::fclose(f);
      return p;
    }
  }
  return "";
}

// cairo's side: the same line in the same font file at the same size on an image surface of
// the same size (anti-aliased glyphs, as the layer draws them).
struct CairoLine {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  cairo_font_face_t* cf = nullptr;
  int px;
  explicit CairoLine(int size) : px(size) {
    std::string file = sans_file();
    if (FT_Init_FreeType(&lib) != 0 || file.empty() || FT_New_Face(lib, file.c_str(), 0, &face) != 0) return;
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 800, 64);
    cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cf = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_set_font_face(cr, cf);
    cairo_set_font_size(cr, static_cast<double>(px));
    cairo_set_source_rgb(cr, 0, 0, 0);
  }
  ~CairoLine() {
    if (cr) cairo_destroy(cr);
    if (cf) cairo_font_face_destroy(cf);
    if (surface) cairo_surface_destroy(surface);
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
  bool ok() const { return cr != nullptr; }
  void draw() {
    cairo_move_to(cr, 2, 2 + px);
    cairo_show_text(cr, kLine);
    cairo_surface_flush(surface);
  }
  double advance() {
    cairo_text_extents_t ext;
    cairo_text_extents(cr, kLine, &ext);
    return ext.x_advance;
  }
};

// Where a drawing put ink: the leftmost and rightmost columns that are not white.
struct Ink {
  int left = 1 << 30, right = -1;
  void add(int x) {
    left = std::min(left, x);
    right = std::max(right, x);
  }
  int width() const { return right - left + 1; }
};

// Both sides must draw the same line: ink at about the same place and of about the same
// width, and advances that agree (hinting and rounding aside), checked once per size.
bool same_text(int px) {
  static std::map<int, bool> checked;
  auto found = checked.find(px);
  if (found != checked.end()) return found->second;
  LayerLine ours(px);
  CairoLine theirs(px);
  if (!theirs.ok()) return checked[px] = false;
  ours.draw();
  theirs.draw();
  Ink a, b;
  const unsigned char* data = cairo_image_surface_get_data(theirs.surface);
  const int stride = cairo_image_surface_get_stride(theirs.surface);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 800; ++x) {
      if ((GetPixel(ours.c.dc, x, y) & 0xFFFFFF) != 0xFFFFFF) a.add(x);
      if ((*reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF) != 0xFFFFFF) b.add(x);
    }
  const double tolerance = std::max(3.0, 0.05 * theirs.advance());
  const bool same = a.right >= 0 && b.right >= 0 && std::abs(a.left - b.left) <= 3 &&
                    std::abs(a.width() - b.width()) <= tolerance && std::abs(ours.advance() - theirs.advance()) <= tolerance;
  if (!same)
    std::fprintf(stderr, "%d px: ink %d..%d and advance %d (layer) against ink %d..%d and advance %.1f (cairo)\n", px,
                 a.left, a.right, ours.advance(), b.left, b.right, theirs.advance());
  return checked[px] = same;
}

// One side drawing the line over and over, once the two sides are known to agree.
template <typename Line>
void draw_text(benchmark::State& state) {
  const int px = static_cast<int>(state.range(0));
  if (!same_text(px)) {
    state.SkipWithError("the layer and cairo draw the line differently");
    return;
  }
  Line line(px);
  const int n = static_cast<int>(std::strlen(kLine));
  for (auto _ : state) {
    line.draw();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(state.iterations() * n), benchmark::Counter::kIsRate);
  state.counters["advance"] = line.advance();
}

void BM_TextOutGlyphs(benchmark::State& state) { draw_text<LayerLine>(state); }
BENCHMARK(BM_TextOutGlyphs)->Arg(12)->Arg(24);

void BM_CairoShowText(benchmark::State& state) { draw_text<CairoLine>(state); }
BENCHMARK(BM_CairoShowText)->Arg(12)->Arg(24);

// The stretch must give what the source holds at the scaled point: the same bytes at 1:1.
bool same_stretch(HDC dst, HDC src, int sw) {
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; x += 7)
      if (GetPixel(dst, x, y) != GetPixel(src, x * sw / 640, y * sw / 640)) return false;
  return true;
}

void BM_StretchBlt640x480(benchmark::State& state) {
  Canvas src(640, 480), dst(640, 480);
  for (int y = 0; y < 480; y += 8) PatBlt(src.dc, 0, y, 640, 4, BLACKNESS);
  int sw = static_cast<int>(state.range(0));
  int sh = sw * 3 / 4;
  StretchBlt(dst.dc, 0, 0, 640, 480, src.dc, 0, 0, sw, sh, SRCCOPY);
  if (!same_stretch(dst.dc, src.dc, sw)) {
    state.SkipWithError("the stretched picture differs from its source");
    return;
  }
  PatBlt(dst.dc, 0, 0, 640, 480, WHITENESS);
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
  if (b != a) state.SkipWithError("the copy differs");
  state.SetBytesProcessed(state.iterations() * 640 * 480 * 4);
}
BENCHMARK(BM_MemcpyBaseline640x480);

// The 1:1 stretch and a memcpy of the same picture's bytes (read back from the source with
// GetBitmapBits) in turn within every iteration, so both meet the same load of the shared
// machine; both copies must give the source's pixels. Counters stretchblt_us and memcpy_us
// are the medians.
void BM_StretchBltPaired(benchmark::State& state) {
  Canvas src(640, 480), dst(640, 480);
  for (int y = 0; y < 480; y += 8) PatBlt(src.dc, 0, y, 640, 4, BLACKNESS);
  std::vector<uint32_t> a(640 * 480), b(640 * 480);
  if (GetBitmapBits(src.bmp, static_cast<LONG>(a.size() * 4), a.data()) != static_cast<LONG>(a.size() * 4)) {
    state.SkipWithError("the source's bits could not be read");
    return;
  }
  bench_pairs::Alternate(
      state, "stretchblt_us", "memcpy_us",
      [&] {
        StretchBlt(dst.dc, 0, 0, 640, 480, src.dc, 0, 0, 640, 480, SRCCOPY);
        benchmark::ClobberMemory();
      },
      [&] {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
      });
  std::vector<uint32_t> drawn(a.size());
  GetBitmapBits(dst.bmp, static_cast<LONG>(drawn.size() * 4), drawn.data());
  if (b != a || drawn != a || !same_stretch(dst.dc, src.dc, 640)) state.SkipWithError("the copies differ from the source");
  state.SetBytesProcessed(state.iterations() * 640 * 480 * 4);
}
BENCHMARK(BM_StretchBltPaired);

}  // namespace

BENCHMARK_MAIN();
