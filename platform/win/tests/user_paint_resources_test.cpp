// Bitmaps, icons and cursors from a module's resources and from .ICO files; DrawText formats.
#include <windows.h>
#include <win/gdi.h>
#include <win/paint.h>
#include <platform/gdi_testing.h>
#include <platform/module.h>
#include <platform/test_support.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace {

void put16(std::vector<uint8_t>& v, int x) {
  v.push_back(x & 0xFF);
  v.push_back((x >> 8) & 0xFF);
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xFF);
}

// A 4x2 8-bit packed DIB: top row red, bottom row blue.
std::vector<uint8_t> packed_dib() {
  std::vector<uint8_t> v;
  put32(v, 40);
  put32(v, 4);
  put32(v, 2);
  put16(v, 1);
  put16(v, 8);
  put32(v, 0);
  put32(v, 0);
  put32(v, 0);
  put32(v, 0);
  put32(v, 2);
  put32(v, 0);
  put32(v, 0x00FF0000);  // index 0: red (B, G, R, 0 little-endian)
  put32(v, 0x000000FF);  // index 1: blue
  // Bottom-up rows: first the bottom (blue), then the top (red).
  for (int i = 0; i < 4; ++i) v.push_back(1);
  for (int i = 0; i < 4; ++i) v.push_back(0);
  return v;
}

// A 16x16 4-bit icon image: a green square with a transparent left half.
std::vector<uint8_t> icon_image() {
  std::vector<uint8_t> v;
  put32(v, 40);
  put32(v, 16);
  put32(v, 32);  // twice the height: image and mask
  put16(v, 1);
  put16(v, 4);
  for (int i = 0; i < 6; ++i) put32(v, 0);
  for (int i = 0; i < 16; ++i) put32(v, i == 2 ? 0x0000FF00 : 0);  // index 2: green
  // Index 2 on the right half; black (index 0) under the transparent half, as icons keep it.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) v.push_back(x < 4 ? 0x00 : 0x22);
  for (int y = 0; y < 16; ++y) {
    // AND mask rows of 32 bits: 1 = transparent for the left 8 pixels.
    v.push_back(0xFF);
    v.push_back(0x00);
    v.push_back(0);
    v.push_back(0);
  }
  return v;
}

std::vector<uint8_t> icon_group() {
  std::vector<uint8_t> v;
  put16(v, 0);
  put16(v, 1);
  put16(v, 1);
  v.push_back(16);
  v.push_back(16);
  v.push_back(16);
  v.push_back(0);
  put16(v, 1);
  put16(v, 4);
  put32(v, static_cast<uint32_t>(icon_image().size()));
  put16(v, 7);  // the RT_ICON id
  return v;
}

std::vector<uint8_t> cursor_image() {
  std::vector<uint8_t> v;
  put16(v, 3);  // hot spot
  put16(v, 4);
  std::vector<uint8_t> img;
  put32(img, 40);
  put32(img, 16);
  put32(img, 32);
  put16(img, 1);
  put16(img, 1);
  for (int i = 0; i < 6; ++i) put32(img, 0);
  put32(img, 0);
  put32(img, 0x00FFFFFF);
  for (int i = 0; i < 16 * 4; ++i) img.push_back(0);     // XOR
  for (int i = 0; i < 16 * 4; ++i) img.push_back(0xFF);  // AND: all transparent
  v.insert(v.end(), img.begin(), img.end());
  return v;
}

const std::vector<uint8_t> kDib = packed_dib();
const std::vector<uint8_t> kIcon = icon_image();
const std::vector<uint8_t> kGroup = icon_group();
const std::vector<uint8_t> kCursor = cursor_image();

const platform::ResourceEntry kResources[] = {
    {RT_BITMAP, MAKEINTRESOURCE(100), kDib.data(), kDib.size()},
    {RT_ICON, MAKEINTRESOURCE(7), kIcon.data(), kIcon.size()},
    {RT_GROUP_ICON, "APPICON", kGroup.data(), kGroup.size()},
    {RT_CURSOR, MAKEINTRESOURCE(200), kCursor.data(), kCursor.size()},
};

const platform::ModuleInfo kModule = {"PAINTRESTEST", nullptr, nullptr, nullptr, nullptr, 0,
                                      kResources, QV_ARRAY_LEN(kResources), nullptr, 0};
platform::ModuleRegistrar g_registrar(&kModule);

struct Mem {
  Mem() {
    dc = CreateCompatibleDC(nullptr);
    bmp = CreateBitmap(32, 32, 1, 24, nullptr);
    old = SelectObject(dc, bmp);
    PatBlt(dc, 0, 0, 32, 32, BLACKNESS);
  }
  ~Mem() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
};

TEST(PaintResources, LoadBitmapReadsThePackedDib) {
  HINSTANCE inst = g_registrar.instance();
  HBITMAP b = LoadBitmap(inst, MAKEINTRESOURCE(100));
  ASSERT_NE(b, nullptr);
  BITMAP bm;
  GetObject(b, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 4);
  EXPECT_EQ(bm.bmHeight, 2);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 3, 1), RGB(0, 0, 255));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(b);
  EXPECT_EQ(LoadBitmap(inst, MAKEINTRESOURCE(101)), nullptr);
}

TEST(PaintResources, ModuleIconThroughItsGroupAndCursorWithHotSpot) {
  HINSTANCE inst = g_registrar.instance();
  HICON icon = LoadIcon(inst, "appicon");
  ASSERT_NE(icon, nullptr);
  Mem m;
  ASSERT_TRUE(DrawIcon(m.dc, 0, 0, icon));
  EXPECT_EQ(GetPixel(m.dc, 12, 5), RGB(0, 255, 0));  // opaque right half
  EXPECT_EQ(GetPixel(m.dc, 3, 5), RGB(0, 0, 0));     // transparent left half shows the black
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
  HCURSOR cur = LoadCursor(inst, MAKEINTRESOURCE(200));
  ASSERT_NE(cur, nullptr);
  EXPECT_EQ(SetCursor(cur), GetCursor());
  EXPECT_EQ(GetCursor(), cur);
  DestroyCursor(cur);
  EXPECT_EQ(LoadIcon(inst, "missing"), nullptr);
}

TEST(PaintResources, ExtractIconFromIcoFile) {
  platform::testing::TempDriveRoot root;
  std::vector<uint8_t> ico;
  put16(ico, 0);
  put16(ico, 1);
  put16(ico, 1);
  ico.push_back(16);
  ico.push_back(16);
  ico.push_back(16);
  ico.push_back(0);
  put16(ico, 1);
  put16(ico, 4);
  put32(ico, static_cast<uint32_t>(kIcon.size()));
  put32(ico, 22);
  ico.insert(ico.end(), kIcon.begin(), kIcon.end());
  {
    std::ofstream f(root.host("c/app.ico"), std::ios::binary);
    f.write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
  }
  EXPECT_EQ(ExtractIcon(nullptr, "C:\\APP.ICO", static_cast<UINT>(-1)), reinterpret_cast<HICON>(1));  // one icon
  HICON icon = ExtractIcon(nullptr, "C:\\APP.ICO", 0);
  ASSERT_NE(icon, nullptr);
  Mem m;
  DrawIcon(m.dc, 0, 0, icon);
  EXPECT_EQ(GetPixel(m.dc, 12, 5), RGB(0, 255, 0));
  DestroyIcon(icon);
  EXPECT_EQ(ExtractIcon(nullptr, "C:\\APP.ICO", 3), nullptr);
  // A truncated file is refused, not read past its end.
  {
    std::ofstream f(root.host("c/bad.ico"), std::ios::binary);
    f.write(reinterpret_cast<const char*>(ico.data()), 30);
  }
  EXPECT_EQ(ExtractIcon(nullptr, "C:\\BAD.ICO", 0), nullptr);
}

TEST(PaintText, EllipsisAndPrefixUnderline) {
  Mem m;
  PatBlt(m.dc, 0, 0, 32, 32, WHITENESS);
  HFONT f = CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  HGDIOBJ of = SelectObject(m.dc, f);
  RECT r{0, 0, 30, 20};
  RECT calc = r;
  DrawText(m.dc, "A much longer text", -1, &calc, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
  EXPECT_LE(calc.right, 30);
  SIZE dots;
  GetTextExtentPoint(m.dc, "...", 3, &dots);
  EXPECT_GE(calc.right, dots.cx);
  // "&A" underlines the A: ink appears just below the baseline under it.
  TEXTMETRIC tm;
  GetTextMetrics(m.dc, &tm);
  SetBkMode(m.dc, TRANSPARENT);
  RECT a{0, 0, 32, 32};
  DrawText(m.dc, "&A", -1, &a, DT_SINGLELINE);
  EXPECT_EQ(GetPixel(m.dc, 2, tm.tmAscent + 1), RGB(0, 0, 0));
  PatBlt(m.dc, 0, 0, 32, 32, WHITENESS);
  DrawText(m.dc, "&A", -1, &a, DT_SINGLELINE | DT_NOPREFIX);
  // With DT_NOPREFIX the '&' itself is drawn; nothing is underlined.
  EXPECT_EQ(GetPixel(m.dc, 2, tm.tmAscent + 1), RGB(255, 255, 255));
  SelectObject(m.dc, of);
  DeleteObject(f);
}

}  // namespace
