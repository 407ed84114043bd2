// Pens, brushes and the shapes drawn with them: lines, rectangles, ellipses, polygons, pixel
// access, region painting and the rectangle helpers of USER.
#include "gdi_private.h"

#include <platform/gdi_testing.h>

#include <algorithm>
#include <cmath>

// Draws lines, shapes, fills and single pixels on a device context's surface. Coordinates are
// mapped to surface pixels, shapes become Regions, and both are cut to dc_clip before a raster
// operation combines the colour with what is stored. BrushSampler supplies brush colours, and
// draw_line serves the outlines that are walked point by point. When vector_target holds, the
// drawing is also recorded, as a fill or line where the result does not depend on old pixels and
// otherwise as a patch of the touched box. GetSysColor is a weak symbol, so its address can be
// null and must be tested before a call.
extern "C" COLORREF GetSysColor(int index) __attribute__((weak));

namespace platform::gdi {

namespace {

// xx and yy are the position inside an 8 by 8 cell, already reduced to 0..7 by the caller; the
// backward diagonal depends on that range, as (2, 5) has ink because 2 + 5 = 7. An unknown hatch
// style has no ink.
bool hatch_ink(int hatch, int xx, int yy) {
  switch (hatch) {
    case HS_HORIZONTAL: return yy == 0;
    case HS_VERTICAL: return xx == 0;
    case HS_FDIAGONAL: return xx == yy;
    case HS_BDIAGONAL: return xx + yy == 7;
    case HS_CROSS: return xx == 0 || yy == 0;
    case HS_DIAGCROSS: return xx == yy || xx + yy == 7;
    default: return false;
  }
}

Region clip_to(Dc& dc, const Region& r) { return r.intersect(dc_clip(dc)); }

// Reads the pen without a null test, as pen_width does, so callers check pen_is_null first.
uint32_t pen_color(Dc& dc) { return resolve_color(dc, dc.st.pen->lp.lopnColor); }

// Widths of 1 or less mean one surface pixel whatever the mapping. Larger widths are scaled, and a
// width that scales down to 0 still draws one pixel.
int pen_width(Dc& dc) {
  int w = dc.st.pen->lp.lopnWidth.x;
  if (w <= 1) return 1;
  return std::max(1, scale_x(dc, w));
}

bool pen_is_null(Dc& dc) { return !dc.st.pen || dc.st.pen->lp.lopnStyle == PS_NULL; }

void fill_solid_region(Dc& dc, const Region& region, uint32_t color, int rop2_code) {
  if (!dc.surface) return;
  Region r = clip_to(dc, region);
  Surface& s = *dc.surface;
  // Only the plain copy stores this value directly. The other operations hand surface_rop2 the
  // unreduced colour together with the old pixel.
  uint32_t q = s.quantise(color);
  for (auto& band : r.bands()) {
    for (int y = band.top; y < band.bottom; ++y) {
      uint32_t* row = s.row(y);
      for (auto& span : band.spans) {
        if (rop2_code == R2_COPYPEN) {
          std::fill(row + span.first, row + span.second, q);
        } else {
          for (int x = span.first; x < span.second; ++x) row[x] = surface_rop2(s, rop2_code, color, row[x]);
        }
      }
    }
  }
  // Runs after the pixels are written and uses the clipped region. A copy gives one flat colour
  // and can be recorded as a fill; other operations mix with old pixels, so their box is patched,
  // except R2_NOP, which changes nothing.
  if (vector_target(dc)) {
    if (rop2_code == R2_COPYPEN) vector_fill(dc, r, color);
    else if (rop2_code != R2_NOP) vector_patch(dc, r.box());
  }
}

}  // namespace

// The origin is kept in surface coordinates, so a hatch or pattern is anchored to the DC and not
// to the shape being filled. Only a usable brush clears null: a missing brush, an unhandled style
// or an empty pattern leaves it as it was. The pattern is held as a raw pointer, so the brush must
// outlive the sampler.
BrushSampler::BrushSampler(Dc& dc, const BrushObj* brush) {
  org_x = dc.origin.x + dc.st.brush_org.x;
  org_y = dc.origin.y + dc.st.brush_org.y;
  if (!brush) return;
  back = resolve_color(dc, dc.st.bk_color);
  back_opaque = dc.st.bk_mode == OPAQUE;
  switch (brush->lb.lbStyle) {
    case BS_SOLID:
      null = false;
      solid = true;
      color = resolve_color(dc, brush->lb.lbColor);
      break;
    case BS_HATCHED:
      null = false;
      color = resolve_color(dc, brush->lb.lbColor);
      hatch = static_cast<int>(brush->lb.lbHatch);
      break;
    case BS_PATTERN:
    case BS_DIBPATTERN:
      if (!brush->pattern || brush->pattern->width() == 0 || brush->pattern->height() == 0) break;
      null = false;
      pattern = brush->pattern.get();
      pattern_mono = brush->pattern_mono;
      mono_fore = resolve_color(dc, dc.st.text_color);
      mono_back = back;
      break;
    default: break;
  }
}

// Returns false where the brush paints nothing, and the caller must then leave the pixel alone,
// because out is not written. The order of the tests matters: pattern is dereferenced only after
// the null, solid and hatched cases have been dealt with.
bool BrushSampler::sample(int x, int y, uint32_t* out) const {
  if (null) return false;
  if (solid) {
    *out = color;
    return true;
  }
  if (hatch >= 0) {
    // Masking with 7 also wraps positions left of or above the origin: an offset of -1 becomes 7,
    // the last column of the cell before.
    if (hatch_ink(hatch, (x - org_x) & 7, (y - org_y) & 7)) {
      *out = color;
      return true;
    }
    if (!back_opaque) return false;
    *out = back;
    return true;
  }
  int w = pattern->width(), h = pattern->height();
  // The remainder of a negative number is negative in C++, so the width is added and the remainder
  // taken again. With w = 8, an offset of -1 gives -1, then 7, while an offset of 3 gives 3, then
  // 11, then 3.
  int px = ((x - org_x) % w + w) % w;
  int py = ((y - org_y) % h + h) % h;
  uint32_t v = pattern->pixel(px, py);
  // A monochrome pattern holds no colours of its own: zero pixels take the DC's text colour and
  // nonzero pixels its background colour, both as they were when the sampler was built.
  if (pattern_mono) v = v ? mono_back : mono_fore;
  *out = v;
  return true;
}

// Solid brushes go to fill_solid_region, which can fill whole spans. Hatches and patterns are
// sampled at each pixel, and those in the gaps of a transparent hatch are skipped and keep their
// old value.
void fill_region(Dc& dc, const Region& region, const BrushObj* brush, int rop2_code) {
  if (!dc.surface || !brush) return;
  BrushSampler bs(dc, brush);
  if (bs.null) return;
  if (bs.solid) {
    fill_solid_region(dc, region, bs.color, rop2_code);
    return;
  }
  Region r = clip_to(dc, region);
  Surface& s = *dc.surface;
  for (auto& band : r.bands()) {
    for (int y = band.top; y < band.bottom; ++y) {
      uint32_t* row = s.row(y);
      for (auto& span : band.spans) {
        for (int x = span.first; x < span.second; ++x) {
          uint32_t c;
          if (!bs.sample(x, y, &c)) continue;
          row[x] = surface_rop2(s, rop2_code, c, row[x]);
        }
      }
    }
  }
  if (vector_target(dc)) vector_patch(dc, r.box());
}

// The brush may be null when the operation does not use a pattern, which is how InvertRect and
// InvertRgn call it. The source operand is passed as 0, since there is no source bitmap here.
void pat_region(Dc& dc, const Region& region, const BrushObj* brush, uint8_t rop) {
  if (!dc.surface) return;
  BrushSampler bs(dc, brush);
  bool need_pattern = rop_uses_pattern(rop);
  if (need_pattern && bs.null) return;
  Region r = clip_to(dc, region);
  Surface& s = *dc.surface;
  for (auto& band : r.bands()) {
    for (int y = band.top; y < band.bottom; ++y) {
      uint32_t* row = s.row(y);
      for (auto& span : band.spans) {
        // 0xF0 is the ternary code whose result is the pattern alone, so with a solid brush the
        // old pixels do not matter and the span can be filled.
        if (rop == 0xF0 && bs.solid) {
          std::fill(row + span.first, row + span.second, s.quantise(bs.color));
          continue;
        }
        for (int x = span.first; x < span.second; ++x) {
          uint32_t p = 0;
          if (need_pattern && !bs.sample(x, y, &p)) continue;
          row[x] = surface_rop3(s, rop, p, 0, row[x]);
        }
      }
    }
  }
  // The result of 0xF0 with a solid brush, 0x00 (black) and 0xFF (white) is one flat colour, so it
  // is recorded as a fill. 0xAA keeps the destination and records nothing; the rest depends on
  // pixels and is patched.
  if (vector_target(dc)) {
    if (rop == 0xF0 && bs.solid) vector_fill(dc, r, bs.color);
    else if (rop == 0x00) vector_fill(dc, r, 0);
    else if (rop == 0xFF) vector_fill(dc, r, 0xFFFFFF);
    else if (rop != 0xAA) vector_patch(dc, r.box());
  }
}

// Looks the point up in the clip on each call and records nothing for a vector target, so the
// caller has to do that, as DrawFocusRect does with one patch at its end.
void plot(Dc& dc, int x, int y, uint32_t color, int rop2_code) {
  if (!dc.surface) return;
  if (!dc_clip(dc).contains(x, y)) return;
  uint32_t& d = dc.surface->row(y)[x];
  d = surface_rop2(*dc.surface, rop2_code, color, d);
}

namespace {

// Run lengths in pixels, alternating ink and gap and starting with ink; their sum is the period.
// The entry counts are repeated as n in dash_on and must be changed together with the tables.
const int kDash[] = {18, 6};
const int kDot[] = {3, 3};
const int kDashDot[] = {9, 6, 3, 6};
const int kDashDotDot[] = {9, 3, 3, 3, 3, 3};

// true: ink at this step of the dash pattern.
bool dash_on(int style, int phase) {
  const int* pat;
  int n;
  switch (style) {
    case PS_DASH: pat = kDash; n = 2; break;
    case PS_DOT: pat = kDot; n = 2; break;
    case PS_DASHDOT: pat = kDashDot; n = 4; break;
    case PS_DASHDOTDOT: pat = kDashDotDot; n = 6; break;
    default: return true;
  }
  int total = 0;
  for (int i = 0; i < n; ++i) total += pat[i];
  // Walks the runs until the phase falls inside one; even runs are ink. For PS_DASHDOT at phase 40
  // the period is 24, so p = 16; taking off 9 and 6 leaves 1, which lies in the third run, so
  // there is ink.
  int p = phase % total;
  for (int i = 0; i < n; ++i) {
    if (p < pat[i]) return (i % 2) == 0;
    p -= pat[i];
  }
  return true;
}

// Calls fn for each point except the end, so joined segments do not write the joint twice, which
// would cancel under XOR. From (0,0) to (3,1) it visits (0,0), (1,0) and (2,1). The number of
// points equals the longer axis distance, and the dash phase arithmetic relies on that.
template <class Fn>
void bresenham(int x0, int y0, int x1, int y1, Fn fn) {
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (x0 != x1 || y0 != y1) {
    fn(x0, y0);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// How a one-pixel pen writes a point: ink or (opaque dashed pens) background through the ROP.
struct ThinPen {
  Surface& surface;
  int rop;
  int style;  // PS_SOLID for every pen drawn without gaps
  bool opaque;
  uint32_t ink, back;
  // The stored pixels of a copy pen (the same whatever was there).
  uint32_t ink_copy = 0, back_copy = 0;
  bool copy = false;

  // Call this once the fields are set and before drawing. A copy ignores the destination, so 0
  // serves as the old pixel and the stored values are worked out once for the whole line. Without
  // this call copy stays false and each pixel goes through surface_rop2.
  void prepare() {
    copy = rop == R2_COPYPEN;
    if (copy) {
      ink_copy = surface_rop2(surface, rop, ink, 0);
      back_copy = surface_rop2(surface, rop, back, 0);
    }
  }
  // The point at dash position phase.
  void put(uint32_t* pixel, int phase) const {
    if (style == PS_SOLID || dash_on(style, phase)) {
      *pixel = copy ? ink_copy : surface_rop2(surface, rop, ink, *pixel);
    } else if (opaque) {
      *pixel = copy ? back_copy : surface_rop2(surface, rop, back, *pixel);
    }
  }
  // Points first..last-1 of one row, the point at x being at dash position phase0 + (x - x0) * step.
  void put_run(uint32_t* row, int first, int last, int x0, int step, int phase0) const {
    // Only a solid copy pen writes one value regardless of dash position and old pixel, so only it
    // can fill the run in one go.
    if (style == PS_SOLID && copy) {
      std::fill(row + first, row + last, ink_copy);
      return;
    }
    // Pixels are written left to right, but the phase is counted from the line's start. For a line
    // going left from x0 = 10 with step -1, the pixel at x = 7 is at phase0 + 3.
    for (int x = first; x < last; ++x) put(row + x, phase0 + (x - x0) * step);
  }
};

// The span of band that holds x, or nullptr.
const std::pair<int, int>* span_at(const Region::Band& band, int x) {
  // Needs the spans sorted and disjoint. The search finds the first span ending beyond x, and the
  // second test rejects it if it starts later: with [2,5) and [8,10), x = 5 finds [8,10) and
  // yields nullptr.
  auto it = std::upper_bound(band.spans.begin(), band.spans.end(), x,
                             [](int v, const std::pair<int, int>& s) { return v < s.second; });
  return it != band.spans.end() && it->first <= x ? &*it : nullptr;
}

// The points of the walk from (x0, y0) up to but not including (x1, y1), the first at dash
// position phase, inside clip. A row or a column is cut against the clip's spans and written as
// runs; any other line is walked by bresenham(), with no test at all when one rectangle of the
// clip holds it, else keeping the band and span it is in and looking them up again only when it
// leaves them. The gdi tests compare it with the point-by-point walk.
void plot_thin_line(const ThinPen& pen, const Region& clip, int x0, int y0, int x1, int y1, int phase) {
  if (clip.empty() || (x0 == x1 && y0 == y1)) return;
  Surface& s = pen.surface;
  const RECT box = clip.box();
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  if (y0 == y1) {
    // Turns the walk into a half-open range that includes the start and leaves out the end in
    // either direction. Going left from 9 to 3 covers 9 down to 4, so lo = 4 and hi = 10.
    const int lo = sx > 0 ? x0 : x1 + 1, hi = sx > 0 ? x1 : x0 + 1;  // [lo, hi)
    const Region::Band* band = clip.band_at(y0);
    if (!band || hi <= box.left || lo >= box.right) return;
    uint32_t* row = s.row(y0);
    for (const auto& span : band->spans) {
      const int a = std::max(lo, span.first), b = std::min(hi, span.second);
      if (a < b) pen.put_run(row, a, b, x0, sx, phase);
    }
    return;
  }
  if (x0 == x1) {
    const int lo = sy > 0 ? y0 : y1 + 1, hi = sy > 0 ? y1 : y0 + 1;
    if (x0 < box.left || x0 >= box.right || hi <= box.top || lo >= box.bottom) return;
    for (const auto& band : clip.bands()) {
      // The bands run from top to bottom, so those above the line are skipped and the first one at
      // or below its end stops the search.
      if (band.bottom <= lo) continue;
      if (band.top >= hi) break;
      if (!span_at(band, x0)) continue;
      const int a = std::max(lo, band.top), b = std::min(hi, band.bottom);
      for (int y = a; y < b; ++y) pen.put(s.row(y) + x0, phase + (y - y0) * sy);
    }
    return;
  }
  // A box round the points walked; when one rectangle of the clip holds it, nothing is tested.
  const int left = std::min(x0, x1), right = std::max(x0, x1) + 1;
  const int top = std::min(y0, y1), bottom = std::max(y0, y1) + 1;
  if (right <= box.left || left >= box.right || bottom <= box.top || top >= box.bottom) return;
  // True only when a single span of a single band holds the whole box, end point included. A line
  // crossing two bands is tested point by point even if both cover it.
  bool whole = false;
  if (const Region::Band* b = clip.band_at(top); b && bottom <= b->bottom) {
    const std::pair<int, int>* span = span_at(*b, left);
    whole = span && right <= span->second;
  }
  const Region::Band* band = nullptr;
  const std::pair<int, int>* span = nullptr;
  bresenham(x0, y0, x1, y1, [&](int x, int y) {
    bool inside = whole;
    if (!inside && x >= box.left && x < box.right && y >= box.top && y < box.bottom) {
      // A new band makes the remembered span meaningless, so it is dropped and looked up again.
      // Both pointers refer into clip, which must not change during the walk.
      if (!band || y < band->top || y >= band->bottom) {
        band = clip.band_at(y);
        span = nullptr;
      }
      if (band && (!span || x < span->first || x >= span->second)) span = span_at(*band, x);
      inside = span != nullptr;
    }
    // The phase below advances for clipped points too, so the dashes stay in place however the
    // clip cuts the line.
    if (inside) pen.put(s.row(y) + x, phase);
    ++phase;
  });
}

}  // namespace

// Makes draw_line_raster send thin lines through plot() point by point instead of plot_thin_line.
// It is one switch for all DCs.
bool reference_line_plotting = false;

}  // namespace platform::gdi

namespace platform::testing {
void set_reference_line_plotting(bool on) { gdi::reference_line_plotting = on; }
}  // namespace platform::testing

namespace platform::gdi {

namespace {
// Declared ahead because draw_line calls it before its definition.
void draw_line_raster(Dc& dc, int x0, int y0, int x1, int y1, int* dash_phase);
}

// Thin lines leave out their end point; wide ones have a round cap at both ends. dash_phase
// carries the dash position from one segment to the next, and null starts at 0 and discards the
// result. The surface is drawn before anything is recorded.
void draw_line(Dc& dc, int x0, int y0, int x1, int y1, int* dash_phase) {
  draw_line_raster(dc, x0, y0, x1, y1, dash_phase);
  // Wide pens are filled regions, written to a vector page as they are filled.
  if (!vector_target(dc) || !dc.surface || pen_is_null(dc) || pen_width(dc) > 1) return;
  int style = static_cast<int>(dc.st.pen->lp.lopnStyle);
  if ((style == PS_SOLID || style == PS_INSIDEFRAME) && dc.st.rop2 == R2_COPYPEN) {
    vector_line(dc, x0, y0, x1, y1, pen_color(dc));
  } else if (dc.st.rop2 != R2_NOP) {
    vector_patch(dc, RECT{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1});
  }
}

namespace {
void draw_line_raster(Dc& dc, int x0, int y0, int x1, int y1, int* dash_phase) {
  if (!dc.surface || pen_is_null(dc)) return;
  int style = static_cast<int>(dc.st.pen->lp.lopnStyle);
  int w = pen_width(dc);
  uint32_t color = pen_color(dc);
  int rop = dc.st.rop2;
  if (w <= 1) {
    bool dashed = style >= PS_DASH && style <= PS_DASHDOTDOT;
    uint32_t back = resolve_color(dc, dc.st.bk_color);
    bool opaque = dc.st.bk_mode == OPAQUE;
    int phase = dash_phase ? *dash_phase : 0;
    // Lines reaching far outside the clip are cut to it first, so the walk stays short.
    RECT cb = dc_clip(dc).box();
    const int margin = 1024;
    auto far_out = [&](int x, int y) {
      return x < cb.left - margin || x > cb.right + margin || y < cb.top - margin || y > cb.bottom + margin;
    };
    if (far_out(x0, y0) || far_out(x1, y1)) {
      double t0 = 0, t1 = 1, dx = double(x1) - x0, dy = double(y1) - y0;
      // Each pair (p, q) stands for one clip edge, widened by 2 pixels; a point at fraction t is
      // within it while p * t <= q. Negative p raises the entry t0, positive p lowers the exit t1.
      // For x from -5000 to 5000 and a clip from 0 to 100, t0 = 0.4998 and t1 = 0.5102, so the
      // walk runs from -2 to 102.
      double lim[4][2] = {{-dx, double(x0) - (cb.left - 2)}, {dx, double(cb.right + 2) - x0},
                          {-dy, double(y0) - (cb.top - 2)}, {dy, double(cb.bottom + 2) - y0}};
      for (auto& l : lim) {
        if (l[0] == 0) {
          // t0 is never below 0, so -1 here makes the t0 >= t1 test drop the line.
          if (l[1] < 0) t1 = -1;  // parallel and outside
          continue;
        }
        double t = l[1] / l[0];
        if (l[0] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
      }
      if (t0 >= t1) return;
      double len = std::max(std::abs(dx), std::abs(dy));
      // Counts the points cut off at the start, one per step of the longer axis, so the dashes in
      // view stay where the full walk would put them.
      phase += static_cast<int>(t0 * len);
      int nx0 = static_cast<int>(std::lround(x0 + t0 * dx)), ny0 = static_cast<int>(std::lround(y0 + t0 * dy));
      int nx1 = static_cast<int>(std::lround(x0 + t1 * dx)), ny1 = static_cast<int>(std::lround(y0 + t1 * dy));
      x0 = nx0;
      y0 = ny0;
      x1 = nx1;
      y1 = ny1;
    }
    if (reference_line_plotting) {
      bresenham(x0, y0, x1, y1, [&](int x, int y) {
        if (!dashed || dash_on(style, phase)) {
          plot(dc, x, y, color, rop);
        } else if (opaque) {
          plot(dc, x, y, back, rop);
        }
        ++phase;
      });
    } else {
      ThinPen pen{*dc.surface, rop, dashed ? style : PS_SOLID, opaque, color, back};
      pen.prepare();
      plot_thin_line(pen, dc_clip(dc), x0, y0, x1, y1, phase);
      // Adds as many steps as the walk has points, which matches the reference branch's count of
      // one per point.
      phase += std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    }
    if (dash_phase) *dash_phase = phase;
    return;
  }
  // Wide pens: the band swept by the pen plus round ends, painted once through the ROP.
  double h = w / 2.0;
  double ax = x0 + 0.5, ay = y0 + 0.5, bx = x1 + 0.5, by = y1 + 0.5;
  double dx = bx - ax, dy = by - ay;
  double len = std::sqrt(dx * dx + dy * dy);
  // A disc as wide as the pen around an end point: for w = 5 it covers cx - 2 to cx + 2. The discs
  // and the band are united before painting, since overlapping parts painted separately would
  // apply the ROP twice and cancel under XOR.
  auto cap = [&](int cx, int cy) {
    int l = cx - (w - 1) / 2, t = cy - (w - 1) / 2;
    return Region::from_ellipse(RECT{l, t, l + w, t + w});
  };
  Region area = cap(x0, y0);
  // A line of no length is just the first disc; the test also prevents a division by zero.
  if (len > 0) {
    // The line's normal scaled to half the pen width. For a horizontal line and w = 4 it is 2
    // pixels vertically, giving a band 4 pixels high around the pixel centres.
    double nx = -dy / len * h, ny = dx / len * h;
    area = area.unite(Region::from_polygons({{{ax + nx, ay + ny}, {bx + nx, by + ny}, {bx - nx, by - ny}, {ax - nx, ay - ny}}},
                                            WINDING));
    area = area.unite(cap(x1, y1));
  }
  fill_solid_region(dc, area, color, rop);
}
}  // namespace

// ---- shapes ----
namespace {

// Fills interior with the brush and outline with the pen, both through the DC's ROP2.
void paint_shape(Dc& dc, const Region& interior, const Region& outline) {
  // The two regions should not overlap, or shared pixels would go through the ROP twice. The
  // callers ensure this by subtracting the interior from the outer shape.
  if (dc.st.brush) fill_region(dc, interior, dc.st.brush.get(), dc.st.rop2);
  if (!pen_is_null(dc)) fill_solid_region(dc, outline, pen_color(dc), dc.st.rop2);
}

// Only one-pixel pens have gaps; wider pens of the same styles are painted solid.
bool pen_dashed(Dc& dc) {
  int style = static_cast<int>(dc.st.pen->lp.lopnStyle);
  return style >= PS_DASH && style <= PS_DASHDOTDOT && pen_width(dc) <= 1;
}

}  // namespace

}  // namespace platform::gdi

using namespace platform::gdi;
using platform::Region;
using platform::Surface;

// Expands to several statements, so it cannot be the unbraced body of an if. The _ref variable
// stays in scope as long as the reference taken from it. An empty fail argument gives a plain
// return for void functions.
#define GET_DC(name, h, fail)  \
  auto name##_ref = find_dc(h); \
  if (!name##_ref) return fail; \
  Dc& name = *name##_ref

// Logical to device coordinates, then the DC's origin is added; the clip and the surface rows are
// addressed in the resulting coordinates.
static POINT to_surface(Dc& dc, int x, int y) {
  POINT p = lp_to_dp(dc, POINT{x, y});
  return POINT{p.x + dc.origin.x, p.y + dc.origin.y};
}

QV_CAPI BOOL MoveToEx(HDC h, int x, int y, LPPOINT old) {
  GET_DC(dc, h, FALSE);
  if (old) *old = dc.st.cur_pos;
  // Kept in logical units and mapped only when a line is drawn, so changing the mapping in between
  // moves the start of the next LineTo.
  dc.st.cur_pos = POINT{x, y};
  return TRUE;
}

// Packs the old position into two 16-bit halves, so larger coordinates are truncated. A result of
// 0 can mean failure or an old position of (0, 0).
QV_CAPI DWORD MoveTo(HDC h, int x, int y) {
  POINT old{0, 0};
  if (!MoveToEx(h, x, y, &old)) return 0;
  return static_cast<DWORD>(MAKELONG(old.x, old.y));
}

QV_CAPI BOOL GetCurrentPositionEx(HDC h, LPPOINT pos) {
  GET_DC(dc, h, FALSE);
  if (!pos) return FALSE;
  *pos = dc.st.cur_pos;
  return TRUE;
}

QV_CAPI DWORD GetCurrentPosition(HDC h) {
  POINT p{0, 0};
  GetCurrentPositionEx(h, &p);
  return static_cast<DWORD>(MAKELONG(p.x, p.y));
}

// Passing no phase restarts the dashes at each call. The position moves to the new point even when
// the pen draws nothing.
QV_CAPI BOOL LineTo(HDC h, int x, int y) {
  GET_DC(dc, h, FALSE);
  POINT a = to_surface(dc, dc.st.cur_pos.x, dc.st.cur_pos.y);
  POINT b = to_surface(dc, x, y);
  draw_line(dc, a.x, a.y, b.x, b.y, nullptr);
  dc.st.cur_pos = POINT{x, y};
  return TRUE;
}

QV_CAPI BOOL Polyline(HDC h, const POINT* pts, int count) {
  GET_DC(dc, h, FALSE);
  if (!pts || count < 2) return FALSE;
  // Shared by all segments, so dashes run on round the corners. The DC's current position is
  // neither used nor changed.
  int phase = 0;
  for (int i = 0; i + 1 < count; ++i) {
    POINT a = to_surface(dc, pts[i].x, pts[i].y);
    POINT b = to_surface(dc, pts[i + 1].x, pts[i + 1].y);
    draw_line(dc, a.x, a.y, b.x, b.y, &phase);
  }
  return TRUE;
}

QV_CAPI BOOL PolyPolygon(HDC h, const POINT* pts, const int* counts, int polygons) {
  GET_DC(dc, h, FALSE);
  if (!pts || !counts || polygons <= 0) return FALSE;
  std::vector<POINT> dev;
  int total = 0;
  // The points of all polygons lie one after another in pts. Each count is checked before anything
  // is drawn, so a bad one leaves the surface untouched.
  for (int i = 0; i < polygons; ++i) {
    if (counts[i] < 2) return FALSE;
    total += counts[i];
  }
  dev.reserve(total);
  for (int i = 0; i < total; ++i) dev.push_back(to_surface(dc, pts[i].x, pts[i].y));
  Region fill = Region::from_polygon(dev.data(), counts, polygons, dc.st.poly_fill);
  if (dc.st.brush) fill_region(dc, fill, dc.st.brush.get(), dc.st.rop2);
  const POINT* p = dev.data();
  for (int poly = 0; poly < polygons; ++poly) {
    int n = counts[poly];
    // Each polygon starts its own dash pattern. The modulo below closes the figure: with n = 3 the
    // edges are 0-1, 1-2 and 2-0.
    int phase = 0;
    for (int i = 0; i < n; ++i) {
      POINT a = p[i], b = p[(i + 1) % n];
      draw_line(dc, a.x, a.y, b.x, b.y, &phase);
    }
    p += n;
  }
  return TRUE;
}

QV_CAPI BOOL Polygon(HDC h, const POINT* pts, int count) { return PolyPolygon(h, pts, &count, 1); }

static void outline_rect_dashed(Dc& dc, const RECT& r) {
  int phase = 0;
  // The rectangle excludes its right and bottom edges, so the corners sit at right - 1 and bottom
  // - 1. Each side leaves its end point to the next side.
  POINT p[5] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}, {r.left, r.top}};
  for (int i = 0; i < 4; ++i) draw_line(dc, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, &phase);
}

QV_CAPI BOOL Rectangle(HDC h, int l, int t, int r, int b) {
  GET_DC(dc, h, FALSE);
  RECT R = lp_rect_to_surface(dc, l, t, r, b);
  if (R.right - R.left < 1 || R.bottom - R.top < 1) return TRUE;
  if (pen_is_null(dc)) {
    // Without a pen the fill stops one pixel short on the right and bottom, as it always did.
    if (dc.st.brush) fill_region(dc, Region(RECT{R.left, R.top, R.right - 1, R.bottom - 1}), dc.st.brush.get(), dc.st.rop2);
    return TRUE;
  }
  int w = pen_width(dc);
  if (pen_dashed(dc)) {
    // The fill stays inside the one-pixel outline, so the gaps of a transparent dashed pen show
    // the old pixels and not the brush.
    if (dc.st.brush) fill_region(dc, Region(RECT{R.left + 1, R.top + 1, R.right - 1, R.bottom - 1}), dc.st.brush.get(), dc.st.rop2);
    outline_rect_dashed(dc, R);
    return TRUE;
  }
  RECT outer, inner;
  if (dc.st.pen->lp.lopnStyle == PS_INSIDEFRAME) {
    outer = R;
    inner = RECT{R.left + w, R.top + w, R.right - w, R.bottom - w};
  } else {
    // The pen is centred on the outline (the box's right and bottom pixels are right - 1 and
    // bottom - 1); an even width puts its extra pixel above and left of the centre.
    int a = w / 2, z = (w - 1) / 2;
    // With w = 4, a = 2 and z = 1: a box from 10 to 20 gives an outer edge from 8 to 21 and an
    // inner one from 12 to 17, so the left side covers 8 to 11 and the right side 17 to 20.
    outer = RECT{R.left - a, R.top - a, R.right + z, R.bottom + z};
    inner = RECT{R.left + z + 1, R.top + z + 1, R.right - 1 - a, R.bottom - 1 - a};
  }
  Region in(inner);
  paint_shape(dc, in, Region(outer).subtract(in));
  return TRUE;
}

static BOOL round_shape(HDC h, int l, int t, int r, int b, int ew, int eh, bool ellipse) {
  GET_DC(dc, h, FALSE);
  RECT R = lp_rect_to_surface(dc, l, t, r, b);
  if (R.right - R.left < 1 || R.bottom - R.top < 1) return TRUE;
  // 0 stands for no pen and selects the branch that fills a box one pixel smaller, as Rectangle
  // does. An ellipse is treated as a round rectangle whose corner size is the whole box, so ew and
  // eh are ignored for it.
  int w = pen_is_null(dc) ? 0 : pen_width(dc);
  int dw = ellipse ? R.right - R.left : scale_x(dc, ew);
  int dh = ellipse ? R.bottom - R.top : scale_y(dc, eh);
  if (w == 0) {
    RECT box{R.left, R.top, R.right - 1, R.bottom - 1};
    Region in = Region::from_round_rect(box, ellipse ? box.right - box.left : dw, ellipse ? box.bottom - box.top : dh);
    if (dc.st.brush) fill_region(dc, in, dc.st.brush.get(), dc.st.rop2);
    return TRUE;
  }
  Region outer = Region::from_round_rect(R, dw, dh);
  // The pen lies wholly inside the box here, not centred on its edge. The inner corners shrink by
  // the pen on both sides, so dw = 20 with w = 3 leaves 14. If the pen uses up the box, the
  // interior is empty and only the outline is painted.
  RECT ib{R.left + w, R.top + w, R.right - w, R.bottom - w};
  Region in = ib.right > ib.left && ib.bottom > ib.top
                  ? Region::from_round_rect(ib, ellipse ? ib.right - ib.left : std::max(0, dw - 2 * w),
                                            ellipse ? ib.bottom - ib.top : std::max(0, dh - 2 * w))
                  : Region();
  paint_shape(dc, in, outer.subtract(in));
  return TRUE;
}

QV_CAPI BOOL RoundRect(HDC h, int l, int t, int r, int b, int ew, int eh) {
  return round_shape(h, l, t, r, b, ew, eh, false);
}

QV_CAPI BOOL Ellipse(HDC h, int l, int t, int r, int b) { return round_shape(h, l, t, r, b, 0, 0, true); }

// Returns the colour actually stored, after reduction to the surface's format, which may differ
// from the one asked for. A point outside the clip gives CLR_INVALID and writes nothing.
QV_CAPI COLORREF SetPixel(HDC h, int x, int y, COLORREF color) {
  GET_DC(dc, h, CLR_INVALID);
  if (!dc.surface) return CLR_INVALID;
  POINT p = to_surface(dc, x, y);
  if (!dc_clip(dc).contains(p.x, p.y)) return CLR_INVALID;
  uint32_t q = dc.surface->quantise(resolve_color(dc, color));
  dc.surface->row(p.y)[p.x] = q;
  if (vector_target(dc)) vector_patch(dc, RECT{p.x, p.y, p.x + 1, p.y + 1});
  return platform::colorref_of_rgb(q);
}

QV_CAPI COLORREF GetPixel(HDC h, int x, int y) {
  GET_DC(dc, h, CLR_INVALID);
  if (!dc.surface) return CLR_INVALID;
  POINT p = to_surface(dc, x, y);
  // The clip limits reading as well as writing.
  if (!dc_clip(dc).contains(p.x, p.y)) return CLR_INVALID;
  return platform::colorref_of_rgb(dc.surface->pixel(p.x, p.y));
}

QV_CAPI BOOL FloodFill(HDC h, int x, int y, COLORREF boundary) {
  GET_DC(dc, h, FALSE);
  if (!dc.surface || !dc.st.brush) return FALSE;
  POINT p = to_surface(dc, x, y);
  const Region& clip = dc_clip(dc);
  Surface& s = *dc.surface;
  uint32_t border = s.quantise(resolve_color(dc, boundary));
  if (!clip.contains(p.x, p.y) || s.pixel(p.x, p.y) == border) return FALSE;
  // Span fill: collect the area first, then paint it once with the brush.
  std::vector<uint8_t> seen(static_cast<size_t>(s.width()) * s.height(), 0);
  // Painting while searching would change the pixels that are compared with the border colour, so
  // only seen and rows are updated here.
  std::vector<POINT> stack{p};
  Region area;
  std::vector<std::vector<std::pair<int, int>>> rows(s.height());
  while (!stack.empty()) {
    POINT q = stack.back();
    stack.pop_back();
    size_t idx = static_cast<size_t>(q.y) * s.width() + q.x;
    // One pixel can be pushed from several neighbouring runs before it is handled; later copies
    // are dropped here.
    if (seen[idx]) continue;
    int l = q.x, r = q.x;
    auto ok = [&](int xx, int yy) {
      // The bounds are tested first because the index into seen and the pixel read are valid only
      // inside the surface.
      return xx >= 0 && xx < s.width() && yy >= 0 && yy < s.height() &&
             !seen[static_cast<size_t>(yy) * s.width() + xx] && s.pixel(xx, yy) != border && clip.contains(xx, yy);
    };
    while (ok(l - 1, q.y)) --l;
    while (ok(r + 1, q.y)) ++r;
    for (int xx = l; xx <= r; ++xx) seen[static_cast<size_t>(q.y) * s.width() + xx] = 1;
    rows[q.y].emplace_back(l, r + 1);
    for (int dy = -1; dy <= 1; dy += 2) {
      int yy = q.y + dy;
      for (int xx = l; xx <= r; ++xx) {
        if (ok(xx, yy)) stack.push_back(POINT{xx, yy});
      }
    }
  }
  for (int yy = 0; yy < s.height(); ++yy) {
    if (rows[yy].empty()) continue;
    // Runs are found in any order, so they are sorted before forming a band. Each run was extended
    // as far as it could go, so two runs in a row never overlap or touch.
    std::sort(rows[yy].begin(), rows[yy].end());
    Region band;
    band.append_band(yy, yy + 1, rows[yy]);
    area = area.unite(band);
  }
  fill_region(dc, area, dc.st.brush.get(), R2_COPYPEN);
  return TRUE;
}

// ---- USER's rectangle helpers ----
static std::shared_ptr<BrushObj> brush_or_syscolor(HBRUSH h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  // Small handle values are system colour indexes plus one, so a handle of 6 asks for
  // GetSysColor(5). Anything else is looked up as a brush object.
  if (v >= 1 && v <= 32 && GetSysColor) {
    // (HBRUSH)(COLOR_xxx + 1): a system colour.
    auto b = std::make_shared<BrushObj>();
    b->lb.lbStyle = BS_SOLID;
    b->lb.lbColor = GetSysColor(static_cast<int>(v - 1));
    return b;
  }
  return find<BrushObj>(h, ObjType::kBrush);
}

QV_CAPI int FillRect(HDC h, const RECT* rect, HBRUSH brush) {
  GET_DC(dc, h, 0);
  auto b = brush_or_syscolor(brush);
  if (!rect || !b) return 0;
  RECT R = lp_rect_to_surface(dc, rect->left, rect->top, rect->right, rect->bottom);
  // An empty or reversed rectangle counts as success with nothing painted. The test looks at the
  // logical coordinates, not the mapped ones.
  if (rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  fill_region(dc, Region(R), b.get(), R2_COPYPEN);
  return 1;
}

QV_CAPI int FrameRect(HDC h, const RECT* rect, HBRUSH brush) {
  GET_DC(dc, h, 0);
  auto b = brush_or_syscolor(brush);
  if (!rect || !b) return 0;
  if (rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  RECT R = lp_rect_to_surface(dc, rect->left, rect->top, rect->right, rect->bottom);
  Region outer(R);
  // The frame is one surface pixel thick whatever the mapping mode, because it is inset after the
  // conversion.
  Region inner(RECT{R.left + 1, R.top + 1, R.right - 1, R.bottom - 1});
  fill_region(dc, outer.subtract(inner), b.get(), R2_COPYPEN);
  return 1;
}

QV_CAPI void InvertRect(HDC h, const RECT* rect) {
  GET_DC(dc, h, );
  if (!rect) return;
  RECT R = lp_rect_to_surface(dc, rect->left, rect->top, rect->right, rect->bottom);
  // 0x55 inverts the destination and uses no pattern, so no brush is needed and a second call
  // restores the pixels.
  pat_region(dc, Region(R), nullptr, 0x55);
}

QV_CAPI void DrawFocusRect(HDC h, const RECT* rect) {
  GET_DC(dc, h, );
  if (!rect || !dc.surface) return;
  RECT R = lp_rect_to_surface(dc, rect->left, rect->top, rect->right, rect->bottom);
  if (R.right - R.left < 1 || R.bottom - R.top < 1) return;
  // A dotted frame drawn with XOR, so drawing it twice removes it.
  auto dot = [&](int x, int y) {
    // The dots follow the parity of the surface coordinates, not the distance from the corner, so
    // a repeated call hits the same pixels.
    if (((x + y) & 1) == 0) plot(dc, x, y, 0xFFFFFF, R2_XORPEN);
  };
  for (int x = R.left; x < R.right; ++x) {
    dot(x, R.top);
    // In a frame one pixel high the top and bottom rows are the same, and a second XOR would erase
    // the first. The column loop leaves out both rows for the same reason, and its own test covers
    // a frame one pixel wide.
    if (R.bottom - 1 != R.top) dot(x, R.bottom - 1);
  }
  for (int y = R.top + 1; y < R.bottom - 1; ++y) {
    dot(R.left, y);
    if (R.right - 1 != R.left) dot(R.right - 1, y);
  }
  if (vector_target(dc)) vector_patch(dc, R);
}

// ---- regions ----
static Region region_to_surface(Dc& dc, const Region& r) {
  // MM_TEXT maps one unit to one pixel, so the region only needs shifting: a window origin of 10,
  // a viewport origin of 0 and a DC origin of 100 move it by 90. Other modes can scale, so each
  // rectangle is mapped on its own.
  if (dc.st.map_mode == MM_TEXT) {
    Region out = r;
    out.offset(dc.st.vp_org.x - dc.st.win_org.x + dc.origin.x, dc.st.vp_org.y - dc.st.win_org.y + dc.origin.y);
    return out;
  }
  Region out;
  for (const RECT& rc : r.rects()) out = out.unite(Region(lp_rect_to_surface(dc, rc.left, rc.top, rc.right, rc.bottom)));
  return out;
}

QV_CAPI BOOL FillRgn(HDC h, HRGN rgn, HBRUSH brush) {
  GET_DC(dc, h, FALSE);
  Region* r = platform::region_of(rgn);
  auto b = brush_or_syscolor(brush);
  if (!r || !b) return FALSE;
  fill_region(dc, region_to_surface(dc, *r), b.get(), R2_COPYPEN);
  return TRUE;
}

QV_CAPI BOOL PaintRgn(HDC h, HRGN rgn) {
  GET_DC(dc, h, FALSE);
  Region* r = platform::region_of(rgn);
  if (!r) return FALSE;
  // Uses the DC's own brush and ROP, unlike FillRgn, which copies. Having no brush still counts as
  // success.
  if (dc.st.brush) fill_region(dc, region_to_surface(dc, *r), dc.st.brush.get(), dc.st.rop2);
  return TRUE;
}

QV_CAPI BOOL InvertRgn(HDC h, HRGN rgn) {
  GET_DC(dc, h, FALSE);
  Region* r = platform::region_of(rgn);
  if (!r) return FALSE;
  pat_region(dc, region_to_surface(dc, *r), nullptr, 0x55);
  return TRUE;
}

QV_CAPI BOOL FrameRgn(HDC h, HRGN rgn, HBRUSH brush, int width, int height) {
  GET_DC(dc, h, FALSE);
  Region* r = platform::region_of(rgn);
  auto b = brush_or_syscolor(brush);
  if (!r || !b || width < 0 || height < 0) return FALSE;
  Region s = region_to_surface(dc, *r);
  RECT sb = s.box();
  // Erosion past the region's own size leaves nothing, so the loops stop there.
  int w = std::clamp(scale_x(dc, width), 1, std::max(1, sb.right - sb.left));
  // A size of 0 still frames one pixel. The inner max keeps the upper limit at 1 or more, since
  // std::clamp needs its limits in order.
  int hh = std::clamp(scale_y(dc, height), 1, std::max(1, sb.bottom - sb.top));
  // The frame is what erosion by the brush size removes.
  Region eroded = s;
  // A pixel survives only if its neighbours up to w away on both sides are in the region. Columns
  // 0 to 9 with w = 2 leave 2 to 7, so 0, 1, 8 and 9 become the frame. Each distance is tested
  // because a single shift by w could jump over a narrow hole.
  for (int d = 1; d <= w; ++d) {
    Region a = s, c = s;
    a.offset(d, 0);
    c.offset(-d, 0);
    eroded = eroded.intersect(a).intersect(c);
  }
  for (int d = 1; d <= hh; ++d) {
    Region a = s, c = s;
    a.offset(0, d);
    c.offset(0, -d);
    eroded = eroded.intersect(a).intersect(c);
  }
  fill_region(dc, s.subtract(eroded), b.get(), R2_COPYPEN);
  return TRUE;
}

QV_CAPI COLORREF GetNearestColor(HDC h, COLORREF color) {
  GET_DC(dc, h, CLR_INVALID);
  uint32_t rgb = resolve_color(dc, color);
  if (dc.surface) return platform::colorref_of_rgb(dc.surface->quantise(rgb));
  // Without a surface, an empty one with the DC's depth and format is built just to apply the same
  // colour reduction.
  platform::Surface probe(0, 0, dc.bits, dc.rgb565);
  return platform::colorref_of_rgb(probe.quantise(rgb));
}
