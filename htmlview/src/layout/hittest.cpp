// The band index, the point-to-element hit test and the nearest-element search.
#include <htmlview/layout.h>

#include <algorithm>

namespace {
bool is_table_part(WORD c) { return c == HTML_TABLE || c == HTML_TR || c == HTML_TH || c == HTML_TD; }
int16_t sat16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }
}  // namespace

void CHtmlDocument::BuildBandIndex(int, int height) {
  m_bands.clear();
  m_bandCount = 0;
  m_bandHeight = 0;
  if (!m_head || height <= 0) return;
  const int32_t bands = m_layoutHeight / height + 1;
  if (bands < 3) return;
  m_bands.assign(static_cast<size_t>(bands), nullptr);
  m_bandCount = bands;
  m_bandHeight = height;
  CHtmlElement* candidate = GetFirstElement();
  int i = 0;
  int64_t band_top = 0;
  for (CHtmlElement* e = GetFirstElement(); e && i < bands;) {
    if (e->GetCode() == HTML_TABLE) {
      e = GetNextElement(e);
      candidate = e;
    } else if (e->GetBottom() > band_top) {
      m_bands[i++] = candidate;
      band_top += height;
    } else {
      e = GetNextElement(e);
      candidate = e;
    }
  }
  for (; i < bands; ++i) m_bands[i] = candidate;
}

CHtmlElement* CHtmlDocument::GetBandEntry(int band) const {
  return band >= 0 && band < m_bandCount ? m_bands[band] : nullptr;
}

CHtmlElement* CHtmlDocument::HitTest(int32_t x, int32_t y) {
  CHtmlElement* e = GetFirstElement();
  if (m_bandCount > 0 && y >= 0 && y / m_bandHeight < m_bandCount && m_bands[y / m_bandHeight])
    e = m_bands[y / m_bandHeight];
  int depth = 0;
  for (CHtmlElement* a = e ? e->GetParentLink() : nullptr; a; a = a->GetParentLink())
    if (is_table_part(a->GetCode())) ++depth;
  CHtmlElement* previous = nullptr;
  for (; e; previous = e, e = GetNextElement(e)) {
    if (is_table_part(e->GetCode())) {
      depth += e->IsEndTag() ? -1 : 1;
      continue;
    }
    if (e->GetSecondY() > y) {
      if (depth <= 0) return nullptr;
      continue;
    }
    if (e->GetTop() > y || e->GetBottom() <= y || x >= e->GetRight()) continue;
    if (x >= e->GetLeft()) return e;
    if (previous && previous->GetSecondY() == e->GetSecondY() && x >= previous->GetRight()) {
      int32_t dl = e->GetLeft() - x, dr = x - previous->GetRight();
      if (dl > dr && dr <= 4) return previous;
      if (dl <= dr && dl <= 5) return e;
    }
  }
  return nullptr;
}

void CHtmlDistance::Measure(int32_t y, int32_t x, CHtmlElement* e) {
  const int64_t left = e->GetLeft(), top = e->GetSecondY();
  const int64_t right = e->GetRight() - 1, bottom = e->GetBottom() - 1;
  auto dist = [](int64_t v, int64_t lo, int64_t hi) -> int64_t {
    if (v >= lo && v <= hi) return 1;
    return 1 + std::min(v < lo ? lo - v : v - hi, v < lo ? hi - v : v - lo);
  };
  m_dy = sat16(dist(y, top, bottom));
  m_dx = sat16(dist(x, left, right));
}

BOOL CHtmlDistance::IsNearer(const CHtmlDistance& o) const {
  return m_dy < o.m_dy || (m_dy == o.m_dy && m_dx < o.m_dx);
}
BOOL CHtmlDistance::IsNearerThan(const CHtmlDistance* o) const { return o ? IsNearer(*o) : TRUE; }
BOOL CHtmlDistance::Equals(int v) const { return m_dx == v && m_dy == v; }
void CHtmlDistance::Assign(const CHtmlDistance& o) {
  m_dx = o.m_dx;
  m_dy = o.m_dy;
}

CHtmlElement* CHtmlDocument::FindNearestElement(int32_t y, int32_t x, CHtmlDistance* c,
                                                CHtmlDistance* b) {
  if (!c || !b) return nullptr;
  CHtmlElement* e = GetFirstElement();
  bool indexed = false;
  int64_t band_top = 0, band_bottom = 0;
  if (m_bandCount > 0 && y >= 0 && y / m_bandHeight < m_bandCount) {
    int n = y / m_bandHeight;
    e = m_bands[n];
    indexed = true;
    band_top = static_cast<int64_t>(n) * m_bandHeight;
    band_bottom = band_top + m_bandHeight;
  }
  int depth = 0;
  for (CHtmlElement* a = e; a; a = a->GetParentLink())
    if (a->GetCode() == HTML_TABLE && !a->IsEndTag()) ++depth;
  CHtmlElement* result = nullptr;
  int counter = 0;
  for (; e; e = GetNextElement(e)) {
    if (e->GetCode() == HTML_TABLE) depth += e->IsEndTag() ? -1 : 1;
    if (e->IsSelectable()) {
      c->Measure(y, x, e);
      if (c->IsNearerThan(b)) {
        result = e;
        b->Assign(*c);
        if (b->Equals(1)) return e;
      }
    }
    if (indexed) {
      if (e->GetTop() > band_top && e->GetTop() < band_bottom && ++counter == m_bandHeight) break;
      if (depth <= 0 && (e->GetFlags2() & HEF2_NEAREST) && e->GetTop() > band_bottom) break;
    }
  }
  return b->m_dx == 0x7FFF && b->m_dy == 0x7FFF ? nullptr : result;
}
