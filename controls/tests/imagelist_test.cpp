// The image list: strip indexes, DRAWIMAGE widths, the mask, normal, highlighted and embossed
// variants, transparent drawing, and who deletes which bitmap.
#include <gtest/gtest.h>
#include <platform/gdi_testing.h>
#include <platform/test_support.h>
#include <qvcontrols/qvcontrols.h>

#include "image_test_support.h"

using imgtest::Canvas;
using imgtest::paint_bitmap;
using imgtest::pixel;

namespace {

// Paints small bitmaps in known colours, adds them to a VIMAGELIST as strips and reads back the
// pixels that DRAWIMAGE leaves on a canvas. ADDIMAGE returns the index of a strip's first image,
// and its flags decide which extra pictures are made; DRAWIMAGE finds the strip from the index and
// the picture from the type. The number given when a list is made decides who deletes the source
// bitmaps: with 1 the list does, with 0 the caller. Fixtures set a 24-bit screen first, so painted
// colours come back exactly.
constexpr COLORREF kBlue = RGB(0, 0, 255);  // the default transparent colour
constexpr COLORREF kWhite = RGB(255, 255, 255);

// GetObject returns 0 for a deleted handle. Ask straight after the release, before a new bitmap
// can be given the same handle value.
bool alive(HBITMAP b) {
  BITMAP bm{};
  return GetObject(b, sizeof bm, &bm) != 0;
}

// A strip whose every column has its own colour (red = column), so a copy shows where from.
HBITMAP column_strip(int w, int h) {
  // Red holds one byte, so columns stay distinct only in strips up to 256 pixels wide; the widest
  // here is 64.
  return paint_bitmap(w, h, [](int x, int) { return RGB(x, 40, 80); });
}

class ImageListTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::set_screen(800, 600, 24); }
};

TEST_F(ImageListTest, StripsNumberTheirImagesOneAfterAnother) {
  VIMAGELIST* list = CREATEIMAGELIST(1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->capacity, 1000);
  // The last argument is the number of images side by side, so 64 pixels in 4 images gives images
  // 16 wide with indexes 0 to 3. The next strip starts at 4.
  EXPECT_EQ(list->ADDIMAGE(column_strip(64, 16), 0, 0, 0, 0, 0, 4), 0);
  EXPECT_EQ(list->ADDIMAGE(column_strip(20, 10), 0, 0, 0, 0, 0, 2), 4);
  EXPECT_EQ(list->GETBITMAPCOUNT(), 6u);
  RECT r{};
  // Index 5 is the second image of the second strip, which is 20 / 2 = 10 pixels wide.
  EXPECT_EQ(list->GETIMAGERECT(&r, 5), 1);
  EXPECT_EQ(r.right, 10);
  EXPECT_EQ(r.bottom, 10);
  EXPECT_EQ(list->GETIMAGERECT(&r, 2), 1);
  EXPECT_EQ(r.right, 16);
  // Six images make 5 the last valid index, so 6 is the first one refused.
  EXPECT_EQ(list->GETIMAGERECT(&r, 6), 0);
  EXPECT_EQ(list->GETIMAGERECT(&r, -1), 0);
  EXPECT_EQ(list->GETIMAGERECT(nullptr, 0), 0);
  // n below 1 counts as one image.
  EXPECT_EQ(list->ADDIMAGE(column_strip(8, 8), 0, 0, 0, 0, 0, 0), 6);
  EXPECT_EQ(list->GETBITMAPCOUNT(), 7u);
  EXPECT_EQ(list->ADDIMAGE(nullptr, 0, 0, 0, 0, 0, 1), -1);
  RELEASEIMAGELIST(list);
  RELEASEIMAGELIST(nullptr);
}

TEST_F(ImageListTest, AFullListRefusesFurtherStrips) {
  VIMAGELIST* list = CREATEIMAGELIST(2u, 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ADDIMAGE(column_strip(4, 4), 0, 0, 0, 0, 0, 1), 0);
  EXPECT_EQ(list->ADDIMAGE(column_strip(4, 4), 0, 0, 0, 0, 0, 1), 1);
  HBITMAP third = column_strip(4, 4);
  EXPECT_EQ(list->ADDIMAGE(third, 0, 0, 0, 0, 0, 1), -1);
  // The list did not take the refused strip, so it is still the test's to delete.
  DeleteObject(third);
  RELEASEIMAGELIST(list);
  // A capacity of 0 asks for the default.
  VIMAGELIST* dflt = CREATEIMAGELIST(0u, 1);
  EXPECT_EQ(dflt->capacity, 1000);
  RELEASEIMAGELIST(dflt);
}

TEST_F(ImageListTest, FindsTheStripOfEveryIndexAcrossManyStrips) {
  VIMAGELIST list(1);
  int expected_first = 0;
  for (int k = 0; k < 9; ++k) {
    // Strips hold 1, 2, 3, 1, 2, 3 and so on images, 18 in all, so an index cannot be turned into
    // a strip by a plain division. Index 7, for example, is the first image of strip 4, whose red
    // is 80.
    int n = 1 + k % 3;
    int w = 4 * n;
    HBITMAP b = paint_bitmap(w, 2, [k](int, int) { return RGB(k * 20, 0, 0); });
    ASSERT_EQ(list.ADDIMAGE(b, 0, 0, 0, 0, 0, n), expected_first);
    expected_first += n;
  }
  // Each index draws from its own strip (each painted in its strip's colour).
  int index = 0;
  for (int k = 0; k < 9; ++k) {
    for (int i = 0; i < 1 + k % 3; ++i, ++index) {
      Canvas c(4, 2, kWhite);
      list.DRAWIMAGE(c.dc(), index, 0, 0, 0, 0, VID_PLAIN);
      EXPECT_EQ(c.at(0, 0), RGB(k * 20, 0, 0)) << "index " << index;
    }
  }
  Canvas c(4, 2, kWhite);
  // The loops leave index at 18, one past the last image.
  list.DRAWIMAGE(c.dc(), index, 0, 0, 0, 0, VID_PLAIN);
  list.DRAWIMAGE(c.dc(), -1, 0, 0, 0, 0, VID_PLAIN);
  EXPECT_EQ(c.at(0, 0), kWhite) << "an index past the last image draws nothing";
}

TEST_F(ImageListTest, DrawWidthFollowsCxWithinTheStrip) {
  VIMAGELIST list(1);
  ASSERT_EQ(list.ADDIMAGE(column_strip(64, 16), 0, 0, 0, 0, 0, 4), 0);
  struct Case {
    int cx, width;
  } cases[] = {{0, 16}, {40, 40}, {100, 48}};
  for (const Case& k : cases) {
    Canvas c(80, 20, kWhite);
    list.DRAWIMAGE(c.dc(), 1, 2, 1, k.cx, 0, VID_PLAIN);
    int drawn = 0;
    // Counts columns up to the first white one. Strip columns all have green 40, so none can be
    // mistaken for the canvas.
    for (int x = 2; x < 80 && c.at(x, 1) != kWhite; ++x, ++drawn)
      EXPECT_EQ(c.at(x, 1), RGB(16 + drawn, 40, 80));
    EXPECT_EQ(drawn, k.width) << "cx " << k.cx;
    EXPECT_EQ(c.at(2, 0), kWhite);
    // Drawn from row 1 with a height of 16, the image ends at row 16, and row 17 must be
    // untouched.
    EXPECT_EQ(c.at(2, 16), RGB(16, 40, 80));
    EXPECT_EQ(c.at(2, 17), kWhite);
  }
  Canvas c(80, 20, kWhite);
  list.DRAWIMAGE(c.dc(), 0, 0, 0, 0, 5, VID_PLAIN);
  EXPECT_EQ(c.at(0, 4), RGB(0, 40, 80));
  EXPECT_EQ(c.at(0, 5), kWhite) << "cy limits the height";
}

// Draws at the images' own size, again and again (from the pictures the first draw left
// selected): each image shows its own columns and nothing beside them; an index past the
// last image or before the first draws nothing.
TEST_F(ImageListTest, RepeatedDrawsAtTheImagesOwnSizeShowEachImage) {
  VIMAGELIST list(1);
  // No column has the default transparent blue, so the four types must show the same pixels here,
  // and the expected colour does not depend on the type.
  ASSERT_EQ(list.ADDIMAGE(column_strip(64, 16), VIL_HIGHLIGHT, 0, 0, 0, 0, 4), 0);
  for (int pass = 0; pass < 3; ++pass) {
    for (int type : {VID_PLAIN, VID_HIGHLIGHT, VID_BACKGROUND, VID_EMBOSSED}) {
      for (int image = -1; image <= 4; ++image) {
        Canvas c(20, 18, kWhite);
        list.DRAWIMAGE(c.dc(), image, 1, 1, 0, 0, type);
        for (int y = 0; y < 18; ++y)
          for (int x = 0; x < 20; ++x) {
            // The canvas is larger than the image on each side, so a draw that is too wide or
            // misplaced shows up in the margin.
            bool inside = image >= 0 && image < 4 && x >= 1 && x < 17 && y >= 1 && y < 17;
            // Image 2 at x = 5, for example, must show strip column 16 * 2 + 5 - 1 = 36.
            ASSERT_EQ(c.at(x, y), inside ? RGB(16 * image + x - 1, 40, 80) : kWhite)
                << "pass " << pass << " type " << type << " image " << image << " at " << x << "," << y;
          }
      }
    }
  }
}

// A 16 x 16 image: blue ground (transparent) with a 6 x 6 red square at (5, 5).
HBITMAP square_on_blue() {
  return paint_bitmap(16, 16, [](int x, int y) {
    return (x >= 5 && x < 11 && y >= 5 && y < 11) ? RGB(255, 0, 0) : kBlue;
  });
}

TEST_F(ImageListTest, VariantsReplaceTheTransparentColour) {
  VIMAGELIST list(1);
  ASSERT_EQ(list.ADDIMAGE(square_on_blue(), VIL_TRANSPARENT | VIL_HIGHLIGHT, 0, 0, 0, 0, 1), 0);
  // The strip's own pictures are looked at directly: the transparent flag asks for a mask, while
  // without the emboss flag no embossed picture is made.
  VILITEM* item = list.strips[0];
  ASSERT_NE(item->mask, nullptr);
  ASSERT_NE(item->work, nullptr);
  EXPECT_EQ(item->embossed, nullptr);
  EXPECT_EQ(pixel(item->mask, 0, 0), kWhite) << "transparent pixels are white in the mask";
  EXPECT_EQ(pixel(item->mask, 6, 6), RGB(0, 0, 0));
  struct Case {
    int type;
    COLORREF ground;
  } cases[] = {
      {VID_PLAIN, kBlue},
      {VID_BACKGROUND, GetSysColor(COLOR_WINDOW)},
      {VID_HIGHLIGHT, GetSysColor(COLOR_HIGHLIGHT)},
      {VID_EMBOSSED, kBlue},  // no embossed variant: the plain bitmap
      {3, kBlue},
      {8, kBlue},
      {-2, kBlue},
  };
  // The second pass draws from the pictures the first left selected in the list's own contexts.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& k : cases) {
      // Green is neither the strip's ground nor its square, so a pixel the draw missed cannot pass
      // for a drawn one.
      Canvas c(16, 16, RGB(0, 255, 0));
      list.DRAWIMAGE(c.dc(), 0, 0, 0, 0, 0, k.type);
      EXPECT_EQ(c.at(0, 0), k.ground) << "type " << k.type << " pass " << pass;
      EXPECT_EQ(c.at(6, 6), RGB(255, 0, 0)) << "type " << k.type << " pass " << pass;
    }
  }
  Canvas c(16, 16, RGB(0, 255, 0));
  list.DRAWIMAGE(c.dc(), 0, 0, 0, 0, 0, VID_TRANSPARENT);
  EXPECT_EQ(c.at(0, 0), RGB(0, 255, 0)) << "transparent pixels keep the destination";
  // These four points sit on both sides of the square's corners, which cover 5 to 10. A mask
  // shifted by one pixel would fail at least one of them.
  EXPECT_EQ(c.at(4, 4), RGB(0, 255, 0));
  EXPECT_EQ(c.at(5, 5), RGB(255, 0, 0));
  EXPECT_EQ(c.at(10, 10), RGB(255, 0, 0));
  EXPECT_EQ(c.at(11, 11), RGB(0, 255, 0));
}

// Transparent drawing onto targets of each depth, placed partly off the target, clipped and
// cut short: every pixel is the target's where the strip is transparent and what plain drawing
// shows elsewhere. True-colour targets are drawn straight through the mask, the others through
// the work copy; both must give these pixels.
struct TransparentCase {
  const char* name;
  int bits;
  // The position may be negative or run past the target, and a cx or cy of 0 means the image's own
  // size.
  int index, x, y, cx, cy;
  RECT clip;  // empty: none
};

// Value-parameterised tests need a fixture derived from TestWithParam, so the screen setup is
// repeated here.
class ImageListTransparent : public ::testing::TestWithParam<TransparentCase> {
 protected:
  void SetUp() override { platform::testing::set_screen(800, 600, 24); }
};

TEST_P(ImageListTransparent, TargetWhereTransparentPlainElsewhere) {
  const TransparentCase& k = GetParam();
  const int w = 40, h = 24;
  // Two 16 x 12 images, each a blue ground with a shape of its own colours.
  auto shape = [](int x, int y) {
    int cx = x % 16;
    // Leaves the two outer columns on each side and the top two rows transparent, and cuts
    // diagonal holes every fifth pixel. Each drawn row then switches several times between kept
    // and copied pixels.
    return (cx + y) % 5 != 0 && cx > 1 && cx < 14 && y > 1;
  };
  HBITMAP strip = paint_bitmap(32, 12, [&](int x, int y) {
    // Blue is 30 in the first image and 160 in the second, so drawing the wrong image is noticed,
    // and no shape pixel equals the transparent colour.
    return shape(x, y) ? RGB(10 * (x % 16), 200 - 8 * y, x < 16 ? 30 : 160) : kBlue;
  });
  VIMAGELIST list(1);
  ASSERT_EQ(list.ADDIMAGE(strip, VIL_TRANSPARENT, 0, 0, 0, 0, 2), 0);
  auto target = [&](HBITMAP* b) {
    *b = CreateBitmap(w, h, 1, k.bits, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    // The bitmap stays selected for the whole test, so the context has to be deleted before the
    // bitmap.
    SelectObject(dc, *b);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) SetPixel(dc, x, y, RGB(x * 6, y * 10, (x * y) % 256));
    return dc;
  };
  HBITMAP drawn_bmp, plain_bmp;
  // Both targets start with the same pixels. One receives the transparent draw, the other a plain
  // draw that supplies the expected colours.
  HDC drawn = target(&drawn_bmp), plain = target(&plain_bmp);
  // The start colours are read back and not computed, because 16 and 8 bit targets cannot store
  // each RGB value exactly.
  std::vector<COLORREF> before(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) before[y * w + x] = GetPixel(drawn, x, y);
  bool clipped = k.clip.right > k.clip.left;
  // Only the tested target is clipped; the plain one stays whole as the reference.
  if (clipped) IntersectClipRect(drawn, k.clip.left, k.clip.top, k.clip.right, k.clip.bottom);
  list.DRAWIMAGE(drawn, k.index, k.x, k.y, k.cx, k.cy, VID_TRANSPARENT);
  list.DRAWIMAGE(plain, k.index, k.x, k.y, k.cx, k.cy, VID_PLAIN);
  // GetPixel fails outside the clipping region, so the clip must go before the whole target is
  // compared.
  SelectClipRgn(drawn, nullptr);
  // The drawn rectangle, as DRAWIMAGE sizes it.
  int sx = 16 * k.index;
  // Case cut_short_32 draws image 1 with cx 7 and cy 5: sx is 16, 16 columns remain, and the drawn
  // area is 7 by 5. With cx 30 from image 0 the area spans both images.
  int dw = k.cx > 0 ? std::min(k.cx, 32 - sx) : 16, dh = k.cy > 0 ? std::min(k.cy, 12) : 12;
  int shown = 0, kept = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      COLORREF expect = before[y * w + x];
      bool inside = x >= k.x && x < k.x + dw && y >= k.y && y < k.y + dh;
      if (clipped) inside = inside && x >= k.clip.left && x < k.clip.right && y >= k.clip.top && y < k.clip.bottom;
      if (inside) {
        // Converts the target pixel back to a strip pixel. With k.x = -6 and image 1, target
        // column 0 is strip column 16 + 0 + 6 = 22.
        bool transparent = !shape(sx + x - k.x, y - k.y);
        if (!transparent) expect = GetPixel(plain, x, y);
        ++(transparent ? kept : shown);
      }
      ASSERT_EQ(GetPixel(drawn, x, y), expect) << k.name << " at " << x << "," << y;
    }
  }
  // Both counts must be above zero, or a case lying wholly outside the target or clip would pass
  // without testing a transparent or an opaque pixel.
  EXPECT_GT(shown, 0) << k.name;
  EXPECT_GT(kept, 0) << k.name;
  for (HDC dc : {drawn, plain}) DeleteDC(dc);
  for (HBITMAP b : {drawn_bmp, plain_bmp}) DeleteObject(b);
}

// The cases cover each edge, oversize and cut draws, and clips at four depths. Their names become
// part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Targets, ImageListTransparent,
    ::testing::Values(TransparentCase{"inside_24", 24, 0, 5, 3, 0, 0, {}},
                      TransparentCase{"inside_32", 32, 1, 5, 3, 0, 0, {}},
                      TransparentCase{"off_left_top_24", 24, 1, -6, -4, 0, 0, {}},
                      TransparentCase{"off_right_bottom_32", 32, 0, 30, 17, 0, 0, {}},
                      TransparentCase{"two_images_wide_24", 24, 0, 2, 2, 30, 0, {}},
                      TransparentCase{"cut_short_32", 32, 1, 9, 6, 7, 5, {}},
                      TransparentCase{"clipped_24", 24, 0, 4, 4, 0, 0, {8, 0, 15, 10}},
                      TransparentCase{"clipped_32", 32, 1, 20, 8, 0, 0, {0, 10, 28, 24}},
                      TransparentCase{"work_copy_16", 16, 1, 5, 3, 0, 0, {}},
                      TransparentCase{"work_copy_8_clipped", 8, 0, 3, 5, 0, 0, {6, 0, 40, 12}}),
    [](const ::testing::TestParamInfo<TransparentCase>& i) { return std::string(i.param.name); });

TEST_F(ImageListTest, ColourModesPickTheTransparentColour) {
  VIMAGELIST list(1);
  // Mode 1: the top-left pixel (green here); mode 2: the colour given.
  HBITMAP a = paint_bitmap(4, 4, [](int x, int) { return x < 2 ? RGB(0, 255, 0) : RGB(9, 9, 9); });
  HBITMAP b = paint_bitmap(4, 4, [](int x, int) { return x < 2 ? RGB(7, 7, 7) : RGB(9, 9, 9); });
  ASSERT_EQ(list.ADDIMAGE(a, VIL_TRANSPARENT, 1, 0, 0, 0, 1), 0);
  // The background mode 9 is unknown on purpose, while the transparent mode 2 takes the colour
  // given.
  ASSERT_EQ(list.ADDIMAGE(b, VIL_TRANSPARENT, 2, 9, RGB(7, 7, 7), 0, 1), 1);
  EXPECT_EQ(list.strips[0]->transparent, RGB(0, 255, 0));
  EXPECT_EQ(list.strips[1]->transparent, RGB(7, 7, 7));
  EXPECT_EQ(list.strips[1]->background, 0u) << "an unknown mode acts as the default";
  for (int index : {0, 1}) {
    Canvas c(4, 4, RGB(200, 0, 0));
    list.DRAWIMAGE(c.dc(), index, 0, 0, 0, 0, VID_TRANSPARENT);
    EXPECT_EQ(c.at(0, 0), RGB(200, 0, 0));
    // The last column is opaque in both strips, which shows that only the picked colour is left
    // out.
    EXPECT_EQ(c.at(3, 0), RGB(9, 9, 9));
  }
}

TEST_F(ImageListTest, EmbossEtchesTheShapeOutline) {
  // A 6 x 6 white square at (5, 5) on black, the default background colour.
  HBITMAP shape = paint_bitmap(16, 16, [](int x, int y) {
    return (x >= 5 && x < 11 && y >= 5 && y < 11) ? kWhite : RGB(0, 0, 0);
  });
  VIMAGELIST list(1);
  // No transparent colour is involved here: the outline is taken against the background colour,
  // black by default, so the white square is the shape.
  ASSERT_EQ(list.ADDIMAGE(shape, VIL_EMBOSS, 0, 0, 0, 0, 1), 0);
  ASSERT_NE(list.strips[0]->embossed, nullptr);
  Canvas c(16, 16, RGB(0, 255, 0));
  list.DRAWIMAGE(c.dc(), 0, 0, 0, 0, 0, VID_EMBOSSED);
  COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_BTNHIGHLIGHT),
           dark = GetSysColor(COLOR_BTNSHADOW);
  EXPECT_EQ(c.at(0, 0), face);
  // The shape covers 5 to 10, so the light edge falls at 4, outside it, and the dark edge at 10,
  // on its last row and column.
  EXPECT_EQ(c.at(4, 4), light) << "the light edge one up and left of the shape";
  EXPECT_EQ(c.at(4, 7), light);
  EXPECT_EQ(c.at(7, 4), light);
  EXPECT_EQ(c.at(10, 10), dark) << "the dark edge on the shape's lower right";
  EXPECT_EQ(c.at(10, 7), dark);
  EXPECT_EQ(c.at(7, 10), dark);
  EXPECT_EQ(c.at(7, 7), face) << "the interior stays button face";
  EXPECT_EQ(c.at(11, 11), face);
  platform::testing::TempDriveRoot root;
  HWND w = CreateWindow("STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 16, 16, nullptr, nullptr,
                        nullptr, nullptr);
  HDC dc = GetDC(w);
  // Copies the result into a real window, because the PNG helper saves windows and not memory
  // bitmaps.
  BitBlt(dc, 0, 0, 16, 16, c.dc(), 0, 0, SRCCOPY);
  ReleaseDC(w, dc);
  EXPECT_TRUE(platform::testing::save_window_png(w, root.host("emboss.png")));
  DestroyWindow(w);
}

TEST_F(ImageListTest, MonochromeStripsKeepTheirPixelsInEveryVariant) {
  HBITMAP mono = CreateBitmap(8, 8, 1, 1, nullptr);
  {
    Canvas scratch(1, 1, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, mono);
    PatBlt(dc, 0, 0, 8, 8, WHITENESS);
    // Blackens columns 0 to 3 after the whole bitmap was whitened, so the strip has both of its
    // possible values.
    PatBlt(dc, 0, 0, 4, 8, BLACKNESS);
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  VIMAGELIST list(1);
  // Black is given as the transparent colour, so in a colour strip the left half would be
  // replaced. In a one-bit strip both variants must still show it black.
  ASSERT_EQ(list.ADDIMAGE(mono, VIL_HIGHLIGHT, 2, 0, RGB(0, 0, 0), 0, 1), 0);
  for (HBITMAP variant : {list.strips[0]->normal, list.strips[0]->highlighted}) {
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(pixel(variant, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(pixel(variant, 7, 0), kWhite);
  }
}

TEST_F(ImageListTest, NormalBackgroundIsRemadeForTheWholeStrip) {
  VIMAGELIST list(1);
  ASSERT_EQ(list.ADDIMAGE(column_strip(8, 4), 0, 0, 0, 0, 0, 4), 0);
  // The first column of each 4 pixel image is transparent blue, so both images of the strip have a
  // pixel that follows the background colour.
  HBITMAP pair = paint_bitmap(8, 4, [](int x, int) { return x % 4 == 0 ? kBlue : RGB(1, 2, 3); });
  ASSERT_EQ(list.ADDIMAGE(pair, 0, 0, 0, 0, 0, 2), 4);
  // Index 5 is the strip's second image, yet image 4 must change as well, since the normal picture
  // is made for the strip and not for one image.
  list.SETNORMALBKCOLOR(5, RGB(250, 100, 0));
  for (int index : {4, 5}) {
    Canvas c(4, 4, kWhite);
    list.DRAWIMAGE(c.dc(), index, 0, 0, 0, 0, VID_BACKGROUND);
    EXPECT_EQ(c.at(0, 0), RGB(250, 100, 0)) << "image " << index;
    EXPECT_EQ(c.at(1, 0), RGB(1, 2, 3));
  }
  // Indexes outside the list must be ignored; there is no result to check, only that the calls
  // return.
  list.SETNORMALBKCOLOR(-1, 0);
  list.SETNORMALBKCOLOR(9, 0);
}

// Drawing keeps the list's own pictures selected between draws, but a strip the caller keeps
// stays free to be selected by the caller, and an owned strip is still copied right when the
// list remakes its normal variant or builds its cut-out for the first transparent draw.
TEST_F(ImageListTest, DrawsLeaveTheCallersStripFreeAndRemadePicturesShow) {
  HBITMAP kept = square_on_blue();
  {
    // The inner block ends the list's life before the caller deletes its strip below.
    VIMAGELIST list(0);
    ASSERT_EQ(list.ADDIMAGE(kept, VIL_TRANSPARENT | VIL_HIGHLIGHT | VIL_EMBOSS, 0, 0, 0, 0, 1), 0);
    for (int type : {VID_PLAIN, VID_TRANSPARENT, VID_HIGHLIGHT, VID_EMBOSSED, VID_BACKGROUND}) {
      Canvas c(16, 16, RGB(0, 255, 0));
      list.DRAWIMAGE(c.dc(), 0, 0, 0, 0, 0, type);
      // A bitmap can be selected into only one device context at a time, so this read fails if the
      // list still holds the strip in a context of its own.
      EXPECT_EQ(pixel(kept, 6, 6), RGB(255, 0, 0)) << "the caller selects its strip after type " << type;
    }
    Canvas c(16, 16, RGB(0, 255, 0));
    list.DRAWIMAGE(c.dc(), 0, 0, 0, 0, 0, VID_PLAIN);
    EXPECT_EQ(c.at(0, 0), kBlue);
    EXPECT_EQ(c.at(6, 6), RGB(255, 0, 0));
  }
  DeleteObject(kept);

  VIMAGELIST list(1);
  ASSERT_EQ(list.ADDIMAGE(square_on_blue(), VIL_TRANSPARENT, 0, 0, 0, 0, 1), 0);
  struct Step {
    COLORREF normal;  // set as the normal background before the draws; CLR_INVALID: none
    int type;
    COLORREF ground, square;
  } steps[] = {
      {CLR_INVALID, VID_PLAIN, kBlue, RGB(255, 0, 0)},
      {CLR_INVALID, VID_BACKGROUND, GetSysColor(COLOR_WINDOW), RGB(255, 0, 0)},
      {RGB(250, 100, 0), VID_BACKGROUND, RGB(250, 100, 0), RGB(255, 0, 0)},
      {CLR_INVALID, VID_TRANSPARENT, RGB(0, 255, 0), RGB(255, 0, 0)},
      {RGB(1, 2, 3), VID_BACKGROUND, RGB(1, 2, 3), RGB(255, 0, 0)},
      {CLR_INVALID, VID_PLAIN, kBlue, RGB(255, 0, 0)},
  };
  // The steps share one list and depend on their order: the background colour is changed before
  // and after the first transparent draw, and the final plain draw must still show the original
  // blue ground.
  for (const Step& k : steps) {
    if (k.normal != CLR_INVALID) list.SETNORMALBKCOLOR(0, k.normal);
    // The second pass repeats the draw without any change in between, so a picture that is right
    // only when freshly selected is caught.
    for (int pass = 0; pass < 2; ++pass) {
      Canvas c(16, 16, RGB(0, 255, 0));
      list.DRAWIMAGE(c.dc(), 0, 0, 0, 0, 0, k.type);
      EXPECT_EQ(c.at(0, 0), k.ground) << "type " << k.type << " pass " << pass;
      EXPECT_EQ(c.at(6, 6), k.square) << "type " << k.type << " pass " << pass;
    }
  }
}

TEST_F(ImageListTest, OwnershipDecidesWhetherSourceBitmapsAreDeleted) {
  // The mask's pixels are never set, which does not matter because this test draws nothing and
  // only follows the handles.
  HBITMAP kept = square_on_blue(), given_mask = CreateBitmap(16, 16, 1, 1, nullptr);
  VIMAGELIST* list = CREATEIMAGELIST(0);
  ASSERT_EQ(list->ADDIMAGE(kept, VIL_TRANSPARENT, 0, 0, given_mask, 0, 0, 1), 0);
  EXPECT_EQ(list->strips[0]->mask, given_mask);
  // The handle is saved now because the strip that holds it is gone after the release.
  HBITMAP normal = list->strips[0]->normal;
  RELEASEIMAGELIST(list);
  EXPECT_TRUE(alive(kept)) << "a list that does not own its bitmaps leaves them";
  EXPECT_FALSE(alive(given_mask)) << "a mask handed over goes with the strip";
  EXPECT_FALSE(alive(normal));
  DeleteObject(kept);

  HBITMAP owned = square_on_blue();
  list = CREATEIMAGELIST(1);
  ASSERT_EQ(list->ADDIMAGE(owned, 0, 0, 0, 0, 0, 1), 0);
  RELEASEIMAGELIST(list);
  EXPECT_FALSE(alive(owned));
}

TEST_F(ImageListTest, ResourceStripsLoadAndMissingOnesFail) {
  // The resource table below points into this vector, so it must outlive the registered module.
  std::vector<uint8_t> dib = imgtest::packed_dib24(32, 16, [](int x, int) {
    return x < 16 ? RGB(10, 20, 30) : RGB(40, 50, 60);
  });
  const platform::ResourceEntry resources[] = {
      {RT_BITMAP, MAKEINTRESOURCE(300), dib.data(), dib.size()},
      {RT_BITMAP, "STRIP", dib.data(), dib.size()},
  };
  const platform::ModuleInfo info = {"ILRESTEST", nullptr, nullptr, nullptr, nullptr, 0,
                                     resources, 2, nullptr, 0};
  platform::ModuleRegistrar reg(&info);
  VIMAGELIST list(0);
  // The 32 pixel resource is added as two images, so the strip loaded by name next starts at index
  // 2.
  EXPECT_EQ(list.ADDIMAGE(reg.instance(), 300u, VIL_TRANSPARENT, 2), 0);
  char name[] = "STRIP";
  EXPECT_EQ(list.ADDIMAGE(reg.instance(), name, 0, 0, 0, 0, 0, 1), 2);
  // There is no resource 301, and a strip that cannot be loaded gives -1, as a null bitmap does.
  EXPECT_EQ(list.ADDIMAGE(reg.instance(), 301u, 0, 1), -1);
  Canvas c(16, 16, kWhite);
  list.DRAWIMAGE(c.dc(), 1, 0, 0, 0, 0, VID_PLAIN);
  EXPECT_EQ(c.at(3, 3), RGB(40, 50, 60));
}

}  // namespace

namespace {

// The library's own resources: the box strip (bitmap 101) drawn in every variant, and the
// item bar's cursors.
TEST_F(ImageListTest, LibraryBoxStripInEveryVariant) {
  HINSTANCE lib = LoadLibrary("QVCONTROLS.DLL");
  // By the old Windows convention, LoadLibrary returns a value of 32 or less for an error, so a
  // null check is not enough.
  ASSERT_GT(reinterpret_cast<uintptr_t>(lib), 32u);
  EXPECT_NE(LoadCursor(lib, "HorSplit"), nullptr);
  EXPECT_NE(LoadCursor(lib, "MoveHead"), nullptr);
  {
    // The block destroys the list and the window before the library is freed.
    VIMAGELIST list(0);
    ASSERT_EQ(list.ADDIMAGE(lib, 101u, 15, 4), 0);
    EXPECT_EQ(list.GETBITMAPCOUNT(), 4u);
    RECT r{};
    ASSERT_EQ(list.GETIMAGERECT(&r, 3), 1);
    EXPECT_EQ(r.right, 16);
    EXPECT_EQ(r.bottom, 16);
    // Room for four images across and five variants down, in cells of 20 pixels with each image
    // set in by 2.
    HWND w = CreateWindow("STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 4 * 20, 5 * 20, nullptr,
                          nullptr, nullptr, nullptr);
    UpdateWindow(w);
    HDC dc = GetDC(w);
    HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
    RECT all{0, 0, 80, 100};
    // The green ground lets the transparent row be told from the rows that paint their own ground.
    FillRect(dc, &all, green);
    DeleteObject(green);
    int types[] = {VID_PLAIN, VID_TRANSPARENT, VID_HIGHLIGHT, VID_EMBOSSED, VID_BACKGROUND};
    for (int row = 0; row < 5; ++row)
      for (int i = 0; i < 4; ++i) list.DRAWIMAGE(dc, i, 2 + 20 * i, 2 + 20 * row, 0, 0, types[row]);
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(0, 0, 255)) << "plain: the blue ground";
    EXPECT_EQ(GetPixel(dc, 2 + 7, 2 + 7), RGB(0, 0, 0)) << "the plus box's centre";
    EXPECT_EQ(GetPixel(dc, 2 + 7, 2 + 5), RGB(0, 0, 0)) << "the plus's upright";
    EXPECT_EQ(GetPixel(dc, 22 + 7, 2 + 5), RGB(255, 255, 255)) << "the minus has none";
    EXPECT_EQ(GetPixel(dc, 2, 22), RGB(0, 160, 0)) << "transparent: the ground shows";
    EXPECT_EQ(GetPixel(dc, 2 + 7, 22 + 7), RGB(0, 0, 0));
    // Row 2 starts at 2 + 20 * 2 = 42 and is the highlighted one; row 4 starts at 82 and has the
    // normal background. The embossed row between them is only saved in the picture.
    EXPECT_EQ(GetPixel(dc, 2, 42), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(GetPixel(dc, 2, 82), GetSysColor(COLOR_WINDOW));
    ReleaseDC(w, dc);
    platform::testing::TempDriveRoot root;
    EXPECT_TRUE(platform::testing::save_window_png(w, root.host("variants.png")));
    // When the variable is set, it names a directory that gets a second copy to look at. The
    // result of that save is not checked, so it cannot fail the test.
    if (const char* keep = getenv("QV_KEEP_PNG"))
      platform::testing::save_window_png(w, std::string(keep) + "/variants.png");
    DestroyWindow(w);
  }
  FreeLibrary(lib);
}

}  // namespace
