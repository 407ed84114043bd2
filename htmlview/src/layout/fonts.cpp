// The document's fonts: base fonts from the stock system font, derived fonts shared through
// GetFont, the seven-step size table, default colours and the state icons.
#include <htmlview/layout.h>
#include <win/paint.h>

#include <cstring>
#include <new>

// Fonts live in one owned list: InitFonts fills the first slots, where slot 1 supplies the
// fixed-pitch record and slot 2 the link look, and GetFont appends derived fonts behind them.
// GetFont builds a full font record from a base font, searches the list for a match and creates a
// font only when none is found. InitStyles must run before that, because it empties the list and
// sets the size table and default colours. Each font owns its LOGFONT and platform handle, and its
// metrics are filled in by Select, not by construction.
CHtmlFont::CHtmlFont(LOGFONT* logfont, COLORREF color, COLORREF color2, BOOL link, BOOL underline)
    : m_logfont(logfont), m_color(color), m_color2(color2) {
  if (link) m_fontFlags |= HFF_LINK_FONT;
  if (underline) m_fontFlags |= HFF_UNDERLINE;
  if (!m_logfont) return;
  // The platform font never underlines: the painter draws the line below the baseline.
  BYTE underline_byte = m_logfont->lfUnderline;
  if (underline_byte) {
    m_logfont->lfUnderline = 0;
    m_fontFlags |= HFF_UNDERLINE;
  }
  m_platformFont = CreateFontIndirect(m_logfont);
  m_logfont->lfUnderline = underline_byte;
}

CHtmlFont::~CHtmlFont() {
  if (m_platformFont) DeleteObject(m_platformFont);
  delete m_logfont;
}

int CHtmlFont::GetAscent() { return m_metrics.tmAscent; }
int CHtmlFont::GetHeight() { return m_metrics.tmHeight; }
int CHtmlFont::GetSpaceWidth() { return m_spaceWidth; }

void CHtmlFont::Select(HDC dc, HFONT* previous) {
  // Without a platform font the DC keeps its current font, which is then the one measured. The
  // null stored in previous makes Restore do nothing.
  HFONT old = m_platformFont ? static_cast<HFONT>(SelectObject(dc, m_platformFont)) : nullptr;
  if (previous) *previous = old;
  GetTextMetrics(dc, &m_metrics);
  SIZE space{0, 0};
  GetTextExtentPoint(dc, " ", 1, &space);
  m_spaceWidth = static_cast<WORD>(space.cx);
}

void CHtmlFont::Restore(HDC dc, HFONT previous) {
  if (previous) SelectObject(dc, previous);
}

CHtmlFont* CHtmlDocument::GetBaseFont(int index) const {
  return index >= 0 && static_cast<size_t>(index) < m_fonts.size() ? m_fonts[index] : nullptr;
}

void CHtmlDocument::SetBaseFont(int index, CHtmlFont* font) {
  if (index < 0) return;
  if (m_fonts.size() <= static_cast<size_t>(index)) m_fonts.resize(static_cast<size_t>(index) + 1, nullptr);
  // The list owns its fonts, so a replaced one is deleted here; the comparison keeps a font set
  // again into its own slot alive.
  if (m_fonts[index] != font) delete m_fonts[index];
  m_fonts[index] = font;
}

// Every pointer handed out by GetBaseFont or GetFont is dead after this. Clearing the icon slots
// lets GetStateIcon make them again.
void CHtmlDocument::DeleteFonts() {
  for (CHtmlFont* f : m_fonts) delete f;
  m_fonts.clear();
  for (HICON& icon : m_icons) {
    if (icon) DestroyIcon(icon);
    icon = nullptr;
  }
}

COLORREF CHtmlDocument::GetTextColor() const {
  // A page colour counts only when both its own bit and HDS_PAGE_COLORS are set, so clearing the
  // latter brings back the defaults without losing the page's values.
  if ((m_state & HDS_TEXT_COLOR) && (m_state & HDS_PAGE_COLORS)) return m_colors[HDC_TEXT];
  return m_defaultColors[1];
}
COLORREF CHtmlDocument::GetBackgroundColor() const {
  if ((m_state & HDS_BG_COLOR) && (m_state & HDS_PAGE_COLORS)) return m_colors[HDC_BACKGROUND];
  return m_defaultColors[2];
}
COLORREF CHtmlDocument::GetLinkColor(BOOL visited) const {
  if (visited) {
    if ((m_state & HDS_VLINK_COLOR) && (m_state & HDS_PAGE_COLORS)) return m_colors[HDC_VLINK];
    return m_defaultColors[4];
  }
  if ((m_state & HDS_LINK_COLOR) && (m_state & HDS_PAGE_COLORS)) return m_colors[HDC_LINK];
  return m_defaultColors[3];
}

// lfUnderline is not compared because GetFont moves it into the flags, which must match exactly.
static bool same_font(const CHtmlFont* f, const LOGFONT& lf, COLORREF color, COLORREF color2,
                      WORD flags) {
  const LOGFONT* o = f->m_logfont;
  return o && f->m_color == color && f->m_color2 == color2 && o->lfHeight == lf.lfHeight &&
         o->lfWidth == lf.lfWidth && o->lfEscapement == lf.lfEscapement &&
         o->lfWeight == lf.lfWeight && o->lfItalic == lf.lfItalic &&
         o->lfStrikeOut == lf.lfStrikeOut && o->lfOutPrecision == lf.lfOutPrecision &&
         o->lfClipPrecision == lf.lfClipPrecision && o->lfQuality == lf.lfQuality &&
         o->lfPitchAndFamily == lf.lfPitchAndFamily &&
         strncmp(o->lfFaceName, lf.lfFaceName, LF_FACESIZE) == 0 && o->lfCharSet == lf.lfCharSet &&
         f->m_fontFlags == flags;
}

CHtmlFont* CHtmlDocument::GetFont(CHtmlFont* base, WORD style, int size, BOOL relative,
                                  BOOL size_given, COLORREF color, BOOL color_given) {
  if (!base || !base->m_logfont) return nullptr;
  // Inheriting these flags keeps text nested inside a link or underlined run marked as such.
  WORD flags = base->m_fontFlags & (HFF_LINK_FONT | HFF_UNDERLINE);
  COLORREF c = color_given ? color : base->m_color;
  COLORREF c2 = base->m_color2;
  LOGFONT lf;
  CHtmlFont* fixed = GetBaseFont(1);
  // This needs HFS_FIXED alone; combined with other style bits it takes the other branch. Here the
  // size arguments are ignored and the base font's height is kept.
  if (style == HFS_FIXED && fixed && fixed->m_logfont) {
    lf = *fixed->m_logfont;
    lf.lfHeight = base->m_logfont->lfHeight;
    lf.lfWeight = base->m_logfont->lfWeight;
    lf.lfItalic = base->m_logfont->lfItalic;
    lf.lfStrikeOut = base->m_logfont->lfStrikeOut;
    lf.lfUnderline = base->m_logfont->lfUnderline;
  } else {
    lf = *base->m_logfont;
    CHtmlFont* link = GetBaseFont(2);
    if ((style & HFS_LINK) && link && link->m_logfont) {
      // The link colours replace even a colour given by the caller. The underline is copied before
      // HFS_UNDERLINE is applied, so an explicit underline still wins.
      c = link->m_color;
      c2 = link->m_color2;
      lf.lfUnderline = link->m_logfont->lfUnderline;
      if (link->IsUnderline()) flags |= HFF_UNDERLINE;
      flags |= HFF_LINK_FONT;
    }
    if (style & HFS_BOLD) lf.lfWeight = 700;
    if (style & HFS_ITALIC) lf.lfItalic = 1;
    if (style & HFS_UNDERLINE) lf.lfUnderline = 1;
    if (style & HFS_STRIKEOUT) lf.lfStrikeOut = 1;
    if (size_given || size != 0) {
      int n = size;
      // Relative sizes count from step 3, not from the base font's size: -1 gives step 2, and +6
      // gives 9, which is held to 7.
      if (relative) n += 3;
      if (n < 1) n = 1;
      if (n > 7) n = 7;
      int height = m_sizeTable[n - 1];
      auto* f = static_cast<CHtmlFormatter*>(m_formatterState);
      // Preformatted text shifts the step by the fixed font's distance from step 3. With a table
      // built from -16 and a fixed height of -13, step 5 goes from -22 to -19.
      if (f && (f->GetMode() & HFM_IN_PRE) && fixed && fixed->m_logfont)
        height = height + fixed->m_logfont->lfHeight - m_sizeTable[2];
      lf.lfHeight = height;
    }
  }
  if (lf.lfUnderline) {
    lf.lfUnderline = 0;
    flags |= HFF_UNDERLINE;
  }
  // Base fonts are searched too, so a request that changes nothing can return one. The result
  // stays owned by the document.
  for (CHtmlFont* f : m_fonts)
    if (f && same_font(f, lf, c, c2, flags)) return f;
  auto* record = new (std::nothrow) LOGFONT(lf);
  if (!record) return nullptr;
  auto* font = new (std::nothrow) CHtmlFont(record, c, c2, (flags & HFF_LINK_FONT) != 0,
                                            (flags & HFF_UNDERLINE) != 0);
  if (!font) {
    // Until a CHtmlFont exists nothing else owns the record; afterwards its destructor frees it.
    delete record;
    return nullptr;
  }
  if (!font->m_platformFont) {
    // A font the platform cannot make is not kept: the list grows only by usable fonts.
    delete font;
    return nullptr;
  }
  m_fonts.push_back(font);
  return font;
}

void CHtmlDocument::InitStyles(HDC dc) {
  DeleteFonts();
  InitFonts(dc);
  InitColors(dc);
}

void CHtmlDocument::InitFonts(HDC) {
  LOGFONT system{};
  GetObject(GetStockObject(SYSTEM_FONT), sizeof system, &system);
  for (int i = 0; i < 10; ++i) {
    // Each font gets its own copy because its destructor deletes it. A failed allocation leaves
    // that slot null or absent, and GetBaseFont then returns null.
    auto* lf = new (std::nothrow) LOGFONT(system);
    if (!lf) continue;
    auto* font = new (std::nothrow) CHtmlFont(lf, 0x000000, 0xFFFFFF, i == 2, FALSE);
    if (!font) {
      delete lf;
      continue;
    }
    SetBaseFont(i, font);
  }
  BuildSizeTable(system.lfHeight);
}

void CHtmlDocument::BuildSizeTable(int h) {
  static const int steps[7] = {-6, -3, 0, 3, 6, 9, 12};
  // Negative heights grow downwards, so steps are subtracted: -16 gives -10, -13, -16 up to -28. A
  // zero height leaves the table unchanged.
  if (h < 0)
    for (int i = 0; i < 7; ++i) m_sizeTable[i] = static_cast<int16_t>(h - steps[i]);
  else if (h > 0)
    for (int i = 0; i < 7; ++i) m_sizeTable[i] = static_cast<int16_t>(h + steps[i]);
}

void CHtmlDocument::InitColors(HDC) {
  // The order must match the indexes in the colour getters: 1 text, 2 background, 3 link, 4
  // visited link. COLORREF keeps red in the low byte, so 0xFF0000 is blue.
  static const COLORREF defaults[6] = {0x000000, 0x000000, 0xFFFFFF, 0xFF0000, 0xFF00FF, 0x0000FF};
  for (int i = 0; i < 6; ++i) m_defaultColors[i] = defaults[i];
  m_state |= HDS_UNDERLINE_LINKS;
}

// The three state pictures, 32 by 32: 0 a page with lines (resource 131), 1 a page with a
// broken corner (129), 2 a page with a question mark (130). Drawn from these masks when the
// document has no resource instance of its own.
static HICON make_state_icon(int state) {
  BYTE and_mask[128];
  BYTE xor_bits[128];
  for (int y = 0; y < 32; ++y) {
    for (int xb = 0; xb < 4; ++xb) {
      // AND 1 with XOR 0 leaves the screen showing through, so pixels outside the page stay
      // transparent.
      BYTE a = 0xFF, x = 0x00;
      for (int bit = 0; bit < 8; ++bit) {
        int px = xb * 8 + bit;
        bool inside = px >= 6 && px < 26 && y >= 2 && y < 30;
        bool edge = inside && (px == 6 || px == 25 || y == 2 || y == 29);
        bool ink = edge;
        if (inside && state == 0) ink = ink || ((y % 4 == 0) && px > 8 && px < 23 && y > 5);
        // Two diagonals, from (6,2) to (25,21) and from (6,29) to (25,10).
        if (inside && state == 1) ink = ink || (px - 6 == y - 2) || (px - 6 == 29 - y);
        if (inside && state == 2)
          ink = ink || ((y == 8 || y == 9) && px > 12 && px < 20) || ((px == 19 || px == 20) && y > 8 && y < 15) ||
                ((px == 15 || px == 16) && y > 14 && y < 21) || ((px == 15 || px == 16) && y > 23 && y < 27);
        if (inside) a &= static_cast<BYTE>(~(0x80 >> bit));
        if (inside && !ink) x |= static_cast<BYTE>(0x80 >> bit);  // white paper, black ink
      }
      and_mask[y * 4 + xb] = a;
      xor_bits[y * 4 + xb] = x;
    }
  }
  return CreateIcon(nullptr, 32, 32, 1, 1, and_mask, xor_bits);
}

HICON CHtmlDocument::GetStateIcon(int state) {
  static const int resource[3] = {131, 129, 130};
  if (state < 0 || state > 2) return nullptr;
  if (!m_icons[state]) {
    if (m_instance) m_icons[state] = LoadIcon(m_instance, MAKEINTRESOURCE(resource[state]));
    // Also reached when the resource fails to load. A null result is not remembered, so the next
    // call tries again.
    if (!m_icons[state]) m_icons[state] = make_state_icon(state);
  }
  return m_icons[state];
}
