// Bitmaps and DIBs: round trips at each depth and header kind, bit layouts, stretching and
// monochrome/colour conversion.
#include <win/gdi.h>
#include <platform/gdi_internal.h>
#include <platform/gdi_testing.h>
#include <win/paint.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Selects a bitmap into a memory DC for the length of a scope and takes ownership of it, so
// callers must not delete the bitmap themselves. The destructor puts the old bitmap back first,
// because GDI does not delete a bitmap that is still selected into a DC.
struct MemDc {
  explicit MemDc(HBITMAP b) : bmp(b) {
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bmp);
  }
  ~MemDc() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
  }
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
};

// A DIB in memory: header, colour table and bits, with a helper to set pixels by index or colour.
struct Dib {
  // Builds a zeroed DIB. A core header is 12 bytes with 3-byte colour entries, an info header 40
  // bytes with 4-byte entries; the table follows the header directly. At 24 bits there is no
  // table, as the pixels hold the colours themselves.
  Dib(int w, int h, int bits, bool core, bool top_down = false) : w(w), h(h), bits(bits), core(core), top_down(top_down) {
    int colors = bits <= 8 ? (1 << bits) : 0;
    size_t header = core ? sizeof(BITMAPCOREHEADER) : sizeof(BITMAPINFOHEADER);
    info.assign(header + colors * (core ? 3 : 4), 0);
    if (core) {
      BITMAPCOREHEADER ch{sizeof(BITMAPCOREHEADER), static_cast<WORD>(w), static_cast<WORD>(h), 1,
                          static_cast<WORD>(bits)};
      std::memcpy(info.data(), &ch, sizeof ch);
    } else {
      BITMAPINFOHEADER bh{};
      bh.biSize = sizeof bh;
      bh.biWidth = w;
      // A negative height marks a DIB stored top row first. The core header's height is an
      // unsigned word and cannot say this, so top_down makes sense with an info header only.
      bh.biHeight = top_down ? -h : h;
      bh.biPlanes = 1;
      bh.biBitCount = static_cast<WORD>(bits);
      bh.biCompression = BI_RGB;
      std::memcpy(info.data(), &bh, sizeof bh);
    }
    // DIB rows are rounded up to 4 bytes. For a width of 13, 1 bit gives (13 + 31) / 32 = 1 unit
    // or 4 bytes, and 24 bits gives (312 + 31) / 32 = 10 units or 40 bytes.
    stride = ((w * bits + 31) / 32) * 4;
    data.assign(static_cast<size_t>(stride) * h, 0);
  }
  // Entries are stored blue, green, red; the fourth byte of an info-header entry stays zero. i
  // must be below 1 << bits, as nothing checks it.
  void set_color(int i, uint8_t r, uint8_t g, uint8_t b) {
    size_t header = core ? sizeof(BITMAPCOREHEADER) : sizeof(BITMAPINFOHEADER);
    uint8_t* e = info.data() + header + i * (core ? 3 : 4);
    e[0] = b;
    e[1] = g;
    e[2] = r;
  }
  // y counts from the top of the picture. A bottom-up DIB stores its last row first, so with h = 5
  // row 0 lies at stored row 4.
  uint8_t* row(int y) { return data.data() + static_cast<size_t>(top_down ? y : h - 1 - y) * stride; }
  // The leftmost pixel sits in the highest bits of its byte, and the old value is cleared first so
  // a pixel can be set again. At 1 bit, x = 10 is byte 1 with mask 0x20; at 4 bits, an even x
  // takes the high half. A 24-bit DIB is left unchanged.
  void set_index(int x, int y, int v) {
    uint8_t* r = row(y);
    if (bits == 1) r[x / 8] = static_cast<uint8_t>((r[x / 8] & ~(0x80 >> (x % 8))) | ((v & 1) << (7 - x % 8)));
    if (bits == 4) r[x / 2] = static_cast<uint8_t>((r[x / 2] & (x % 2 ? 0xF0 : 0x0F)) | ((v & 15) << (x % 2 ? 0 : 4)));
    if (bits == 8) r[x] = static_cast<uint8_t>(v);
  }
  // For 24-bit DIBs only: three bytes a pixel, blue first.
  void set_rgb(int x, int y, uint8_t rr, uint8_t gg, uint8_t bb) {
    uint8_t* r = row(y) + x * 3;
    r[0] = bb;
    r[1] = gg;
    r[2] = rr;
  }
  const BITMAPINFO* bmi() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
  BITMAPINFO* bmi() { return reinterpret_cast<BITMAPINFO*>(info.data()); }
  int w, h, bits;
  bool core, top_down;
  int stride;
  std::vector<uint8_t> info;
  std::vector<uint8_t> data;
};

// Looks an index up in the DIB's own colour table, so two DIBs compare by colour even if their
// tables are in a different order.
COLORREF rgb_at(const Dib& d, int x, int y) {
  // row has no const form; the cast is for reading only.
  const uint8_t* r = const_cast<Dib&>(d).row(y);
  size_t header = d.core ? sizeof(BITMAPCOREHEADER) : sizeof(BITMAPINFOHEADER);
  int entry = d.core ? 3 : 4;
  // Stays -1 for 24 bits, which sends the function on to the colour bytes in the row.
  int idx = -1;
  if (d.bits == 1) idx = (r[x / 8] >> (7 - x % 8)) & 1;
  if (d.bits == 4) idx = (r[x / 2] >> (x % 2 ? 0 : 4)) & 15;
  if (d.bits == 8) idx = r[x];
  if (idx >= 0) {
    const uint8_t* e = d.info.data() + header + idx * entry;
    return RGB(e[2], e[1], e[0]);
  }
  return RGB(r[x * 3 + 2], r[x * 3 + 1], r[x * 3]);
}

struct DibCase {
  int bits;
  bool core;
  bool top_down;
};

class GdiDibRoundTrip : public ::testing::TestWithParam<DibCase> {};

// A DIB written into a screen-compatible bitmap with SetDIBits reads back through GetDIBits
// with the same colour at every pixel.
TEST_P(GdiDibRoundTrip, SetThenGetKeepsEveryPixel) {
  const DibCase k = GetParam();
  const int w = 13, h = 5;  // odd width: rows end in padding
  Dib in(w, h, k.bits, k.core, k.top_down);
  if (k.bits <= 8) {
    int n = 1 << k.bits;
    // The casts wrap the values at 256. As 37 is odd, i * 37 gives a different red for each of up
    // to 256 entries, so a mixed-up index shows as a wrong colour.
    for (int i = 0; i < n; ++i) in.set_color(i, static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11), static_cast<uint8_t>(i * 5));
    // The index changes along both axes, so swapped rows or shifted columns show up. With two
    // colours it comes to a checkerboard.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) in.set_index(x, y, (x * 3 + y * 7) % n);
  } else {
    // With x up to 12 and y up to 4 the largest values are 228, 200 and 48, so nothing wraps.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) in.set_rgb(x, y, static_cast<uint8_t>(x * 19), static_cast<uint8_t>(y * 50), static_cast<uint8_t>(x * y));
  }
  HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  // The result is the number of rows taken, so anything but h means a refused or partial copy.
  ASSERT_EQ(SetDIBits(screen, bmp, 0, h, in.data.data(), in.bmi(), DIB_RGB_COLORS), h);

  // Starts with an empty colour table and zeroed pixels, so whatever is compared below was written
  // by GetDIBits.
  Dib out(w, h, k.bits, k.core, k.top_down);
  ASSERT_EQ(GetDIBits(screen, bmp, 0, h, out.data.data(), out.bmi(), DIB_RGB_COLORS), h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(rgb_at(out, x, y), rgb_at(in, x, y)) << x << "," << y;

  // And the picture is right side up in the bitmap: (0,0) of the DIB is the top-left pixel.
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, bmp);
  // The round trip alone would also pass if both calls turned the picture over, so two opposite
  // corners are read straight from the bitmap.
  EXPECT_EQ(GetPixel(mem, 0, 0), rgb_at(in, 0, 0));
  EXPECT_EQ(GetPixel(mem, w - 1, h - 1), rgb_at(in, w - 1, h - 1));
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bmp);
  DeleteDC(screen);
}

// Top-down is paired with an info header only, since a core header has no sign on its height.
INSTANTIATE_TEST_SUITE_P(Depths, GdiDibRoundTrip,
                         ::testing::Values(DibCase{1, false, false}, DibCase{4, false, false}, DibCase{8, false, false},
                                           DibCase{24, false, false}, DibCase{8, false, true}, DibCase{1, true, false},
                                           DibCase{4, true, false}, DibCase{8, true, false}, DibCase{24, true, false}));

TEST(GdiDib, HeaderQueryAndMalformedInput) {
  HBITMAP bmp = CreateBitmap(10, 4, 1, 24, nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // Without a bits pointer and with a zero depth in the header, GetDIBits just describes the
  // bitmap: it fills in the header and copies no pixels.
  EXPECT_NE(GetDIBits(nullptr, bmp, 0, 4, nullptr, &bi, DIB_RGB_COLORS), 0);
  EXPECT_EQ(bi.bmiHeader.biWidth, 10);
  EXPECT_EQ(bi.bmiHeader.biHeight, 4);
  EXPECT_EQ(bi.bmiHeader.biBitCount, 24);
  // 10 pixels of 24 bits are 240 bits, rounded up to 256, so each of the 4 rows takes 32 bytes.
  EXPECT_EQ(bi.bmiHeader.biSizeImage, 32u * 4);
  // A header of an unknown size, a bad depth or a compressed image is refused.
  BITMAPINFO bad{};
  // 20 is neither the core header's 12 nor the info header's 40.
  bad.bmiHeader.biSize = 20;
  std::vector<uint8_t> bits(1024);
  EXPECT_EQ(SetDIBits(nullptr, bmp, 0, 4, bits.data(), &bad, DIB_RGB_COLORS), 0);
  // From here each step mends the last fault and adds another, so every refusal has a single
  // cause.
  bad.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bad.bmiHeader.biWidth = 10;
  bad.bmiHeader.biHeight = 4;
  bad.bmiHeader.biPlanes = 1;
  bad.bmiHeader.biBitCount = 7;
  EXPECT_EQ(SetDIBits(nullptr, bmp, 0, 4, bits.data(), &bad, DIB_RGB_COLORS), 0);
  bad.bmiHeader.biBitCount = 8;
  bad.bmiHeader.biCompression = BI_RLE8;
  EXPECT_EQ(SetDIBits(nullptr, bmp, 0, 4, bits.data(), &bad, DIB_RGB_COLORS), 0);
  bad.bmiHeader.biCompression = BI_RGB;
  // Depth and compression are valid again, which leaves the negative width as the reason for the
  // null result.
  bad.bmiHeader.biWidth = -5;
  EXPECT_EQ(CreateDIBitmap(nullptr, &bad.bmiHeader, CBM_INIT, bits.data(), &bad, DIB_RGB_COLORS), nullptr);
  DeleteObject(bmp);
}

// Packed DIBs of fewer bytes than a header size are refused before the size is read (the DIB
// fuzzer's first find: two bytes were read as four).
TEST(GdiDib, PackedDibShorterThanItsSizeFieldIsRefused) {
  // 1, 2 and 3 bytes cannot hold the 4-byte size field; 11 and 39 are one byte short of a core
  // header and an info header.
  for (size_t n : {1u, 2u, 3u, 11u, 39u}) {
    std::vector<uint8_t> bytes(n, 0);
    // Sets the low byte of the little-endian size field. Where the field is complete, it names a
    // header one byte longer than the data: 12 for 11 bytes, 40 for 39.
    bytes[0] = n >= 12 ? 40 : 12;
    EXPECT_EQ(platform::bitmap_from_packed_dib(bytes.data(), bytes.size()), nullptr) << n;
  }
}

TEST(GdiBitmap, BitmapBitsUseWordAlignedRowsPerDepth) {
  // 1 bit: MSB first, 1 = white.
  const uint8_t mono[4] = {0xA0, 0x00, 0x40, 0x00};  // two rows of 3 pixels, padded to 2 bytes
  HBITMAP bmp = CreateBitmap(3, 2, 1, 1, mono);
  MemDc m(bmp);
  // 0xA0 is 1010 0000, so the first row reads white, black, white. The second row's 0x40 sets x =
  // 1 alone.
  EXPECT_EQ(GetPixel(m.dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(m.dc, 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(m.dc, 2, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(m.dc, 1, 1), RGB(255, 255, 255));
  uint8_t back[4] = {};
  EXPECT_EQ(GetBitmapBits(bmp, sizeof back, back), 4);
  EXPECT_EQ(0, std::memcmp(back, mono, 4));

  // 24 bits: B, G, R.
  const uint8_t rgb[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0};
  // Two pixels take 6 bytes, already a multiple of 2, so the row ends there and the array's last
  // two bytes are not part of it. A DIB row would be padded to 8.
  HBITMAP c = CreateBitmap(2, 1, 1, 24, rgb);
  MemDc mc(c);
  EXPECT_EQ(GetPixel(mc.dc, 0, 0), RGB(0x30, 0x20, 0x10));
  EXPECT_EQ(GetPixel(mc.dc, 1, 0), RGB(0x60, 0x50, 0x40));
}

// A new memory DC holds a one-pixel monochrome bitmap, and CreateCompatibleBitmap copies the depth
// of what is selected. Code that wants colour has to pass the screen DC instead.
TEST(GdiBitmap, CompatibleBitmapOfAFreshMemoryDcIsMonochrome) {
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP b = CreateCompatibleBitmap(mem, 4, 4);
  BITMAP bm;
  GetObject(b, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  DeleteObject(b);
  HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  b = CreateCompatibleBitmap(screen, 4, 4);
  GetObject(b, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, GetDeviceCaps(screen, BITSPIXEL));
  DeleteObject(b);
  DeleteDC(screen);
  DeleteDC(mem);
}

TEST(GdiBlit, StretchBltScalesUpAndDown) {
  HBITMAP sb = CreateBitmap(2, 2, 1, 24, nullptr);
  MemDc src(sb);
  SetPixel(src.dc, 0, 0, RGB(255, 0, 0));
  SetPixel(src.dc, 1, 0, RGB(0, 255, 0));
  SetPixel(src.dc, 0, 1, RGB(0, 0, 255));
  SetPixel(src.dc, 1, 1, RGB(255, 255, 0));
  HBITMAP db = CreateBitmap(8, 8, 1, 24, nullptr);
  MemDc dst(db);
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 8, 8, src.dc, 0, 0, 2, 2, SRCCOPY));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Each source pixel fills a 4 by 4 block: x = 5 comes from source column 5 / 4 = 1.
      COLORREF expect = GetPixel(src.dc, x / 4, y / 4);
      ASSERT_EQ(GetPixel(dst.dc, x, y), expect) << x << "," << y;
    }
  }
  // Mirrored by a negative width.
  StretchBlt(dst.dc, 8, 0, -8, 8, src.dc, 0, 0, 2, 2, SRCCOPY);
  // The destination starts at x = 8 and runs left over columns 7 to 0, so column 0 now shows the
  // green right-hand source pixel.
  EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dst.dc, 7, 0), RGB(255, 0, 0));
  // Shrinking 8x8 back to 2x2 with COLORONCOLOR keeps one of each block.
  StretchBlt(dst.dc, 0, 0, 8, 8, src.dc, 0, 0, 2, 2, SRCCOPY);
  // The stretch mode is read from the destination DC, and src is the destination of this shrink.
  SetStretchBltMode(src.dc, COLORONCOLOR);
  StretchBlt(src.dc, 0, 0, 2, 2, dst.dc, 0, 0, 8, 8, SRCCOPY);
  // The whole lower right block is yellow, so the check holds whichever of its 16 pixels is kept.
  EXPECT_EQ(GetPixel(src.dc, 1, 1), RGB(255, 255, 0));
  // BLACKONWHITE (the default) keeps black pixels when shrinking: ANDs what it drops.
  HBITMAP mb = CreateBitmap(4, 1, 1, 1, nullptr);
  MemDc mono(mb);
  PatBlt(mono.dc, 0, 0, 4, 1, WHITENESS);
  SetPixel(mono.dc, 1, 0, RGB(0, 0, 0));
  HBITMAP tb = CreateBitmap(1, 1, 1, 1, nullptr);
  MemDc tiny(tb);
  // The target starts white, so a black result can only come from the blit. The four source pixels
  // combine as 1 & 0 & 1 & 1 = 0.
  PatBlt(tiny.dc, 0, 0, 1, 1, WHITENESS);
  StretchBlt(tiny.dc, 0, 0, 1, 1, mono.dc, 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(GetPixel(tiny.dc, 0, 0), RGB(0, 0, 0));
}

// Copies (1:1, enlarged, shrunk, mirrored) on every depth, clipped and partly off either
// bitmap, against a pixel-by-pixel model of the mapping; the same-size copy and the repeated
// rows of an enlargement take their own short roads, the rest the general one.
struct BlitCase {
  const char* name;
  int bits;
  RECT d;        // x, y, width, height of the destination (negative extents mirror)
  RECT s;        // x, y, width, height of the source
  // Unlike d and s, this holds true right and bottom edges, as IntersectClipRect takes them.
  RECT clip;     // clip rectangle, or empty for none
  DWORD rop;
};

class GdiBlitModel : public ::testing::TestWithParam<BlitCase> {};

// Source column (or row) for destination offset i, as the layer maps them: the centre of the
// destination pixel when enlarging or copying, the start of its block when shrinking.
int model_source(int i, int dext, int sext) {
  // The sizes are compared without their signs, and the result is an offset from the low edge of
  // the source area; the caller adds that edge.
  int ad = std::abs(dext), as = std::abs(sext);
  // Two negative extents cancel out, so the picture is mirrored only if the signs differ.
  bool mirror = (dext < 0) != (sext < 0);
  int a, b;
  if (as > ad) {
    // Destination pixel i stands for the source block from a up to but not including b. Shrinking
    // 40 to 13, i = 1 gives a = 40 / 13 = 3 and b = 80 / 13 = 6. The 64-bit product keeps large
    // extents from overflowing.
    a = static_cast<int>(int64_t(i) * as / ad);
    b = std::max(a + 1, static_cast<int>(int64_t(i + 1) * as / ad));
  } else {
    // The pixel centre i + 1/2 is scaled, with both sides doubled to stay in whole numbers.
    // Enlarging 11 to 37, i = 5 gives 121 / 74 = 1. With equal sizes the result is i itself.
    a = static_cast<int>(int64_t(2 * i + 1) * as / (2 * int64_t(ad)));
    b = a + 1;
  }
  // Mirroring turns the block around, so its last pixel becomes its start. Shrinking 40 to 13, i =
  // 0 covers 0 to 2 and yields 40 - 3 = 37.
  return mirror ? as - b : a;
}

TEST_P(GdiBlitModel, MatchesThePixelModel) {
  const BlitCase& c = GetParam();
  const int w = 40, h = 30;
  MemDc src(CreateBitmap(w, h, 1, c.bits, nullptr));
  MemDc dst(CreateBitmap(w, h, 1, c.bits, nullptr));
  // The default mode would AND the dropped pixels together, while the model takes a single source
  // pixel for each destination pixel.
  SetStretchBltMode(dst.dc, COLORONCOLOR);
  // A fixed seed gives the same pictures on each run, so a failure can be repeated. The shift
  // drops the low bits, which vary least in this kind of generator.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) & 0xFFFFFF;
  };
  std::vector<COLORREF> sp(w * h), dp(w * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      SetPixel(src.dc, x, y, next());
      SetPixel(dst.dc, x, y, next());
      // Low depths cannot hold every random colour, so the model works from the colours the
      // bitmaps really stored.
      sp[y * w + x] = GetPixel(src.dc, x, y);
      dp[y * w + x] = GetPixel(dst.dc, x, y);
    }
  }
  // A case that gives {} for its clip has equal edges here and runs unclipped.
  bool clipped = c.clip.right > c.clip.left;
  if (clipped) IntersectClipRect(dst.dc, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
  // right and bottom of d and s are passed as width and height.
  ASSERT_TRUE(StretchBlt(dst.dc, c.d.left, c.d.top, c.d.right, c.d.bottom, src.dc, c.s.left, c.s.top, c.s.right,
                         c.s.bottom, c.rop));
  SelectClipRgn(dst.dc, nullptr);  // GetPixel reads only inside the clip
  // A negative extent covers the pixels before its start: left 30 with width -30 is columns 0 to
  // 29, so the low edge is 0. The same holds for the source and for rows.
  int dx0 = c.d.right < 0 ? c.d.left + c.d.right : c.d.left, dy0 = c.d.bottom < 0 ? c.d.top + c.d.bottom : c.d.top;
  int sx0 = c.s.right < 0 ? c.s.left + c.s.right : c.s.left, sy0 = c.s.bottom < 0 ? c.s.top + c.s.bottom : c.s.top;
  int changed = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      COLORREF expect = dp[y * w + x];
      bool inside = x >= dx0 && x < dx0 + std::abs(c.d.right) && y >= dy0 && y < dy0 + std::abs(c.d.bottom);
      if (clipped) inside = inside && x >= c.clip.left && x < c.clip.right && y >= c.clip.top && y < c.clip.bottom;
      if (inside) {
        int sx = sx0 + model_source(x - dx0, c.d.right, c.s.right);
        int sy = sy0 + model_source(y - dy0, c.d.bottom, c.s.bottom);
        // A destination pixel whose source lies outside the bitmap is expected to keep its old
        // colour.
        if (sx >= 0 && sx < w && sy >= 0 && sy < h) {
          COLORREF sv = sp[sy * w + sx];
          // Raster operations combine stored bits. Doing the same on colours is valid for the
          // 24-bit and 32-bit cases; the cases of lower depth all use SRCCOPY.
          if (c.rop == SRCCOPY) expect = sv;
          else if (c.rop == SRCINVERT) expect = sv ^ expect;
          else if (c.rop == SRCAND) expect = sv & expect;
          else if (c.rop == NOTSRCCOPY) expect = ~sv & 0xFFFFFF;
          ++changed;
        }
      }
      ASSERT_EQ(GetPixel(dst.dc, x, y), expect) << c.name << " at " << x << "," << y;
    }
  }
  // Fails a case whose rectangles miss each other altogether, which would otherwise pass without
  // testing a copied pixel.
  EXPECT_GT(changed, 0) << c.name;
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores. In same_size_source_off_left_top the source starts at (-7, -5), so the first 7
// columns and 5 rows of the destination stay as they were.
INSTANTIATE_TEST_SUITE_P(
    Copies, GdiBlitModel,
    ::testing::Values(
        BlitCase{"same_size_whole_32", 32, {0, 0, 40, 30}, {0, 0, 40, 30}, {}, SRCCOPY},
        BlitCase{"same_size_whole_24", 24, {0, 0, 40, 30}, {0, 0, 40, 30}, {}, SRCCOPY},
        BlitCase{"same_size_offset_16", 16, {5, 3, 20, 12}, {11, 7, 20, 12}, {}, SRCCOPY},
        BlitCase{"same_size_offset_8", 8, {5, 3, 20, 12}, {11, 7, 20, 12}, {}, SRCCOPY},
        BlitCase{"same_size_offset_4", 4, {5, 3, 20, 12}, {11, 7, 20, 12}, {}, SRCCOPY},
        BlitCase{"same_size_offset_1", 1, {5, 3, 20, 12}, {11, 7, 20, 12}, {}, SRCCOPY},
        BlitCase{"same_size_source_off_left_top", 32, {0, 0, 30, 20}, {-7, -5, 30, 20}, {}, SRCCOPY},
        BlitCase{"same_size_source_off_right_bottom", 32, {2, 2, 30, 20}, {25, 20, 30, 20}, {}, SRCCOPY},
        BlitCase{"same_size_dest_off_bitmap", 32, {-6, 22, 30, 20}, {0, 0, 30, 20}, {}, SRCCOPY},
        BlitCase{"same_size_clipped", 32, {0, 0, 40, 30}, {0, 0, 40, 30}, {7, 4, 19, 26}, SRCCOPY},
        BlitCase{"same_size_clipped_8", 8, {3, 3, 30, 20}, {0, 5, 30, 20}, {10, 0, 40, 12}, SRCCOPY},
        BlitCase{"same_size_xor", 32, {4, 4, 25, 20}, {0, 2, 25, 20}, {}, SRCINVERT},
        BlitCase{"same_size_and_clipped_24", 24, {4, 4, 25, 20}, {0, 2, 25, 20}, {6, 6, 20, 30}, SRCAND},
        BlitCase{"same_size_notsrc", 32, {4, 4, 25, 20}, {0, 2, 25, 20}, {}, NOTSRCCOPY},
        BlitCase{"mirrored_x", 32, {30, 0, -30, 20}, {0, 0, 30, 20}, {}, SRCCOPY},
        BlitCase{"mirrored_y_16", 16, {0, 25, 30, -20}, {0, 0, 30, 20}, {}, SRCCOPY},
        BlitCase{"enlarged_2x", 32, {0, 0, 40, 30}, {3, 2, 20, 15}, {}, SRCCOPY},
        BlitCase{"enlarged_odd_8", 8, {1, 1, 37, 29}, {0, 0, 11, 7}, {}, SRCCOPY},
        BlitCase{"enlarged_clipped", 24, {0, 0, 40, 30}, {0, 0, 13, 9}, {5, 3, 33, 21}, SRCCOPY},
        BlitCase{"enlarged_source_off_bitmap", 32, {0, 0, 40, 30}, {-4, -3, 16, 12}, {}, SRCCOPY},
        BlitCase{"enlarged_source_off_right", 32, {0, 0, 40, 30}, {30, 22, 16, 12}, {}, SRCCOPY},
        BlitCase{"enlarged_mirrored_y", 32, {0, 30, 40, -30}, {0, 0, 10, 10}, {}, SRCCOPY},
        BlitCase{"enlarged_xor", 32, {0, 0, 40, 30}, {0, 0, 20, 10}, {}, SRCINVERT},
        BlitCase{"shrunk", 32, {0, 0, 13, 9}, {0, 0, 40, 30}, {}, SRCCOPY},
        BlitCase{"shrunk_mirrored_4", 4, {13, 0, -13, 9}, {0, 0, 40, 30}, {}, SRCCOPY}),
    [](const ::testing::TestParamInfo<BlitCase>& i) { return std::string(i.param.name); });

TEST(GdiBlit, MonochromeToColourUsesTextAndBackgroundColours) {
  HBITMAP mb = CreateBitmap(2, 1, 1, 1, nullptr);
  MemDc mono(mb);
  SetPixel(mono.dc, 0, 0, RGB(0, 0, 0));
  SetPixel(mono.dc, 1, 0, RGB(255, 255, 255));
  HBITMAP cb = CreateBitmap(2, 1, 1, 24, nullptr);
  MemDc col(cb);
  // The destination's colours decide how a monochrome source is painted: clear bits take the text
  // colour, set bits the background colour.
  SetTextColor(col.dc, RGB(200, 0, 0));
  SetBkColor(col.dc, RGB(0, 0, 200));
  BitBlt(col.dc, 0, 0, 2, 1, mono.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(col.dc, 0, 0), RGB(200, 0, 0));
  EXPECT_EQ(GetPixel(col.dc, 1, 0), RGB(0, 0, 200));
  // Colour to monochrome: the source's background colour becomes white, the rest black.
  SetBkColor(col.dc, RGB(0, 0, 200));
  // In this direction the background colour of the source DC counts. Pixel 1 is exactly RGB(0, 0,
  // 200) and turns white; pixel 0 differs and turns black.
  BitBlt(mono.dc, 0, 0, 2, 1, col.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(mono.dc, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(mono.dc, 1, 0), RGB(255, 255, 255));
}

TEST(GdiBlit, OverlappingBlitWithinOneBitmapMovesCleanly) {
  HBITMAP b = CreateBitmap(6, 1, 1, 24, nullptr);
  MemDc m(b);
  for (int x = 0; x < 6; ++x) SetPixel(m.dc, x, 0, RGB(x * 40, 0, 0));
  // Columns 0 to 4 land on 1 to 5. A plain left-to-right copy would read pixels it had already
  // overwritten and spread column 0 along the row.
  BitBlt(m.dc, 1, 0, 5, 1, m.dc, 0, 0, SRCCOPY);
  for (int x = 1; x < 6; ++x) EXPECT_EQ(GetPixel(m.dc, x, 0), RGB((x - 1) * 40, 0, 0)) << x;
}

TEST(GdiBlit, StretchDIBitsAndSetDIBitsToDeviceDrawTheDib) {
  Dib d(2, 2, 24, false);
  d.set_rgb(0, 0, 255, 0, 0);
  d.set_rgb(1, 0, 0, 255, 0);
  d.set_rgb(0, 1, 0, 0, 255);
  d.set_rgb(1, 1, 9, 9, 9);
  HBITMAP b = CreateBitmap(6, 6, 1, 24, nullptr);
  MemDc m(b);
  // The expected 4 is the destination's height, not the DIB's 2 rows. Each DIB pixel covers a 2 by
  // 2 block, so (3, 0) is green and (0, 3) is blue.
  EXPECT_EQ(StretchDIBits(m.dc, 0, 0, 4, 4, 0, 0, 2, 2, d.data.data(), d.bmi(), DIB_RGB_COLORS, SRCCOPY), 4);
  EXPECT_EQ(GetPixel(m.dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(m.dc, 3, 0), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(m.dc, 0, 3), RGB(0, 0, 255));
  // Wipes the stretched picture, so the white pixel at (3, 3) shows that the next call drew
  // nothing outside its 2 by 2 area at (4, 4).
  PatBlt(m.dc, 0, 0, 6, 6, WHITENESS);
  EXPECT_EQ(SetDIBitsToDevice(m.dc, 4, 4, 2, 2, 0, 0, 0, 2, d.data.data(), d.bmi(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(GetPixel(m.dc, 4, 4), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(m.dc, 5, 5), RGB(9, 9, 9));
  EXPECT_EQ(GetPixel(m.dc, 3, 3), RGB(255, 255, 255));
}

TEST(GdiBlit, PatternBrushTilesFromTheBrushOrigin) {
  // Each row of the pattern takes two bytes, the second being padding. 0xAA sets the even columns
  // and 0x55 the odd ones, so neighbouring rows are shifted by one pixel.
  const uint8_t checker[16] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
  HBITMAP pat = CreateBitmap(8, 8, 1, 1, checker);
  HBRUSH brush = CreatePatternBrush(pat);
  DeleteObject(pat);  // the brush keeps its own copy
  HBITMAP b = CreateBitmap(4, 2, 1, 24, nullptr);
  MemDc m(b);
  SetTextColor(m.dc, RGB(255, 0, 0));
  SetBkColor(m.dc, RGB(0, 0, 255));
  RECT r{0, 0, 4, 2};
  FillRect(m.dc, &r, brush);
  // Bit set (white) -> background colour; bit clear -> text colour.
  EXPECT_EQ(GetPixel(m.dc, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(m.dc, 1, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(m.dc, 0, 1), RGB(255, 0, 0));
  DeleteObject(brush);
}

}  // namespace

TEST(GdiPlanarScreen, FourPlanesOfOneBitWithBitmapBitsInPlaneOrder) {
  // The screen mode is shared state that outlasts the test, so it is changed again at the end.
  platform::testing::set_planar_screen(640, 480);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, PLANES), 4);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 1);
  HDC memory = CreateCompatibleDC(screen);
  // Only the product is fixed: the memory DC may report its 16 colours as four planes of one bit
  // or one plane of four.
  EXPECT_EQ(GetDeviceCaps(memory, PLANES) * GetDeviceCaps(memory, BITSPIXEL), 4);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 10, 2);
  BITMAP bm{};
  ASSERT_TRUE(GetObject(bmp, sizeof bm, &bm));
  EXPECT_EQ(bm.bmPlanes, 4);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  // The width in bytes is for one plane: 10 bits round up to 2 bytes. A full row takes 4 * 2 = 8
  // bytes and the bitmap 16.
  EXPECT_EQ(bm.bmWidthBytes, 2);
  // Row 0: pixel x has colour index x (0 to 9); row 1: index 15 (white) at x = 9 only. Each row
  // is plane 0 (bit 0 of every index), then planes 1, 2 and 3, two bytes each.
  uint8_t bits[16] = {};
  // Spreads each index over the planes. x = 9 is binary 1001, so it sets mask 0x40 in the second
  // byte of planes 0 and 3, which are bits[1] and bits[7].
  for (int x = 0; x < 10; ++x)
    for (int k = 0; k < 4; ++k)
      if ((x >> k) & 1) bits[2 * k + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  // Row 1 starts at byte 8. Setting x = 9 in all four planes makes index 15.
  for (int k = 0; k < 4; ++k) bits[8 + 2 * k + 1] = 0x40;
  EXPECT_EQ(SetBitmapBits(bmp, sizeof bits, bits), 16);
  HGDIOBJ old = SelectObject(memory, bmp);
  EXPECT_EQ(GetPixel(memory, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(memory, 1, 0), RGB(0x80, 0, 0));     // VGA index 1: dark red
  EXPECT_EQ(GetPixel(memory, 9, 0), RGB(0xFF, 0, 0));     // index 9: red
  EXPECT_EQ(GetPixel(memory, 9, 1), RGB(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(GetPixel(memory, 8, 1), RGB(0, 0, 0));
  // Drawing goes back out in plane order.
  SetPixel(memory, 0, 1, RGB(0, 0, 0xFF));  // index 12: blue, bits 2 and 3
  uint8_t back[16] = {};
  EXPECT_EQ(GetBitmapBits(bmp, sizeof back, back), 16);
  // Index 12 is binary 1100, so x = 0 of row 1 gains its 0x80 bit in planes 2 and 3, at offsets 4
  // and 6 within the row.
  bits[8 + 4] |= 0x80;
  bits[8 + 6] |= 0x80;
  EXPECT_EQ(std::memcmp(back, bits, sizeof bits), 0);
  SelectObject(memory, old);
  DeleteObject(bmp);
  // CreateBitmap with four planes of one bit makes the same kind of bitmap.
  HBITMAP made = CreateBitmap(10, 2, 4, 1, bits);
  ASSERT_TRUE(GetObject(made, sizeof bm, &bm));
  EXPECT_EQ(bm.bmPlanes, 4);
  uint8_t again[16] = {};
  // bits includes the blue pixel by now, so this compares the edited picture.
  EXPECT_EQ(GetBitmapBits(made, sizeof again, again), 16);
  EXPECT_EQ(std::memcmp(again, bits, sizeof bits), 0);
  DeleteObject(made);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // Leaves the planar mode, so that code running later in this process gets a screen with one
  // plane.
  platform::set_screen_mode(1024, 768, 24);
  screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
  ReleaseDC(nullptr, screen);
}
