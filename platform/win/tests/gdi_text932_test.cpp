// Text in code page 932: Shift_JIS pairs measured and drawn as one character from the Japanese
// face, half-width katakana as single bytes, under a Shift_JIS font or a 932 desktop.
#include <platform/testing.h>
#include <win/gdi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Canvas {
  explicit Canvas(BYTE charset) {
    dc = CreateCompatibleDC(nullptr);
    bmp = CreateBitmap(200, 40, 1, 24, nullptr);
    old = SelectObject(dc, bmp);
    PatBlt(dc, 0, 0, 200, 40, WHITENESS);
    LOGFONT lf{};
    lf.lfHeight = -16;
    lf.lfCharSet = charset;
    std::strncpy(lf.lfFaceName, "MS Sans Serif", LF_FACESIZE - 1);
    font = CreateFontIndirect(&lf);
    old_font = SelectObject(dc, font);
  }
  ~Canvas() {
    SelectObject(dc, old_font);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteObject(font);
    DeleteDC(dc);
  }
  int width(const char* s) {
    SIZE sz{};
    EXPECT_TRUE(GetTextExtentPoint(dc, s, static_cast<int>(std::strlen(s)), &sz));
    return sz.cx;
  }
  // Ink columns and a checksum of the pixels after drawing s at (2, 30) baseline.
  std::pair<int, unsigned> draw(const char* s) {
    PatBlt(dc, 0, 0, 200, 40, WHITENESS);
    SetTextAlign(dc, TA_BASELINE);
    TextOut(dc, 2, 30, s, static_cast<int>(std::strlen(s)));
    int columns = 0;
    unsigned sum = 0;
    for (int x = 0; x < 200; ++x) {
      bool any = false;
      for (int y = 0; y < 40; ++y) {
        COLORREF c = GetPixel(dc, x, y);
        if (c != RGB(255, 255, 255)) any = true;
        sum = sum * 31 + c;
      }
      columns += any;
    }
    return {columns, sum};
  }
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old, old_font;
  HFONT font;
};

const char kA[] = "\x82\xA0";          // hiragana a
const char kI[] = "\x82\xA2";          // hiragana i
const char kAI[] = "\x82\xA0\x82\xA2";  // a i
const char kKana[] = "\xB1";           // half-width katakana a

TEST(GdiText932, ShiftJisFontMeasuresPairsAsOneFullWidthCharacter) {
  Canvas c(SHIFTJIS_CHARSET);
  TEXTMETRIC tm{};
  ASSERT_TRUE(GetTextMetrics(c.dc, &tm));
  EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);
  const int a = c.width(kA);
  EXPECT_GE(a, 12);  // a full-width character of a 16-pixel em
  EXPECT_LE(a, 17);
  EXPECT_EQ(c.width(kAI), c.width(kA) + c.width(kI));
  EXPECT_LT(c.width(kKana), a);  // half-width
  EXPECT_GT(c.width(kKana), 0);
  EXPECT_EQ(c.width("ab"), c.width("a") + c.width("b"));
  // A lead byte at the end of the text stands alone and still measures.
  EXPECT_GT(c.width("\x82"), 0);
}

TEST(GdiText932, PairsDrawDistinctGlyphsWithInkAndAdvanceTheCurrentPosition) {
  Canvas c(SHIFTJIS_CHARSET);
  auto [a_cols, a_sum] = c.draw(kA);
  auto [i_cols, i_sum] = c.draw(kI);
  EXPECT_GT(a_cols, 5);
  EXPECT_GT(i_cols, 5);
  EXPECT_NE(a_sum, i_sum);
  // A chain of TextOut calls at the current position advances by the measured widths.
  PatBlt(c.dc, 0, 0, 200, 40, WHITENESS);
  SetTextAlign(c.dc, TA_BASELINE | TA_UPDATECP);
  MoveToEx(c.dc, 2, 30, nullptr);
  TextOut(c.dc, 0, 0, kA, 2);
  TextOut(c.dc, 0, 0, kI, 2);
  POINT cp{};
  GetCurrentPositionEx(c.dc, &cp);
  EXPECT_EQ(cp.x, 2 + c.width(kAI));
}

TEST(GdiText932, DesktopCodePageDecidesForAnsiFonts) {
  int ansi_width;
  {
    Canvas c(ANSI_CHARSET);
    ansi_width = c.width(kA);  // two code page 1252 characters
    TEXTMETRIC tm{};
    GetTextMetrics(c.dc, &tm);
    EXPECT_EQ(tm.tmCharSet, ANSI_CHARSET);
  }
  platform::testing::set_code_page(932);
  {
    Canvas c(ANSI_CHARSET);
    Canvas j(SHIFTJIS_CHARSET);
    EXPECT_EQ(c.width(kA), j.width(kA));
    EXPECT_NE(c.width(kA), ansi_width);
    Canvas s(SYMBOL_CHARSET);
    EXPECT_EQ(s.width(kA), ansi_width);  // symbol fonts stay single-byte
  }
  platform::testing::set_code_page(1252);
}

}  // namespace
