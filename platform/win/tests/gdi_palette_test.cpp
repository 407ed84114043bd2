// Palettes and the palette depths: quantisation to the system palette, realization counts,
// palette-relative colours, and the fixed-colour depths.
#include <win/gdi.h>
#include <platform/gdi_internal.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

class ScreenMode : public ::testing::Test {
 protected:
  void TearDown() override { platform::set_screen_mode(1024, 768, 24); }
  // A window-like DC on a fresh screen-depth surface.
  HDC display_dc(int w, int h) {
    surface_ = platform::create_screen_compatible_surface(w, h);
    surface_->fill(0xFFFFFF);
    return platform::create_display_dc(surface_, POINT{0, 0}, platform::Region(RECT{0, 0, w, h}), nullptr);
  }
  platform::SurfaceRef surface_;
};

std::vector<BYTE> logpalette(const std::vector<PALETTEENTRY>& entries) {
  std::vector<BYTE> mem(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(mem.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<WORD>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) lp->palPalEntry[i] = entries[i];
  return mem;
}

TEST_F(ScreenMode, EightBitScreenQuantisesToTheSystemPalette) {
  platform::set_screen_mode(320, 200, 8);
  HDC dc = display_dc(8, 8);
  PALETTEENTRY sys[256];
  ASSERT_EQ(GetSystemPaletteEntries(dc, 0, 256, sys), 256u);
  EXPECT_EQ(sys[0].peRed, 0);
  EXPECT_EQ(sys[255].peRed, 255);
  EXPECT_EQ(sys[249].peRed, 255);  // the static pure red
  EXPECT_EQ(sys[249].peGreen, 0);
  // Any colour drawn lands on a system palette colour.
  SetPixel(dc, 0, 0, RGB(250, 10, 5));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  SetPixel(dc, 1, 0, RGB(100, 100, 100));
  COLORREF got = GetPixel(dc, 1, 0);
  bool in_palette = false;
  for (auto& e : sys) in_palette |= RGB(e.peRed, e.peGreen, e.peBlue) == got;
  EXPECT_TRUE(in_palette);
  EXPECT_EQ(GetNearestColor(dc, RGB(250, 10, 5)), RGB(255, 0, 0));
  platform::delete_display_dc(dc);
}

TEST_F(ScreenMode, RealizePaletteCountsChangedEntriesOnce) {
  platform::set_screen_mode(320, 200, 8);
  HDC dc = display_dc(8, 8);
  std::vector<PALETTEENTRY> entries;
  for (int i = 0; i < 5; ++i) entries.push_back(PALETTEENTRY{static_cast<BYTE>(10 + i * 40), 77, 33, 0});
  entries.push_back(PALETTEENTRY{255, 0, 0, 0});  // already a static colour: shares it
  auto mem = logpalette(entries);
  HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(mem.data()));
  ASSERT_NE(pal, nullptr);
  HPALETTE old = SelectPalette(dc, pal, FALSE);
  EXPECT_NE(old, nullptr);
  EXPECT_EQ(RealizePalette(dc), 5u);
  EXPECT_EQ(RealizePalette(dc), 0u);  // nothing new the second time
  // Now the palette's colours draw exactly, by RGB or by index.
  SetPixel(dc, 0, 0, RGB(50, 77, 33));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(50, 77, 33));
  SetPixel(dc, 1, 0, PALETTEINDEX(4));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(170, 77, 33));
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(52, 75, 30)), 1u);
  // PC_NOCOLLAPSE takes its own entry even for a colour the system palette has.
  std::vector<PALETTEENTRY> nc = {PALETTEENTRY{255, 0, 0, PC_NOCOLLAPSE}};
  auto mem2 = logpalette(nc);
  HPALETTE pal2 = CreatePalette(reinterpret_cast<LOGPALETTE*>(mem2.data()));
  SelectPalette(dc, pal2, TRUE);
  EXPECT_EQ(RealizePalette(dc), 1u);
  SelectPalette(dc, old, FALSE);
  platform::delete_display_dc(dc);
  DeleteObject(pal);
  DeleteObject(pal2);
}

TEST_F(ScreenMode, PaletteEntriesCanBeReadChangedAndResized) {
  std::vector<PALETTEENTRY> entries = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  auto mem = logpalette(entries);
  HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(mem.data()));
  WORD count = 0;
  EXPECT_EQ(GetObject(pal, sizeof count, &count), 2);
  EXPECT_EQ(count, 2);
  PALETTEENTRY e[4] = {};
  EXPECT_EQ(GetPaletteEntries(pal, 0, 4, e), 2u);
  EXPECT_EQ(e[1].peBlue, 6);
  PALETTEENTRY nv = {9, 9, 9, 0};
  EXPECT_EQ(SetPaletteEntries(pal, 1, 1, &nv), 1u);
  EXPECT_EQ(SetPaletteEntries(pal, 5, 1, &nv), 0u);
  EXPECT_TRUE(ResizePalette(pal, 4));
  EXPECT_EQ(GetPaletteEntries(pal, 0, 4, e), 4u);
  EXPECT_EQ(e[1].peRed, 9);
  EXPECT_EQ(e[3].peRed, 0);
  EXPECT_TRUE(UnrealizeObject(pal));
  // A bad version or an empty palette is refused.
  reinterpret_cast<LOGPALETTE*>(mem.data())->palVersion = 0x200;
  EXPECT_EQ(CreatePalette(reinterpret_cast<LOGPALETTE*>(mem.data())), nullptr);
  DeleteObject(pal);
}

TEST_F(ScreenMode, FixedDepthsShowOnlyTheirColours) {
  struct Case {
    int bits;
    bool rgb565;
    COLORREF in;
    COLORREF out;
  } cases[] = {{1, false, RGB(200, 200, 200), RGB(255, 255, 255)},
               {1, false, RGB(60, 60, 60), RGB(0, 0, 0)},
               {4, false, RGB(120, 0, 0), RGB(128, 0, 0)},
               {4, false, RGB(200, 200, 190), RGB(192, 192, 192)},
               {16, false, RGB(0x13, 0x27, 0x3F), RGB(0x10, 0x21, 0x39)},
               {16, true, RGB(0x13, 0x27, 0x3F), RGB(0x10, 0x24, 0x39)},
               {24, false, RGB(1, 2, 3), RGB(1, 2, 3)},
               {32, false, RGB(1, 2, 3), RGB(1, 2, 3)}};
  for (const Case& k : cases) {
    platform::set_screen_mode(64, 64, k.bits, k.rgb565);
    HDC dc = display_dc(2, 2);
    SetPixel(dc, 0, 0, k.in);
    EXPECT_EQ(GetPixel(dc, 0, 0), k.out) << k.bits << (k.rgb565 ? " 5-6-5" : "");
    EXPECT_EQ(GetNearestColor(dc, k.in), k.out) << k.bits;
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), k.bits);
    PALETTEENTRY sys[16];
    UINT expect = k.bits == 1 ? 2 : k.bits == 4 ? 16 : 0;
    EXPECT_EQ(GetSystemPaletteEntries(dc, 0, 16, sys), expect) << k.bits;
    platform::delete_display_dc(dc);
  }
}

TEST_F(ScreenMode, InvertingTwiceRestoresColoursAtThePaletteDepths) {
  for (int bits : {4, 8}) {
    platform::set_screen_mode(64, 64, bits);
    HDC dc = display_dc(4, 1);
    SetPixel(dc, 0, 0, RGB(128, 0, 0));
    SetPixel(dc, 1, 0, RGB(0, 128, 128));
    PatBlt(dc, 0, 0, 2, 1, DSTINVERT);
    EXPECT_NE(GetPixel(dc, 0, 0), RGB(128, 0, 0)) << bits;
    PatBlt(dc, 0, 0, 2, 1, DSTINVERT);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(128, 0, 0)) << bits;
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 128, 128)) << bits;
    // Index inversion pairs the dark red with cyan, as the hardware palettes did.
    PatBlt(dc, 0, 0, 1, 1, DSTINVERT);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 255, 255)) << bits;
    platform::delete_display_dc(dc);
  }
}

// How an image library tells 5-6-5 from 5-5-5: one 16-bit DIB pixel drawn and read back.
TEST_F(ScreenMode, SixteenBitLayoutShowsThroughBitmapBits) {
  for (bool rgb565 : {false, true}) {
    platform::set_screen_mode(64, 64, 16, rgb565);
    HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    HBITMAP bmp = CreateBitmap(1, 1, GetDeviceCaps(screen, PLANES), GetDeviceCaps(screen, BITSPIXEL), nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, bmp);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 1;
    bi.bmiHeader.biHeight = 1;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 16;
    BYTE px[4] = {0x33, 0x33, 0, 0};
    SetDIBitsToDevice(mem, 0, 0, 1, 1, 0, 0, 0, 1, px, &bi, DIB_RGB_COLORS);
    BYTE back[2] = {};
    GetBitmapBits(bmp, 2, back);
    EXPECT_EQ(back[0] == 0x33 && back[1] == 0x33, !rgb565) << rgb565;
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bmp);
    DeleteDC(screen);
  }
}

TEST_F(ScreenMode, EightBitDibWithPaletteIndicesUsesTheSelectedPalette) {
  platform::set_screen_mode(64, 64, 24);
  std::vector<PALETTEENTRY> entries = {{10, 20, 30, 0}, {200, 100, 50, 0}};
  auto mem = logpalette(entries);
  HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(mem.data()));
  HDC dc = display_dc(4, 1);
  SelectPalette(dc, pal, FALSE);
  struct {
    BITMAPINFOHEADER h;
    WORD idx[256];
  } bi{};
  bi.h.biSize = sizeof(BITMAPINFOHEADER);
  bi.h.biWidth = 2;
  bi.h.biHeight = 1;
  bi.h.biPlanes = 1;
  bi.h.biBitCount = 8;
  bi.h.biClrUsed = 2;
  bi.idx[0] = 1;
  bi.idx[1] = 0;
  BYTE bits[4] = {0, 1, 0, 0};
  EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 1, 0, 0, 0, 1, bits, reinterpret_cast<BITMAPINFO*>(&bi), DIB_PAL_COLORS), 1);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(200, 100, 50));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(10, 20, 30));
  platform::delete_display_dc(dc);
  DeleteObject(pal);
}

}  // namespace
