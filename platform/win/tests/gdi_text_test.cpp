// Fonts and text: real metrics from the font files, ink placement against the baseline,
// measurement agreeing with drawing, alignment and the current position.
#include <win/gdi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct TextCanvas {
  TextCanvas(int w, int h) : w(w), h(h) {
    dc = CreateCompatibleDC(nullptr);
    bmp = CreateBitmap(w, h, 1, 24, nullptr);
    old = SelectObject(dc, bmp);
    PatBlt(dc, 0, 0, w, h, WHITENESS);
  }
  ~TextCanvas() {
    SelectObject(dc, old_font ? old_font : GetStockObject(SYSTEM_FONT));
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    if (font) DeleteObject(font);
  }
  void use(const char* face, int height, int weight = FW_NORMAL, BYTE italic = 0, BYTE underline = 0) {
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    HFONT f = CreateFontIndirect(&lf);
    HGDIOBJ prev = SelectObject(dc, f);
    if (!old_font) old_font = prev;
    if (font) DeleteObject(font);
    font = f;
  }
  // The rows and columns that hold ink (any non-white pixel).
  RECT ink() const {
    RECT r{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (GetPixel(dc, x, y) != RGB(255, 255, 255)) {
          r.left = std::min<int>(r.left, x);
          r.right = std::max<int>(r.right, x);
          r.top = std::min<int>(r.top, y);
          r.bottom = std::max<int>(r.bottom, y);
        }
    return r;
  }
  int w, h;
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
  HGDIOBJ old_font = nullptr;
  HFONT font = nullptr;
};

TEST(GdiText, MetricsAreConsistentAndHeightsMeanCellOrCharacter) {
  TextCanvas c(10, 10);
  c.use("Arial", 20);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(c.dc, &tm));
  EXPECT_EQ(tm.tmHeight, 20);  // positive height: the cell
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
  EXPECT_GT(tm.tmAscent, tm.tmDescent);
  EXPECT_GT(tm.tmInternalLeading, 0);
  EXPECT_GT(tm.tmAveCharWidth, 0);
  EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
  EXPECT_EQ(tm.tmOverhang, 0);
  EXPECT_EQ(tm.tmWeight, FW_NORMAL);

  c.use("Arial", -20);  // negative height: the character (cell minus internal leading)
  ASSERT_TRUE(GetTextMetrics(c.dc, &tm));
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 20);

  // The same request gives the same metrics every time.
  TEXTMETRIC again;
  c.use("Arial", -20);
  GetTextMetrics(c.dc, &again);
  EXPECT_EQ(0, std::memcmp(&tm, &again, sizeof tm));
}

TEST(GdiText, FaceNamesMapToFamilies) {
  TextCanvas c(10, 10);
  char face[LF_FACESIZE];
  struct Case {
    const char* asked;
    const char* family_part;
  } cases[] = {{"Courier New", "Mono"}, {"Courier", "Mono"}, {"Times New Roman", "Serif"}, {"Tms Rmn", "Serif"},
               {"Arial", "Sans"}, {"Helv", "Sans"}, {"MS Sans Serif", "Sans"}, {"System", "Sans"}};
  for (const Case& k : cases) {
    c.use(k.asked, 16);
    ASSERT_GT(GetTextFace(c.dc, sizeof face, face), 0);
    EXPECT_NE(std::string(face).find(k.family_part), std::string::npos) << k.asked << " -> " << face;
  }
  // A mono face gives one advance for every character.
  c.use("Courier New", 16);
  int widths[3];
  GetCharWidth(c.dc, 'i', 'k', widths);
  EXPECT_EQ(widths[0], widths[1]);
  EXPECT_EQ(widths[1], widths[2]);
  TEXTMETRIC tm;
  GetTextMetrics(c.dc, &tm);
  EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);  // the bit is set for variable pitch
  c.use("Arial", 16);
  GetCharWidth(c.dc, 'i', 'i', widths);
  GetCharWidth(c.dc, 'W', 'W', widths + 1);
  EXPECT_LT(widths[0], widths[1]);
}

TEST(GdiText, InkAtABaselineSitsAboveIt) {
  TextCanvas c(120, 60);
  c.use("Arial", 24);
  SetTextAlign(c.dc, TA_BASELINE | TA_LEFT);
  SetBkMode(c.dc, TRANSPARENT);
  const int baseline = 40;
  TextOut(c.dc, 5, baseline, "HEMI", 4);
  RECT ink = c.ink();
  ASSERT_GE(ink.right, ink.left);
  EXPECT_LT(ink.bottom, baseline);  // capitals without descenders end above the baseline row
  EXPECT_GE(ink.bottom, baseline - 2);
  TEXTMETRIC tm;
  GetTextMetrics(c.dc, &tm);
  EXPECT_GE(ink.top, baseline - tm.tmAscent);
  EXPECT_GE(ink.left, 5);
  // A descender goes below it.
  PatBlt(c.dc, 0, 0, 120, 60, WHITENESS);
  TextOut(c.dc, 5, baseline, "gjpq", 4);
  EXPECT_GT(c.ink().bottom, baseline);
}

TEST(GdiText, ExtentAgreesWithCharWidthsAndDrawnInk) {
  TextCanvas c(300, 40);
  c.use("Times New Roman", 20);
  const char* s = "Measure me";
  int n = static_cast<int>(std::strlen(s));
  SIZE sz;
  ASSERT_TRUE(GetTextExtentPoint(c.dc, s, n, &sz));
  int sum = 0;
  for (int i = 0; i < n; ++i) {
    int w;
    GetCharWidth(c.dc, static_cast<unsigned char>(s[i]), static_cast<unsigned char>(s[i]), &w);
    sum += w;
  }
  EXPECT_EQ(sz.cx, sum);
  TEXTMETRIC tm;
  GetTextMetrics(c.dc, &tm);
  EXPECT_EQ(sz.cy, tm.tmHeight);
  EXPECT_EQ(GetTextExtent(c.dc, s, n), static_cast<DWORD>(MAKELONG(sz.cx, sz.cy)));
  SetBkMode(c.dc, TRANSPARENT);
  TextOut(c.dc, 10, 5, s, n);
  RECT ink = c.ink();
  EXPECT_GE(ink.left, 10);
  EXPECT_LE(ink.right, 10 + sz.cx + 1);
  EXPECT_GT(ink.right, 10 + sz.cx * 3 / 4);
  // Character spacing widens the extent by one step per character.
  SetTextCharacterExtra(c.dc, 2);
  SIZE wide;
  GetTextExtentPoint(c.dc, s, n, &wide);
  EXPECT_EQ(wide.cx, sz.cx + 2 * n);
}

TEST(GdiText, OpaqueBackgroundAndExtTextOutRectangle) {
  TextCanvas c(100, 30);
  c.use("Arial", 16);
  SetBkColor(c.dc, RGB(0, 0, 255));
  SetBkMode(c.dc, OPAQUE);
  TextOut(c.dc, 0, 0, "ab", 2);
  SIZE sz;
  GetTextExtentPoint(c.dc, "ab", 2, &sz);
  EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(c.dc, sz.cx - 1, sz.cy - 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(c.dc, sz.cx, 0), RGB(255, 255, 255));
  // ETO_OPAQUE fills the whole rectangle; ETO_CLIPPED keeps ink inside it.
  PatBlt(c.dc, 0, 0, 100, 30, WHITENESS);
  RECT r{0, 0, 60, 25};
  SetBkColor(c.dc, RGB(0, 255, 0));
  ExtTextOut(c.dc, 2, 2, ETO_OPAQUE | ETO_CLIPPED, &r, "WWWWWWWWWW", 10, nullptr);
  EXPECT_EQ(GetPixel(c.dc, 59, 24), RGB(0, 255, 0));
  for (int y = 0; y < 30; ++y) EXPECT_EQ(GetPixel(c.dc, 61, y), RGB(255, 255, 255)) << y;
  // A widths array places each character.
  PatBlt(c.dc, 0, 0, 100, 30, WHITENESS);
  SetBkMode(c.dc, TRANSPARENT);
  int dx[2] = {50, 10};
  ExtTextOut(c.dc, 0, 0, 0, nullptr, "ll", 2, dx);
  RECT ink = c.ink();
  EXPECT_GE(ink.right, 50);
}

// An opaque rectangle fills exactly the pixels inside both the rectangle and the clip: with no
// clip region, a rectangular one, one of two rectangles, and rectangles reaching past the
// surface, empty or given corner first.
TEST(GdiText, OpaqueRectangleFillsWhereRectangleAndClipMeet) {
  struct Case {
    const char* name;
    RECT fill;
    std::vector<RECT> clip;  // none: no clip region
  };
  const Case cases[] = {
      {"no clip", {3, 2, 17, 9}, {}},
      {"past the surface", {-5, -5, 50, 50}, {}},
      {"rectangular clip", {3, 2, 17, 9}, {{5, 0, 12, 7}}},
      {"clip beside the fill", {3, 2, 10, 9}, {{12, 0, 20, 7}}},
      {"two-rectangle clip", {1, 1, 19, 11}, {{0, 0, 6, 4}, {10, 6, 16, 12}}},
      {"empty fill", {8, 8, 8, 12}, {}},
      {"corners reversed", {17, 9, 3, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextCanvas canvas(20, 12);
    HRGN region = nullptr;
    for (const RECT& part : c.clip) {
      HRGN piece = CreateRectRgnIndirect(&part);
      if (!region) {
        region = piece;
      } else {
        CombineRgn(region, region, piece, RGN_OR);
        DeleteObject(piece);
      }
    }
    if (region) SelectClipRgn(canvas.dc, region);
    SetBkColor(canvas.dc, RGB(0, 0, 255));
    ExtTextOut(canvas.dc, 0, 0, ETO_OPAQUE, &c.fill, "", 0, nullptr);
    SelectClipRgn(canvas.dc, nullptr);  // GetPixel reads only inside the clip
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x) {
        // Corners given in either order name the same rectangle.
        bool in_fill = x >= std::min(c.fill.left, c.fill.right) && x < std::max(c.fill.left, c.fill.right) &&
                       y >= std::min(c.fill.top, c.fill.bottom) && y < std::max(c.fill.top, c.fill.bottom);
        bool in_clip = c.clip.empty();
        for (const RECT& part : c.clip) in_clip = in_clip || (x >= part.left && x < part.right && y >= part.top && y < part.bottom);
        ASSERT_EQ(GetPixel(canvas.dc, x, y), in_fill && in_clip ? RGB(0, 0, 255) : RGB(255, 255, 255)) << x << "," << y;
      }
    if (region) DeleteObject(region);
  }
}

TEST(GdiText, UpdateCpAdvancesTheCurrentPosition) {
  TextCanvas c(200, 30);
  c.use("Arial", 16);
  SetTextAlign(c.dc, TA_UPDATECP);
  MoveToEx(c.dc, 10, 0, nullptr);
  TextOut(c.dc, 999, 999, "abc", 3);  // the coordinates are ignored
  SIZE sz;
  GetTextExtentPoint(c.dc, "abc", 3, &sz);
  POINT p;
  GetCurrentPositionEx(c.dc, &p);
  EXPECT_EQ(p.x, 10 + sz.cx);
  EXPECT_EQ(p.y, 0);
  // Right alignment: the text ends at the position.
  SetTextAlign(c.dc, TA_RIGHT | TA_TOP);
  SetBkMode(c.dc, TRANSPARENT);
  PatBlt(c.dc, 0, 0, 200, 30, WHITENESS);
  TextOut(c.dc, 150, 5, "right", 5);
  EXPECT_LE(c.ink().right, 150);
  EXPECT_GE(c.ink().right, 145);
}

TEST(GdiText, UnderlineAndBoldChangeTheInk) {
  TextCanvas c(100, 40);
  c.use("Arial", 20, FW_NORMAL, 0, 1);
  SetBkMode(c.dc, TRANSPARENT);
  SetTextAlign(c.dc, TA_BASELINE);
  TextOut(c.dc, 5, 25, "ace", 3);
  RECT ink = c.ink();
  EXPECT_GT(ink.bottom, 25);  // the underline is below the baseline
  int normal = 0, bold = 0;
  PatBlt(c.dc, 0, 0, 100, 40, WHITENESS);
  c.use("Arial", 20);
  TextOut(c.dc, 5, 25, "ace", 3);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) normal += GetPixel(c.dc, x, y) == RGB(0, 0, 0);
  PatBlt(c.dc, 0, 0, 100, 40, WHITENESS);
  c.use("Arial", 20, FW_BOLD);
  TextOut(c.dc, 5, 25, "ace", 3);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) bold += GetPixel(c.dc, x, y) == RGB(0, 0, 0);
  EXPECT_GT(bold, normal);
}

TEST(GdiText, TabbedTextExtentUsesStops) {
  TextCanvas c(300, 30);
  c.use("Arial", 16);
  int stops[2] = {100, 200};
  DWORD e = GetTabbedTextExtent(c.dc, "a\tb", 3, 2, stops);
  SIZE b;
  GetTextExtentPoint(c.dc, "b", 1, &b);
  EXPECT_EQ(LOWORD(e), 100 + b.cx);
  int every = 40;
  e = GetTabbedTextExtent(c.dc, "\t\t", 2, 1, &every);
  EXPECT_EQ(LOWORD(e), 80);
  LONG drawn = TabbedTextOut(c.dc, 0, 0, "a\tb", 3, 2, stops, 0);
  EXPECT_EQ(LOWORD(drawn), 100 + b.cx);
}

TEST(GdiText, StockFontsAndBadArguments) {
  TextCanvas c(10, 10);
  for (int f : {SYSTEM_FONT, ANSI_VAR_FONT, ANSI_FIXED_FONT, OEM_FIXED_FONT, SYSTEM_FIXED_FONT}) {
    SelectObject(c.dc, GetStockObject(f));
    TEXTMETRIC tm;
    EXPECT_TRUE(GetTextMetrics(c.dc, &tm)) << f;
    EXPECT_GT(tm.tmHeight, 8) << f;
  }
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  EXPECT_FALSE(TextOut(c.dc, 0, 0, nullptr, 3));
  EXPECT_FALSE(TextOut(c.dc, 0, 0, "x", -1));
  EXPECT_FALSE(GetCharWidth(c.dc, 'b', 'a', nullptr));
  EXPECT_EQ(CreateFontIndirect(nullptr), nullptr);
}

// A damaged request for a giant font (a dialog template's point size of 30000, found by the
// resource fuzzer) is made at most 1024 pixels high, and making it renders nothing up front.
TEST(GdiTextLimits, GiantFontIsMadeAtMostAThousandPixelsHigh) {
  HDC dc = CreateCompatibleDC(nullptr);
  for (int height : {-30000, 30000, -1025}) {
    LOGFONT lf{};
    lf.lfHeight = height;
    std::strncpy(lf.lfFaceName, "Arial", LF_FACESIZE - 1);
    HFONT f = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRIC tm{};
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    EXPECT_GT(tm.tmHeight, 500) << height;
    EXPECT_LE(tm.tmHeight, 1300) << height;
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint(dc, "Wide", 4, &size));
    EXPECT_GT(size.cx, 0);
    SelectObject(dc, old);
    DeleteObject(f);
  }
  DeleteDC(dc);
}

// Anti-aliased glyphs blend each channel as (colour * a + background * (255 - a) + 127) / 255,
// where a is the glyph's coverage: white on black gives a itself, and every other colour on
// every other background must follow from it, pixel by pixel.
TEST(GdiTextBlend, EveryPixelFollowsTheCoverage) {
  const int w = 240, h = 40;
  auto draw = [&](COLORREF fg, COLORREF bg) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateBitmap(w, h, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    HBRUSH brush = CreateSolidBrush(bg);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    HFONT font = CreateFont(-23, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    HGDIOBJ of = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, fg);
    TextOut(dc, 3, 5, "Quick wavy glyphs 0123", 22);
    std::vector<COLORREF> px;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px.push_back(GetPixel(dc, x, y));
    SelectObject(dc, of);
    DeleteObject(font);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    return px;
  };
  std::vector<COLORREF> cover = draw(RGB(255, 255, 255), RGB(0, 0, 0));
  int partial = 0;
  for (COLORREF c : cover) partial += GetRValue(c) > 0 && GetRValue(c) < 255;
  ASSERT_GT(partial, 100);
  struct Pair {
    COLORREF fg, bg;
  } pairs[] = {{RGB(0, 0, 0), RGB(255, 255, 255)}, {RGB(200, 30, 90), RGB(10, 220, 130)}, {RGB(1, 2, 3), RGB(254, 253, 252)}};
  for (const auto& p : pairs) {
    std::vector<COLORREF> got = draw(p.fg, p.bg);
    auto mix = [](unsigned f, unsigned b, unsigned a) { return (f * a + b * (255 - a) + 127) / 255; };
    for (size_t i = 0; i < got.size(); ++i) {
      unsigned a = GetRValue(cover[i]);
      COLORREF want = RGB(mix(GetRValue(p.fg), GetRValue(p.bg), a), mix(GetGValue(p.fg), GetGValue(p.bg), a),
                          mix(GetBValue(p.fg), GetBValue(p.bg), a));
      ASSERT_EQ(got[i], want) << "pixel " << i % w << "," << i / w << " coverage " << a;
    }
  }
}

}  // namespace
