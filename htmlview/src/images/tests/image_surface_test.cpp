// The image surface at each screen depth against rows worked out by hand, transparency with its
// mask, the palette-screen converters, packed DIBs read back by ImageMagick, and the halftone
// palette.
#include <htmlview/images/surface.h>
#include <platform/gdi_internal.h>
#include <platform/gdi_testing.h>
#include <win/paint.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A decoder stand-in holding one band the test fills by hand.
struct BandDecoder : CImageDecoder {
  BandDecoder(int w, int h, int bits, int stride, int rows) : CImageDecoder(nullptr) {
    width = w;
    height = h;
    bitsPerPixel = static_cast<int16_t>(bits);
    rowStride = stride;
    bandRows = rows;
    rowBuffer = AllocBlock(static_cast<size_t>(stride) * rows);
  }
  void SetPalette(const std::vector<uint8_t>& bgr) {
    palette = AllocBlock(bgr.size() + 1);
    palette[0] = static_cast<uint8_t>(bgr.size() / 3 - 1);
    std::memcpy(palette + 1, bgr.data(), bgr.size());
  }
  int16_t Begin() override { return DECODE_MORE; }
  int16_t Write(const void*, uint32_t) override { return DECODE_MORE; }
  int16_t End() override { return DECODE_MORE; }
  int16_t RepaintInterval() const override { return 50; }
};

struct Screen : ::testing::Test {
  void TearDown() override { platform::set_screen_mode(1024, 768, 24); }
};

std::vector<uint8_t> Bits(HBITMAP b) {
  BITMAP bm{};
  GetObject(b, sizeof bm, &bm);
  std::vector<uint8_t> out(static_cast<size_t>(bm.bmWidthBytes) * bm.bmHeight);
  GetBitmapBits(b, static_cast<LONG>(out.size()), out.data());
  return out;
}

TEST_F(Screen, TrueColourRowsAtEachDepthAndBothSixteenBitPackings) {
  // Two pixels: palette entries 0 (r 200, g 100, b 40) and 1 (r 8, g 252, b 129).
  struct Case {
    int bits;
    bool rgb565;
    std::vector<uint8_t> expect;  // the first row's bytes
  } cases[] = {
      {32, false, {40, 100, 200, 0, 129, 252, 8, 0}},
      {24, false, {40, 100, 200, 129, 252, 8}},
      {16, false, {static_cast<uint8_t>(((200 & 0xF8) << 7 | (100 >> 3) << 5 | 40 >> 3) & 255),
                   static_cast<uint8_t>(((200 & 0xF8) << 7 | (100 >> 3) << 5 | 40 >> 3) >> 8),
                   static_cast<uint8_t>(((8 & 0xF8) << 7 | (252 >> 3) << 5 | 129 >> 3) & 255),
                   static_cast<uint8_t>(((8 & 0xF8) << 7 | (252 >> 3) << 5 | 129 >> 3) >> 8)}},
      {16, true, {static_cast<uint8_t>(((200 >> 3) << 11 | (100 >> 2) << 5 | 40 >> 3) & 255),
                  static_cast<uint8_t>(((200 >> 3) << 11 | (100 >> 2) << 5 | 40 >> 3) >> 8),
                  static_cast<uint8_t>(((8 >> 3) << 11 | (252 >> 2) << 5 | 129 >> 3) & 255),
                  static_cast<uint8_t>(((8 >> 3) << 11 | (252 >> 2) << 5 | 129 >> 3) >> 8)}},
  };
  for (const Case& c : cases) {
    platform::set_screen_mode(640, 480, c.bits, c.rgb565);
    HDC screen = GetDC(nullptr);
    BandDecoder d(2, 3, 8, 4, 1);
    d.SetPalette({40, 100, 200, 129, 252, 8});
    d.rowBuffer[0] = 0;
    d.rowBuffer[1] = 1;
    RECT r{0, 0, 2, 3};
    CImageSurface s(screen, r, -1, RGB(1, 2, 3));
    ASSERT_TRUE(s.Valid());
    EXPECT_EQ(s.Format().rgb565, c.rgb565) << "the 0x3333 probe at " << c.bits;
    ASSERT_TRUE(s.Attach(&d));
    d.bandTop = 0;
    s.WriteRows(screen);
    std::vector<uint8_t> bits = Bits(s.ImageBitmap());
    EXPECT_EQ(std::vector<uint8_t>(bits.begin(), bits.begin() + static_cast<long>(c.expect.size())), c.expect) << c.bits;
    // Rows not written keep the background colour.
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, s.ImageBitmap());
    COLORREF bg = GetPixel(mem, 0, 2);
    if (c.bits >= 24) {
      EXPECT_EQ(bg, RGB(1, 2, 3));
    }
    SelectObject(mem, old);
    DeleteDC(mem);
    EXPECT_EQ(s.Detach(), &d);
    ReleaseDC(nullptr, screen);
  }
}

TEST_F(Screen, PlanarFourBitScreenTakesRowsInPlaneOrder) {
  platform::testing::set_planar_screen(640, 480);
  HDC screen = GetDC(nullptr);
  BuildColourTables(screen);
  // Red, white, blue, red, white: colours of the 16-colour palette (indices 9, 15, 12), so
  // dithering carries no error.
  BandDecoder d(5, 1, 8, 8, 1);
  d.SetPalette({0, 0, 255, 255, 255, 255, 255, 0, 0});
  const uint8_t indices[5] = {0, 1, 2, 0, 1};
  std::memcpy(d.rowBuffer, indices, 5);
  RECT r{0, 0, 5, 1};
  CImageSurface s(screen, r, -1, RGB(255, 255, 255));
  ASSERT_TRUE(s.Valid());
  EXPECT_TRUE(s.Format().planar);
  EXPECT_EQ(s.deviceBits, 4);
  ASSERT_TRUE(s.Attach(&d));
  d.bandTop = 0;
  s.WriteRows(screen);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, s.ImageBitmap());
  const COLORREF expect[5] = {RGB(255, 0, 0), RGB(255, 255, 255), RGB(0, 0, 255), RGB(255, 0, 0), RGB(255, 255, 255)};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(GetPixel(mem, x, 0), expect[x]) << x;
  SelectObject(mem, old);
  DeleteDC(mem);
  // The bitmap's bits: planes 0 to 3 of two bytes each; index 9 = bits 0 and 3, 15 = all,
  // 12 = bits 2 and 3.
  uint8_t bits[8] = {};
  EXPECT_EQ(GetBitmapBits(s.ImageBitmap(), sizeof bits, bits), 8);
  EXPECT_EQ(bits[0], 0xD8);  // pixels 0, 1, 3, 4
  EXPECT_EQ(bits[2], 0x48);  // pixels 1 and 4
  EXPECT_EQ(bits[4], 0x68);  // pixels 1, 2 and 4
  EXPECT_EQ(bits[6], 0xF8);  // all five
  EXPECT_EQ(s.Detach(), &d);
  ReleaseDC(nullptr, screen);
}

TEST_F(Screen, TransparentPixelsOnSixteenBitsAndDrawingOverAPattern) {
  platform::set_screen_mode(640, 480, 16, true);
  HDC screen = GetDC(nullptr);
  BandDecoder d(4, 2, 8, 4, 1);
  d.SetPalette({0, 0, 255, 0, 255, 0, 255, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30});
  const uint8_t row[4] = {0, 5, 2, 5};
  std::memcpy(d.rowBuffer, row, 4);
  RECT r{0, 0, 4, 2};
  CImageSurface s(screen, r, 5, RGB(255, 255, 255));
  ASSERT_TRUE(s.Attach(&d));
  for (int y = 0; y < 2; ++y) {
    d.bandTop = y;
    s.WriteRows(screen);
  }
  std::vector<uint8_t> mask = Bits(s.MaskBitmap()), image = Bits(s.ImageBitmap());
  EXPECT_EQ(mask[2] | mask[3] << 8, 0xFFDF);  // transparent: white with the lowest green bit clear
  EXPECT_EQ(image[2] | image[3] << 8, 0);
  EXPECT_EQ(mask[0] | mask[1] << 8, 0xF800);  // opaque red in both
  EXPECT_EQ(image[0] | image[1] << 8, 0xF800);
  // Drawn over a pattern: opaque pixels take their colour, transparent ones keep the pattern
  // (less its lowest green bit).
  HDC target = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, 8, 4);
  HGDIOBJ old = SelectObject(target, canvas);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) SetPixel(target, x, y, (x + y) % 2 ? RGB(0, 0, 248) : RGB(248, 252, 0));
  RECT dest{0, 0, 4, 2};
  s.Draw(target, nullptr, dest);
  EXPECT_EQ(GetPixel(target, 0, 0), RGB(255, 0, 0));
  COLORREF kept = GetPixel(target, 1, 0);
  EXPECT_EQ(GetBValue(kept), 255);  // the blue square of the pattern shows through
  EXPECT_EQ(GetRValue(kept), 0);
  SelectObject(target, old);
  DeleteObject(canvas);
  DeleteDC(target);
  ReleaseDC(nullptr, screen);
}

TEST_F(Screen, InterlacedFirstPassFillsEveryRowAndRowsBelowAreClipped) {
  platform::set_screen_mode(640, 480, 24);
  HDC screen = GetDC(nullptr);
  BandDecoder d(1, 16, 24, 4, 1);
  RECT r{0, 0, 1, 16};
  CImageSurface s(screen, r, -1, RGB(0, 0, 0));
  ASSERT_TRUE(s.Attach(&d));
  d.rowRepeat = 8;
  d.rowBuffer[0] = 10;  // blue
  d.bandTop = 0;
  s.WriteRows(screen);
  d.rowBuffer[0] = 20;
  d.bandTop = 8;
  s.WriteRows(screen);
  d.bandTop = 20;  // beyond the bitmap
  s.WriteRows(screen);
  std::vector<uint8_t> bits = Bits(s.ImageBitmap());
  BITMAP bm{};
  GetObject(s.ImageBitmap(), sizeof bm, &bm);
  for (int y = 0; y < 16; ++y) EXPECT_EQ(bits[static_cast<size_t>(y) * bm.bmWidthBytes], y < 8 ? 10 : 20) << y;
  ReleaseDC(nullptr, screen);
}

// Tables set by hand: a four-entry system palette of black, red, green and white, and a cube
// that sends every colour to its nearest of those by a rule the test can repeat.
void HandTables() {
  ImageColourTables& t = ImageTables();
  std::memset(&t, 0, sizeof t);
  const PALETTEENTRY pal[4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {255, 255, 255, 0}};
  for (int i = 0; i < 4; ++i) t.systemPaletteCopy[i] = pal[i];
  for (int r = 0; r < 16; ++r)
    for (int g = 0; g < 16; ++g)
      for (int b = 0; b < 16; ++b) t.colourCube[r * 256 + g * 16 + b] = static_cast<uint8_t>((r >= 8 ? 1 : 0) | (g >= 8 ? 2 : 0));
  t.greyIndex[0] = 0;
  t.greyIndex[4] = 3;
  for (int k = 0; k < 512; ++k) t.rangeLimit[k] = static_cast<uint8_t>(k < 128 ? 0 : k < 384 ? k - 128 : 255);
}

TEST(SurfaceConverters, DitheringAOnEightBitsByHand) {
  HandTables();
  // Two pixels of RGB(100, 0, 0): the first: value 100 + 8 = 108 -> index 0 (r < 128),
  // error 108; carried right 7 * 108 >> 4 = 47; the second: 100 + 47 + 8 = 155 -> index 1, error
  // 155 - 255 = -100.
  const uint8_t src[6] = {0, 0, 100, 0, 0, 100};
  std::vector<int16_t> er(8, 0), eg(8, 0), eb(8, 0);
  int16_t* errs[3] = {er.data(), eg.data(), eb.data()};
  uint8_t out[8] = {};
  SurfaceRowFormat f;
  f.deviceBits = 8;
  CImageSurface::ConvertRow(f, 2, 24, nullptr, -1, src, 8, errs, out, nullptr);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1);
  // Below: entry 0 got 47 (its carried part), entry 1 got 108 >> 3 = 13 then -100 * 7 >> 4 = -44
  // added, entry 2 got -100 >> 3 = -13.
  EXPECT_EQ(er[0], 47);
  EXPECT_EQ(er[1], 13 + ((7 * -100) >> 4));
  EXPECT_EQ(er[2], -100 >> 3);
  // A transparent pixel passes no error on and is black in the image, white in the mask.
  uint8_t mask[8] = {};
  const uint8_t idx[2] = {7, 1};
  std::vector<uint8_t> palette = {0, 0, 0, 0, 0, 100};
  std::vector<uint8_t> block = {1};
  block.insert(block.end(), palette.begin(), palette.end());
  std::fill(er.begin(), er.end(), 0);
  CImageSurface::ConvertRow(f, 2, 8, block.data(), 7, idx, 2, errs, out, mask);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(mask[0], 3);
  EXPECT_EQ(out[1], 0);  // index 7 is beyond the 2-entry palette, but it is the transparent one
  EXPECT_EQ(mask[1], 0);
  EXPECT_EQ(er[0], 0);
}

TEST(SurfaceConverters, DitheringBPackedOddWidthAndPlanar) {
  HandTables();
  // Three pixels: pure green, pure red, pure green: exact palette colours, no error.
  const uint8_t src[9] = {0, 255, 0, 0, 0, 255, 0, 255, 0};
  std::vector<int16_t> er(8, 0), eg(8, 0), eb(8, 0);
  int16_t* errs[3] = {er.data(), eg.data(), eb.data()};
  uint8_t packed[8];
  std::memset(packed, 0xAA, sizeof packed);
  SurfaceRowFormat f;
  f.deviceBits = 4;
  CImageSurface::ConvertRow(f, 3, 24, nullptr, -1, src, 9, errs, packed, nullptr);
  EXPECT_EQ(packed[0], 0x21);  // green (2), red (1)
  EXPECT_EQ(packed[1], 0x20);  // the last column's nibble, the rest cleared
  for (int16_t e : er) EXPECT_EQ(e, 0);
  f.planar = true;
  uint8_t planes[16];
  std::memset(planes, 0xAA, sizeof planes);
  CImageSurface::ConvertRow(f, 3, 24, nullptr, -1, src, 9, errs, planes, nullptr);
  // Plane bytes: ((3 + 7) / 8 + 1) & ~1 = 2. Plane 0 holds bit 0 (red index 1: pixel 1), plane
  // 1 bit 1 (green index 2: pixels 0 and 2).
  EXPECT_EQ(planes[0], 0x40);
  EXPECT_EQ(planes[1], 0);
  EXPECT_EQ(planes[2], 0xA0);
  EXPECT_EQ(planes[4], 0);
  EXPECT_EQ(planes[6], 0);
  // Dithering B carries 3/8 of the source error right: RGB(100, 0, 0) -> index 0 with error
  // 100, carried 37, below-right 25.
  const uint8_t dull[6] = {0, 0, 100, 0, 0, 100};
  f.planar = false;
  std::fill(er.begin(), er.end(), 0);
  CImageSurface::ConvertRow(f, 2, 24, nullptr, -1, dull, 6, errs, packed, nullptr);
  EXPECT_EQ(er[0], 37);
  // Pixel 1: 100 + 37 + 8 = 145 -> red; its error is taken from the source, 100 - 255 = -155:
  // 3 * -155 / 8 = -58 joins entry 1, -155 / 4 = -38 goes below-right.
  EXPECT_EQ(packed[0] & 15, 1);
  EXPECT_EQ(er[1], 25 + (3 * -155) / 8);
  EXPECT_EQ(er[2], -155 / 4);
}

TEST(SurfaceConverters, RangeLimitClampsOutsideItsTable) {
  HandTables();
  EXPECT_EQ(RangeLimit(-1000), 0);
  EXPECT_EQ(RangeLimit(5000), 255);
  EXPECT_EQ(RangeLimit(100), 108);
  EXPECT_EQ(RangeLimit(-8), 0);
  EXPECT_EQ(RangeLimit(247), 255);
}

TEST(DibHelpers, HeadersCountsAndSizes) {
  BITMAPINFOHEADER h;
  InitDibHeader(&h, 5, 3, 3);
  EXPECT_EQ(h.biBitCount, 4);
  EXPECT_EQ(h.biSizeImage, 4u * 3);
  InitDibHeader(&h, 5, 3, 16);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biSizeImage, 16u * 3);
  InitDibHeader(&h, 9, 2, 1);
  EXPECT_EQ(h.biBitCount, 1);
  EXPECT_EQ(DibColourCount(&h), 2);
  InitDibHeader(&h, 9, 2, 8);
  EXPECT_EQ(DibColourCount(&h), 256);
  EXPECT_EQ(DibColourTableSize(&h), 1024);
  EXPECT_EQ(DibBits(&h), reinterpret_cast<const uint8_t*>(&h) + 40 + 1024);
  h.biClrUsed = 16;
  EXPECT_EQ(DibColourCount(&h), 16);
  InitDibHeader(&h, 9, 2, 24);
  EXPECT_EQ(DibColourCount(&h), 0);
  BITMAPCOREHEADER core{12, 4, 4, 1, 4};
  EXPECT_EQ(DibColourCount(&core), 16);
  EXPECT_EQ(DibColourTableSize(&core), 48);
  EXPECT_EQ(DibColourCount(nullptr), 0);
}

TEST_F(Screen, PackedDibWrittenAsBmpReadsBackInImageMagick) {
  platform::set_screen_mode(640, 480, 24);
  HDC screen = GetDC(nullptr);
  BandDecoder d(7, 5, 24, 24, 1);
  RECT r{0, 0, 7, 5};
  CImageSurface s(screen, r, -1, RGB(0, 0, 0));
  ASSERT_TRUE(s.Attach(&d));
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      d.rowBuffer[3 * x] = static_cast<uint8_t>(30 * x);
      d.rowBuffer[3 * x + 1] = static_cast<uint8_t>(50 * y);
      d.rowBuffer[3 * x + 2] = 200;
    }
    d.bandTop = y;
    s.WriteRows(screen);
  }
  HGLOBAL dib = BitmapToPackedDib(s.ImageBitmap(), nullptr);
  ASSERT_NE(dib, nullptr);
  auto* p = static_cast<uint8_t*>(GlobalLock(dib));
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(p);
  size_t bytes = 40 + static_cast<size_t>(DibColourTableSize(h)) + h->biSizeImage;
  char dir[] = "/tmp/qvdibXXXXXX";
  std::string base = mkdtemp(dir);
  std::string path = base + "/out.bmp";
  {
    std::ofstream out(path, std::ios::binary);
    uint32_t fileSize = static_cast<uint32_t>(14 + bytes), off = static_cast<uint32_t>(14 + 40 + DibColourTableSize(h));
    out.write("BM", 2);
    out.write(reinterpret_cast<const char*>(&fileSize), 4);
    uint32_t zero = 0;
    out.write(reinterpret_cast<const char*>(&zero), 4);
    out.write(reinterpret_cast<const char*>(&off), 4);
    out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(bytes));
  }
  GlobalUnlock(dib);
  GlobalFree(dib);
  // The reference picture drawn by ImageMagick from the same numbers.
  std::string ref = base + "/ref.ppm";
  {
    std::ofstream out(ref, std::ios::binary);
    out << "P6\n7 5\n255\n";
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) out << static_cast<char>(200) << static_cast<char>(50 * y) << static_cast<char>(30 * x);
  }
  EXPECT_EQ(std::system(("identify " + path + " 2>/dev/null | grep -q '7x5'").c_str()), 0);
  EXPECT_EQ(std::system(("compare -metric AE " + path + " " + ref + " null: 2>/dev/null").c_str()), 0);
  std::system(("rm -rf " + base).c_str());
  EXPECT_EQ(BitmapToPackedDib(nullptr, nullptr), nullptr);
  ReleaseDC(nullptr, screen);
}

TEST(HalftonePalette, GreysColoursAndBlack) {
  HPALETTE p = BuildHalftonePalette();
  ASSERT_NE(p, nullptr);
  PALETTEENTRY e[256] = {};
  EXPECT_EQ(GetPaletteEntries(p, 0, 256, e), 255u);
  EXPECT_EQ(e[0].peRed, 17);
  EXPECT_EQ(e[0].peGreen, 17);
  EXPECT_EQ(e[0].peBlue, 17);
  EXPECT_EQ(e[13].peRed, 238);
  for (int i = 0; i < 255; ++i) EXPECT_EQ(e[i].peFlags, PC_NOCOLLAPSE) << i;
  // Lightness 1/16 and 2/16 allow no saturation step; entry 14 is hue 0 (red), lightness 3/16,
  // saturation 3/7.
  double l = 3.0 / 16, s = 3.0 / 7, n2 = l * (1 + s), n1 = 2 * l - n2;
  EXPECT_EQ(e[14].peRed, static_cast<int>(255 * n2));
  EXPECT_EQ(e[14].peBlue, static_cast<int>(255 * n1));
  for (int i = 14 + 189; i < 255; ++i) EXPECT_EQ(e[i].peRed | e[i].peGreen | e[i].peBlue, 0) << i;
  EXPECT_NE(e[14 + 188].peRed | e[14 + 188].peGreen | e[14 + 188].peBlue, 0);
  DeleteObject(p);
}

TEST_F(Screen, ColourTablesOnAnEightBitScreen) {
  platform::set_screen_mode(640, 480, 8);
  HDC screen = GetDC(nullptr);
  BuildColourTables(screen);
  const ImageColourTables& t = ImageTables();
  ASSERT_TRUE(t.built);
  // The cube's corners are the palette's own black and white.
  const PALETTEENTRY& black = t.systemPaletteCopy[t.colourCube[0]];
  const PALETTEENTRY& white = t.systemPaletteCopy[t.colourCube[4095]];
  EXPECT_EQ(black.peRed + black.peGreen + black.peBlue, 0);
  EXPECT_EQ(white.peRed + white.peGreen + white.peBlue, 3 * 255);
  EXPECT_EQ(t.greyIndex[0], t.colourCube[0]);
  EXPECT_EQ(t.rangeLimit[127], 0);
  EXPECT_EQ(t.rangeLimit[200], 72);
  EXPECT_EQ(t.rangeLimit[400], 255);
  ReleaseDC(nullptr, screen);
}

}  // namespace
