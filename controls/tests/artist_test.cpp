// The shared artist: colours read at start, frames, 3-D edges, the focus frame through the
// checkerboard, and derived fonts.
#include <gtest/gtest.h>
#include <platform/gdi_testing.h>
#include <qvcontrols/qvcontrols.h>

#include <vector>

namespace {

class ArtistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::set_screen(800, 600, 24);
    lib_ = LoadLibrary("QVCONTROLS.DLL");
    ASSERT_GT(reinterpret_cast<uintptr_t>(lib_), 32u);
    dc_ = CreateCompatibleDC(nullptr);
    bmp_ = CreateBitmap(20, 20, 1, 24, nullptr);
    old_ = SelectObject(dc_, bmp_);
    RECT all{0, 0, 20, 20};
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    FillRect(dc_, &all, grey);
    DeleteObject(grey);
  }
  void TearDown() override {
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
    FreeLibrary(lib_);
  }
  std::vector<COLORREF> pixels() {
    std::vector<COLORREF> out;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) out.push_back(GetPixel(dc_, x, y));
    return out;
  }
  HINSTANCE lib_ = nullptr;
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

TEST_F(ArtistTest, ColoursAreReadAtStart) {
  EXPECT_EQ(MAINARTIST.flags & 1, 1);
  EXPECT_EQ(MAINARTIST.GETCOLOR(15), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(MAINARTIST.GETCOLOR(20), GetSysColor(20));
  EXPECT_EQ(MAINARTIST.GETCOLOR(21), 0u);
  EXPECT_EQ(MAINARTIST.GETCOLOR(-1), 0u);
  EXPECT_NE(MAINARTIST.pattern, nullptr);
  for (HPEN pen : MAINARTIST.pens) EXPECT_NE(pen, nullptr);
  for (HBRUSH brush : MAINARTIST.brushes) EXPECT_NE(brush, nullptr);
}

TEST_F(ArtistTest, FocusFrameDrawnTwiceLeavesThePicture) {
  std::vector<COLORREF> before = pixels();
  RECT r{2, 3, 12, 10};
  MAINARTIST.DRAWFOCUSRECT(dc_, r, 0);
  std::vector<COLORREF> once = pixels();
  EXPECT_NE(once, before);
  // Inside and outside the frame nothing changes; the top row alternates.
  EXPECT_EQ(GetPixel(dc_, 5, 6), RGB(128, 128, 128));
  EXPECT_EQ(GetPixel(dc_, 1, 3), RGB(128, 128, 128));
  EXPECT_NE(GetPixel(dc_, 4, 3), GetPixel(dc_, 5, 3));
  MAINARTIST.DRAWFOCUSRECT(dc_, r, 0);
  EXPECT_EQ(pixels(), before);
}

TEST_F(ArtistTest, FrameModeOneLeavesTheCorners) {
  RECT r{2, 2, 10, 8};
  COLORREF bk = SetBkColor(dc_, RGB(1, 2, 3));
  MAINARTIST.DRAWRECT(dc_, &r, RGB(255, 0, 0), 1);
  EXPECT_EQ(GetBkColor(dc_), RGB(1, 2, 3));
  SetBkColor(dc_, bk);
  const COLORREF grey = RGB(128, 128, 128), red = RGB(255, 0, 0);
  struct Px {
    int x, y;
    COLORREF want;
  };
  const Px table[] = {{2, 2, grey}, {9, 2, grey}, {2, 7, grey}, {9, 7, grey}, {3, 2, red},
                      {8, 7, red},  {2, 3, red},  {9, 6, red},  {5, 5, grey}};
  for (const Px& p : table) EXPECT_EQ(GetPixel(dc_, p.x, p.y), p.want) << p.x << "," << p.y;
  MAINARTIST.DRAWRECT(dc_, &r, red, 0);
  EXPECT_EQ(GetPixel(dc_, 2, 2), red);
  EXPECT_EQ(GetPixel(dc_, 9, 7), red);
}

TEST_F(ArtistTest, ThreeDFrameSides) {
  std::vector<COLORREF> before = pixels();
  COLORREF bk = GetBkColor(dc_);
  RECT r{2, 2, 12, 12};
  MAINARTIST.DRAW3DRECTEX(dc_, &r, 0, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
  EXPECT_EQ(pixels(), before);
  EXPECT_EQ(GetBkColor(dc_), bk);
  MAINARTIST.DRAW3DRECT(dc_, &r, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
  COLORREF hi = GetSysColor(COLOR_BTNHIGHLIGHT), sh = GetSysColor(COLOR_BTNSHADOW);
  EXPECT_EQ(GetPixel(dc_, 5, 2), hi);
  EXPECT_EQ(GetPixel(dc_, 2, 5), hi);
  EXPECT_EQ(GetPixel(dc_, 11, 5), sh);
  EXPECT_EQ(GetPixel(dc_, 5, 11), sh);
  EXPECT_EQ(GetBkColor(dc_), bk);
  // Bottom only, stopping two pixels short of the right end.
  RECT s{2, 14, 12, 18};
  MAINARTIST.DRAW3DRECTEX(dc_, &s, 8 | 0x1000, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
  EXPECT_EQ(GetPixel(dc_, 9, 17), sh);
  EXPECT_EQ(GetPixel(dc_, 10, 17), RGB(128, 128, 128));
  EXPECT_EQ(GetPixel(dc_, 2, 14), RGB(128, 128, 128));
}

TEST_F(ArtistTest, InsetFrameSwapsTheInnerColours) {
  RECT r{4, 4, 14, 14};
  MAINARTIST.DRAW3DINSETRECT(dc_, &r, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
  COLORREF hi = GetSysColor(COLOR_BTNHIGHLIGHT), sh = GetSysColor(COLOR_BTNSHADOW);
  EXPECT_EQ(GetPixel(dc_, 8, 4), sh);   // inner top
  EXPECT_EQ(GetPixel(dc_, 13, 8), hi);  // inner right
  EXPECT_EQ(GetPixel(dc_, 8, 3), hi);   // outer top
  EXPECT_EQ(GetPixel(dc_, 14, 8), sh);  // outer right
}

TEST_F(ArtistTest, DerivedFonts) {
  HFONT stock = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(BARTIST::CREATEANOTHERFONT(nullptr, 1), stock);
  EXPECT_EQ(BARTIST::CREATEANOTHERFONT(reinterpret_cast<HFONT>(0x1234), 1), stock);
  LOGFONT base{};
  base.lfHeight = -12;
  base.lfWeight = 100;
  base.lfItalic = 1;
  lstrcpy(base.lfFaceName, "Arial");
  HFONT font = CreateFontIndirect(&base);
  struct Case {
    int style;
    LONG weight;
    BYTE italic, underline;
  };
  const Case cases[] = {{0, 400, 0, 0}, {1, 700, 0, 0}, {2, 400, 1, 0}, {4, 400, 0, 1},
                        {7, 700, 1, 1}};
  for (const Case& c : cases) {
    HFONT made = BARTIST::CREATEANOTHERFONT(font, c.style);
    ASSERT_NE(made, stock);
    LOGFONT got{};
    GetObject(made, sizeof got, &got);
    EXPECT_EQ(got.lfWeight, c.weight) << c.style;
    EXPECT_EQ(got.lfItalic, c.italic) << c.style;
    EXPECT_EQ(got.lfUnderline, c.underline) << c.style;
    EXPECT_EQ(got.lfHeight, -12);
    DeleteObject(made);
  }
  DeleteObject(font);
}

TEST_F(ArtistTest, DeleteObjectsTwiceDeletesOnce) {
  BARTIST artist;
  artist.CREATEOBJECTS();
  HBRUSH face = artist.brushes[3];
  ASSERT_NE(face, nullptr);
  artist.DELETEOBJECTS();
  EXPECT_EQ(artist.brushes[3], nullptr);
  EXPECT_EQ(artist.pattern, nullptr);
  EXPECT_EQ(artist.flags & 1, 1);
  artist.DELETEOBJECTS();  // and the destructor once more: harmless
}

TEST_F(ArtistTest, TextWidthAndShrink) {
  SIZE size{};
  GetTextExtentPoint(dc_, "Subject", 7, &size);
  EXPECT_EQ(QV_TEXTWIDTH(dc_, "Subject", 7), size.cx);
  EXPECT_EQ(QV_TEXTWIDTH(dc_, "Subject", 0), 0);
  RECT r{0, 0, 100, 20};
  VMARGINS m{3, 1, 3, 1};
  QV_SHRINKRECT(&r, &m);
  EXPECT_EQ(r.left, 3);
  EXPECT_EQ(r.top, 1);
  EXPECT_EQ(r.right, 97);
  EXPECT_EQ(r.bottom, 19);
}

}  // namespace
