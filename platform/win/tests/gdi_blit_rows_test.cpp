// The row loops of unscaled blits, which work four pixels at a time with a one-at-a-time tail:
// copies and the common raster operations from colour and monochrome sources at every width
// and offset, with sources partly outside, against the pixels worked out one by one; and
// drawing through a mask in one pass against the three blits through a mask.
#include <platform/gdi_internal.h>
#include <platform/gdi_testing.h>
#include <win/gdi.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

// A memory context with its own bitmap of w x h at bits, each pixel from colour(x, y).
class Picture {
 public:
  Picture(int w, int h, int bits, const std::function<COLORREF(int, int)>& colour) : w_(w), h_(h) {
    dc_ = CreateCompatibleDC(nullptr);
    bmp_ = CreateBitmap(w, h, 1, bits, nullptr);
    old_ = SelectObject(dc_, bmp_);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) SetPixel(dc_, x, y, colour(x, y));
  }
  ~Picture() {
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  COLORREF at(int x, int y) const { return GetPixel(dc_, x, y); }
  std::vector<COLORREF> pixels() const {
    std::vector<COLORREF> v;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) v.push_back(at(x, y));
    return v;
  }
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  int w_, h_;
  HDC dc_;
  HBITMAP bmp_;
  HGDIOBJ old_;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
};

COLORREF ground(int x, int y) { return RGB(x * 9 + 3, y * 17 + 5, (x * y * 7) % 256); }
COLORREF image(int x, int y) { return RGB(250 - x * 5, 40 + y * 11, (x + y) * 13 % 256); }
// A mask with runs of each length, so every lane and the tail see both values.
bool mask_set(int x, int y) { return ((x * x + y * 3) / 4) % 2 == 0; }

class GdiBlitRows : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::set_screen(640, 480, 24); }
};

struct RopCase {
  DWORD rop;
  const char* name;
  std::function<COLORREF(COLORREF, COLORREF)> op;  // (source, destination)
};

// Every width from 1 to 13 (one vector of four, several, and each tail length) at every
// destination column 0..4, from colour and monochrome sources, with the source starting left
// of its bitmap or running past its right edge.
TEST_F(GdiBlitRows, UnscaledRowsGiveThePixelsOneByOne) {
  const RopCase rops[] = {
      {SRCCOPY, "SRCCOPY", [](COLORREF s, COLORREF) { return s; }},
      {SRCAND, "SRCAND", [](COLORREF s, COLORREF d) { return s & d; }},
      {SRCPAINT, "SRCPAINT", [](COLORREF s, COLORREF d) { return s | d; }},
      {SRCINVERT, "SRCINVERT", [](COLORREF s, COLORREF d) { return s ^ d; }},
      {0x00220326, "DSna", [](COLORREF s, COLORREF d) { return d & ~s & 0xFFFFFF; }},
  };
  for (int bits : {24, 32, 1}) {
    const int sw = 12, sh = 3;
    Picture source(sw, sh, bits, [&](int x, int y) {
      return bits == 1 ? (mask_set(x, y) ? kWhite : kBlack) : image(x, y);
    });
    for (const RopCase& r : rops) {
      for (int sx : {-3, 0, 2, 5}) {
        for (int width = 1; width <= 13; ++width) {
          for (int dx = 0; dx <= 4; ++dx) {
            Picture target(24, sh, 24, ground);
            // A monochrome source takes the target's colours: set pixels the background,
            // clear ones the text colour.
            SetBkColor(target.dc(), RGB(200, 100, 50));
            SetTextColor(target.dc(), RGB(20, 60, 120));
            ASSERT_TRUE(BitBlt(target.dc(), dx, 0, width, sh, source.dc(), sx, 0, r.rop));
            for (int y = 0; y < sh; ++y) {
              for (int x = 0; x < 24; ++x) {
                COLORREF expect = ground(x, y);
                int from = sx + x - dx;
                if (x >= dx && x < dx + width && from >= 0 && from < sw) {
                  COLORREF s = source.at(from, y);
                  if (bits == 1) s = s == kWhite ? RGB(200, 100, 50) : RGB(20, 60, 120);
                  expect = r.op(s, ground(x, y));
                }
                ASSERT_EQ(target.at(x, y), expect)
                    << r.name << " bits " << bits << " sx " << sx << " width " << width << " dx " << dx
                    << " at " << x << "," << y;
              }
            }
          }
        }
      }
    }
  }
}

// Copies of rows long enough for the wide moves (from 63 pixels, one short of them, up), at
// each destination column 0..8 (every placement of the first pixel within 32 bytes) and with
// the source starting left of its bitmap or inside it: every pixel is the source's, none
// outside the rectangle is touched.
TEST_F(GdiBlitRows, LongCopiedRowsGiveThePixelsOneByOne) {
  const int sw = 300, sh = 2, tw = 320;
  for (int bits : {24, 32}) {
    Picture source(sw, sh, bits, image);
    for (int sx : {-5, 0, 3}) {
      for (int width : {63, 64, 65, 72, 75, 299}) {
        for (int dx = 0; dx <= 8; ++dx) {
          Picture target(tw, sh, bits, ground);
          ASSERT_TRUE(BitBlt(target.dc(), dx, 0, width, sh, source.dc(), sx, 0, SRCCOPY));
          for (int y = 0; y < sh; ++y) {
            for (int x = 0; x < tw; ++x) {
              int from = sx + x - dx;
              bool inside = x >= dx && x < dx + width && from >= 0 && from < sw;
              COLORREF expect = inside ? source.at(from, y) : ground(x, y);
              ASSERT_EQ(target.at(x, y), expect)
                  << "bits " << bits << " sx " << sx << " width " << width << " dx " << dx << " at " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

struct WholeRowsCase {
  const char* name;
  int width;     // of both pictures
  int y, sy, h;  // the rows copied
  RECT clip;     // empty: none
};

class GdiWholeRows : public ::testing::TestWithParam<WholeRowsCase> {
 protected:
  void SetUp() override { platform::testing::set_screen(640, 480, 24); }
};

// Copies of whole rows between pictures of one width, which lie end to end in both and are
// moved as one run: exactly the rows the source has and the clip lets through change.
TEST_P(GdiWholeRows, CopyOnlyTheRowsTheSourceHasAndTheClipAllows) {
  const WholeRowsCase& k = GetParam();
  const int th = 9, sh = 7;
  Picture source(k.width, sh, 32, image), target(k.width, th, 32, ground);
  bool clipped = k.clip.right > k.clip.left;
  if (clipped) IntersectClipRect(target.dc(), k.clip.left, k.clip.top, k.clip.right, k.clip.bottom);
  ASSERT_TRUE(BitBlt(target.dc(), 0, k.y, k.width, k.h, source.dc(), 0, k.sy, SRCCOPY));
  SelectClipRgn(target.dc(), nullptr);
  int changed = 0;
  for (int y = 0; y < th; ++y) {
    for (int x = 0; x < k.width; ++x) {
      int from = k.sy + y - k.y;
      bool inside = y >= k.y && y < k.y + k.h && from >= 0 && from < sh;
      if (clipped) inside = inside && x >= k.clip.left && x < k.clip.right && y >= k.clip.top && y < k.clip.bottom;
      changed += inside;
      ASSERT_EQ(target.at(x, y), inside ? source.at(x, from) : ground(x, y)) << k.name << " at " << x << "," << y;
    }
  }
  EXPECT_GT(changed, 0) << k.name;
}

INSTANTIATE_TEST_SUITE_P(
    Placements, GdiWholeRows,
    ::testing::Values(WholeRowsCase{"all_rows_long", 70, 0, 0, 7, {}}, WholeRowsCase{"all_rows_short", 20, 0, 0, 7, {}},
                      WholeRowsCase{"lower_rows_long", 70, 3, 0, 7, {}},
                      WholeRowsCase{"source_above_its_top", 70, 0, -2, 9, {}},
                      WholeRowsCase{"source_past_its_bottom", 67, 1, 3, 8, {}},
                      WholeRowsCase{"off_the_target_top", 70, -3, 0, 7, {}},
                      WholeRowsCase{"clip_of_some_rows", 70, 0, 0, 7, {0, 2, 70, 5}},
                      WholeRowsCase{"clip_of_some_columns", 70, 0, 0, 7, {5, 0, 66, 9}}),
    [](const ::testing::TestParamInfo<WholeRowsCase>& i) { return std::string(i.param.name); });

// A device-independent bitmap drawn whole, of which only some scan lines are given: the lines
// given are drawn, the rest of the target keeps its pixels.
TEST_F(GdiBlitRows, WholeRowsOfSomeScanLinesDrawOnlyThoseLines) {
  const int w = 80, h = 6;
  for (bool top_down : {true, false}) {
    for (int width : {w, 20}) {
      std::vector<uint32_t> bits(static_cast<size_t>(width) * h);
      for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint32_t>(0x00102030u + i * 0x010305u) & 0xFFFFFF;
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof info.bmiHeader;
      info.bmiHeader.biWidth = width;
      info.bmiHeader.biHeight = top_down ? -h : h;
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      Picture target(width, h, 32, ground);
      const UINT start = 2, lines = 3;
      ASSERT_EQ(SetDIBitsToDevice(target.dc(), 0, 0, width, h, 0, 0, start, lines,
                                  bits.data() + static_cast<size_t>(start) * width, &info, DIB_RGB_COLORS),
                static_cast<int>(lines));
      for (int y = 0; y < h; ++y) {
        // Scan line n of a bottom-up bitmap is row h - 1 - n of the picture.
        int line = top_down ? y : h - 1 - y;
        bool given = line >= static_cast<int>(start) && line < static_cast<int>(start + lines);
        for (int x = 0; x < width; ++x) {
          uint32_t p = bits[static_cast<size_t>(line) * width + x];
          COLORREF dib = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
          ASSERT_EQ(target.at(x, y), given ? dib : ground(x, y))
              << (top_down ? "top-down" : "bottom-up") << " width " << width << " at " << x << "," << y;
        }
      }
    }
  }
}

// The three blits through a mask onto a copy of the target: SRCINVERT the image, SRCAND the
// mask under black text on white, SRCINVERT the image again.
void three_blits(HDC target, int x, int y, int w, int h, HDC img, int sx, int sy, HDC mask, int mx, int my) {
  SetBkColor(target, kWhite);
  SetTextColor(target, kBlack);
  BitBlt(target, x, y, w, h, img, sx, sy, SRCINVERT);
  BitBlt(target, x, y, w, h, mask, mx, my, SRCAND);
  BitBlt(target, x, y, w, h, img, sx, sy, SRCINVERT);
}

struct MaskCase {
  const char* name;
  int bits;  // the target's and the image's
  int x, y, w, h, sx, sy, mx, my;
  RECT clip;  // empty: none
  RECT hole;  // excluded from the clip; empty: none
};

class GdiBlitThroughMask : public ::testing::TestWithParam<MaskCase> {
 protected:
  void SetUp() override { platform::testing::set_screen(640, 480, 24); }
};

// Where the image and the mask both cover a pixel, the one pass gives what the three blits
// give; where either source stops, the target keeps its pixel (the three blits there leave the
// image's pixels cut short, so those are compared with the target's own).
TEST_P(GdiBlitThroughMask, OnePassGivesTheThreeBlitsPixels) {
  const MaskCase& k = GetParam();
  const int tw = 30, th = 14, iw = 17, ih = 9;
  Picture img(iw, ih, k.bits, image);
  Picture mask(iw + 2, ih + 1, 1, [](int x, int y) { return mask_set(x, y) ? kWhite : kBlack; });
  Picture one(tw, th, k.bits, ground), three(tw, th, k.bits, ground);
  bool clipped = k.clip.right > k.clip.left, holed = k.hole.right > k.hole.left;
  for (HDC dc : {one.dc(), three.dc()}) {
    if (clipped) IntersectClipRect(dc, k.clip.left, k.clip.top, k.clip.right, k.clip.bottom);
    if (holed) ExcludeClipRect(dc, k.hole.left, k.hole.top, k.hole.right, k.hole.bottom);
  }
  ASSERT_TRUE(platform::blit_through_mask(one.dc(), k.x, k.y, k.w, k.h, img.dc(), k.sx, k.sy, mask.dc(), k.mx,
                                          k.my));
  three_blits(three.dc(), k.x, k.y, k.w, k.h, img.dc(), k.sx, k.sy, mask.dc(), k.mx, k.my);
  for (HDC dc : {one.dc(), three.dc()}) SelectClipRgn(dc, nullptr);  // every pixel read back
  int shown = 0, kept = 0;
  for (int y = 0; y < th; ++y) {
    for (int x = 0; x < tw; ++x) {
      int ix = k.sx + x - k.x, iy = k.sy + y - k.y, mx = k.mx + x - k.x, my = k.my + y - k.y;
      bool covered = x >= k.x && x < k.x + k.w && y >= k.y && y < k.y + k.h && ix >= 0 && ix < iw && iy >= 0 &&
                     iy < ih && mx >= 0 && mx < iw + 2 && my >= 0 && my < ih + 1;
      if (clipped) covered = covered && x >= k.clip.left && x < k.clip.right && y >= k.clip.top && y < k.clip.bottom;
      if (holed) covered = covered && !(x >= k.hole.left && x < k.hole.right && y >= k.hole.top && y < k.hole.bottom);
      COLORREF expect = covered ? three.at(x, y) : ground(x, y);
      if (covered) ++(mask_set(mx, my) ? kept : shown);
      ASSERT_EQ(one.at(x, y), expect) << k.name << " at " << x << "," << y;
    }
  }
  EXPECT_GT(shown, 0) << k.name;
  EXPECT_GT(kept, 0) << k.name;
}

INSTANTIATE_TEST_SUITE_P(
    Placements, GdiBlitThroughMask,
    ::testing::Values(MaskCase{"inside_24", 24, 3, 2, 17, 9, 0, 0, 0, 0, {}, {}},
                      MaskCase{"inside_32", 32, 5, 4, 13, 7, 2, 1, 1, 0, {}, {}},
                      MaskCase{"off_the_target_24", 24, -4, -3, 17, 9, 0, 0, 2, 1, {}, {}},
                      MaskCase{"past_the_target_32", 32, 20, 8, 17, 9, 0, 0, 0, 0, {}, {}},
                      MaskCase{"past_the_image_24", 24, 2, 1, 25, 12, 3, 2, 0, 0, {}, {}},
                      MaskCase{"before_the_image_32", 32, 6, 3, 11, 8, -3, -2, 1, 1, {}, {}},
                      MaskCase{"clipped_24", 24, 1, 1, 17, 9, 0, 0, 0, 0, {4, 2, 15, 8}, {}},
                      MaskCase{"clip_with_a_hole_32", 32, 2, 2, 17, 9, 0, 0, 1, 1, {}, {6, 4, 11, 7}},
                      MaskCase{"clipped_with_a_hole_24", 24, 0, 0, 17, 9, 0, 0, 0, 0, {1, 1, 16, 9}, {3, 0, 5, 20}}),
    [](const ::testing::TestParamInfo<MaskCase>& i) { return std::string(i.param.name); });

// Where one pass would need a conversion it draws nothing and says so, for the caller's
// general road.
TEST_F(GdiBlitRows, DrawingThroughAMaskRefusesWhatNeedsAConversion) {
  Picture img24(8, 8, 24, image), img8(8, 8, 8, image), mono(8, 8, 1, [](int x, int y) {
    return mask_set(x, y) ? kWhite : kBlack;
  });
  Picture colour_mask(8, 8, 24, [](int x, int y) { return mask_set(x, y) ? kWhite : kBlack; });
  struct Refused {
    const char* name;
    int target_bits;
    HDC img, mask;
    bool scaled_mapping;
  } cases[] = {
      {"palette_target", 8, img8.dc(), mono.dc(), false},
      {"image_of_another_format", 32, img24.dc(), mono.dc(), false},
      {"colour_mask", 24, img24.dc(), colour_mask.dc(), false},
      {"scaled_mapping", 24, img24.dc(), mono.dc(), true},
  };
  for (const Refused& r : cases) {
    Picture target(12, 12, r.target_bits, ground);
    std::vector<COLORREF> before = target.pixels();
    if (r.scaled_mapping) {
      SetMapMode(target.dc(), MM_ANISOTROPIC);
      SetWindowExtEx(target.dc(), 1, 1, nullptr);
      SetViewportExtEx(target.dc(), 2, 2, nullptr);
    }
    EXPECT_FALSE(platform::blit_through_mask(target.dc(), 1, 1, 8, 8, r.img, 0, 0, r.mask, 0, 0)) << r.name;
    SetMapMode(target.dc(), MM_TEXT);  // every pixel read back
    EXPECT_EQ(target.pixels(), before) << r.name << ": nothing drawn";
  }
  // Nor onto a picture of its own surface, nor with a bad handle.
  Picture target(12, 12, 24, ground);
  EXPECT_FALSE(platform::blit_through_mask(target.dc(), 0, 0, 4, 4, target.dc(), 4, 4, mono.dc(), 0, 0));
  EXPECT_FALSE(platform::blit_through_mask(target.dc(), 0, 0, 4, 4, nullptr, 0, 0, mono.dc(), 0, 0));
}

}  // namespace
