// Frameset and frame elements: their attributes are parsed and kept; they take no space and
// draw nothing, as the view does not divide its window into frames.
#include <htmlview/frames.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
bool is(const CQVSTRING& name, const char* text) { return StrCompareNoCase(name, text) == 0; }

int16_t saturated_atoi(const std::string& item) {
  long n = strtol(item.c_str(), nullptr, 10);
  if (n < 0) return 0;
  if (n > 32767) return 32767;
  return static_cast<int16_t>(n);
}
}  // namespace

CHtmlFramesetElement::CHtmlFramesetElement(CHtmlDocument* document, WORD code, BOOL end_tag)
    : CHtmlElement(document, code, end_tag) {
  (void)m_reserved1;
  (void)m_reserved2;
}
CHtmlFramesetElement::~CHtmlFramesetElement() = default;

BOOL CHtmlFramesetElement::ParseSizeList(const char* value, std::vector<int16_t>& list) {
  list.clear();
  BOOL pixels = TRUE;
  std::string rest(value ? value : "");
  while (!rest.empty()) {
    std::string item;
    // A comma in the first place is an empty item, so a list starting with "," still ends.
    size_t comma = rest.find(',');
    if (comma == std::string::npos) {
      item = rest;
      rest.clear();
    } else {
      item = rest.substr(0, comma);
      rest = rest.substr(comma + 1);
    }
    if (item.find('*') != std::string::npos) {
      list.push_back(-1);
    } else {
      if (list.empty() && item.find('%', 1) != std::string::npos) pixels = FALSE;
      list.push_back(saturated_atoi(item));
    }
  }
  return pixels;
}

BOOL CHtmlFramesetElement::ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  if (GetCode() != HTML_FRAMESET) return CHtmlElement::ParseAttributes(pairs, handled, count);
  for (int i = 0; i < count; ++i) {
    if (handled[i]) continue;
    handled[i] = 1;
    if (is(pairs[i].name, "rows")) {
      BOOL px = ParseSizeList(pairs[i].value, m_rows);
      m_framesetFlags = px ? (m_framesetFlags | HFS_ROWS_PIXELS) : (m_framesetFlags & ~HFS_ROWS_PIXELS);
    } else if (is(pairs[i].name, "cols")) {
      BOOL px = ParseSizeList(pairs[i].value, m_columns);
      m_framesetFlags = px ? (m_framesetFlags | HFS_COLS_PIXELS) : (m_framesetFlags & ~HFS_COLS_PIXELS);
    } else {
      handled[i] = ParseOtherAttribute(pairs[i].name, pairs[i].value);
    }
  }
  return TRUE;
}

void CHtmlFramesetElement::OnElementClosed() {}
BOOL CHtmlFramesetElement::IsReady() { return IsMarkedComplete(); }
SIZE CHtmlFramesetElement::Measure(HDC, int) { return SIZE{0, 0}; }
void CHtmlFramesetElement::OnPlaced(HDC) {}
void CHtmlFramesetElement::Draw(HDC, const RECT*, BOOL) {}

CHtmlFrameElement::CHtmlFrameElement(CHtmlDocument* document, WORD code, BOOL end_tag)
    : CHtmlElement(document, code, end_tag) {}
CHtmlFrameElement::~CHtmlFrameElement() = default;

BOOL CHtmlFrameElement::ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  if (GetCode() != HTML_FRAME) return CHtmlElement::ParseAttributes(pairs, handled, count);
  for (int i = 0; i < count; ++i) {
    if (handled[i]) continue;
    handled[i] = 1;
    const CQVSTRING& name = pairs[i].name;
    const CQVSTRING& value = pairs[i].value;
    if (is(name, "src")) m_source = value;
    else if (is(name, "name")) m_frameName = value;
    else if (is(name, "marginwidth")) {
      int16_t n = HtmlAttrNumber16(value);
      if (n > 0) m_marginWidth = n;
    } else if (is(name, "marginheight")) {
      int16_t n = HtmlAttrNumber16(value);
      if (n > 0) m_marginHeight = n;
    } else if (is(name, "scrolling")) {
      if (is(value, "yes")) m_scrolling = 1;
      else if (is(value, "no")) m_scrolling = 0;
    } else if (is(name, "noresize")) {
      m_frameFlags &= ~HFR_RESIZE;
    } else {
      handled[i] = ParseOtherAttribute(name, value);
    }
  }
  return TRUE;
}

void CHtmlFrameElement::OnElementClosed() {}
SIZE CHtmlFrameElement::Measure(HDC, int) { return SIZE{0, 0}; }
void CHtmlFrameElement::Draw(HDC, const RECT*, BOOL) {}
