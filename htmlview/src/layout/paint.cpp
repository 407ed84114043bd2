// The document's layout driver and painter, and the measuring and drawing of text runs, rules
// and list items.
#include <htmlview/images/loader.h>
#include <htmlview/layout.h>
#include <win/paint.h>
#include <win/user.h>

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

bool light(COLORREF c) {
  return (c & 0xFF) > 223 && ((c >> 8) & 0xFF) > 223 && ((c >> 16) & 0xFF) > 223;
}
bool print_mode(CHtmlDocument* d) { return (d->GetState() & (HDS_PRINTING | HDS_SCALED)) != 0; }
COLORREF print_color(CHtmlDocument* d, COLORREF c) { return print_mode(d) && light(c) ? 0 : c; }

}  // namespace

CHtmlOwnedState* CHtmlDocument::CreateFormatter(HDC dc, CHtmlElement* element, int width) {
  return new (std::nothrow) CHtmlFormatter(dc, this, element, width);
}

CHtmlFormatter* CHtmlDocument::GetFormatter() const {
  return static_cast<CHtmlFormatter*>(m_formatterState);
}

void ShowFieldControls(CHtmlDocument* document, BOOL show) {
  // Without a control window nothing is shown or hidden: a long page with no form is not walked
  // at every layout.
  if (!(document->GetState() & HDS_FIELD_CONTROLS)) return;
  for (CHtmlElement* e = document->GetFirstElement(); e; e = document->GetNextElement(e)) {
    if (e->IsEndTag()) continue;
    WORD c = e->GetCode();
    if (c != HTML_INPUT && c != HTML_OPTION && c != HTML_SELECT && c != HTML_TEXTAREA) continue;
    auto* field = dynamic_cast<CHtmlFormField*>(e);
    if (field && field->GetControlWindow()) ShowWindow(field->GetControlWindow(), show ? SW_SHOW : SW_HIDE);
  }
}

BOOL CHtmlDocument::Layout(HDC dc, const RECT* rect, BOOL restart, BOOL size_index, CHtmlElement* start) {
  if (!rect || rect->right <= rect->left) return 0;
  m_rectWidth = rect->right - rect->left;
  m_rectHeight = rect->bottom - rect->top;
  if (restart) {
    delete m_formatterState;
    m_formatterState = nullptr;
    m_state &= ~HDS_LAYOUT_COMPLETE;
    ShowFieldControls(this, FALSE);
  } else if (m_state & HDS_LAYOUT_COMPLETE) {
    return 0;
  }
  if (!GetFirstElement()) return 0;
  BOOL answer = 0;
  const int32_t old_height = m_layoutHeight;
  if (!m_formatterState) {
    answer = 1;
    m_layoutWidth = 0;
    m_layoutHeight = 0;
    for (CHtmlElement* e = start ? start : GetFirstElement(); e; e = GetNextElement(e)) {
      if (!(e->GetFlags() & HEF_PLACED)) break;
      e->SetPlaced(FALSE);
    }
    if (GetDeviceCaps(dc, TECHNOLOGY) == DT_RASPRINTER) m_state |= HDS_PRINTING;
    else m_state &= ~HDS_PRINTING;
    m_colorDepth = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    if (!(m_state & HDS_STYLES_ASSIGNED)) InitStyles(dc);
    if (++m_layoutGeneration == 0) m_layoutGeneration = 1;
    m_formatterState = CreateFormatter(dc, start, m_rectWidth);
    if (!m_formatterState) return 0;
  }
  CHtmlFormatter* f = GetFormatter();
  if (f->Format(dc)) m_state |= HDS_LAYOUT_COMPLETE | HDS_STYLES_ASSIGNED;
  m_layoutWidth = f->GetTotalWidth();
  m_layoutHeight = f->GetTotalHeight();
  if (!print_mode(this)) {
    m_displayWidth = m_layoutWidth;
    m_displayHeight = m_layoutHeight;
  }
  if (m_layoutHeight != old_height && rect->right > 0) {
    int32_t lo = std::min(old_height, m_layoutHeight), hi = std::max(old_height, m_layoutHeight);
    if (lo < rect->bottom && hi > rect->top) answer = 1;
  }
  if (m_state & HDS_LAYOUT_COMPLETE) {
    delete m_formatterState;
    m_formatterState = nullptr;
    if (size_index) BuildBandIndex(m_rectWidth, m_rectHeight);
    Hook24();
    ShowFieldControls(this, TRUE);
  }
  return answer;
}

namespace {

// The background image in use: the page's (its body's image) with page colours, else the
// view's; only a complete image with a bitmap counts.
CHtmlImage* background_image(CHtmlDocument* document) {
  CHtmlImage* image = nullptr;
  if (document->GetState() & HDS_PAGE_COLORS) {
    if (auto* body = dynamic_cast<CHtmlImageElement*>(document->GetBodyElement()))
      image = static_cast<CHtmlImage*>(body->GetImageObject());
  } else {
    image = document->GetViewBackgroundImage();
  }
  if (!image || !image->loaded || image->state != HTML_IMAGE_OK || !image->surface || !image->surface->Valid())
    return nullptr;
  return image;
}

// The largest multiple of step not above v (v may be negative).
int32_t tile_start(int32_t v, int32_t step) {
  int32_t q = v / step;
  if (v % step != 0 && v < 0) --q;
  return q * step;
}

// Small tiles are first repeated into a pattern of at least this many pixels each way, so a
// 1 by 1 tile costs a few block transfers instead of one per pixel.
constexpr int32_t kPatternSide = 128;

}  // namespace

int PaintBackground(CHtmlDocument* document, HDC dc, int32_t left, int32_t top, SIZE size) {
  CHtmlImage* image = background_image(document);
  if (!image) {
    HBRUSH brush = CreateSolidBrush(document->GetBackgroundColor());
    RECT r{left, top, left + size.cx, top + size.cy};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    return 1;
  }
  const RECT& b = image->surface->bounds;
  const int32_t w = b.right - b.left, h = b.bottom - b.top;
  if (w <= 0 || h <= 0) return 1;
  HPALETTE palette = image->palette;
  HPALETTE old_palette = nullptr;
  if (palette) {
    old_palette = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
  }
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) {
    if (old_palette) SelectPalette(dc, old_palette, FALSE);
    return 1;
  }
  HPALETTE old_memory_palette = nullptr;
  if (palette) {
    old_memory_palette = SelectPalette(memory, palette, FALSE);
    RealizePalette(memory);
  }
  HGDIOBJ old_bitmap = SelectObject(memory, image->surface->ImageBitmap());
  int32_t tw = w, th = h;
  HDC pattern_dc = nullptr;
  HBITMAP pattern = nullptr;
  HGDIOBJ old_pattern = nullptr;
  if (w < kPatternSide || h < kPatternSide) {
    const int32_t pw = w * ((kPatternSide + w - 1) / w), ph = h * ((kPatternSide + h - 1) / h);
    pattern_dc = CreateCompatibleDC(dc);
    pattern = pattern_dc ? CreateCompatibleBitmap(dc, pw, ph) : nullptr;
    if (pattern) {
      old_pattern = SelectObject(pattern_dc, pattern);
      if (palette) SelectPalette(pattern_dc, palette, FALSE);
      // The tile once, then the filled part doubled across and down.
      BitBlt(pattern_dc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
      for (int32_t x = w; x < pw; x *= 2) BitBlt(pattern_dc, x, 0, std::min(x, pw - x), h, pattern_dc, 0, 0, SRCCOPY);
      for (int32_t y = h; y < ph; y *= 2) BitBlt(pattern_dc, 0, y, pw, std::min(y, ph - y), pattern_dc, 0, 0, SRCCOPY);
      tw = pw;
      th = ph;
    }
  }
  HDC source = pattern ? pattern_dc : memory;
  const int32_t x0 = tile_start(left, tw), y0 = tile_start(top, th);
  for (int32_t y = y0; y < top + size.cy; y += th)
    for (int32_t x = x0; x < left + size.cx; x += tw) BitBlt(dc, x, y, tw, th, source, 0, 0, SRCCOPY);
  if (pattern) {
    SelectObject(pattern_dc, old_pattern);
    DeleteObject(pattern);
  }
  if (pattern_dc) DeleteDC(pattern_dc);
  SelectObject(memory, old_bitmap);
  if (old_memory_palette) SelectPalette(memory, old_memory_palette, FALSE);
  DeleteDC(memory);
  if (old_palette) SelectPalette(dc, old_palette, FALSE);
  return 1;
}

namespace {

struct Underline {
  int32_t start = -1, end = -1, baseline = 0;
  COLORREF color = 0;
};

void draw_underline(HDC dc, Underline& u) {
  if (u.start < 0) return;
  HPEN pen = CreatePen(PS_SOLID, 1, u.color);
  HGDIOBJ old = SelectObject(dc, pen);
  POINT cp{};
  GetCurrentPositionEx(dc, &cp);
  MoveToEx(dc, u.start, u.baseline + 2, nullptr);
  LineTo(dc, u.end, u.baseline + 2);
  MoveToEx(dc, cp.x, cp.y, nullptr);
  SelectObject(dc, old);
  DeleteObject(pen);
  u.start = -1;
}

bool in_range(CHtmlHighlight* s, CHtmlElement* e) {
  CHtmlElement* a = s->GetStartElement();
  CHtmlElement* b = s->GetEndElement();
  if (e != a && e != b) return true;
  if (e == a && s->GetStartOffset() < e->HasContent()) return true;
  if (e == b && s->GetEndOffset() > 0) return true;
  return false;
}

}  // namespace

void CHtmlDocument::Paint(HDC dc, const RECT* band) {
  if (!m_head || m_fonts.empty() || !band || !GetBaseFont(0)) return;
  const int32_t top = band->top, bottom = band->bottom;
  const bool printing = print_mode(this);
  CHtmlElement* e = GetFirstElement();
  if (!printing && m_bandCount > 0 && m_bandHeight > 0 && top >= 0) {
    int n = top / m_bandHeight;
    if (n < m_bandCount && m_bands[n]) e = m_bands[n];
  }
  HDC memory = CreateCompatibleDC(dc);
  COLORREF old_bk = 0, old_text = 0;
  if (m_colorDepth > 1) old_bk = SetBkColor(dc, GetBackgroundColor());
  int old_mode = SetBkMode(dc, TRANSPARENT);
  CHtmlFont* last_font = GetBaseFont(0);
  HGDIOBJ old_font = SelectObject(dc, last_font->GetHandle());
  if (m_colorDepth > 1) old_text = SetTextColor(dc, print_color(this, last_font->m_color));
  UINT old_align = SetTextAlign(dc, TA_BASELINE | TA_UPDATECP);
  Hook36(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  CHtmlLinkElement* last_link = nullptr;
  int32_t baseline = 0, last_line = INT32_MIN, last_right = -1;
  Underline open;
  while (e) {
    if (e->GetCode() == HTML_FORM && !e->IsEndTag()) Hook36(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (!(e->GetFlags() & HEF_PLACED)) break;
    if (e->GetSecondY() >= bottom) {
      CHtmlElement* resume = nullptr;
      for (CHtmlElement* a = e->GetParentLink(); a && !resume; a = a->GetParentLink()) {
        WORD c = a->GetCode();
        if (c == HTML_TH || c == HTML_TD || c == HTML_CAPTION) {
          CHtmlElement* s = GetNextSibling(a);
          if (s && s->GetSecondY() < bottom) resume = s;
        }
      }
      if (!resume) break;
      e = resume;
      continue;
    }
    SIZE sz = e->GetSize();
    bool skip = sz.cx < 1 || sz.cy < 1 || e->GetBottom() < top;
    if (!skip && printing) {
      if (e->GetSecondY() < top && sz.cy <= bottom - top) m_layoutHeight += top - e->GetSecondY();
      if (e->GetBottom() > bottom && sz.cy <= bottom - top) skip = true;
    }
    if (skip) {
      e = GetNextElement(e);
      continue;
    }
    bool ended = false;
    bool underline = false;
    COLORREF color = 0;
    const bool text = e->GetCode() == HTML_TEXT;
    if (text) {
      CHtmlFont* font = e->GetFont() ? e->GetFont() : GetBaseFont(0);
      if (font != last_font) {
        SelectObject(dc, font->GetHandle());
        last_font = font;
      }
      CHtmlLinkElement* link = e->GetOwner();
      if (link && link->GetURL()) {
        BOOL visited = IsVisitedLink(link->GetURL());
        color = GetLinkColor(visited);
        underline = (m_state & HDS_UNDERLINE_LINKS) != 0;
        if (link != last_link) {
          ended = true;
          last_link = link;
        }
      } else {
        color = font->m_color;
        underline = font->IsUnderline();
        if (last_link) ended = true;
        last_link = nullptr;
      }
      color = print_color(this, color);
      if (m_colorDepth > 1) SetTextColor(dc, color);
      if (!underline || color != open.color) ended = true;
      if (e->GetSecondY() != last_line) {
        last_line = e->GetSecondY();
        baseline = e->GetTop() + font->GetAscent();
        ended = true;
        last_right = -1;
      }
      if (e->GetLeft() != last_right) MoveToEx(dc, e->GetLeft(), baseline, nullptr);
    } else {
      ended = true;
      last_link = nullptr;
    }
    if (ended) draw_underline(dc, open);
    RECT r{e->GetLeft(), e->GetTop(), e->GetLeft() + sz.cx, e->GetTop() + sz.cy};
    CHtmlHighlight* covering = nullptr;
    for (int i = 1; i <= GetSelectionCount(); ++i) {
      CHtmlHighlight* s = GetSelection(i);
      if (!s->Contains(e)) continue;
      if (!covering) {
        covering = s;
        s->m_chain = nullptr;
      } else {
        CHtmlHighlight* t = covering;
        while (t->m_chain) t = t->m_chain;
        t->m_chain = s;
      }
    }
    m_painting = covering;
    e->Draw(dc, &r, printing);
    if (!printing && covering) {
      CHtmlHighlight* s = covering;
      if ((s->m_flags & 1) && !text && in_range(s, e)) PatBlt(dc, r.left, r.top, sz.cx, sz.cy, DSTINVERT);
      if (s->m_boxFlag) {
        if (!s->m_current) s->m_current = e;
        bool may_join = s->m_current != e && s->SameContainer(s->m_current, e);
        // The highlight colour is the highlight's foreground (the page's text colour), its text
        // colour the first background, so selected text shows in inverse video.
        HBRUSH brush = CreateSolidBrush(s->m_foreground);
        HPEN pen = CreatePen(PS_SOLID, 0, s->m_foreground);
        HGDIOBJ ob = SelectObject(dc, brush), op = SelectObject(dc, pen);
        RECT R = s->GetSelectedRect(e, dc);
        RECT& box = s->m_box;
        auto reset = [&] { box = RECT{R.right, R.top, box.right, R.bottom}; };
        if (box.left == -1 || !may_join) reset();
        else if (box.right != -1) {
        } else if (e->GetSecondY() != s->m_current->GetSecondY()) reset();
        else if (box.left < R.left) {
          Rectangle(dc, box.left, box.top, R.left, box.bottom);
          box = RECT{R.right, R.top, -1, R.bottom};
        } else reset();
        SelectObject(dc, ob);
        SelectObject(dc, op);
        DeleteObject(brush);
        DeleteObject(pen);
        s->m_current = e;
      }
    }
    m_painting = nullptr;
    last_right = text ? r.right : -1;
    if (open.start >= 0) open.end = r.right;
    else if (text && underline) open = Underline{r.left, r.right, baseline, color};
    e = GetNextElement(e);
  }
  draw_underline(dc, open);
  DeleteDC(memory);
  SelectObject(dc, old_font);
  if (m_colorDepth > 1) SetTextColor(dc, old_text);
  SetTextAlign(dc, old_align);
  if (m_colorDepth > 1) SetBkColor(dc, old_bk);
  SetBkMode(dc, old_mode);
  for (int i = 1; i <= GetSelectionCount(); ++i) GetSelection(i)->m_current = nullptr;
}

// Text runs.

SIZE CHtmlTextElement::Measure(HDC dc, int) {
  SIZE s{0, 0};
  if (!m_length) return s;
  GetTextExtentPoint(dc, m_text, m_length, &s);
  return s;
}

void CHtmlTextElement::Draw(HDC dc, const RECT*, BOOL printing) {
  if (!m_length) return;
  CHtmlDocument* doc = GetDocument();
  CHtmlHighlight* s = doc ? doc->GetPaintingSelection() : nullptr;
  if (!s || printing || (doc->GetState() & HDS_SCALED) || GetDeviceCaps(dc, TECHNOLOGY) == DT_RASPRINTER) {
    TextOut(dc, 0, 0, m_text, m_length);
    return;
  }
  int from = 0, to = m_length;
  if (s->GetStartElement() == this) from = std::clamp<int>(s->GetStartOffset(), 0, m_length);
  if (s->GetEndElement() == this) to = std::clamp<int>(s->GetEndOffset(), from, m_length);
  if (from > 0) TextOut(dc, 0, 0, m_text, from);
  if (to > from) {
    int mode = SetBkMode(dc, OPAQUE);
    COLORREF bk = SetBkColor(dc, s->m_foreground);
    COLORREF fg = doc->GetColorDepth() > 1 ? SetTextColor(dc, s->m_background) : 0;
    TextOut(dc, 0, 0, m_text + from, to - from);
    if (doc->GetColorDepth() > 1) SetTextColor(dc, fg);
    SetBkColor(dc, bk);
    SetBkMode(dc, mode);
  }
  if (to < m_length) TextOut(dc, 0, 0, m_text + to, m_length - to);
}

int CHtmlTextElement::HitTestChar(HDC dc, int x) { return HitTestCharEdge(dc, x, FALSE); }

int CHtmlTextElement::HitTestCharEdge(HDC dc, int x, BOOL from_right) {
  const int width = GetSize().cx;
  if (x <= 0 || x >= width || !m_length) return 0;
  auto extent = [&](int n) {
    SIZE s{0, 0};
    if (n > 0) GetTextExtentPoint(dc, m_text, n, &s);
    return static_cast<int>(s.cx);
  };
  int n = -1;
  if (x < width / 2) {
    for (int i = 1; i <= m_length; ++i)
      if (extent(i) >= x) { n = i; break; }
  } else {
    for (int i = m_length; i >= 0; --i)
      if (extent(i) <= x) { n = i + 1; break; }
    if (n > m_length) n = m_length;
  }
  if (n < 1) return 0;
  int left = extent(n - 1), right = extent(n);
  return from_right ? right - width : left;
}

// Rules and list items.

int GetListMarker(CHtmlElement* element, char* buffer) {
  auto* block = dynamic_cast<CHtmlBlockElement*>(element);
  if (block && (block->GetBlockFlags() & HBF_NUMBERED))
    return snprintf(buffer, 16, "%ld. ", static_cast<long>(block->GetItemNumber()));
  CHtmlDocument* doc = element->GetDocument();
  if (doc && (doc->GetLanguageOptions() & HDL_WRAP_DOUBLE_BYTE)) {
    buffer[0] = static_cast<char>(0x81);
    buffer[1] = static_cast<char>(0x9C);
    buffer[2] = ' ';
    buffer[3] = ' ';
    buffer[4] = 0;
    return 4;
  }
  return snprintf(buffer, 16, "%c  ", 149);
}

RECT GetRuleRect(const RECT& rect, CHtmlElement* element) {
  RECT r = rect;
  auto* block = dynamic_cast<CHtmlBlockElement*>(element);
  if (!block || block->GetWidth() == 0) return r;
  const int32_t full = rect.right - rect.left;
  int32_t w = (block->GetBlockFlags() & HBF_WIDTH_PIXELS) ? block->GetWidth()
                                                          : static_cast<int32_t>(static_cast<int64_t>(full) * block->GetWidth() / 100);
  if (w < full) {
    if (element->GetAlign() == HALIGN_RIGHT) r.left = r.right - w;
    else if (element->GetAlign() == HALIGN_CENTER) {
      r.left += (full - w) / 2;
      r.right -= (full - w) / 2;
    } else r.right = r.left + w;
  }
  return r;
}

void GetBorderColors(CHtmlDocument* document, COLORREF& shadow, COLORREF& highlight) {
  shadow = 0x707070;
  highlight = document && document->GetBackgroundColor() == 0xFFFFFF ? 0xD8D8D8 : 0xFFFFFF;
}

SIZE ScaleToDevice(HDC dc, SIZE size) {
  int dx = GetDeviceCaps(dc, LOGPIXELSX), dy = GetDeviceCaps(dc, LOGPIXELSY);
  HDC screen = GetDC(nullptr);
  int sx = GetDeviceCaps(screen, LOGPIXELSX), sy = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  auto scale = [](int v, int a, int b) {
    double r = b > 0 ? static_cast<double>(a) / b : 1.0;
    double p = v * r;
    return static_cast<LONG>(std::clamp(p, -32768.0, 32767.0));
  };
  return SIZE{scale(size.cx, dx, sx), scale(size.cy, dy, sy)};
}

SIZE CHtmlBlockElement::Measure(HDC dc, int width) {
  CHtmlDocument* doc = GetDocument();
  if (GetCode() == HTML_HR) return SIZE{width > 0 ? width : 0, m_height};
  if (GetCode() == HTML_LI && doc && doc->GetBaseFont(0)) {
    char marker[16];
    int n = GetListMarker(this, marker);
    CHtmlFont* f = doc->GetBaseFont(0);
    HFONT previous = nullptr;
    f->Select(dc, &previous);
    SIZE s{0, 0};
    GetTextExtentPoint(dc, marker, n, &s);
    int ascent = f->GetAscent();
    f->Restore(dc, previous);
    return SIZE{s.cx, ascent};
  }
  return SIZE{0, 0};
}

void CHtmlBlockElement::Draw(HDC dc, const RECT* rect, BOOL) {
  CHtmlDocument* doc = GetDocument();
  if (!doc || !rect) return;
  if (GetCode() == HTML_LI) {
    CHtmlFont* f = doc->GetBaseFont(0);
    if (!f) return;
    HFONT previous = nullptr;
    f->Select(dc, &previous);
    COLORREF old = 0;
    if (doc->GetColorDepth() > 1) old = SetTextColor(dc, print_color(doc, f->m_color));
    char marker[16];
    int n = GetListMarker(this, marker);
    POINT cp{};
    GetCurrentPositionEx(dc, &cp);
    MoveToEx(dc, rect->left, rect->top + f->GetAscent(), nullptr);
    TextOut(dc, 0, 0, marker, n);
    MoveToEx(dc, cp.x, cp.y, nullptr);
    f->Restore(dc, previous);
    if (doc->GetColorDepth() > 1) SetTextColor(dc, old);
  } else if (GetCode() == HTML_HR) {
    RECT r = GetRuleRect(*rect, this);
    if (GetBlockFlags() & HBF_NO_SHADE) {
      HBRUSH b = CreateSolidBrush(doc->GetTextColor());
      FillRect(dc, &r, b);
      DeleteObject(b);
      return;
    }
    COLORREF shadow, highlight;
    GetBorderColors(doc, shadow, highlight);
    --r.right;
    --r.bottom;
    POINT cp{};
    GetCurrentPositionEx(dc, &cp);
    HPEN sp = CreatePen(PS_SOLID, 1, shadow), hp = CreatePen(PS_SOLID, 1, highlight);
    HGDIOBJ old = SelectObject(dc, sp);
    MoveToEx(dc, r.left, r.top, nullptr);
    LineTo(dc, r.right, r.top);
    MoveToEx(dc, r.left, r.top, nullptr);
    LineTo(dc, r.left, r.bottom);
    SelectObject(dc, hp);
    MoveToEx(dc, r.right, r.bottom, nullptr);
    LineTo(dc, r.left, r.bottom);
    MoveToEx(dc, r.right, r.bottom, nullptr);
    LineTo(dc, r.right, r.top);
    SelectObject(dc, old);
    DeleteObject(sp);
    DeleteObject(hp);
    MoveToEx(dc, cp.x, cp.y, nullptr);
  }
}

