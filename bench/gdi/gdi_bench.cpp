// Text drawing (glyphs per second) beside cairo drawing the same line, and a 640x480
// StretchBlt beside memcpy.
#include <win/gdi.h>

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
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
  SIZE size{};
  GetTextExtentPoint(c.dc, kLine, n, &size);
  state.counters["advance"] = size.cx;
  SelectObject(c.dc, of);
  DeleteObject(font);
}
BENCHMARK(BM_TextOutGlyphs)->Arg(12)->Arg(24);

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

// Baseline for text: cairo drawing the same line in the same font file at the same size on
// an image surface of the same size (anti-aliased glyphs, as the layer draws them).
void BM_CairoShowText(benchmark::State& state) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  std::string file = sans_file();
  if (FT_Init_FreeType(&lib) != 0 || file.empty() || FT_New_Face(lib, file.c_str(), 0, &face) != 0) {
    state.SkipWithError("no font");
    return;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 800, 64);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
  cairo_set_font_face(cr, cf);
  cairo_set_font_size(cr, static_cast<double>(state.range(0)));
  cairo_set_source_rgb(cr, 0, 0, 0);
  int n = static_cast<int>(std::strlen(kLine));
  cairo_text_extents_t ext;
  cairo_text_extents(cr, kLine, &ext);
  for (auto _ : state) {
    cairo_move_to(cr, 2, 2 + state.range(0));
    cairo_show_text(cr, kLine);
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(state.iterations() * n), benchmark::Counter::kIsRate);
  state.counters["advance"] = ext.x_advance;
  cairo_destroy(cr);
  cairo_font_face_destroy(cf);
  cairo_surface_destroy(surface);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_CairoShowText)->Arg(12)->Arg(24);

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
