// The mask blits image lists are built from: a colour bitmap turned into a monochrome mask
// through the source's background colour (SRCCOPY, MERGEPAINT), a mask blitted onto colour
// through the destination's text and background colours with DSPDxax and PSDPxax, the
// three-blit transparent draw, and a trapezoid's polygon region framed with FrameRgn.
#include <win/gdi.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);
constexpr DWORD kDSPDxax = 0x00E20746, kPSDPxax = 0x00B8074A;

class Surface {
 public:
  Surface(int w, int h, int bits) : w_(w), h_(h) {
    dc_ = CreateCompatibleDC(nullptr);
    bmp_ = CreateBitmap(w, h, 1, bits, nullptr);
    old_ = SelectObject(dc_, bmp_);
    PatBlt(dc_, 0, 0, w, h, WHITENESS);
  }
  ~Surface() {
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  COLORREF at(int x, int y) const { return GetPixel(dc_, x, y); }
  std::string row(int y, COLORREF c) const {
    std::string s;
    for (int x = 0; x < w_; ++x) s += at(x, y) == c ? '#' : '.';
    return s;
  }

 private:
  int w_, h_;
  HDC dc_;
  HBITMAP bmp_;
  HGDIOBJ old_;
};

TEST(GdiMaskBlit, ColourToMonoMarksTheSourceBackgroundWhite) {
  Surface colour(4, 1, 24), mono(4, 1, 1);
  COLORREF px[] = {RGB(0, 0, 255), RGB(1, 0, 255), RGB(0, 0, 255), RGB(9, 9, 9)};
  for (int x = 0; x < 4; ++x) SetPixel(colour.dc(), x, 0, px[x]);
  SetBkColor(colour.dc(), RGB(0, 0, 255));
  BitBlt(mono.dc(), 0, 0, 4, 1, colour.dc(), 0, 0, SRCCOPY);
  EXPECT_EQ(mono.row(0, kWhite), "#.#.") << "only exactly the background colour";
  // MERGEPAINT (~S | D): a white destination stays white; under black it keeps ~S.
  PatBlt(mono.dc(), 0, 0, 4, 1, BLACKNESS);
  BitBlt(mono.dc(), 0, 0, 4, 1, colour.dc(), 0, 0, MERGEPAINT);
  EXPECT_EQ(mono.row(0, kWhite), ".#.#");
}

TEST(GdiMaskBlit, MonoOntoColourTakesTheDestinationsColours) {
  Surface mono(4, 1, 1), colour(4, 1, 24);
  PatBlt(mono.dc(), 0, 0, 4, 1, WHITENESS);
  SetPixel(mono.dc(), 1, 0, kBlack);
  SetPixel(mono.dc(), 3, 0, kBlack);
  // White mask pixels become the background colour, black ones the text colour.
  SetBkColor(colour.dc(), RGB(10, 20, 30));
  SetTextColor(colour.dc(), RGB(200, 100, 50));
  BitBlt(colour.dc(), 0, 0, 4, 1, mono.dc(), 0, 0, SRCCOPY);
  EXPECT_EQ(colour.at(0, 0), RGB(10, 20, 30));
  EXPECT_EQ(colour.at(1, 0), RGB(200, 100, 50));
  // DSPDxax with white background and black text: the brush where the mask is white.
  for (int x = 0; x < 4; ++x) SetPixel(colour.dc(), x, 0, RGB(7, 7, 7));
  SetBkColor(colour.dc(), kWhite);
  SetTextColor(colour.dc(), kBlack);
  HBRUSH brush = CreateSolidBrush(RGB(0, 200, 0));
  HGDIOBJ old = SelectObject(colour.dc(), brush);
  BitBlt(colour.dc(), 0, 0, 4, 1, mono.dc(), 0, 0, kDSPDxax);
  EXPECT_EQ(colour.row(0, RGB(0, 200, 0)), "#.#.");
  EXPECT_EQ(colour.at(1, 0), RGB(7, 7, 7));
  // PSDPxax: the brush where the mask is black.
  for (int x = 0; x < 4; ++x) SetPixel(colour.dc(), x, 0, RGB(7, 7, 7));
  BitBlt(colour.dc(), 0, 0, 4, 1, mono.dc(), 0, 0, kPSDPxax);
  EXPECT_EQ(colour.row(0, RGB(0, 200, 0)), ".#.#");
  EXPECT_EQ(colour.at(0, 0), RGB(7, 7, 7));
  // PATPAINT (P | ~S | D) over a black destination: ~S is black where the mask is white.
  PatBlt(colour.dc(), 0, 0, 4, 1, BLACKNESS);
  BitBlt(colour.dc(), 0, 0, 4, 1, mono.dc(), 0, 0, PATPAINT);
  EXPECT_EQ(colour.at(0, 0), RGB(0, 200, 0));
  EXPECT_EQ(colour.at(1, 0), kWhite);
  SelectObject(colour.dc(), old);
  DeleteObject(brush);
}

TEST(GdiMaskBlit, ThreeBlitsDrawThroughAMask) {
  Surface image(3, 1, 24), mask(3, 1, 1), target(3, 1, 24);
  SetPixel(image.dc(), 0, 0, RGB(0, 0, 255));
  SetPixel(image.dc(), 1, 0, RGB(200, 0, 0));
  SetPixel(image.dc(), 2, 0, RGB(0, 0, 255));
  SetBkColor(image.dc(), RGB(0, 0, 255));
  BitBlt(mask.dc(), 0, 0, 3, 1, image.dc(), 0, 0, SRCCOPY);
  for (int x = 0; x < 3; ++x) SetPixel(target.dc(), x, 0, RGB(0, 90, 0));
  SetBkColor(target.dc(), kWhite);
  SetTextColor(target.dc(), kBlack);
  BitBlt(target.dc(), 0, 0, 3, 1, image.dc(), 0, 0, SRCINVERT);
  BitBlt(target.dc(), 0, 0, 3, 1, mask.dc(), 0, 0, SRCAND);
  BitBlt(target.dc(), 0, 0, 3, 1, image.dc(), 0, 0, SRCINVERT);
  EXPECT_EQ(target.at(0, 0), RGB(0, 90, 0));
  EXPECT_EQ(target.at(1, 0), RGB(200, 0, 0));
  EXPECT_EQ(target.at(2, 0), RGB(0, 90, 0));
}

TEST(GdiMaskBlit, TrapezoidRegionIsFramedAlongItsSlopes) {
  // A tab's outline: straight sides, corners cut by 4 pixels at the top.
  POINT tab[] = {{0, 12}, {0, 4}, {4, 0}, {16, 0}, {20, 4}, {20, 12}};
  HRGN r = CreatePolygonRgn(tab, 6, WINDING);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(PtInRegion(r, 10, 1));
  EXPECT_TRUE(PtInRegion(r, 1, 6));
  EXPECT_FALSE(PtInRegion(r, 0, 0)) << "the cut corner";
  EXPECT_FALSE(PtInRegion(r, 19, 1));
  EXPECT_FALSE(PtInRegion(r, 10, 12)) << "the bottom edge is outside";
  Surface s(22, 14, 24);
  FrameRgn(s.dc(), r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 1, 1);
  EXPECT_EQ(s.at(10, 0), kBlack);
  EXPECT_EQ(s.at(0, 8), kBlack);
  EXPECT_EQ(s.at(19, 8), kBlack);
  EXPECT_EQ(s.at(10, 11), kBlack);
  EXPECT_EQ(s.at(10, 6), kWhite) << "the inside stays";
  EXPECT_EQ(s.at(0, 0), kWhite) << "outside the cut corner stays";
  DeleteObject(r);
}

}  // namespace
