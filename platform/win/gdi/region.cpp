// Regions as bands of spans, their boolean combinations and the HRGN interface.
#include "gdi_private.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Keeps a region as bands from top to bottom, each with sorted spans whose right edge is excluded,
// and builds, combines and queries such lists in whole pixels. Shapes are scanned row by row and
// combinations strip by strip; both feed append_band, which joins equal neighbours so that one set
// of pixels has one representation. The searches and the equality test depend on that order and
// merging. The exported functions look up the Region behind a handle and read or replace it in
// place.
typedef std::vector<std::pair<int, int>> Spans;

// Both lists must be sorted and free of overlaps, because ia and ib only move forward. With a =
// {0,10} and b = {5,15} the edges are 0, 5, 10, 15: RGN_AND gives {5,10}, RGN_OR {0,15}, RGN_XOR
// {0,5} and {10,15}, RGN_DIFF {0,5}.
Spans combine_spans(const Spans& a, const Spans& b, int mode) {
  // Sweep over every span edge; inside-ness of a and b decides the result.
  std::vector<int> xs;
  xs.reserve((a.size() + b.size()) * 2);
  for (auto& s : a) {
    xs.push_back(s.first);
    xs.push_back(s.second);
  }
  for (auto& s : b) {
    xs.push_back(s.first);
    xs.push_back(s.second);
  }
  std::sort(xs.begin(), xs.end());
  // Shared edges must be dropped, or a zero-width interval could be emitted as a span.
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  Spans out;
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    int x = xs[i];
    while (ia < a.size() && a[ia].second <= x) ++ia;
    while (ib < b.size() && b[ib].second <= x) ++ib;
    // The current span is the first that ends beyond x. No edge lies between x and xs[i + 1], so
    // testing x settles the whole interval.
    bool in_a = ia < a.size() && a[ia].first <= x;
    bool in_b = ib < b.size() && b[ib].first <= x;
    bool in = false;
    switch (mode) {
      case RGN_AND: in = in_a && in_b; break;
      case RGN_OR: in = in_a || in_b; break;
      case RGN_XOR: in = in_a != in_b; break;
      case RGN_DIFF: in = in_a && !in_b; break;
      default: in = in_a; break;
    }
    if (!in) continue;
    // Touching intervals are joined; otherwise equal rows could hold different span lists and
    // neither append_band nor operator== would match them.
    if (!out.empty() && out.back().second == x) {
      out.back().second = xs[i + 1];
    } else {
      out.emplace_back(x, xs[i + 1]);
    }
  }
  return out;
}

// A named empty list lets combine bind a reference in either branch of its conditional without
// copying a band's spans.
const Spans kNoSpans;

}  // namespace

Region::Region(const RECT& r) {
  if (r.right > r.left && r.bottom > r.top) append_band(r.top, r.bottom, {{r.left, r.right}});
}

// Rows must arrive from top to bottom without overlap, since just the last band is examined. Rows
// 3-4 and 4-5 with the same spans become one band 3-5; a gap or different spans start a new one.
// Empty spans are dropped here, so box can call front() on any band's list.
void Region::append_band(int top, int bottom, std::vector<std::pair<int, int>> spans) {
  if (bottom <= top || spans.empty()) return;
  if (!bands_.empty() && bands_.back().bottom == top && bands_.back().spans == spans) {
    bands_.back().bottom = bottom;
    return;
  }
  bands_.push_back(Band{top, bottom, std::move(spans)});
}

RECT Region::box() const {
  RECT r{0, 0, 0, 0};
  if (bands_.empty()) return r;
  r.top = bands_.front().top;
  r.bottom = bands_.back().bottom;
  r.left = bands_.front().spans.front().first;
  r.right = bands_.front().spans.back().second;
  for (auto& b : bands_) {
    r.left = std::min(r.left, b.spans.front().first);
    r.right = std::max(r.right, b.spans.back().second);
  }
  return r;
}

// A rectangle built row by row still counts as SIMPLEREGION, because append_band has merged its
// rows into one band.
int Region::complexity() const {
  if (bands_.empty()) return NULLREGION;
  if (bands_.size() == 1 && bands_[0].spans.size() == 1) return SIMPLEREGION;
  return COMPLEXREGION;
}

// Finds the first band whose bottom lies below y, then checks that y is not in the gap above it.
// With bands 0-10 and 20-30, y = 10 finds the second, whose top is 20, and gives null. The pointer
// is valid until bands_ changes.
const Region::Band* Region::band_at(int y) const {
  auto it = std::upper_bound(bands_.begin(), bands_.end(), y,
                             [](int v, const Band& b) { return v < b.bottom; });
  if (it == bands_.end() || it->top > y) return nullptr;
  return &*it;
}

bool Region::contains(int x, int y) const {
  const Band* b = band_at(y);
  if (!b) return false;
  auto it = std::upper_bound(b->spans.begin(), b->spans.end(), x,
                             [](int v, const std::pair<int, int>& s) { return v < s.second; });
  return it != b->spans.end() && it->first <= x;
}

bool Region::intersects(const RECT& r) const {
  // An empty rectangle has to be refused here: with left = right = 5 it would pass both
  // comparisons below against a span {0,10}.
  if (r.right <= r.left || r.bottom <= r.top) return false;
  for (auto& b : bands_) {
    if (b.bottom <= r.top || b.top >= r.bottom) continue;
    for (auto& s : b.spans) {
      if (s.second > r.left && s.first < r.right) return true;
    }
  }
  return false;
}

std::vector<RECT> Region::rects() const {
  std::vector<RECT> out;
  for (auto& b : bands_) {
    for (auto& s : b.spans) out.push_back(RECT{s.first, b.top, s.second, b.bottom});
  }
  return out;
}

void Region::offset(int dx, int dy) {
  for (auto& b : bands_) {
    b.top += dy;
    b.bottom += dy;
    for (auto& s : b.spans) {
      s.first += dx;
      s.second += dx;
    }
  }
}

// Comparing the lists is enough because spans and bands are merged as they are built, whatever the
// way a shape was made.
bool Region::operator==(const Region& o) const {
  if (bands_.size() != o.bands_.size()) return false;
  for (size_t i = 0; i < bands_.size(); ++i) {
    if (bands_[i].top != o.bands_[i].top || bands_[i].bottom != o.bands_[i].bottom ||
        bands_[i].spans != o.bands_[i].spans)
      return false;
  }
  return true;
}

// Cuts the plane at every band edge of a and b, so both have constant spans within a strip, and
// combines those. Rows 0-10 and 5-15 give strips 0-5, 5-10 and 10-15. The result is a separate
// Region, so the caller may assign it to one of the operands.
Region Region::combine(const Region& a, const Region& b, int mode) {
  if (mode == RGN_COPY) return a;
  // Fast paths for the common cases.
  if (mode == RGN_AND && (a.empty() || b.empty())) return Region();
  if ((mode == RGN_OR || mode == RGN_XOR) && a.empty()) return b;
  if ((mode == RGN_OR || mode == RGN_XOR || mode == RGN_DIFF) && b.empty()) return a;
  if (mode == RGN_DIFF && a.empty()) return Region();

  std::vector<int> ys;
  for (auto& band : a.bands_) {
    ys.push_back(band.top);
    ys.push_back(band.bottom);
  }
  for (auto& band : b.bands_) {
    ys.push_back(band.top);
    ys.push_back(band.bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  Region out;
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    int y = ys[i];
    while (ia < a.bands_.size() && a.bands_[ia].bottom <= y) ++ia;
    while (ib < b.bands_.size() && b.bands_[ib].bottom <= y) ++ib;
    const Spans& sa = (ia < a.bands_.size() && a.bands_[ia].top <= y) ? a.bands_[ia].spans : kNoSpans;
    const Spans& sb = (ib < b.bands_.size() && b.bands_[ib].top <= y) ? b.bands_[ib].spans : kNoSpans;
    if (sa.empty() && sb.empty()) continue;
    out.append_band(y, ys[i + 1], combine_spans(sa, sb, mode));
  }
  return out;
}

// Coordinates beyond the 16-bit range of the old interface are clamped, so a stray value
// cannot make a region of billions of rows.
constexpr double kCoordLimit = 32768.0;

// Samples the shape at the centre of each pixel row and fills between the sorted crossings. For a
// square from (0,0) to (4,4), the row y = 0 is tested at 0.5 and crosses at 0 and 4, giving {0,4};
// the four equal rows then merge into one band.
Region Region::from_polygons(const std::vector<std::vector<std::pair<double, double>>>& polys, int fill_mode) {
  struct Edge {
    double x0, y0, x1, y1;
    int dir;
  };
  std::vector<Edge> edges;
  double min_y = kCoordLimit, max_y = -kCoordLimit;
  for (const auto& poly : polys) {
    size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
      auto a = poly[i], b = poly[(i + 1) % n];
      a.first = std::clamp(a.first, -kCoordLimit, kCoordLimit);
      a.second = std::clamp(a.second, -kCoordLimit, kCoordLimit);
      b.first = std::clamp(b.first, -kCoordLimit, kCoordLimit);
      b.second = std::clamp(b.second, -kCoordLimit, kCoordLimit);
      min_y = std::min(min_y, a.second);
      max_y = std::max(max_y, a.second);
      // A horizontal edge has no height to divide by when x is interpolated; the edges beside it
      // already bound the shape.
      if (a.second == b.second) continue;
      if (a.second < b.second)
        edges.push_back(Edge{a.first, a.second, b.first, b.second, 1});
      else
        edges.push_back(Edge{b.first, b.second, a.first, a.second, -1});
    }
  }
  Region out;
  if (edges.empty()) return out;
  std::vector<std::pair<double, int>> xs;
  int y_first = static_cast<int>(std::floor(min_y - 0.5)), y_last = static_cast<int>(std::ceil(max_y));
  for (int y = y_first; y < y_last; ++y) {
    double sy = y + 0.5;
    xs.clear();
    for (auto& e : edges) {
      // The top end counts and the bottom end does not, so an edge chain passing through a vertex
      // exactly at a row centre is crossed once, not twice.
      if (sy < e.y0 || sy >= e.y1) continue;
      double x = e.x0 + (sy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
      xs.emplace_back(x, e.dir);
    }
    std::sort(xs.begin(), xs.end());
    Spans spans;
    int winding = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      winding += xs[i].second;
      // For two nested squares drawn in the same direction, with crossings 0, 3, 7, 10, the
      // winding number runs 1, 2, 1 and WINDING fills everything; ALTERNATE fills intervals 0 and
      // 2 and leaves the hole 3-7.
      bool inside = fill_mode == WINDING ? winding != 0 : (i % 2) == 0;
      if (!inside) continue;
      // Pixels whose centre lies in [xa, xb).
      int l = static_cast<int>(std::ceil(xs[i].first - 0.5));
      // Both ends round alike, so shapes sharing an edge neither overlap nor leave a gap: from 2.5
      // to 4.5 gives {2,4}, pixels 2 and 3.
      int r = static_cast<int>(std::ceil(xs[i + 1].first - 0.5));
      if (r <= l) continue;
      if (!spans.empty() && spans.back().second >= l) {
        spans.back().second = std::max(spans.back().second, r);
      } else {
        spans.emplace_back(l, r);
      }
    }
    out.append_band(y, y + 1, std::move(spans));
  }
  return out;
}

Region Region::from_polygon(const POINT* points, const int* counts, int polygons, int fill_mode) {
  std::vector<std::vector<std::pair<double, double>>> polys;
  const POINT* p = points;
  for (int i = 0; i < polygons; ++i) {
    std::vector<std::pair<double, double>> poly;
    for (int k = 0; k < counts[i]; ++k) poly.emplace_back(double(p[k].x), double(p[k].y));
    p += counts[i];
    polys.push_back(std::move(poly));
  }
  return from_polygons(polys, fill_mode);
}

// Each row in a corner is inset by the ellipse equation. In a 10 by 10 box with ew = eh = 10, row
// 0 has dy = 4.5, k = 0.19 and an inset of about 2.82, giving the span {3,7}.
Region Region::from_round_rect(const RECT& box, int ew, int eh) {
  Region out;
  const int lim = static_cast<int>(kCoordLimit);
  int l = std::clamp(std::min(box.left, box.right), -lim, lim), r = std::clamp(std::max(box.left, box.right), -lim, lim);
  int t = std::clamp(std::min(box.top, box.bottom), -lim, lim), b = std::clamp(std::max(box.top, box.bottom), -lim, lim);
  if (r <= l || b <= t) return out;
  // The corner ellipse is limited to the box, so opposite curves meet at most in the middle.
  ew = std::min(std::abs(ew), r - l);
  eh = std::min(std::abs(eh), b - t);
  double rx = ew / 2.0, ry = eh / 2.0;
  for (int y = t; y < b; ++y) {
    double sy = y + 0.5;
    double inset = 0;
    if (ry > 0) {
      double dy = 0;
      if (sy < t + ry) dy = (t + ry) - sy;
      else if (sy > b - ry) dy = sy - (b - ry);
      if (dy > 0) {
        double k = 1.0 - (dy * dy) / (ry * ry);
        if (k <= 0) continue;
        inset = rx - rx * std::sqrt(k);
      }
    }
    // Pixel centres within [l + inset, r - inset).
    int left = static_cast<int>(std::ceil(l + inset - 0.5));
    int right = static_cast<int>(std::ceil(r - inset - 0.5));
    if (right > left) out.append_band(y, y + 1, {{left, right}});
  }
  return out;
}

Region Region::from_ellipse(const RECT& box) {
  return from_round_rect(box, box.right - box.left, box.bottom - box.top);
}

HRGN create_region_handle(const Region& region) {
  auto obj = std::make_shared<gdi::RegionObj>();
  obj->region = region;
  return static_cast<HRGN>(gdi::add_object(obj));
}

// The pointer is borrowed from the object behind the handle: writing through it changes that
// region in place, and it must not outlive the object.
Region* region_of(HRGN h) {
  auto obj = gdi::find<gdi::RegionObj>(h, gdi::ObjType::kRegion);
  return obj ? &obj->region : nullptr;
}

}  // namespace platform

using platform::Region;
using platform::region_of;

// Swapped corners are put in order first, because the Region constructor treats an inverted
// rectangle as empty.
static RECT norm_rect(int l, int t, int r, int b) {
  return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

QV_CAPI HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  return platform::create_region_handle(Region(norm_rect(left, top, right, bottom)));
}

QV_CAPI HRGN CreateRectRgnIndirect(const RECT* r) {
  if (!r) return nullptr;
  return CreateRectRgn(r->left, r->top, r->right, r->bottom);
}

QV_CAPI HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  return platform::create_region_handle(Region::from_ellipse(norm_rect(left, top, right, bottom)));
}

QV_CAPI HRGN CreateEllipticRgnIndirect(const RECT* r) {
  if (!r) return nullptr;
  return CreateEllipticRgn(r->left, r->top, r->right, r->bottom);
}

QV_CAPI HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ew, int eh) {
  return platform::create_region_handle(
      Region::from_round_rect(norm_rect(left, top, right, bottom), ew, eh));
}

QV_CAPI HRGN CreatePolygonRgn(const POINT* points, int count, int fill_mode) {
  if (!points || count < 2) return nullptr;
  if (fill_mode != ALTERNATE && fill_mode != WINDING) return nullptr;
  return platform::create_region_handle(Region::from_polygon(points, &count, 1, fill_mode));
}

QV_CAPI HRGN CreatePolyPolygonRgn(const POINT* points, const int* counts, int polygons, int fill_mode) {
  if (!points || !counts || polygons <= 0) return nullptr;
  if (fill_mode != ALTERNATE && fill_mode != WINDING) return nullptr;
  // Every count is checked before a point is read, since from_polygon steps through the array by
  // these counts.
  for (int i = 0; i < polygons; ++i) {
    if (counts[i] < 2) return nullptr;
  }
  return platform::create_region_handle(Region::from_polygon(points, counts, polygons, fill_mode));
}

QV_CAPI void SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
  if (Region* r = region_of(region)) *r = Region(norm_rect(left, top, right, bottom));
}

// dest must already be a region and may also be a source. src2 is looked up just for the modes
// that use it, so RGN_COPY accepts any value there. The range test relies on RGN_AND and RGN_COPY
// being the lowest and highest modes.
QV_CAPI int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  Region* d = region_of(dest);
  Region* a = region_of(src1);
  if (!d || !a || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  if (mode == RGN_COPY) {
    *d = *a;
  } else {
    Region* b = region_of(src2);
    if (!b) return ERROR;
    *d = Region::combine(*a, *b, mode);
  }
  return d->complexity();
}

QV_CAPI BOOL EqualRgn(HRGN a, HRGN b) {
  Region* ra = region_of(a);
  Region* rb = region_of(b);
  if (!ra || !rb) return FALSE;
  return *ra == *rb;
}

QV_CAPI int OffsetRgn(HRGN region, int dx, int dy) {
  Region* r = region_of(region);
  if (!r) return ERROR;
  r->offset(dx, dy);
  return r->complexity();
}

QV_CAPI int GetRgnBox(HRGN region, LPRECT box) {
  Region* r = region_of(region);
  if (!r || !box) return ERROR;
  *box = r->box();
  return r->complexity();
}

QV_CAPI BOOL PtInRegion(HRGN region, int x, int y) {
  Region* r = region_of(region);
  return r && r->contains(x, y);
}

QV_CAPI BOOL RectInRegion(HRGN region, const RECT* rect) {
  Region* r = region_of(region);
  if (!r || !rect) return FALSE;
  return r->intersects(norm_rect(rect->left, rect->top, rect->right, rect->bottom));
}
