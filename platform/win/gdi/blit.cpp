// Block transfers: BitBlt, StretchBlt and PatBlt with every ternary raster operation, the
// stretching modes, monochrome/colour conversion, and DIBs drawn on devices.
#include "gdi_bitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform::gdi {

namespace {

// Runs of at least this many pixels (a row of a picture rather than of an icon) are copied in
// 32-byte moves where the processor has them.
constexpr int kLongRun = 64;

#if defined(__x86_64__)

bool has_avx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

// A long run in 32-byte moves with every store but the first and last on a 32-byte boundary of
// the destination, as the C library copies large blocks: unaligned 32-byte stores split a
// cache line every other store, and 16-byte moves take twice the instructions. The first and
// last eight pixels are moved unaligned and may be written twice (the two buffers never
// overlap, so both writes hold the same pixel). n >= kLongRun.
__attribute__((target("avx2"))) void copy_long_run(uint32_t* d, const uint32_t* s, std::ptrdiff_t n) {
#define load(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), load(s));
  std::ptrdiff_t i = static_cast<std::ptrdiff_t>((32 - (reinterpret_cast<uintptr_t>(d) & 31)) & 31) / 4;
  for (; i + 32 <= n; i += 32) {
    __m256i a = load(s + i), b = load(s + i + 8), c = load(s + i + 16), e = load(s + i + 24);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 8), b);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 16), c);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 24), e);
  }
  for (; i + 8 <= n; i += 8) _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), load(s + i));
  if (i < n) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 8), load(s + n - 8));
#undef load
}
#endif

// 64-byte blocks of 16-byte vector moves, the tail one pixel at a time.
[[gnu::always_inline]] inline void copy_blocks(uint32_t* d, const uint32_t* s, std::ptrdiff_t n) {
  std::ptrdiff_t i = 0;
  for (; i + 16 <= n; i += 16) __builtin_memcpy(d + i, s + i, 64);
  for (; i < n; ++i) d[i] = s[i];
}

// A long run: in 32-byte moves where the processor has them, else as a short one.
[[gnu::noinline]] void copy_run(uint32_t* d, const uint32_t* s, std::ptrdiff_t n);

// Copies a run of pixels in 64-byte blocks of vector moves (long runs in 32-byte moves where
// the processor has them). Rows are a few kilobytes, the size at which the C library's copy
// turns to the string-move instruction, and on some processors that instruction runs many
// times slower for certain placements of the two buffers; whole-surface blits then went at a
// tenth of memory speed.
[[gnu::always_inline]] inline void copy_pixels(uint32_t* d, const uint32_t* s, std::ptrdiff_t n) {
  if (n >= kLongRun) {
    copy_run(d, s, n);
    return;
  }
  copy_blocks(d, s, n);
}

void copy_run(uint32_t* d, const uint32_t* s, std::ptrdiff_t n) {
#if defined(__x86_64__)
  if (has_avx2()) {
    copy_long_run(d, s, n);
    return;
  }
#endif
  copy_blocks(d, s, n);
}

// Four pixels at a time in the 128-bit registers every x86-64 and AArch64 processor has; the
// operations are the same bitwise ones on each lane, so the pixels come out as one at a time.
typedef uint32_t Pixels4 __attribute__((vector_size(16)));

template <typename Op>
void direct_row_with(Op op, uint32_t* d, const uint32_t* s, int x0, int x1, bool mono, uint32_t fore,
                     uint32_t back) {
  const Pixels4 low24 = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  int x = x0;
  if (mono) {
    // A monochrome source holds 0 or 1 a pixel: 1 takes the background colour, 0 the text colour.
    const Pixels4 fore4 = {fore, fore, fore, fore}, back4 = {back, back, back, back};
    const Pixels4 zero = {0, 0, 0, 0};
    for (; x + 4 <= x1; x += 4) {
      Pixels4 sv, dv;
      __builtin_memcpy(&sv, s + x, sizeof sv);
      __builtin_memcpy(&dv, d + x, sizeof dv);
      Pixels4 set = reinterpret_cast<Pixels4>(sv != zero);
      Pixels4 r = op((back4 & set) | (fore4 & ~set), dv) & low24;
      __builtin_memcpy(d + x, &r, sizeof r);
    }
    for (; x < x1; ++x) d[x] = op(s[x] ? back : fore, d[x]) & 0xFFFFFF;
  } else {
    for (; x + 4 <= x1; x += 4) {
      Pixels4 sv, dv;
      __builtin_memcpy(&sv, s + x, sizeof sv);
      __builtin_memcpy(&dv, d + x, sizeof dv);
      Pixels4 r = op(sv, dv) & low24;
      __builtin_memcpy(d + x, &r, sizeof r);
    }
    for (; x < x1; ++x) d[x] = op(s[x], d[x]) & 0xFFFFFF;
  }
}

// The general form, for the raster operations not spelled out: one pixel at a time.
template <typename Op>
void direct_row_scalar(Op op, uint32_t* d, const uint32_t* s, int x0, int x1, bool mono, uint32_t fore,
                       uint32_t back) {
  if (mono) {
    for (int x = x0; x < x1; ++x) d[x] = op(s[x] ? back : fore, d[x]) & 0xFFFFFF;
  } else {
    for (int x = x0; x < x1; ++x) d[x] = op(s[x], d[x]) & 0xFFFFFF;
  }
}

// One row of a source-destination raster operation; the common ones are spelled out so the
// loop has no per-pixel switch.
void direct_row(uint8_t rop, uint32_t* d, const uint32_t* s, int x0, int x1, bool mono, uint32_t fore,
                uint32_t back) {
  switch (rop) {
    case 0x66: direct_row_with([](auto a, auto b) { return a ^ b; }, d, s, x0, x1, mono, fore, back); break;
    case 0x88: direct_row_with([](auto a, auto b) { return a & b; }, d, s, x0, x1, mono, fore, back); break;
    case 0xEE: direct_row_with([](auto a, auto b) { return a | b; }, d, s, x0, x1, mono, fore, back); break;
    case 0xCC: direct_row_with([](auto a, auto) { return a; }, d, s, x0, x1, mono, fore, back); break;
    default:
      direct_row_scalar([rop](uint32_t a, uint32_t b) { return rop3(rop, 0, a, b); }, d, s, x0, x1, mono, fore, back);
      break;
  }
}

}  // namespace

namespace {
void blit_raster(Dc& dst, RECT d, const Surface* src, const Dc* src_dc, RECT s, uint8_t rop, int valid_top,
                 int valid_bottom);

// The unscaled copy between surfaces of one format under a clip of one rectangle: area (within
// the clip) from the source's pixel (x + dx, y + dy), only of the source rows [vtop, vbot) and
// of its columns. Whole rows between surfaces of one width lie end to end in both and go as
// one run.
void copy_rows(Surface& ds, const Surface& src, RECT area, int dx, int dy, int vtop, int vbot) {
  int top = std::max<int>(area.top, vtop - dy), bottom = std::min<int>(area.bottom, vbot - dy);
  int left = std::max<int>(area.left, -dx), right = std::min<int>(area.right, src.width() - dx);
  if (top >= bottom || left >= right) return;
  const int dw = ds.width(), sw = src.width();
  uint32_t* d = ds.row(top) + left;
  const uint32_t* s = src.row(top + dy) + left + dx;
  if (left == 0 && right == dw && dw == sw && dx == 0) {
    copy_pixels(d, s, std::ptrdiff_t(bottom - top) * dw);
    return;
  }
  const int n = right - left;
  for (int y = top; y < bottom; ++y, d += dw, s += sw) copy_pixels(d, s, n);
}
}  // namespace

void blit(Dc& dst, RECT d, const Surface* src, const Dc* src_dc, RECT s, uint8_t rop, int valid_top,
          int valid_bottom) {
  blit_raster(dst, d, src, src_dc, s, rop, valid_top, valid_bottom);
  if (!vector_target(dst) || !dst.surface) return;
  // A plain copy of a colour picture, unmirrored and not shrunk, goes out as that picture; any
  // other blit as the page's pixels it produced (masks and raster operations are done on the
  // page, so a masked picture's transparent pixels show the paper or what was drawn before).
  bool plain = rop == 0xCC && src && src->bits() > 1 && dst.surface->bits() >= 24 && valid_top == INT32_MIN &&
               valid_bottom == INT32_MAX && d.right > d.left && d.bottom > d.top && s.right > s.left && s.bottom > s.top;
  if (plain && vector_image(dst, d, *src, s)) return;
  RECT n{std::min(d.left, d.right), std::min(d.top, d.bottom), std::max(d.left, d.right), std::max(d.top, d.bottom)};
  vector_patch(dst, n);
}

namespace {
void blit_raster(Dc& dst, RECT d, const Surface* src, const Dc* src_dc, RECT s, uint8_t rop, int valid_top,
                 int valid_bottom) {
  if (!dst.surface) return;
  Surface& ds = *dst.surface;
  // Extents in 64 bits and clamped, so far-off coordinates cannot overflow.
  auto extent = [](int a, int b) {
    return static_cast<int>(std::clamp<int64_t>(int64_t(b) - a, -(int64_t(1) << 30), int64_t(1) << 30));
  };
  int dw = extent(d.left, d.right), dh = extent(d.top, d.bottom);
  int sw = extent(s.left, s.right), sh = extent(s.top, s.bottom);
  if (dw == 0 || dh == 0) return;
  bool use_src = rop_uses_source(rop);
  if (use_src && (!src || sw == 0 || sh == 0)) return;
  int adw = std::abs(dw), adh = std::abs(dh), asw = std::abs(sw), ash = std::abs(sh);
  bool mirror_x = (dw < 0) != (sw < 0), mirror_y = (dh < 0) != (sh < 0);
  int dx0 = dw < 0 ? d.left + dw : d.left, dy0 = dh < 0 ? d.top + dh : d.top;
  int sx0 = sw < 0 ? s.left + sw : s.left, sy0 = sh < 0 ? s.top + sh : s.top;
  // Only the part of the destination inside the clip is computed. A clip of one rectangle (a
  // memory context's bitmap, most windows) is met by intersecting rectangles, without building
  // a region for every blit.
  RECT want{dx0, dy0, static_cast<int>(std::min<int64_t>(int64_t(dx0) + adw, INT32_MAX)),
            static_cast<int>(std::min<int64_t>(int64_t(dy0) + adh, INT32_MAX))};
  const Region& clip = dc_clip(dst);
  const bool simple_clip = clip.complexity() == SIMPLEREGION;
  Region area;
  RECT ab;
  if (simple_clip) {
    RECT c = clip.box();
    ab = RECT{std::max(want.left, c.left), std::max(want.top, c.top), std::min(want.right, c.right),
              std::min(want.bottom, c.bottom)};
    if (ab.left >= ab.right || ab.top >= ab.bottom) return;
  } else {
    area = Region(want).intersect(clip);
    if (area.empty()) return;
    ab = area.box();
  }
  int bx0 = ab.left, by0 = ab.top, bw = ab.right - ab.left, bh = ab.bottom - ab.top;

  // A source that is also the destination is read from a copy, so overlaps move correctly.
  std::optional<Surface> copy;
  if (use_src && src == dst.surface.get()) {
    int cl = std::max(sx0, 0), ct = std::max(sy0, 0);
    int cr = std::min(sx0 + asw, src->width()), cb = std::min(sy0 + ash, src->height());
    copy.emplace(std::max(cr - cl, 0), std::max(cb - ct, 0), src->bits(), src->rgb565());
    for (int y = ct; y < cb; ++y) copy_pixels(copy->row(y - ct), src->row(y) + cl, cr - cl);
    sx0 -= cl;
    sy0 -= ct;
    valid_top = valid_top == INT32_MIN ? INT32_MIN : valid_top - ct;
    valid_bottom = valid_bottom == INT32_MAX ? INT32_MAX : valid_bottom - ct;
    src = &*copy;
  }

  int mode = dst.st.stretch_mode;
  bool combine = use_src && mode != COLORONCOLOR && (asw > adw || ash > adh);

  // Colour conversion between monochrome and colour surfaces.
  bool src_mono = use_src && src->bits() == 1 && src_dc;
  bool dst_mono = ds.bits() == 1;
  uint32_t mono_fore = 0, mono_back = 0;
  if (src_mono && !dst_mono) {
    mono_fore = resolve_color(dst, dst.st.text_color);
    mono_back = resolve_color(dst, dst.st.bk_color);
  }
  bool to_mono = use_src && dst_mono && src->bits() != 1 && src_dc;
  uint32_t src_back = 0;
  if (to_mono) src_back = src->quantise(resolve_color(*src_dc, src_dc->st.bk_color));

  bool use_pat = rop_uses_pattern(rop);
  BrushSampler bs(dst, use_pat ? dst.st.brush.get() : nullptr);
  if (use_pat && bs.null) return;

  // Copies between surfaces of one format need no colour work: straight or scaled pixel moves.
  bool same_format = use_src && src->bits() == ds.bits() && src->rgb565() == ds.rgb565();
  bool scaled_copy = rop == 0xCC && !combine && !src_mono && !to_mono && same_format;
  bool plain_copy = scaled_copy && !mirror_x && !mirror_y && asw == adw && ash == adh;

  int sw_lim = use_src ? src->width() : 0, sh_lim = use_src ? src->height() : 0;
  int vtop = std::max(0, valid_top), vbot = std::min(sh_lim, valid_bottom);
  // Unscaled source-and-destination operations onto a true-colour surface (the mask blits of
  // transparent drawing) need no sampling and no palette: one pass over each row.
  bool direct = use_src && !use_pat && !combine && !mirror_x && !mirror_y && asw == adw &&
                ash == adh && !to_mono && (ds.bits() == 24 || ds.bits() == 32) && !plain_copy;
  int direct_offset = sx0 - dx0;
  // Unscaled, unmirrored copies and direct operations find their source pixel by one offset
  // (direct_offset across, row_offset down); the other blits read it from these tables of
  // source column and row ranges for each destination column and row.
  int row_offset = sy0 - dy0;
  if (plain_copy && simple_clip) {
    copy_rows(ds, *src, ab, direct_offset, row_offset, vtop, vbot);
    return;
  }
  bool tabled = use_src && !plain_copy && !direct;
  // Small blits (icons, masks) keep their tables on the stack instead of the heap.
  int small_tables[4 * 64];
  std::vector<int> big_tables;
  int* col_a = small_tables;
  bool big = tabled && (bw > 64 || bh > 64);
  if (big) {
    big_tables.resize(2 * static_cast<size_t>(bw) + 2 * static_cast<size_t>(bh));
    col_a = big_tables.data();
  }
  int* col_b = col_a + (big ? bw : 64);
  int* row_a = col_b + (big ? bw : 64);
  int* row_b = row_a + (big ? bh : 64);
  if (tabled) {
    for (int j = 0; j < bw; ++j) {
      int64_t i = int64_t(bx0) + j - dx0;
      int a, b;
      if (asw == adw) {
        a = static_cast<int>(i);  // what the centre rule gives at one to one, without dividing
        b = a + 1;
      } else if (asw > adw) {
        a = static_cast<int>(int64_t(i) * asw / adw);
        b = std::max(a + 1, static_cast<int>(int64_t(i + 1) * asw / adw));
      } else {
        a = static_cast<int>((int64_t(2 * i + 1) * asw) / (2 * int64_t(adw)));
        b = a + 1;
      }
      if (mirror_x) {
        int na = asw - b, nb = asw - a;
        a = na;
        b = nb;
      }
      col_a[j] = sx0 + a;
      col_b[j] = sx0 + b;
    }
    for (int j = 0; j < bh; ++j) {
      int64_t i = int64_t(by0) + j - dy0;
      int a, b;
      if (ash == adh) {
        a = static_cast<int>(i);
        b = a + 1;
      } else if (ash > adh) {
        a = static_cast<int>(int64_t(i) * ash / adh);
        b = std::max(a + 1, static_cast<int>(int64_t(i + 1) * ash / adh));
      } else {
        a = static_cast<int>((int64_t(2 * i + 1) * ash) / (2 * int64_t(adh)));
        b = a + 1;
      }
      if (mirror_y) {
        int na = ash - b, nb = ash - a;
        a = na;
        b = nb;
      }
      row_a[j] = sy0 + a;
      row_b[j] = sy0 + b;
    }
  }

  // Rows top to bottom (of one band of the area), each over the band's spans.
  auto paint = [&](int top, int bottom, const std::pair<int, int>* spans, size_t span_count) {
    for (int y = top; y < bottom; ++y) {
      uint32_t* drow = ds.row(y);
      int iy = y - by0;
      for (size_t k = 0; k < span_count; ++k) {
        const std::pair<int, int>& span = spans[k];
        if (plain_copy) {
          int sy = y + row_offset;
          if (sy < vtop || sy >= vbot) continue;
          const uint32_t* srow = src->row(sy) + direct_offset;
          // Clip the run to the source's columns.
          int x = std::max(span.first, -direct_offset);
          int end = std::min(span.second, sw_lim - direct_offset);
          if (end > x) copy_pixels(drow + x, srow + x, end - x);
          continue;
        }
        if (direct) {
          int sy = y + row_offset;
          if (sy < vtop || sy >= vbot) continue;
          const uint32_t* srow = src->row(sy) + direct_offset;
          int x0 = std::max(span.first, -direct_offset);
          int x1 = std::min(span.second, sw_lim - direct_offset);
          direct_row(rop, drow, srow, x0, x1, src_mono && !dst_mono, mono_fore, mono_back);
          continue;
        }
        if (scaled_copy) {
          int sy = row_a[iy];
          if (sy < vtop || sy >= vbot) continue;
          // An enlarged row that repeats the source row of the row above it (in the same band,
          // so with the same spans) is a copy of that row, when every column of the span has a
          // source pixel (the columns map monotonically, so the two ends tell).
          const int* cols = col_a - bx0;
          auto inside = [&](int x) { return cols[x] >= 0 && cols[x] < sw_lim; };
          if (y > top && row_a[iy - 1] == sy && inside(span.first) && inside(span.second - 1)) {
            copy_pixels(drow + span.first, ds.row(y - 1) + span.first, span.second - span.first);
            continue;
          }
          const uint32_t* srow = src->row(sy);
          for (int x = span.first; x < span.second; ++x) {
            int sx = cols[x];
            if (sx >= 0 && sx < sw_lim) drow[x] = srow[sx];
          }
          continue;
        }
        for (int x = span.first; x < span.second; ++x) {
          uint32_t sv = 0, pv = 0;
          if (use_src) {
            int ix = x - bx0;
            int xa = col_a[ix], xb = col_b[ix], ya = row_a[iy], yb = row_b[iy];
            if (xa < 0 || ya < vtop || xb > sw_lim || yb > vbot) {
              xa = std::max(xa, 0);
              ya = std::max(ya, vtop);
              xb = std::min(xb, sw_lim);
              yb = std::min(yb, vbot);
              if (xa >= xb || ya >= yb) continue;
            }
            if (combine && (xb - xa > 1 || yb - ya > 1)) {
              uint32_t acc = mode == BLACKONWHITE ? 0xFFFFFF : 0;
              for (int yy = ya; yy < yb; ++yy) {
                const uint32_t* sr = src->row(yy);
                for (int xx = xa; xx < xb; ++xx) acc = mode == BLACKONWHITE ? (acc & sr[xx]) : (acc | sr[xx]);
              }
              sv = acc;
            } else {
              sv = src->row(ya)[xa];
            }
            if (src_mono && !dst_mono) sv = sv ? mono_back : mono_fore;
            else if (to_mono) sv = sv == src_back ? 0xFFFFFF : 0;
          }
          if (use_pat && !bs.sample(x, y, &pv)) continue;
          drow[x] = surface_rop3(ds, rop, pv, sv, drow[x]);
        }
      }
    }
  };
  if (simple_clip) {
    std::pair<int, int> span{ab.left, ab.right};
    paint(ab.top, ab.bottom, &span, 1);
  } else {
    for (auto& band : area.bands()) paint(band.top, band.bottom, band.spans.data(), band.spans.size());
  }
}
}  // namespace

}  // namespace platform::gdi

using namespace platform::gdi;
using platform::Region;
using platform::Surface;

// A blit deletes no DC: both are looked up without touching their reference counts.
#define GET_DC(name, h, fail)   \
  Dc* name##_ptr = peek_dc(h); \
  if (!name##_ptr) return fail; \
  Dc& name = *name##_ptr

static RECT surface_span(const Dc& dc, int x, int y, int w, int h) {
  POINT a = lp_to_dp(dc, POINT{x, y});
  POINT b = lp_to_dp(dc, POINT{x + w, y + h});
  return RECT{a.x + dc.origin.x, a.y + dc.origin.y, b.x + dc.origin.x, b.y + dc.origin.y};
}

QV_CAPI BOOL PatBlt(HDC h, int x, int y, int w, int hgt, DWORD rop) {
  GET_DC(dc, h, FALSE);
  uint8_t code = static_cast<uint8_t>(rop >> 16);
  if (rop_uses_source(code)) return FALSE;
  RECT r = surface_span(dc, x, y, w, hgt);
  RECT n{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
  pat_region(dc, Region(n), dc.st.brush.get(), code);
  return TRUE;
}

QV_CAPI BOOL StretchBlt(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, DWORD rop) {
  GET_DC(dst, hdst, FALSE);
  uint8_t code = static_cast<uint8_t>(rop >> 16);
  if (!rop_uses_source(code)) return PatBlt(hdst, x, y, w, h, rop);
  GET_DC(src, hsrc, FALSE);
  if (!dst.surface || !src.surface) return FALSE;
  RECT d = surface_span(dst, x, y, w, h);
  RECT s = surface_span(src, sx, sy, sw, sh);
  blit(dst, d, src.surface.get(), &src, s, code);
  return TRUE;
}

QV_CAPI BOOL BitBlt(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, DWORD rop) {
  return StretchBlt(hdst, x, y, w, h, hsrc, sx, sy, w, h, rop);
}

namespace {
// One row of drawing through a mask: dest keeps its pixel where the mask is set and takes the
// image's elsewhere, four pixels at a time.
void masked_row(uint32_t* d, const uint32_t* s, const uint32_t* m, int n) {
  const Pixels4 zero = {0, 0, 0, 0};
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    Pixels4 dv, sv, mv;
    __builtin_memcpy(&dv, d + x, sizeof dv);
    __builtin_memcpy(&sv, s + x, sizeof sv);
    __builtin_memcpy(&mv, m + x, sizeof mv);
    Pixels4 keep = reinterpret_cast<Pixels4>(mv != zero);
    Pixels4 r = (dv & keep) | (sv & ~keep);
    __builtin_memcpy(d + x, &r, sizeof r);
  }
  for (; x < n; ++x) d[x] = m[x] ? d[x] : s[x];
}
}  // namespace

namespace platform {
bool blit_through_mask(HDC hdst, int x, int y, int w, int h, HDC himage, int sx, int sy, HDC hmask, int mx,
                       int my) {
  Dc* dst = peek_dc(hdst);
  Dc* image = peek_dc(himage);
  Dc* mask = peek_dc(hmask);
  if (!dst || !image || !mask || !dst->surface || !image->surface || !mask->surface) return false;
  Surface& ds = *dst->surface;
  const Surface& is = *image->surface;
  const Surface& ms = *mask->surface;
  bool printer = dst->kind == DcKind::kPrinter || (dst->kind == DcKind::kInfo && dst->job);
  if (printer || vector_target(*dst) || dst->st.map_mode != MM_TEXT || image->st.map_mode != MM_TEXT ||
      mask->st.map_mode != MM_TEXT)
    return false;
  if ((ds.bits() != 24 && ds.bits() != 32) || is.bits() != ds.bits() || is.rgb565() != ds.rgb565() ||
      ms.bits() != 1 || &is == &ds || &ms == &ds)
    return false;
  if (w <= 0 || h <= 0) return true;
  RECT d = surface_span(*dst, x, y, w, h);
  RECT s = surface_span(*image, sx, sy, w, h);
  RECT m = surface_span(*mask, mx, my, w, h);
  // The destination columns and rows both sources cover, within the clip.
  int left = std::max({d.left, d.left - s.left, d.left - m.left});
  int top = std::max({d.top, d.top - s.top, d.top - m.top});
  int right = std::min({d.right, d.left + is.width() - s.left, d.left + ms.width() - m.left});
  int bottom = std::min({d.bottom, d.top + is.height() - s.top, d.top + ms.height() - m.top});
  int ix = s.left - d.left, iy = s.top - d.top, kx = m.left - d.left, ky = m.top - d.top;
  auto paint = [&](int top_row, int bottom_row, int from, int to) {
    from = std::max(from, left);
    to = std::min(to, right);
    if (from >= to) return;
    for (int row = std::max(top_row, top); row < std::min(bottom_row, bottom); ++row)
      masked_row(ds.row(row) + from, is.row(row + iy) + from + ix, ms.row(row + ky) + from + kx, to - from);
  };
  const Region& clip = dc_clip(*dst);
  if (clip.complexity() == SIMPLEREGION) {
    RECT c = clip.box();
    paint(c.top, c.bottom, c.left, c.right);
  } else {
    for (auto& band : clip.bands())
      for (auto& span : band.spans) paint(band.top, band.bottom, span.first, span.second);
  }
  return true;
}
}  // namespace platform

QV_CAPI int SetDIBitsToDevice(HDC h, int x, int y, int w, int hgt, int sx, int sy, UINT start, UINT lines,
                              const void* bits, const BITMAPINFO* info, UINT usage) {
  GET_DC(dc, h, 0);
  if (!bits || !info || !dc.surface || w <= 0 || hgt <= 0) return 0;
  DibFormat f;
  if (!parse_dib(info, usage, &dc, &f, 0)) return 0;
  if (start >= f.height) return 0;
  lines = std::min<UINT>(lines, static_cast<UINT>(f.height - start));
  auto surf = decode_dib(f, bits, static_cast<int>(start), static_cast<int>(lines));
  int height = static_cast<int>(f.height);
  int top = f.top_down ? sy : height - sy - hgt;
  int vt = f.top_down ? static_cast<int>(start) : height - static_cast<int>(start + lines);
  int vb = vt + static_cast<int>(lines);
  POINT p = lp_to_dp(dc, POINT{x, y});
  RECT d{p.x + dc.origin.x, p.y + dc.origin.y, p.x + dc.origin.x + w, p.y + dc.origin.y + hgt};
  blit(dc, d, surf.get(), nullptr, RECT{sx, top, sx + w, top + hgt}, 0xCC, vt, vb);
  return static_cast<int>(lines);
}

QV_CAPI int StretchDIBits(HDC h, int x, int y, int w, int hgt, int sx, int sy, int sw, int sh, const void* bits,
                          const BITMAPINFO* info, UINT usage, DWORD rop) {
  GET_DC(dc, h, 0);
  if (!info || !dc.surface) return 0;
  uint8_t code = static_cast<uint8_t>(rop >> 16);
  if (!rop_uses_source(code)) return PatBlt(h, x, y, w, hgt, rop) ? std::abs(hgt) : 0;
  if (!bits) return 0;
  DibFormat f;
  if (!parse_dib(info, usage, &dc, &f, 0)) return 0;
  auto surf = decode_dib(f, bits, 0, static_cast<int>(f.height));
  int height = static_cast<int>(f.height);
  int top = f.top_down ? sy : height - sy - sh;
  RECT d = surface_span(dc, x, y, w, hgt);
  blit(dc, d, surf.get(), nullptr, RECT{sx, top, sx + sw, top + sh}, code);
  return std::abs(hgt);
}
