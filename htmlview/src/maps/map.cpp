// Client-side image maps: map and area elements, the registry by name, and region tests.
#include <htmlview/map.h>

#include <win/gdi.h>

#include <cstring>

namespace {
// Builds image maps from their tags and finds the area under a point. Attribute parsing fills each
// area with a shape, a flat list of 16-bit coordinates and, if it has an href, a link element that
// the area owns. A map enters the document's registry when its element closes, and FindMap can
// look it up by name from then on. FindArea then walks the map's children and lets HitTestArea
// read the coordinates according to the shape.
bool is(const CQVSTRING& name, const char* text) { return StrCompareNoCase(name, text) == 0; }

// One coords item as the run-time conversion reads it, as a 16-bit value.
int16_t coord_item(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  bool neg = false;
  if (p < end && (*p == '+' || *p == '-')) neg = (*p++ == '-');
  long n = 0;
  // Reading stops at the first character that is not a digit, so "12px" gives 12 and an empty item
  // gives 0.
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    // The bound keeps n below 1000000 however many digits follow, so it cannot overflow before the
    // clamp: "1234567" stops at 123456 and becomes 32767.
    if (n < 100000) n = n * 10 + (*p - '0');
  }
  if (neg) n = -n;
  if (n > 32767) n = 32767;
  if (n < -32768) n = -32768;
  return static_cast<int16_t>(n);
}
}  // namespace

CHtmlMap::CHtmlMap(CHtmlDocument* document, WORD code, BOOL end_tag) : CHtmlElement(document, code, end_tag) {}
CHtmlMap::~CHtmlMap() = default;

BOOL CHtmlMap::ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  if (GetCode() != HTML_MAP) return CHtmlElement::ParseAttributes(pairs, handled, count);
  for (int i = 0; i < count; ++i) {
    // Entries already marked are skipped. The rest are marked here, and a name not known below
    // takes the result of ParseOtherAttribute instead.
    if (handled[i]) continue;
    handled[i] = 1;
    if (is(pairs[i].name, "name")) m_mapName = pairs[i].value;
    else handled[i] = ParseOtherAttribute(pairs[i].name, pairs[i].value);
  }
  return TRUE;
}

void CHtmlMap::OnElementClosed() {
  if (!IsEndTag() && GetDocument()) AddMap(this, GetDocument());
}

CHtmlArea::CHtmlArea(CHtmlDocument* document, WORD code, BOOL end_tag) : CHtmlElement(document, code, end_tag) {}

CHtmlArea::~CHtmlArea() {
  delete m_link;
  m_link = nullptr;
}

BOOL CHtmlArea::ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  if (GetCode() != HTML_AREA) return CHtmlElement::ParseAttributes(pairs, handled, count);
  for (int i = 0; i < count; ++i) {
    if (handled[i]) continue;
    handled[i] = 1;
    const CQVSTRING& name = pairs[i].name;
    const CQVSTRING& value = pairs[i].value;
    if (is(name, "shape")) {
      // Any other value, "rect" included, leaves m_shape as it was.
      if (is(value, "circle") || is(value, "circ")) m_shape = HTML_SHAPE_CIRCLE;
      else if (is(value, "polygon") || is(value, "poly")) m_shape = HTML_SHAPE_POLYGON;
    } else if (is(name, "target")) {
      m_target = value;
    } else if (is(name, "href")) {
      m_href = value;
    } else if (is(name, "alt")) {
      m_alt = value;
    } else if (is(name, "nohref")) {
      m_areaFlags |= 1;
    } else if (is(name, "coords")) {
      const char* p = value;
      const char* end = p + strlen(p);
      while (p < end) {
        const char* comma = static_cast<const char*>(memchr(p, ',', static_cast<size_t>(end - p)));
        const char* item_end = comma ? comma : end;
        m_coords.push_back(coord_item(p, item_end));
        if (!comma) break;
        p = comma + 1;
        if (p == end) m_coords.push_back(0);  // "1,2," ends with an empty item
      }
    } else {
      handled[i] = ParseOtherAttribute(name, value);
    }
  }
  // This waits until the loop is done because href and target can come in either order.
  if (!m_href.IsEmpty() && GetDocument()) {
    m_link = new CHtmlLinkElement(GetDocument(), HTML_AREALINK, FALSE);
    m_link->SetURL(GetDocument()->MakeURL(m_link, CQVSTRING("href"), m_href));
    m_link->SetTarget(m_target);
  }
  return TRUE;
}

void CHtmlArea::OnElementClosed() {}

void AddMap(CHtmlMap* map, CHtmlDocument* document) {
  if (document) document->AddMap(map);
}

CHtmlMap* FindMap(const char* usemap, CHtmlDocument* document) {
  if (!usemap || !document) return nullptr;
  // Whatever stands before the first '#' is dropped, so "page.html#nav" and "nav" both look up
  // "nav" in this document.
  const char* hash = strchr(usemap, '#');
  return document->LookupMap(hash ? hash + 1 : usemap);
}

CHtmlArea* FindArea(int x, int y, CHtmlMap* map) {
  if (!map || !map->GetDocument()) return nullptr;
  CHtmlDocument* doc = map->GetDocument();
  // Only direct children are tried, and where areas overlap the earlier one wins.
  for (CHtmlElement* c = doc->GetFirstChild(map); c; c = doc->GetNextSibling(c)) {
    if (c->GetCode() != HTML_AREA || c->IsEndTag()) continue;
    auto* area = dynamic_cast<CHtmlArea*>(c);
    if (area && HitTestArea(x, y, area)) return area;
  }
  return nullptr;
}

BOOL HitTestArea(int x, int y, CHtmlArea* area) {
  if (!area) return FALSE;
  const std::vector<int16_t>& c = area->GetCoordinates();
  switch (area->GetShape()) {
    case HTML_SHAPE_RECT: {
      if (c.size() < 4) return FALSE;
      // The left and top edges belong to the area, the right and bottom ones do not: 10,10,20,20
      // holds (10,10) but not (20,20).
      return c[0] <= x && x < c[2] && c[1] <= y && y < c[3];
    }
    case HTML_SHAPE_CIRCLE: {
      if (c.size() < 3) return FALSE;
      long long dx = x - c[0], dy = y - c[1], r = c[2];
      // Comparing squares avoids a root and includes the rim: for 50,50,10 the point (56,58) gives
      // 36 + 64 = 100, which is inside.
      return dx * dx + dy * dy <= r * r;
    }
    case HTML_SHAPE_POLYGON: {
      // An odd last number is ignored, so 7 values make 3 points.
      size_t pairs = c.size() / 2;
      if (pairs < 3) return FALSE;
      std::vector<POINT> points(pairs);
      for (size_t i = 0; i < pairs; ++i) points[i] = POINT{c[2 * i], c[2 * i + 1]};
      HRGN region = CreatePolygonRgn(points.data(), static_cast<int>(pairs), ALTERNATE);
      if (!region) return FALSE;
      // The result is kept in a variable because the region must be deleted before returning, or
      // each test would leak a GDI object.
      BOOL inside = PtInRegion(region, x, y);
      DeleteObject(region);
      return inside;
    }
    default:
      return FALSE;
  }
}
